// The files the launcher keeps beside a game, seen from outside: whatever lies at their names
// is never followed out of the data folder or waited on, the folders it makes are the user's
// alone, and a name it accepts works from the first run on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/server.h"
#include "tests/support/file_server.h"
#include "tests/support/posix/file_traps.h"
#include "tests/support/posix/launcher_run.h"

namespace {

namespace fs = std::filesystem;
using test_support::FileServer;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::readFile;
using test_support::ServedFile;
using test_support::writeFile;

const std::string kExe = test_support::startedGame().name;
const std::string kExeBytes = test_support::startedGame().bytes;
const std::string kBody = std::string("new\0body\r\n", 10) + std::string(3000, 'b');

std::string directory(const std::string& data) {
  return "#Game#\n#" + kExe + "#\n#" + data + "#\n";
}

std::string url(const std::string& name) { return server::kFolderUrl + name; }

class WorkingFiles : public ::testing::Test {
 protected:
  std::string inData(const std::string& name) const { return sandbox_.dataFolder() + "/" + name; }
  std::string outside(const std::string& name) const {
    return sandbox_.applicationData() + "/" + name;
  }

  // Picks the game, whose executable is current, against a server that has `data` anew.
  LauncherRun pick(FileServer& server) {
    LauncherRun run = sandbox_.run("1\n\n");
    EXPECT_TRUE(run.finished);
    test_support::awaitStartedGame(sandbox_, run);
    (void)server;
    return run;
  }

  void keepGame() {
    ASSERT_TRUE(writeFile(inData(kExe), kExeBytes));
    ASSERT_TRUE(writeFile(inData(kExe + ".entity"), "exe-1"));
  }

  LauncherSandbox sandbox_;
};

TEST_F(WorkingFiles, WhatLiesAtTheirNamesIsNeitherFollowedNorWaitedOn) {
  enum Kind { LinkToFile, LinkToNowhere, Fifo };
  struct Case {
    const char* suffix;
    Kind kind;
  } cases[] = {
      {".part", LinkToFile},        {".part", LinkToNowhere},        {".part", Fifo},
      {".part.entity", LinkToFile}, {".part.entity", LinkToNowhere}, {".part.entity", Fifo},
      {".entity", LinkToFile},      {".entity", LinkToNowhere},      {".entity", Fifo},
      {".lock", LinkToFile},        {".lock", LinkToNowhere},        {".lock", Fifo},
  };
  const std::string data = "level.pak";
  FileServer server("#0#", directory(data),
                    {{data, ServedFile{"new-tag", kBody}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());
  for (const Case& c : cases) {
    const char* kinds[] = {"a link to a file outside", "a link to nowhere", "a FIFO"};
    SCOPED_TRACE(std::string(kinds[c.kind]) + " at " + data + c.suffix);
    // Wine hides Linux links from Windows programs (its DeleteFileA removes the file a link
    // leads to, where Windows removes the link), so links are planted only natively.
    if (sandbox_.underRunner() && c.kind != Fifo) continue;
    fs::remove_all(sandbox_.dataFolder());
    keepGame();
    ASSERT_TRUE(writeFile(inData(data), "old copy"));
    ASSERT_TRUE(writeFile(outside("outside.txt"), "outside"));
    const std::string planted = inData(data + c.suffix);
    fs::remove(planted);
    switch (c.kind) {
      case LinkToFile:
        fs::create_symlink(outside("outside.txt"), planted);
        break;
      case LinkToNowhere:
        fs::create_symlink(outside("nowhere.txt"), planted);
        break;
      case Fifo:
        ASSERT_TRUE(test_support::makeFifo(planted));
        break;
    }
    if (std::string(c.suffix) != ".entity") {
      ASSERT_TRUE(writeFile(inData(data + ".entity"), "old-tag"));
    }

    const LauncherRun run = pick(server);
    EXPECT_EQ(readFile(outside("outside.txt")), "outside");
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside("nowhere.txt"))));
    // Windows has no FIFOs: there it is enough that the run ends and keeps the old copy or
    // installs the new one whole.
    if (sandbox_.underRunner()) {
      const std::string installed = readFile(inData(data));
      EXPECT_TRUE(installed == kBody || installed == "old copy");
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_SAME_BYTES(kBody, readFile(inData(data)));
    EXPECT_EQ(readFile(inData(data + ".entity")), "new-tag");
    for (const char* suffix : {".part", ".part.entity", ".lock"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(inData(data + suffix)))) << suffix;
    }
  }
}

// Players keep big games on another disk by making a folder of the data folder a link.
TEST_F(WorkingFiles, AFolderThatIsALinkIsFollowed) {
  const std::string data = "disk/level.pak";
  FileServer server("#0#", directory(data),
                    {{data, ServedFile{"new-tag", kBody}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());
  keepGame();
  fs::create_directories(outside("other disk"));
  fs::create_directory_symlink(outside("other disk"), inData("disk"));
  for (int round = 0; round < 2; ++round) {
    const LauncherRun run = pick(server);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(server.count("GET", url(data)), 1) << round;
  }
  EXPECT_SAME_BYTES(kBody, readFile(outside("other disk/level.pak")));
  EXPECT_EQ(readFile(outside("other disk/level.pak.entity")), "new-tag");
}

// The longest name that leaves room for "<name>.part.entity" in one component. Windows also
// counts the data folder's path against its 260 characters, so there a shorter one is tried.
TEST_F(WorkingFiles, TheLongestNameWorksAndIsThenOnlyAsked) {
  const std::string data(sandbox_.underRunner() ? 150 : 243, 'n');
  FileServer server("#0#", directory(data),
                    {{data, ServedFile{"new-tag", kBody}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());
  keepGame();
  for (int round = 0; round < 2; ++round) {
    const LauncherRun run = pick(server);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(server.count("HEAD", url(data)), round + 1);
    EXPECT_EQ(server.count("GET", url(data)), 1) << round;
  }
  EXPECT_SAME_BYTES(kBody, readFile(inData(data)));
  EXPECT_EQ(readFile(inData(data + ".entity")), "new-tag");
}

// Under a umask that lets everybody in, the folders the launcher makes are still the user's
// alone: nobody else may plant files there or replace a game.
TEST_F(WorkingFiles, FoldersAreTheUsersAloneWhateverTheUmask) {
  if (sandbox_.underRunner()) GTEST_SKIP() << "the Windows build keeps Windows' own folder rights";
  const std::string data = "level.pak";
  FileServer server("#0#", directory(data),
                    {{data, ServedFile{"new-tag", kBody}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());
  fs::remove_all(sandbox_.applicationData());
  {
    const test_support::Umask open(0);
    const LauncherRun run = pick(server);
    EXPECT_EQ(run.exitCode, 0) << run.console;
  }
  const fs::path folder = sandbox_.dataFolder();
  for (const fs::path& made :
       {fs::path(sandbox_.applicationData()), folder.parent_path(), folder}) {
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }
  for (const std::string& file : {data, data + ".entity", kExe}) {
    EXPECT_EQ(
        fs::status(inData(file)).permissions() & (fs::perms::group_all | fs::perms::others_all),
        fs::perms::none)
        << file;
  }
}

}  // namespace
