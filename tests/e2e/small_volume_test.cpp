// A data folder on a volume with little room: a game that cannot fit is refused before any of
// it is written, a volume that fills up anyway is named as full, and bytes kept under an old
// tag are cleared away once their file is current, so they never keep another file out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/server.h"
#include "tests/support/file_server.h"
#include "tests/support/launcher_text.h"
#include "tests/support/posix/launcher_run.h"
#include "tests/support/posix/mount_namespace_test.h"

namespace {

namespace fs = std::filesystem;
using test_support::afterStartup;
using test_support::FileServer;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::readFile;
using test_support::ServedFile;
using test_support::writeFile;

const std::string kExe = test_support::startedGame().name;
const std::string kExeBytes = test_support::startedGame().bytes;
const std::string kData = "level.pak";
const std::string kMenu = test_support::menuText({"Game"});
constexpr std::size_t kPage = 4096;  // what tmpfs counts a file's bytes in

// Each run's data folder is a tmpfs of $ZELMORA_VOLUME_SIZE bytes in a mount namespace of the
// launcher's own, seeded with what the folder held and copied back when the launcher is done,
// so that the test sees what the run left.
class SmallVolume : public test_support::MountNamespaceTest {
 protected:
  void SetUp() override {
    makeSandbox("small-volume",
                "#!/bin/sh\n"
                "d=\"$ZELMORA_VOLUME\"\n"
                "seed=$(mktemp -d) || exit 99\n"
                "cp -a \"$d/.\" \"$seed/\" &&\n"
                "mount -t tmpfs -o size=\"$ZELMORA_VOLUME_SIZE\",mode=700 tmpfs \"$d\" &&\n"
                "cp -a \"$seed/.\" \"$d/\" || exit 99\n"
                "\"$@\"\n"
                "status=$?\n"
                "rm -rf \"$seed\" && mkdir \"$seed\" && cp -a \"$d/.\" \"$seed/\" &&\n"
                "umount \"$d\" && find \"$d\" -mindepth 1 -delete &&\n"
                "cp -a \"$seed/.\" \"$d/\" || exit 98\n"
                "rm -rf \"$seed\"\n"
                "exit $status\n");
  }

  std::string inData(const std::string& name) const { return sandbox_->dataFolder() + "/" + name; }

  // An earlier run's copies, each taking one page of the volume.
  void keepEarlierRun() {
    fs::create_directories(sandbox_->dataFolder());
    ASSERT_TRUE(writeFile(inData(kExe), kExeBytes));
    fs::permissions(inData(kExe), fs::perms::owner_all);
    ASSERT_TRUE(writeFile(inData(kExe + ".entity"), "exe-1"));
    ASSERT_TRUE(writeFile(inData(kData), "old copy"));
    ASSERT_TRUE(writeFile(inData(kData + ".entity"), "old-tag"));
  }

  LauncherRun pick(std::size_t volumeSize) {
    LauncherRun run = sandbox_->run("1\n\n", {{"ZELMORA_VOLUME", sandbox_->dataFolder()},
                                              {"ZELMORA_VOLUME_SIZE", std::to_string(volumeSize)}});
    EXPECT_TRUE(run.finished);
    return run;
  }

  // A failed download leaves the earlier copy and no bytes of its own.
  void expectTheOldCopyAlone() {
    EXPECT_EQ(readFile(inData(kData)), "old copy");
    EXPECT_EQ(readFile(inData(kData + ".entity")), "old-tag");
    EXPECT_FALSE(fs::exists(inData(kData + ".part")));
    EXPECT_FALSE(fs::exists(inData(kData + ".part.entity")));
  }
};

std::string directory() { return "#Game#\n#" + kExe + "#\n#" + kData + "#\n"; }

TEST_F(SmallVolume, AGameLargerThanTheRoomIsRefusedBeforeAnyByteIsWritten) {
  keepEarlierRun();
  const std::string data(100000, 'd');
  FileServer server("#0#", directory(),
                    {{kData, ServedFile{"new-tag", data}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());
  // The four kept files and two pages to spare.
  const LauncherRun run = pick(6 * kPage);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(afterStartup(run.console),
            kMenu + "[NETWORK] checking " + kData +
                "...\n[NETWORK] cache miss for new-tag...\n"
                "[ERROR] not enough free space for level.pak: 100000 bytes needed, " +
                std::to_string(2 * kPage) +
                " bytes free\n"
                "[ERROR] failed to download new-tag!\n[ERROR] failed to validate data file!\n");
  EXPECT_EQ(server.count("GET", server::kFolderUrl + kData), 0);
  expectTheOldCopyAlone();
}

// Room for the body but not for its tag beside it: the volume fills up while the body is
// written.
TEST_F(SmallVolume, AVolumeThatFillsUpIsNamedAsFull) {
  keepEarlierRun();
  const std::string data(kPage + 1000, 'd');
  FileServer server("#0#", directory(),
                    {{kData, ServedFile{"new-tag", data}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());
  const LauncherRun run = pick(6 * kPage);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(afterStartup(run.console),
            kMenu + "[NETWORK] checking " + kData +
                "...\n[NETWORK] cache miss for new-tag...\n"
                "[ERROR] the disk of the data folder is full; level.pak could not be written\n"
                "[ERROR] failed to download new-tag!\n[ERROR] failed to validate data file!\n");
  expectTheOldCopyAlone();
}

// The data file is current, but bytes of an older copy of it wait beside it, taking the room
// that the new executable needs.
TEST_F(SmallVolume, BytesKeptUnderAnOldTagGoOnceTheirFileIsCurrent) {
  keepEarlierRun();
  ASSERT_TRUE(writeFile(inData(kData + ".part"), std::string(2 * kPage, 'p')));
  ASSERT_TRUE(writeFile(inData(kData + ".part.entity"), "older-tag"));
  const std::string exe = kExeBytes + "\n# " + std::string(kPage + 1000, 'x') + "\n";
  FileServer server("#0#", directory(),
                    {{kData, ServedFile{"old-tag", "old copy"}}, {kExe, ServedFile{"exe-2", exe}}});
  ASSERT_TRUE(server.start());
  // The kept files, the old bytes and their tag, and one page to spare.
  const LauncherRun run = pick(8 * kPage);
  test_support::awaitStartedGame(*sandbox_, run);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_FALSE(fs::exists(inData(kData + ".part")));
  EXPECT_FALSE(fs::exists(inData(kData + ".part.entity")));
  EXPECT_EQ(readFile(inData(kData)), "old copy");
  EXPECT_EQ(readFile(inData(kExe)), exe);
  EXPECT_EQ(readFile(inData(kExe + ".entity")), "exe-2");
}

}  // namespace
