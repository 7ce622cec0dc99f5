#include "platform/posix/console.h"

#include <signal.h>

#include <atomic>
#include <cstring>

#include "platform/os.h"

namespace {

std::atomic<PHANDLER_ROUTINE> installed{nullptr};
// What SIGINT did before the handler came, such as nothing in a background job.
struct sigaction before;

void setAction(int signal, void (*action)(int)) {
  struct sigaction value;
  std::memset(&value, 0, sizeof value);
  value.sa_handler = action;
  sigemptyset(&value.sa_mask);
  sigaction(signal, &value, nullptr);
}

void onInterrupt(int signal) {
  PHANDLER_ROUTINE handler = installed.load();
  if (handler != nullptr && handler(CTRL_C_EVENT) != FALSE) return;
  setAction(signal, SIG_DFL);
  raise(signal);
}

// Windows programs never die of a closed console; a write to it merely fails. Set up before
// main, so that not even the banner can end the launcher.
struct BrokenPipesIgnored {
  BrokenPipesIgnored() { setAction(SIGPIPE, SIG_IGN); }
} brokenPipesIgnored;

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr) return FALSE;
  if (add != FALSE) {
    if (installed.exchange(handler) != nullptr) return TRUE;
    struct sigaction value;
    std::memset(&value, 0, sizeof value);
    value.sa_handler = onInterrupt;
    sigemptyset(&value.sa_mask);
    sigaction(SIGINT, &value, &before);
  } else if (installed.load() == handler) {
    sigaction(SIGINT, &before, nullptr);
    installed = nullptr;
  }
  return TRUE;
}
