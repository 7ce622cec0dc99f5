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

// A file swapped for a link out of the games folder, or for a folder, once the copy began:
// what was checked is what is read, so the published bytes are the checked file's.
TEST_F(PublishTest, AFileSwappedDuringTheCopyIsNeverWhatIsPublished) {
  const fs::path secret = folder.path() / "secret.pem";
  ASSERT_TRUE(test_support::writeFile(secret.string(), "-----BEGIN PRIVATE KEY-----\n"));
  const struct {
    const char* what;
    void (*swap)(const fs::path& file, const fs::path& secret);
  } cases[] = {
      {"a link out",
       [](const fs::path& file, const fs::path& target) { fs::create_symlink(target, file); }},
      {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder.path() / "www");
    ASSERT_TRUE(test_support::writeFile((games / "big.dat").string(), std::string(300000, 'b')));
    settings.duringCopy = [&](const std::string& name) {
      if (name != "big.dat") return;
      fs::rename(games / name, folder.path() / "moved.dat");
      c.swap(games / name, secret);
    };
    EXPECT_EQ(publish(settings), kDone) << messagesSaid();
    EXPECT_EQ(test_support::readFile(settings.output + "/big.dat"), std::string(300000, 'b'));
    fs::remove_all(games / "big.dat");
  }
}

}  // namespace
}  // namespace publisher
