#include "publisher/publish.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "publisher/command_line.h"
#include "publisher/output.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(games);
    ASSERT_TRUE(test_support::writeFile((games / "a.sh").string(), "#!/bin/sh\n"));
    ASSERT_TRUE(test_support::writeFile((games / "big.dat").string(), std::string(300000, 'b')));
    ASSERT_TRUE(test_support::writeFile(list.string(), "Game|a.sh|big.dat\n"));
    settings.games = games.string();
    settings.list = list.string();
    settings.output = (folder.path() / "www" / "launcher").string();
    settings.makeParents = true;
    messageStream = std::tmpfile();
    reportStream = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(messageStream);
    std::fclose(reportStream);
    messageStream = nullptr;
    reportStream = nullptr;
  }
  std::string messagesSaid() const {
    std::string text;
    std::rewind(messageStream);
    for (int c; (c = std::fgetc(messageStream)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  test_support::TempFolder folder;
  fs::path games = folder.path() / "games";
  fs::path list = folder.path() / "list";
  PublishSettings settings;
};

// A file written to, cut short or grown while it is copied is never served as it was caught;
// the run names it and nothing is switched.
TEST_F(PublishTest, AFileChangedDuringTheCopyIsRefusedByName) {
  const struct {
    const char* what;
    void (*change)(const fs::path& file);
  } cases[] = {
      {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
      {"grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "more"; }},
      {"rewritten in place, same size",
       [](const fs::path& file) {
         std::fstream stream(file, std::ios::in | std::ios::out);
         stream.seekp(200000);
         stream << 'X';
         stream.close();
         // The same second as before is still a change.
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::nanoseconds(1000));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(test_support::writeFile((games / "big.dat").string(), std::string(300000, 'b')));
    int calls = 0;
    settings.duringCopy = [&](const std::string& name) {
      if (name == "big.dat" && calls++ == 0) c.change(games / name);
    };
    EXPECT_EQ(publish(settings), kRefused);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(messagesSaid().find("'big.dat' changed while it was copied"), std::string::npos)
        << messagesSaid();
    EXPECT_FALSE(fs::exists(settings.output)) << "nothing was switched in";
  }
  // Left alone, the same file publishes.
  settings.duringCopy = nullptr;
  ASSERT_TRUE(test_support::writeFile((games / "big.dat").string(), std::string(300000, 'b')));
  EXPECT_EQ(publish(settings), kDone) << messagesSaid();
  EXPECT_EQ(test_support::readFile(settings.output + "/big.dat"), std::string(300000, 'b'));
}

}  // namespace
}  // namespace publisher
