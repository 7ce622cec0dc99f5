#include "platform/posix/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/error_table.h"
#include "platform/posix/kernel.h"

BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  struct statvfs volume;
  if (folder == nullptr || statvfs(folder, &volume) != 0) {
    SetLastError(folder == nullptr ? ERROR_INVALID_PARAMETER : posix_errors::toWin32(errno));
    return FALSE;
  }
  const std::uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  if (freeToCaller != nullptr) freeToCaller->QuadPart = unit * volume.f_bavail;
  if (total != nullptr) total->QuadPart = unit * volume.f_blocks;
  if (totalFree != nullptr) totalFree->QuadPart = unit * volume.f_bfree;
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  struct stat status;
  if (path == nullptr || lstat(path, &status) != 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : posix_errors::toWin32(errno));
    return FALSE;
  }
  const int result = S_ISLNK(status.st_mode) ? unlink(path) : rmdir(path);
  if (result != 0) {
    SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                       : posix_errors::toWin32(errno));
    return FALSE;
  }
  return TRUE;
}
