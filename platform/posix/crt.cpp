/*
 * Maps Microsoft C run-time calls onto their POSIX counterparts, one function each, with no state
 * shared between them. Each first checks its arguments, setting errno to EINVAL and returning the
 * run-time's failure value (or, for fopen_s, returning the code itself) on a null or out-of-range
 * one. It then calls the POSIX function and reshapes the result: -1 or 0 for status calls, a
 * pointer or null for _getcwd.
 */
#include "platform/posix/crt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

int _chdir(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return chdir(path) == 0 ? 0 : -1;
}

char* _getcwd(char* buffer, int size) {
  // A negative size is always refused; a zero size is refused only with a caller's buffer, because
  // without one the size is only a minimum.
  if (size < 0 || (buffer != nullptr && size == 0)) {
    errno = EINVAL;
    return nullptr;
  }
  if (buffer != nullptr) return getcwd(buffer, static_cast<size_t>(size));
  // Without a buffer the caller gets malloc'd memory of at least `size` bytes.
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) return nullptr;
  size_t needed = std::strlen(path) + 1;
  // The memory only ever grows: for a working directory of "/home" needed is 6, so a size of 100
  // reallocs to 100 bytes while a size of 3 keeps the 6.
  if (static_cast<size_t>(size) > needed) {
    char* grown = static_cast<char*>(std::realloc(path, static_cast<size_t>(size)));
    if (grown == nullptr) {
      // A failed realloc leaves the first block still owned here, so it is freed before reporting
      // ENOMEM.
      std::free(path);
      errno = ENOMEM;
      return nullptr;
    }
    path = grown;
  }
  return path;
}

int _access(const char* path, int mode) {
  // 0 existence, 2 write, 4 read, 6 both; anything else is not a mode the run-time knows.
  if (path == nullptr || (mode & ~6) != 0) {
    errno = EINVAL;
    return -1;
  }
  // F_OK is zero, so mode 0 asks only whether the path exists; mode 6 adds both W_OK and R_OK.
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return access(path, how) == 0 ? 0 : -1;
}

__time64_t _time64(__time64_t* destination) {
  __time64_t now = static_cast<__time64_t>(std::time(nullptr));
  if (destination != nullptr) *destination = now;
  return now;
}

errno_t fopen_s(FILE** stream, const char* path, const char* mode) {
  if (stream == nullptr) return EINVAL;
  *stream = nullptr;
  if (path == nullptr || mode == nullptr) return EINVAL;
  // Cleared so that a failing fopen that leaves errno untouched is reported as EINVAL and not as
  // an older error.
  errno = 0;
  FILE* opened = std::fopen(path, mode);
  if (opened == nullptr) return errno != 0 ? errno : EINVAL;
  // The Microsoft run-time refuses to open a directory as a file stream; glibc does not.
  struct stat status;
  // Only a successful fstat can reject the stream; if fstat itself fails the stream is handed
  // back.
  if (fstat(fileno(opened), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(opened);
    return EACCES;
  }
  *stream = opened;
  return 0;
}

std::int64_t _ftelli64(FILE* stream) {
  if (stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<std::int64_t>(ftello(stream));
}

int _fseeki64(FILE* stream, std::int64_t offset, int origin) {
  if (stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return fseeko(stream, static_cast<off_t>(offset), origin);
}
