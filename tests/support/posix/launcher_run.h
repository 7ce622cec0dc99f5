// Runs the built launcher the way a user would, in a data folder of its own.
//
// The launcher comes from $ZELMORA_LAUNCHER. $ZELMORA_LAUNCHER_RUNNER, when set, is a command
// put in front of it (such as "wine" for the Windows build). $ZELMORA_APPDATA, when set, is the
// roaming application data folder that the launcher will use, as a path on this machine; the
// data folder in it is emptied for every run. Otherwise every sandbox has a fresh temporary
// XDG_DATA_HOME and HOME.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace test_support {

// How LauncherRun::console shows the line that names the data folder.
extern const char* const kDataFolderLine;

// What the console shows of a start-up that finds the launcher current, up to and with the
// line that asks for the games.
const std::string& startupLines();
// The console after startupLines(), or "<unexpected start>" and all of it when it does not
// begin with them.
std::string afterStartup(const std::string& console);

struct LauncherRun {
  bool finished = false;  // ran to its own end, neither failed to start nor timed out
  int exitCode = -1;      // -1 from the launcher shows as 255
  // Everything written to standard error, with the "[LOCAL DIRECTORY]" line replaced by
  // kDataFolderLine when it names this sandbox's data folder. Natively that means exactly
  // the folder's path; under a runner, a path that ends in the data folder's two names.
  // Under a runner, the CR that the Windows run-time puts before every LF is taken out.
  std::string console;
  // The launcher's largest resident set in KiB, when measured; 0 otherwise.
  long peakMemoryKiB = 0;
};

class LauncherSandbox;

// A launcher run that goes on in the background while the test does other things.
class RunningLauncher {
 public:
  ~RunningLauncher();  // waits for the end
  RunningLauncher(const RunningLauncher&) = delete;
  RunningLauncher& operator=(const RunningLauncher&) = delete;

  // Ends the launcher at once, as a crash or a closed window would.
  void kill();
  // Sends it Ctrl-C, as a player at the console would.
  void interrupt();
  // Waits for the end and returns the run (a killed one did not finish).
  LauncherRun wait();

 private:
  friend class LauncherSandbox;
  RunningLauncher() = default;

  std::atomic<int> processId_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
  LauncherRun run_;
};

class LauncherSandbox {
 public:
  LauncherSandbox();
  ~LauncherSandbox();
  LauncherSandbox(const LauncherSandbox&) = delete;
  LauncherSandbox& operator=(const LauncherSandbox&) = delete;

  // Runs the launcher to its end with `input` on its standard input.
  LauncherRun run(const std::string& input,
                  const std::vector<std::pair<std::string, std::string>>& environment = {}) const;

  // Starts the launcher like run() and returns while it runs.
  std::unique_ptr<RunningLauncher> start(
      const std::string& input,
      const std::vector<std::pair<std::string, std::string>>& environment = {}) const;

  // From now on runs the launcher with at most this many bytes of address space and measures
  // its peak memory, through /usr/bin/time: a child forked from this large test process would
  // count the test's pages as its own.
  void measureMemory(unsigned long long addressSpaceLimit) {
    addressSpaceLimit_ = addressSpaceLimit;
  }

  // From now on closes the launcher's console once it has shown `text`.
  void closeConsoleOnceSeen(const std::string& text) { closeConsoleOnceSeen_ = text; }

  // From now on starts the launcher with these command-line arguments.
  void passArguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }

  // Where the launcher keeps its files, as a path on this machine (made by the launcher).
  const std::string& dataFolder() const { return dataFolder_; }
  // The folder that holds the data folder's "zelmora" folder.
  const std::string& applicationData() const { return applicationData_; }
  // True when the launcher runs under $ZELMORA_LAUNCHER_RUNNER.
  bool underRunner() const { return !runner_.empty(); }

 private:
  LauncherRun runWith(const std::string& input,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      std::atomic<int>* processId) const;

  std::string root_;  // the temporary folder removed at the end, empty under ZELMORA_APPDATA
  std::string applicationData_;
  std::string dataFolder_;
  std::vector<std::string> runner_;
  unsigned long long addressSpaceLimit_ = 0;
  std::string closeConsoleOnceSeen_;
  std::vector<std::string> arguments_;
};

// Polls for a file with a bounded deadline; for what a started game leaves behind.
bool waitForFile(const std::string& path, int seconds = 30);

// The game that the menu starts in the end-to-end tests. Under a runner the shell of the
// Windows build starts only Windows programs: then it is the sample game ($ZELMORA_SAMPLE_GAME),
// which leaves "<name>.ran" behind; natively a shell script that only exits.
struct StartedGame {
  std::string name;
  std::string bytes;
  bool leavesMark = false;
};
const StartedGame& startedGame();

// When `run` started the sample game, waits until it is done with the data folder (its mark is
// there) and removes the mark, so that the next run starts from a folder it can empty.
void awaitStartedGame(const LauncherSandbox& sandbox, const LauncherRun& run);

}  // namespace test_support
