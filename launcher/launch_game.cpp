#include "launcher/launch_game.h"

#include <cstdint>

#include "core/console.h"
#include "platform/os.h"

bool launchGame(const char* exe) {
  consolePrint("launching %s...\n", ConsoleText(exe).chars());
  HINSTANCE result = ShellExecuteA(nullptr, nullptr, exe, nullptr, nullptr, SW_SHOW);
  // The shell's error codes run up to 32 (32 itself is a missing DLL); success is above.
  return reinterpret_cast<std::intptr_t>(result) > 32;
}
