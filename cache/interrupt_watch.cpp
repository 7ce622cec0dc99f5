/*
 * Registers a console handler for the watch's lifetime that turns Ctrl-C into an atomic flag,
 * polled between receives.
 */
#include "cache/interrupt_watch.h"

#include <atomic>

#include "platform/os.h"

namespace {

std::atomic<bool> interruptedFlag{false};

BOOL WINAPI onControl(DWORD event) {
  // Returning FALSE hands other events on to the next handler.
  if (event != CTRL_C_EVENT) return FALSE;
  interruptedFlag = true;
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  interruptedFlag = false;
  SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(onControl, FALSE); }

bool InterruptWatch::interrupted() const { return interruptedFlag; }
