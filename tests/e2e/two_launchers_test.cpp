// Two real launchers on one data folder, the second started while the first downloads: however
// either of them ends, what is installed is the server's file under its tag, nothing is left
// that a later run would install, and the next run only asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/server.h"
#include "tests/support/file_server.h"
#include "tests/support/posix/launcher_run.h"

namespace {

namespace fs = std::filesystem;
using test_support::FileServer;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::readFile;
using test_support::RunningLauncher;
using test_support::ServedFile;

const std::string kExe = test_support::startedGame().name;
const std::string kExeBytes = test_support::startedGame().bytes;
const std::string kData = "big.pak";
const std::string kDataUrl = std::string(server::kFolderUrl) + kData;

// Big and slow enough that the second launcher arrives while the first still downloads.
std::string bigBody() {
  std::string body(8 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);
  return body;
}

std::string directory() { return "#Big Game#\n#" + kExe + "#\n#" + kData + "#\n"; }

struct Case {
  const char* what;
  bool killFirst;
  bool killSecond;
};

class TwoLaunchers : public ::testing::TestWithParam<Case> {
 protected:
  std::string inData(const std::string& name) const { return sandbox_.dataFolder() + "/" + name; }

  LauncherSandbox sandbox_;
};

TEST_P(TwoLaunchers, InstallOnlyTheServersFile) {
  const Case& c = GetParam();
  const std::string body = bigBody();
  FileServer server("#0#", directory(),
                    {{kData, ServedFile{"big-7", body, 64 << 10, 40, true}},
                     {kExe, ServedFile{"exe-1", kExeBytes}}});
  ASSERT_TRUE(server.start());

  // The first's download stays under way, and its lock held, until the second has asked for
  // the file too; the rest of the body still takes seconds.
  std::unique_ptr<RunningLauncher> first = sandbox_.start("1\n\n");
  ASSERT_TRUE(server.waitForCount("GET", kDataUrl, 1));
  std::unique_ptr<RunningLauncher> second = sandbox_.start("1\n\n");
  ASSERT_TRUE(server.waitForCount("HEAD", kDataUrl, 2));
  if (c.killSecond) second->kill();
  if (c.killFirst) first->kill();
  server.release();
  const LauncherRun firstRun = first->wait();
  const LauncherRun secondRun = second->wait();
  const LauncherRun* started = nullptr;
  for (const auto& [run, killed] :
       {std::make_pair(&firstRun, c.killFirst), std::make_pair(&secondRun, c.killSecond)}) {
    if (killed) continue;
    EXPECT_EQ(run->exitCode, 0) << run->console;
    EXPECT_EQ(run->console.find("[ERROR]"), std::string::npos) << run->console;
    // A launcher that waits says so once, however long the wait.
    const std::string waiting = "[NETWORK] waiting for another launcher to finish " + kData;
    const std::size_t said = run->console.find(waiting);
    EXPECT_TRUE(said == std::string::npos ||
                run->console.find(waiting, said + 1) == std::string::npos)
        << run->console;
    if (run == &secondRun && !c.killFirst) {
      EXPECT_NE(said, std::string::npos)
          << "the second launcher never waited for the first, so the waiting path went "
             "untested: the first finished before the second reached its lock\n"
          << run->console;
    }
    started = run;
  }
  // Both games leave the same mark, so it is awaited once: a second wait could miss a mark
  // that the first wait already took away.
  if (started != nullptr) test_support::awaitStartedGame(sandbox_, *started);
  // The second never fetches what the first has just installed.
  if (!c.killFirst) {
    EXPECT_EQ(server.count("GET", kDataUrl), 1);
  }

  EXPECT_SAME_BYTES(body, readFile(inData(kData))) << "the installed file is not the server's";
  EXPECT_EQ(readFile(inData(kData + ".entity")), "big-7");
  for (const char* suffix : {".part", ".part.entity", ".lock"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(inData(kData + suffix)))) << suffix;
  }

  const int gets = server.count("GET", kDataUrl);
  const LauncherRun third = sandbox_.run("1\n\n");
  EXPECT_EQ(third.exitCode, 0) << third.console;
  EXPECT_EQ(third.console.find("cache miss"), std::string::npos) << third.console;
  EXPECT_EQ(server.count("GET", kDataUrl), gets);
  test_support::awaitStartedGame(sandbox_, third);
}

INSTANTIATE_TEST_SUITE_P(, TwoLaunchers,
                         ::testing::Values(Case{"second killed", false, true},
                                           Case{"both finish", false, false},
                                           Case{"first killed", true, false}),
                         [](const ::testing::TestParamInfo<Case>& instance) {
                           std::string name = instance.param.what;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

}  // namespace
