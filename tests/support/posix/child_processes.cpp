/*
 * Forks one child per index, runs the work in each, then waits for every child it forked.
 */
#include "tests/support/posix/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace test_support {

bool inChildProcesses(int count, const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  bool all = true;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    // _exit skips the atexit handlers and stream flushes the child inherited copies of from the
    // parent.
    if (child == 0) _exit(work(i) ? 0 : 1);
    if (child < 0) {
      all = false;
      break;
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    // `all` is last so that the && never skips waitpid, and every child is reaped even after one
    // failed.
    all =
        waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
  }
  return all;
}

}  // namespace test_support
