#include "cache/target_lock.h"

#include <cstdio>

#include "core/console.h"

namespace {

// Shared with nobody and gone with its holder: Windows removes the file when the last
// handle closes, also when the process is killed.
HANDLE openLock(const char* path, DWORD disposition) {
  return CreateFileA(
      path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

TargetLock::~TargetLock() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool TargetLock::acquire(const working_files::WorkingPaths& paths) {
  const String& path = paths.lock;
  bool told = false;
  int vanished = 0;
  int planted = 0;
  for (;;) {
    // Made new where it can be, so a planted link is never followed into another folder;
    // opened as it is otherwise, and never made through a link.
    handle_ = openLock(path.chars(), CREATE_NEW);
    if (handle_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
      // A lock is always a plain file: a link or a device there is no launcher's, and would
      // block every run to come.
      const DWORD attributes = GetFileAttributesA(path.chars());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 &&
          ++planted < 3) {
        DeleteFileA(path.chars());
        continue;
      }
      handle_ = openLock(path.chars(), OPEN_EXISTING);
    }
    if (handle_ != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    // Gone between the two opens: its holder has just let go. A link to nowhere looks the
    // same on a system that follows it, and must not hold us for ever.
    if (error == ERROR_FILE_NOT_FOUND && ++vanished < 100) continue;
    if (error != ERROR_SHARING_VIOLATION) return false;
    if (!told) {
      consolePrint("[NETWORK] waiting for another launcher to finish %s...\n",
                   ConsoleText(paths.kept.chars()).chars());
      told = true;
    }
    Sleep(50);
  }
}
