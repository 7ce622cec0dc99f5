/*
 * Runs a program as a forked child and collects its standard output and standard error until it
 * exits or its time runs out. Four close-on-exec pipes carry input, output, errors and a report:
 * the report pipe brings back the errno of a failed chdir or exec, and simply closes when exec
 * succeeds. The parent ignores SIGPIPE for the whole run and feeds input and drains both outputs
 * without blocking. It polls briefly between `waitpid(WNOHANG)` checks, then restores SIGPIPE,
 * drains what is left and decodes the wait status.
 */
#include "tests/support/posix/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

extern char** environ;

namespace test_support {

namespace {

// Resets the handle to -1 so that a second call, or the Pipe destructor, does not close it again.
void closeIfOpen(int& handle) {
  if (handle >= 0) close(handle);
  handle = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int handles[2];
    if (pipe2(handles, O_CLOEXEC) != 0) return false;
    read = handles[0];
    write = handles[1];
    return true;
  }
  ~Pipe() {
    closeIfOpen(read);
    closeIfOpen(write);
  }
};

// Entries are keyed by the text before the first '=', so "A=b=c" gives A the value "b=c". The map
// lets options override inherited values, and the result is sorted by name.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    variables[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : options.environment) variables[name] = value;
  for (const std::string& name : options.unset) variables.erase(name);
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The pointers point into `texts`, which must stay alive and unresized until exec. The trailing
// null ends the list as execvpe requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reads what is there without waiting. False once the pipe has reached its end.
bool drain(int handle, std::string& target) {
  char chunk[4096];
  for (;;) {
    ssize_t got = read(handle, chunk, sizeof chunk);
    if (got > 0) {
      target.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // True only for EAGAIN, meaning nothing more for now but still open. End of file (0) and other
    // errors mean the pipe is finished.
    return got < 0 && errno == EAGAIN;
  }
}

}  // namespace

ProcessResult runProcess(const ProcessOptions& options) {
  ProcessResult result;
  if (options.arguments.empty()) return result;

  std::vector<std::string> arguments = options.arguments;
  std::vector<std::string> environment = childEnvironment(options);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  Pipe input, output, errors, report;
  if (!input.open() || !output.open() || !errors.open() || !report.open()) return result;

  // Writing to a child that has gone must fail, not kill this process.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous;
  sigaction(SIGPIPE, &ignore, &previous);

  pid_t child = fork();
  if (child < 0) {
    sigaction(SIGPIPE, &previous, nullptr);
    return result;
  }
  if (child == 0) {
    // Only async-signal-safe calls here: the test process has threads.
    struct sigaction standard;
    std::memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    // An ignored disposition survives exec, so the child restores the default before running the
    // program.
    sigaction(SIGPIPE, &standard, nullptr);
    if (options.addressSpaceLimit != 0) {
      // Sets both the soft and hard limits, so the program cannot raise the soft limit again.
      const struct rlimit limit = {options.addressSpaceLimit, options.addressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    // The dup2 copies do not carry close-on-exec, so only descriptors 0 to 2 reach the program;
    // the pipe originals vanish at exec.
    dup2(input.read, 0);
    dup2(output.write, 1);
    dup2(errors.write, 2);
    int error = 0;
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      error = errno;
    } else {
      execvpe(argv[0], argv.data(), envp.data());
      error = errno;
    }
    ssize_t ignored = write(report.write, &error, sizeof error);
    (void)ignored;
    // This 127 is never reported, because the parent sees the report bytes and sets exitCode to
    // -1.
    _exit(127);
  }

  if (options.started) options.started(static_cast<int>(child));
  closeIfOpen(input.read);
  closeIfOpen(output.write);
  closeIfOpen(errors.write);
  // The parent must drop its own write end first, or the read below would never see end of file
  // after a successful exec.
  closeIfOpen(report.write);
  int execError = 0;
  ssize_t got;
  do {
    got = read(report.read, &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  // A successful exec closes the report pipe and read returns 0, so started is true; a failure
  // delivers all four errno bytes.
  result.started = got != static_cast<ssize_t>(sizeof execError);

  for (int handle : {input.write, output.read, errors.read}) {
    fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK);
  }
  std::size_t written = 0;
  // With no input, the child sees end of file at once.
  if (options.input.empty()) closeIfOpen(input.write);

  // With the default of 120, the deadline is 120 seconds after this point.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int status = 0;
  bool outputOpen = true;
  bool errorsOpen = true;
  for (;;) {
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child so that status holds its SIGKILL.
      waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    pollfd watched[3];
    nfds_t count = 0;
    if (input.write >= 0) watched[count++] = {input.write, POLLOUT, 0};
    if (outputOpen) watched[count++] = {output.read, POLLIN, 0};
    if (errorsOpen) watched[count++] = {errors.read, POLLIN, 0};
    // A short wait, so that the child's end is noticed even while a process it started
    // still holds one of the pipes.
    poll(watched, count, 20);
    if (input.write >= 0) {
      ssize_t sent =
          write(input.write, options.input.data() + written, options.input.size() - written);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // Closing on a hard error such as EPIPE, or after the last byte, gives the child end of
      // file.
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
        closeIfOpen(input.write);
      }
    }
    if (outputOpen) outputOpen = drain(output.read, result.output);
    if (errorsOpen) errorsOpen = drain(errors.read, result.errors);
    if (errorsOpen && !options.closeErrorsOnceSeen.empty() &&
        result.errors.find(options.closeErrorsOnceSeen) != std::string::npos) {
      // From now on, the child's writes to standard error fail, as they would with no reader.
      closeIfOpen(errors.read);
      errorsOpen = false;
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  // Collects what the child wrote between the last poll and its end.
  drain(output.read, result.output);
  if (errorsOpen) drain(errors.read, result.errors);

  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (!result.started) result.exitCode = -1;
  return result;
}

void killProcess(int processId) {
  // Rejects 0 and negative ids, which kill would apply to whole process groups.
  if (processId > 0) kill(static_cast<pid_t>(processId), SIGKILL);
}

void interruptProcess(int processId) {
  if (processId > 0) kill(static_cast<pid_t>(processId), SIGINT);
}

}  // namespace test_support
