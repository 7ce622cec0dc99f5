/*
 * Runs the launcher as a child process in a per-sandbox data folder and turns its standard error
 * into comparable text. A LauncherSandbox picks or creates its application data folder when made;
 * run() and start() both go through runWith, which builds the command line (runner, optional
 * /usr/bin/time, launcher path, arguments), sets the environment, runs the process and normalizes
 * the console. start() does this on a thread and publishes the child's id through an atomic, which
 * kill() and interrupt() wait for.
 */
#include "tests/support/posix/launcher_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/launcher_text.h"
#include "tests/support/posix/process_runner.h"

namespace test_support {

const char* const kDataFolderLine = "[LOCAL DIRECTORY] <data folder>\n";

const std::string& startupLines() {
  static const std::string lines = openingLines() + "[NETWORK] launcher version 0 OK...\n" +
                                   kDataFolderLine + "[NETWORK] checking for available games...\n";
  return lines;
}

std::string afterStartup(const std::string& console) {
  const std::string& startup = startupLines();
  // A mismatch keeps the whole console behind a marker, so a failed comparison shows everything
  // that was printed.
  return console.compare(0, startup.size(), startup) == 0 ? console.substr(startup.size())
                                                          : "<unexpected start>\n" + console;
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kDataFolderNames = "zelmora/launcher";
constexpr const char* kLineStart = "[LOCAL DIRECTORY] ";

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream stream(text);
  // Splits on whitespace only, so "unshare -m x" gives three arguments and quotes are kept as
  // ordinary characters.
  return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

void emptyFolder(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// runner_ is empty when the variable is unset or blank, which underRunner() takes as a native run.
LauncherSandbox::LauncherSandbox() : runner_(words(environmentValue("ZELMORA_LAUNCHER_RUNNER"))) {
  std::string appData = environmentValue("ZELMORA_APPDATA");
  if (!appData.empty()) {
    applicationData_ = appData;
  } else {
    std::string pattern = (fs::temp_directory_path() / "zelmora-launcher-XXXXXX").string();
    // mkdtemp replaces the six X's in place with a unique name and creates the folder.
    if (mkdtemp(pattern.data()) != nullptr) {
      // The launcher prints the folder as the system resolves it.
      root_ = fs::canonical(pattern).string();
      applicationData_ = root_ + "/share";
    }
  }
  dataFolder_ = applicationData_ + "/" + kDataFolderNames;
  // Under ZELMORA_APPDATA the folder is shared between sandboxes, so only its data folder is
  // removed, here and again in the destructor.
  emptyFolder(dataFolder_);
}

LauncherSandbox::~LauncherSandbox() {
  std::error_code ignored;
  // Only a folder this sandbox created is removed whole; a given ZELMORA_APPDATA keeps everything
  // but the data folder.
  if (!root_.empty()) {
    fs::remove_all(root_, ignored);
  } else {
    emptyFolder(dataFolder_);
  }
}

LauncherRun LauncherSandbox::run(
    const std::string& input,
    const std::vector<std::pair<std::string, std::string>>& environment) const {
  return runWith(input, environment, nullptr);
}

std::unique_ptr<RunningLauncher> LauncherSandbox::start(
    const std::string& input,
    const std::vector<std::pair<std::string, std::string>>& environment) const {
  std::unique_ptr<RunningLauncher> running(new RunningLauncher());
  RunningLauncher* target = running.get();
  // input and environment are copied into the lambda, but `this` is captured, so the sandbox must
  // outlive the run.
  target->thread_ = std::thread([this, input, environment, target] {
    target->run_ = runWith(input, environment, &target->processId_);
    target->done_ = true;
  });
  return running;
}

RunningLauncher::~RunningLauncher() {
  // Joining here means dropping a RunningLauncher blocks until the launcher has ended.
  if (thread_.joinable()) thread_.join();
}

void RunningLauncher::kill() {
  // The id arrives from the runner's thread just after the start.
  while (processId_ == 0 && !done_) std::this_thread::yield();
  killProcess(processId_);
}

void RunningLauncher::interrupt() {
  while (processId_ == 0 && !done_) std::this_thread::yield();
  interruptProcess(processId_);
}

LauncherRun RunningLauncher::wait() {
  if (thread_.joinable()) thread_.join();
  return run_;
}

LauncherRun LauncherSandbox::runWith(
    const std::string& input, const std::vector<std::pair<std::string, std::string>>& environment,
    std::atomic<int>* processId) const {
  ProcessOptions options;
  // Stores the child's id as soon as it starts, which is what kill() and interrupt() wait for.
  if (processId != nullptr) options.started = [processId](int id) { *processId = id; };
  options.arguments = runner_;
  const std::string peakFile = root_ + "/peak-memory";
  if (addressSpaceLimit_ != 0) {
    // time writes the peak resident set in KiB (%M) to peakFile rather than to standard error, so
    // the console is left untouched.
    options.arguments.insert(options.arguments.begin(),
                             {"/usr/bin/time", "-f", "%M", "-o", peakFile});
  }
  // The launcher path comes after the runner words and before the test's arguments, e.g. runner
  // "wine" gives "wine <launcher> <arguments>".
  options.arguments.push_back(environmentValue("ZELMORA_LAUNCHER"));
  options.arguments.insert(options.arguments.end(), arguments_.begin(), arguments_.end());
  options.input = input;
  options.addressSpaceLimit = addressSpaceLimit_;
  options.closeErrorsOnceSeen = closeConsoleOnceSeen_;
  if (!root_.empty()) {
    // Only a sandbox with its own temporary root sets XDG_DATA_HOME and HOME; the test's variables
    // are appended after these.
    options.environment.push_back({"XDG_DATA_HOME", applicationData_});
    options.environment.push_back({"HOME", root_ + "/home"});
  }
  for (const auto& variable : environment) options.environment.push_back(variable);
  ProcessResult process = runProcess(options);
  // Gone and waited for: its number may be another process's now.
  if (processId != nullptr) *processId = -1;

  LauncherRun run;
  // finished is false both when the process never started and when it timed out; the exit code is
  // copied either way.
  run.finished = process.started && !process.timedOut;
  run.exitCode = process.exitCode;
  if (addressSpaceLimit_ != 0) {
    // The figure is the last line; a failed run has a line about its status first.
    std::string report = readFile(peakFile);
    while (!report.empty() && report.back() == '\n') report.pop_back();
    // With trailing newlines gone, rfind finds the last line; with no newline it returns npos, and
    // npos + 1 wraps to 0, so the whole report is parsed, and a non-numeric line gives 0.
    run.peakMemoryKiB = std::atol(report.substr(report.rfind('\n') + 1).c_str());
  }
  run.console = process.errors;
  // The Windows run-time writes every line end of a text-mode stream as CR LF.
  if (underRunner()) {
    std::size_t at = 0;
    while ((at = run.console.find("\r\n", at)) != std::string::npos) run.console.erase(at++, 1);
  }

  std::size_t start = run.console.find(kLineStart);
  // Only the first occurrence is checked, and only when it starts a line, so the same text inside
  // another line is left alone.
  if (start != std::string::npos && (start == 0 || run.console[start - 1] == '\n')) {
    std::size_t pathStart = start + std::string(kLineStart).size();
    std::size_t end = run.console.find('\n', pathStart);
    if (end != std::string::npos) {
      std::string path = run.console.substr(pathStart, end - pathStart);
      // Under a runner the path is printed as the Windows side sees it, so only its ending is
      // compared, with either separator.
      bool ours = underRunner()
                      ? endsWith(path, "zelmora\\launcher") || endsWith(path, "zelmora/launcher")
                      : path == dataFolder_;
      // Replaces the whole line, its LF included, with kDataFolderLine, which ends in its own LF.
      if (ours) run.console.replace(start, end + 1 - start, kDataFolderLine);
    }
  }
  return run;
}

bool waitForFile(const std::string& path, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::error_code ignored;
  // With an error_code, exists returns false instead of throwing, so an unreadable parent just
  // keeps the poll going until the deadline.
  while (!fs::exists(path, ignored)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

const StartedGame& startedGame() {
  // Chosen once per test process: the environment is read on the first call only.
  static const StartedGame game = [] {
    const char* sample = std::getenv("ZELMORA_SAMPLE_GAME");
    if (sample != nullptr) return StartedGame{"run.exe", readFile(sample), true};
    return StartedGame{"run.sh", "#!/bin/sh\nexit 0\n", false};
  }();
  return game;
}

void awaitStartedGame(const LauncherSandbox& sandbox, const LauncherRun& run) {
  const StartedGame& game = startedGame();
  // Returns at once for the native script, which leaves no mark, and for runs whose console never
  // reached "launching <name>".
  if (!game.leavesMark || run.console.find("launching " + game.name) == std::string::npos) return;
  const std::string mark = sandbox.dataFolder() + "/" + game.name + ".ran";
  // A missing mark is only an expectation failure, so the removal below still runs.
  EXPECT_TRUE(waitForFile(mark));
  std::error_code ignored;
  fs::remove(mark, ignored);
}

}  // namespace test_support
