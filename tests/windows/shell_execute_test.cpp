// The real shell: how the launcher starts a game, a program named relative to the current
// directory with no verb, parameters or directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/os.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fsys = std::filesystem;

class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* game = std::getenv("ZELMORA_SAMPLE_GAME");
    ASSERT_NE(game, nullptr) << "ZELMORA_SAMPLE_GAME names the sample game";
    game_ = fsys::absolute(previous_ / game);
    ASSERT_TRUE(fsys::is_regular_file(game_)) << game_;
  }

  static std::intptr_t launch(const char* file) {
    return reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, nullptr, file, nullptr, nullptr, SW_SHOW));
  }

  // The game runs on its own; a generous bound only keeps a broken shell from hanging the suite.
  static bool waitFor(const fsys::path& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fsys::exists(marker)) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Before the folder below is made current: the game is named relative to the tests' folder.
  const fsys::path previous_ = fsys::current_path();
  // One folder per test: a game of the test before may still hold its .exe open.
  const test_support::TempFolder scratch_{test_support::TempFolder::Current};
  const fsys::path& folder_ = scratch_.path();
  fsys::path game_;
};

TEST_F(ShellExecuteTest, StartsProgramInTheCurrentDirectory) {
  struct Case {
    const char* file;    // as the launcher passes it
    const char* marker;  // what the game leaves in the current directory
  };
  const Case cases[] = {
      {"sample_game.exe", "sample_game.exe.ran"},
      {"sample game.exe", "sample game.exe.ran"},
      {"bin/sample_game.exe", "sample_game.exe.ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fsys::create_directories((folder_ / c.file).parent_path());
    fsys::copy_file(game_, folder_ / c.file, fsys::copy_options::overwrite_existing);
    fsys::remove(folder_ / c.marker);

    EXPECT_GT(launch(c.file), 32);
    EXPECT_TRUE(waitFor(folder_ / c.marker));
  }
}

TEST_F(ShellExecuteTest, MissingProgramIsReportedAsNotFound) {
  EXPECT_EQ(launch("no_such_game.exe"), SE_ERR_FNF);
}

}  // namespace
