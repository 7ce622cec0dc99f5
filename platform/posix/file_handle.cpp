/*
 * Emulates Win32 file handles over POSIX descriptors. CreateFileA turns access and disposition
 * into open flags, enforces the share mode with a non-blocking flock (exclusive for share mode 0,
 * shared for any other), and returns a heap FileHandle; the other handle calls cast it back to
 * reach the descriptor, and CloseHandle deletes it. With delete-on-close, CloseHandle unlinks the
 * path before closing, and openShared's open, lock and recheck exists so a later opener never
 * keeps a lock on such a removed file. Failures go to the last-error slot, mostly through
 * posix_errors::toWin32. Attribute queries and Sleep complete the set.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/posix/error_table.h"
#include "platform/posix/files.h"
#include "platform/posix/kernel.h"

namespace {

// A holder that removes the file between our open and our lock makes us open again; each
// round needs another launcher to win a race, so a few rounds are plenty.
constexpr int kOpenRounds = 100;

// The path is kept as given, so CloseHandle can find the name again for delete-on-close.
struct FileHandle {
  int descriptor;
  bool deleteOnClose;
  std::string path;
};

// Identity is by device and inode, so two names for one file compare equal and a file recreated at
// the same name does not.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int openFlags(DWORD access, DWORD disposition) {
  // O_NONBLOCK keeps open from waiting on something like a FIFO before the regular-file check can
  // refuse it; it is cleared again once the descriptor is accepted.
  int flags = O_CLOEXEC | O_NONBLOCK;
  const bool reading = (access & GENERIC_READ) != 0;
  const bool writing = (access & GENERIC_WRITE) != 0;
  // Access with neither bit, as used for queries, opens read-only.
  flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      return flags | O_CREAT;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      return flags;
    // Any other disposition yields -1, which CreateFileA turns into ERROR_INVALID_PARAMETER.
    default:
      return -1;
  }
}

DWORD openError(int error) {
  // EEXIST here comes from CREATE_NEW's O_EXCL and ELOOP from O_NOFOLLOW meeting a link; both take
  // their own codes ahead of the shared table.
  if (error == EEXIST) return ERROR_FILE_EXISTS;
  if (error == ELOOP) return ERROR_CANT_ACCESS_FILE;
  return posix_errors::toWin32(error);
}

// One attempt: -1 with the last error set, or an open, share-checked descriptor that the path
// named when it was checked; `retry` when the path changed under us.
int openShared(LPCSTR path, int flags, DWORD shareMode, bool& retry) {
  retry = false;
  // The 0600 mode matters only when O_CREAT makes a new file.
  const int descriptor = open(path, flags, 0600);
  if (descriptor < 0) {
    SetLastError(openError(errno));
    return -1;
  }
  struct stat opened;
  // Directories, devices and FIFOs are all refused as access denied.
  if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(descriptor);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  // LOCK_NB makes a conflicting holder fail at once with EWOULDBLOCK, reported as a sharing
  // violation, instead of waiting.
  if (flock(descriptor, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int error = errno;
    close(descriptor);
    SetLastError(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : posix_errors::toWin32(error));
    return -1;
  }
  // The holder before us may have removed the path (closing with delete-on-close) after we
  // opened it: our lock would then guard a file that nobody else can find.
  struct stat named;
  // A missing path or a different inode there means this descriptor is no longer the named file,
  // so the caller opens again.
  if (lstat(path, &named) != 0 || !sameFile(opened, named)) {
    close(descriptor);
    retry = true;
    return -1;
  }
  return descriptor;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* /*securityAttributes*/,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  int flags = openFlags(access, disposition);
  if (path == nullptr || flags < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) flags |= O_NOFOLLOW;
  for (int round = 0; round < kOpenRounds; ++round) {
    bool retry = false;
    const int descriptor = openShared(path, flags, shareMode, retry);
    // A retry still uses up one of the kOpenRounds.
    if (retry) continue;
    if (descriptor < 0) return INVALID_HANDLE_VALUE;
    // Cut only once the share mode let us in, as Windows does.
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        ftruncate(descriptor, 0) != 0) {
      // The error is recorded before close, which could overwrite errno.
      SetLastError(posix_errors::toWin32(errno));
      close(descriptor);
      return INVALID_HANDLE_VALUE;
    }
    // Writes through the handle then block normally.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return new FileHandle{descriptor, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0, path};
  }
  // Every round found the path changed under it.
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void* /*overlapped*/) {
  // Zeroed first so callers see no bytes written even when the handle is rejected.
  if (written != nullptr) *written = 0;
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const int descriptor = static_cast<FileHandle*>(file)->descriptor;
  const char* next = static_cast<const char*>(bytes);
  DWORD done = 0;
  while (done < count) {
    // write may take only part of the buffer, so the loop continues from done; EINTR retries, and
    // a write of zero bytes is reported as a full disk.
    const ssize_t n = write(descriptor, next + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastError(n < 0 ? posix_errors::toWin32(errno) : ERROR_DISK_FULL);
      // The bytes already written are reported alongside the failure.
      if (written != nullptr) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) {
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  if (file == nullptr || file == INVALID_HANDLE_VALUE || method > FILE_END) {
    SetLastError(file == nullptr || file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE
                                                                 : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // lseek may move past the end; the gap is filled only by a later write.
  const off_t at = lseek(static_cast<FileHandle*>(file)->descriptor,
                         static_cast<off_t>(distance.QuadPart), whence);
  if (at < 0) {
    SetLastError(posix_errors::toWin32(errno));
    return FALSE;
  }
  if (position != nullptr) position->QuadPart = static_cast<std::int64_t>(at);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  struct stat status;
  if (file == nullptr || file == INVALID_HANDLE_VALUE || size == nullptr) {
    // A null size is reported as a bad parameter even when the handle is also invalid.
    SetLastError(size == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fstat(static_cast<FileHandle*>(file)->descriptor, &status) != 0) {
    SetLastError(posix_errors::toWin32(errno));
    return FALSE;
  }
  size->QuadPart = static_cast<std::int64_t>(status.st_size);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const int descriptor = static_cast<FileHandle*>(file)->descriptor;
  // The file is cut at the current position: at offset 100 of a 300-byte file, 100 bytes remain.
  const off_t at = lseek(descriptor, 0, SEEK_CUR);
  if (at < 0 || ftruncate(descriptor, at) != 0) {
    SetLastError(posix_errors::toWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fsync(static_cast<FileHandle*>(file)->descriptor) != 0) {
    SetLastError(posix_errors::toWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FileHandle* handle = static_cast<FileHandle*>(file);
  if (handle->deleteOnClose) {
    // Removed while still held, so that the next opener finds either our file, locked, or
    // none; and only while the path is still ours.
    struct stat opened, named;
    if (fstat(handle->descriptor, &opened) == 0 && lstat(handle->path.c_str(), &named) == 0 &&
        sameFile(opened, named)) {
      unlink(handle->path.c_str());
    }
  }
  // The FileHandle is deleted even when close fails, so the handle must not be used again either
  // way.
  const bool closed = close(handle->descriptor) == 0;
  delete handle;
  return closed ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Removes the name whether or not another handle holds the file locked.
  if (unlink(path) != 0) {
    SetLastError(posix_errors::toWin32(errno));
    return FALSE;
  }
  return TRUE;
}

namespace {

DWORD attributesOf(const char* path, const struct stat& status) {
  DWORD attributes = 0;
  // A link is reported as a reparse point and also as a directory when stat, following it, finds
  // one.
  if (S_ISLNK(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    if (stat(path, &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISDIR(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!S_ISREG(status.st_mode)) {
    // Sockets, FIFOs and device nodes all become FILE_ATTRIBUTE_DEVICE.
    attributes |= FILE_ATTRIBUTE_DEVICE;
  }
  if ((status.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // Windows never reports zero attributes, so a writable regular file reads as
  // FILE_ATTRIBUTE_NORMAL.
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool statOf(LPCSTR path, struct stat& status) {
  // lstat describes a link itself, not its target.
  if (path != nullptr && lstat(path, &status) == 0) return true;
  SetLastError(path == nullptr   ? ERROR_INVALID_PARAMETER
               : errno == ENOENT ? ERROR_FILE_NOT_FOUND
                                 : posix_errors::toWin32(errno));
  return false;
}

// Seconds from 1601 to 1970, the two epochs.
constexpr std::int64_t kEpochDistance = 11644473600;

// FILETIME counts 100-nanosecond ticks since 1601: the Unix epoch gives 11644473600 × 10000000 =
// 116444736000000000, split into its low and high 32 bits; nanoseconds below 100 are dropped.
FILETIME fileTime(const timespec& time) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(
      (static_cast<std::int64_t>(time.tv_sec) + kEpochDistance) * 10000000 + time.tv_nsec / 100);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat status;
  if (!statOf(path, status)) return INVALID_FILE_ATTRIBUTES;
  return attributesOf(path, status);
}

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, void* information) {
  struct stat status;
  if (level != GetFileExInfoStandard || information == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!statOf(path, status)) return FALSE;
  WIN32_FILE_ATTRIBUTE_DATA& data = *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data.dwFileAttributes = attributesOf(path, status);
  // Creation time comes from st_ctim, the inode's last status change.
  data.ftCreationTime = fileTime(status.st_ctim);
  data.ftLastAccessTime = fileTime(status.st_atim);
  data.ftLastWriteTime = fileTime(status.st_mtim);
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  // The 64-bit size is split into two DWORDs, high part first.
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  // 1500 milliseconds become 1 second and 500000000 nanoseconds.
  timespec wait = {static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the remaining time back into wait, so a sleep broken by a signal resumes with
  // only what is left.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
