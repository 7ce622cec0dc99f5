/*
 * Wraps the POSIX and Linux calls the publisher needs in small functions that return false and put
 * a message into `error` rather than throwing, with errno turned into text by describe. New files
 * are created with O_EXCL and can be synced to the disk before anything links to them. SourceFile
 * opens a name beneath a folder, refusing links that lead out of it, and keeps the descriptor so
 * it can compare, copy and check for change. Child runs a program with optional pipes on its
 * standard input and output, and wait reaps it and closes both pipes. Connection makes
 * non-blocking TCP connections, where every connect, send and receive waits through poll with a
 * time limit.
 */
#include "publisher/system/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "publisher/output.h"

namespace publisher::sys {

namespace {

// Must run while errno still holds the failing call's code, since strerror reads it here. For
// example, describe("cannot read", "a.txt") gives "cannot read 'a.txt': " followed by the error
// text.
std::string describe(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

// Loops because write may take only part of the buffer. An interrupted write is retried; any other
// failure returns false with errno left for describe.
bool writeAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// EINTR from close is treated as closed, because on Linux the descriptor is released even then.
bool closeChecked(int descriptor) { return ::close(descriptor) == 0 || errno == EINTR; }

// The kind, size, time, mode and file system of what `st` describes.
void fillInfo(const struct stat& st, FileInfo& info) {
  if (S_ISREG(st.st_mode)) {
    info.type = FileInfo::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileInfo::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileInfo::Link;
  } else {
    info.type = FileInfo::Other;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds only; SourceFile keeps the nanoseconds apart.
  info.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // Keeps the permission, setuid, setgid and sticky bits (07777); the file type bits are dropped
  // because `type` already carries them.
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.device = static_cast<std::uint64_t>(st.st_dev);
}

}  // namespace

// `follow` chooses stat, which reports what a link points to, or lstat, which reports the link
// itself. A missing path, or one running through a non-folder, is not an error: it returns true
// with `info` left as a fresh FileInfo, so absence shows in the fields rather than in the result.
bool inspect(const std::string& path, FileInfo& info, bool follow, std::string& error) {
  struct stat st;
  info = FileInfo();
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    error = describe("cannot inspect", path);
    return false;
  }
  fillInfo(st, info);
  return true;
}

bool listFolder(const std::string& path, std::vector<std::string>& names, std::string& error) {
  names.clear();
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    error = describe("cannot read the folder", path);
    return false;
  }
  // errno is cleared first because readdir returns null both at the end and on failure, and only a
  // changed errno tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // The . and .. entries are dropped so that walking the names never climbs upward or loops.
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool ok = errno == 0;
  if (!ok) error = describe("cannot read the folder", path);
  ::closedir(folder);
  // Sorted so the names come in a fixed byte order, whatever order the file system gives them in.
  std::sort(names.begin(), names.end());
  return ok;
}

bool makeFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  // An existing folder counts as made, so the call can be repeated. A file or other thing under
  // the name is reported as EEXIST, which is restored because the stat call may have changed
  // errno.
  if (errno == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = EEXIST;
  }
  error = describe("cannot make the folder", path);
  return false;
}

// Only checks that the file opens for reading now; nothing is read.
bool isReadable(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  ::close(descriptor);
  return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = describe("cannot read", path);
    return false;
  }
  // Reads until read returns 0, appending each chunk, so a file of any size ends up whole in
  // `bytes`; after a failure `bytes` may hold only part of it.
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = describe("cannot read", path);
      ::close(descriptor);
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return true;
}

namespace {

// O_EXCL makes creation fail if the name exists, so an old file is never overwritten in place;
// `sync` chooses whether fsync runs before the close.
bool writeNew(const std::string& path, const std::string& bytes, bool sync, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    error = describe("cannot create", path);
    return false;
  }
  // On the disk before any link names it: a crash after the switch must not serve a hole.
  const bool ok =
      writeAll(descriptor, bytes.data(), bytes.size()) && (!sync || ::fsync(descriptor) == 0);
  // A failed close counts as an error only when the write succeeded, so the first failure is the
  // one reported.
  if (!ok) error = describe("cannot write", path);
  if (!closeChecked(descriptor) && ok) {
    error = describe("cannot write", path);
    return false;
  }
  return ok;
}

}  // namespace

bool writeNewFile(const std::string& path, const std::string& bytes, std::string& error) {
  return writeNew(path, bytes, true, error);
}

bool writeNewFileUnsynced(const std::string& path, const std::string& bytes, std::string& error) {
  return writeNew(path, bytes, false, error);
}

// syncfs flushes the whole file system that holds `path`: one call for many writes made with
// writeNewFileUnsynced.
bool syncFileSystem(const std::string& path, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::syncfs(descriptor) != 0) {
    error = describe("cannot write", path);
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  ::close(descriptor);
  return true;
}

namespace {

// Compares from where each descriptor stands to the end of both.
bool sameContent(int first, int second) {
  static char left[1 << 16], right[1 << 16];
  for (;;) {
    const ssize_t got = ::read(first, left, sizeof left);
    if (got < 0) return false;
    ssize_t have = 0;
    // The second file is read until it has as many bytes as the first gave, since one read may
    // return fewer. A shorter second file leaves `have` below `got`.
    while (have < got) {
      const ssize_t more = ::read(second, right + have, static_cast<std::size_t>(got - have));
      if (more <= 0) break;
      have += more;
    }
    if (have != got || std::memcmp(left, right, static_cast<std::size_t>(got)) != 0) return false;
    // When the first file is at its end, the files match only if the second is too, which one more
    // read returning 0 confirms. For example, with 5 and 6 bytes: 5 bytes compare equal, then the
    // extra read returns 1 and the result is false.
    if (got == 0) {
      char extra;
      return ::read(second, &extra, 1) == 0;
    }
  }
}

// Copies from where `source` stands into a new file, on the disk when it returns.
bool copyContent(int source, const std::string& from, const std::string& to, std::string& error,
                 const std::function<void()>& midway) {
  const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (target < 0) {
    error = describe("cannot create", to);
    return false;
  }
  bool ok = true;
  bool first = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = describe("cannot read", from);
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!writeAll(target, buffer, static_cast<std::size_t>(got))) {
      error = describe("cannot write", to);
      ok = false;
      break;
    }
    // `midway` runs once, after the first chunk is written, and not at all for an empty source.
    if (first && midway) midway();
    first = false;
  }
  // fsync runs only on success, so the new file is on the disk before it returns true; after a
  // failure the partly written file stays under `to`.
  if (ok && ::fsync(target) != 0) {
    error = describe("cannot write", to);
    ok = false;
  }
  if (!closeChecked(target) && ok) {
    error = describe("cannot write", to);
    ok = false;
  }
  return ok;
}

// Words for the message that says why a source that is neither a regular file nor a folder is
// refused.
const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a plain file";
}

// Without openat2 (kernels before 5.6): each component opened on its own, refusing every
// link, since following one safely would mean resolving it here.
int openWithoutLinks(int folder, const std::string& name, int flags) {
  // Splits `name` at each slash. Every part but the last is opened as a folder with O_NOFOLLOW, so
  // a link at any step fails with ELOOP. The last part gets the caller's flags plus O_NOFOLLOW.
  // For example, "a/b/c" opens a, then b from a, then c from b with `flags`.
  int at = folder;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? slash : slash - start);
    const int next =
        ::openat(at, part.c_str(),
                 slash == std::string::npos ? flags | O_NOFOLLOW
                                            : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved across closing the previous folder, so the caller sees the error from openat
    // and not from close.
    const int saved = errno;
    // The caller's `folder` is never closed here; only descriptors this loop opened are.
    if (at != folder) ::close(at);
    errno = saved;
    if (next < 0 || slash == std::string::npos) return next;
    at = next;
    start = slash + 1;
  }
}

}  // namespace

// If either file fails to open, the files count as different.
bool sameBytes(const std::string& a, const std::string& b) {
  const int first = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (first < 0) return false;
  const int second = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (second < 0) {
    ::close(first);
    return false;
  }
  const bool same = sameContent(first, second);
  ::close(first);
  ::close(second);
  return same;
}

SourceFile::~SourceFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

SourceFile::Status SourceFile::open(const std::string& folder, const std::string& name,
                                    std::string& detail) {
  // A failure to open the folder itself is Missing when the folder does not exist and Unreadable
  // otherwise, with `detail` naming the folder.
  const int base = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) {
    detail = describe("cannot open the folder", folder);
    return errno == ENOENT || errno == ENOTDIR ? Missing : Unreadable;
  }
  // Never blocks: a FIFO opens at once, and is then refused for what fstat says it is.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct open_how how = {};
  how.flags = static_cast<std::uint64_t>(flags);
  // RESOLVE_BENEATH makes the kernel refuse, with EXDEV, a path that leaves `folder` through ..,
  // an absolute link or a link pointing outside, while links that stay inside are followed.
  // RESOLVE_NO_MAGICLINKS refuses magic links with ELOOP.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int descriptor = static_cast<int>(::syscall(SYS_openat2, base, name.c_str(), &how, sizeof how));
  // ENOSYS means the kernel has no openat2, so the component-by-component open takes over; it
  // refuses links inside the folder too.
  if (descriptor < 0 && errno == ENOSYS) descriptor = openWithoutLinks(base, name, flags);
  bool loop = false;
  // realpath resolves the joined path in full. Only ELOOP from it becomes Loop; a path that
  // resolves, or any other error, is reported as Outside. Under the fallback, a link that resolves
  // fine is therefore still Outside.
  if (descriptor < 0 && (errno == EXDEV || errno == ELOOP)) {
    // Refused either way; a loop of links is named as what it is, not as a way out.
    char* resolved = ::realpath((folder + "/" + name).c_str(), nullptr);
    loop = resolved == nullptr && errno == ELOOP;
    std::free(resolved);
    errno = loop ? ELOOP : EXDEV;
  }
  // Saved before closing the base folder, which could change errno.
  const int saved = errno;
  ::close(base);
  if (descriptor < 0) {
    errno = saved;
    detail = std::strerror(errno);
    if (errno == ENOENT || errno == ENOTDIR) return Missing;
    if (errno == ELOOP && loop) return Loop;
    if (errno == EXDEV || errno == ELOOP) return Outside;
    return Unreadable;
  }
  struct stat st;
  if (::fstat(descriptor, &st) != 0) {
    detail = std::strerror(errno);
    ::close(descriptor);
    return Unreadable;
  }
  fillInfo(st, info_);
  // Kept beside the whole seconds in info_ so that changedSinceOpened can notice a rewrite within
  // the same second.
  nanoseconds_ = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  // A folder is reported but not kept open; descriptor_ is set only for a regular file.
  if (S_ISDIR(st.st_mode)) {
    ::close(descriptor);
    return Folder;
  }
  // Only a regular file is kept. Its O_NONBLOCK flag is then cleared so that later reads block as
  // usual, and descriptor_ takes ownership of the descriptor.
  if (!S_ISREG(st.st_mode)) {
    detail = kindOf(st.st_mode);
    ::close(descriptor);
    return NotRegular;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  descriptor_ = descriptor;
  return Opened;
}

// Rewinds first, because an earlier compare or copy leaves the offset at the end; a path that will
// not open counts as different.
bool SourceFile::sameBytesAs(const std::string& path) {
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (other < 0) return false;
  const bool same = ::lseek(descriptor_, 0, SEEK_SET) == 0 && sameContent(descriptor_, other);
  ::close(other);
  return same;
}

bool SourceFile::copyTo(const std::string& to, std::string& error,
                        const std::function<void()>& midway) {
  // Rewinds for the same reason, so every copy starts at byte 0; error messages name the source
  // through its destination `to`.
  if (::lseek(descriptor_, 0, SEEK_SET) != 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return copyContent(descriptor_, "the source of '" + to + "'", to, error, midway);
}

// Compares fstat now with what open saw: the size, whole seconds and nanoseconds. A failed fstat
// counts as changed. For example, a rewrite that keeps the size but lands 0.3 s later still
// differs in nanoseconds.
bool SourceFile::changedSinceOpened() {
  struct stat st;
  if (::fstat(descriptor_, &st) != 0) return true;
  return static_cast<std::uint64_t>(st.st_size) != info_.size ||
         static_cast<std::int64_t>(st.st_mtim.tv_sec) != info_.seconds ||
         static_cast<std::int64_t>(st.st_mtim.tv_nsec) != nanoseconds_;
}

// The same copy as SourceFile::copyTo, but from a path opened plainly, following links, with no
// midway step.
bool copyFile(const std::string& from, const std::string& to, std::string& error) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    error = describe("cannot read", from);
    return false;
  }
  const bool ok = copyContent(source, from, to, error, std::function<void()>());
  ::close(source);
  return ok;
}

// fsync on a folder makes its entries durable, including new names and renames. A synced file can
// still lose its name in a crash if the folder holding that name has not been synced.
bool syncFolder(const std::string& path, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    error = describe("cannot write", path);
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  ::close(descriptor);
  return true;
}

// link fails if `to` exists; it gives a second name to the same inode, so both names show the same
// content.
bool hardLink(const std::string& from, const std::string& to, std::string& error) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  error = describe("cannot link", to);
  return false;
}

// Sets both the access and the modification time to `seconds` with zero nanoseconds;
// AT_SYMLINK_NOFOLLOW gives a link its own time instead of its target's.
bool setModificationTime(const std::string& path, std::int64_t seconds, std::string& error) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return true;
  error = describe("cannot set the time of", path);
  return false;
}

// chmod follows links, unlike setModificationTime.
bool setMode(const std::string& path, unsigned mode, std::string& error) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  error = describe("cannot set the mode of", path);
  return false;
}

// rename replaces an existing `to` in one step, so a reader sees the old file or the new one,
// never neither.
bool renamePath(const std::string& from, const std::string& to, std::string& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = describe("cannot rename", from) + " to '" + to + "'";
  return false;
}

// Swaps two existing names in one step, so a reader always finds one of them under each name.
bool exchangePaths(const std::string& a, const std::string& b, bool& unsupported,
                   std::string& error) {
  unsupported = false;
#if defined(SYS_renameat2)
  constexpr unsigned kExchange = 2;  // RENAME_EXCHANGE
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kExchange) == 0) {
    return true;
  }
  // EINVAL or ENOSYS means the kernel or file system lacks the exchange, which `unsupported` keeps
  // apart from a real failure; a build without the syscall number reports unsupported every time.
  unsupported = errno == EINVAL || errno == ENOSYS;
#else
  errno = ENOSYS;
  unsupported = true;
#endif
  error = describe("cannot exchange", a) + " with '" + b + "'";
  return false;
}

bool makeSymbolicLink(const std::string& target, const std::string& path, std::string& error) {
  if (::symlink(target.c_str(), path.c_str()) == 0) return true;
  error = describe("cannot make the link", path);
  return false;
}

bool readSymbolicLink(const std::string& path, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  // A target that fills the whole buffer may have been cut short, and readlink cannot say, so that
  // case returns false just as a failure does.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
  target.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// A file that is already gone counts as removed, so repeating a removal succeeds.
bool removeFile(const std::string& path, std::string& error) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = describe("cannot remove", path);
  return false;
}

// Uses lstat, so a link to a folder is unlinked rather than followed and emptied.
bool removeTree(const std::string& path, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = describe("cannot inspect", path);
    return false;
  }
  // Children are removed depth first; the first failure stops the walk with part of the tree
  // already gone.
  if (!S_ISDIR(st.st_mode)) return removeFile(path, error);
  std::vector<std::string> names;
  if (!listFolder(path, names, error)) return false;
  for (const std::string& name : names) {
    if (!removeTree(path + "/" + name, error)) return false;
  }
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return true;
  error = describe("cannot remove", path);
  return false;
}

bool removeEmptyFolder(const std::string& path, bool& notEmpty, std::string& error) {
  notEmpty = false;
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return true;
  // rmdir reports a folder that still holds entries as ENOTEMPTY or EEXIST, and `notEmpty` keeps
  // that case apart from other failures; a missing folder counts as removed.
  notEmpty = errno == ENOTEMPTY || errno == EEXIST;
  error = describe("cannot remove", path);
  return false;
}

// Returns an empty string when the working folder cannot be found, for example after it was
// removed.
std::string currentFolder() {
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return std::string();
  std::string result = folder;
  std::free(folder);
  return result;
}

// SIGKILL cannot be caught, so nothing is flushed or cleaned up when the environment variable
// names this point. The disk is left as a crash at this point would leave it.
void killPoint(const char* name) {
  const char* chosen = std::getenv("ZELMORA_PUBLISHER_TEST_KILL_AT");
  if (chosen != nullptr && std::strcmp(chosen, name) == 0) ::kill(::getpid(), SIGKILL);
}

// For example, with /srv existing and x/y absent, "/srv/x/y" fails, then "/srv/x" fails, then
// "/srv" resolves, and the result is that path plus "/x/y". A relative name with no existing part
// falls back to "." and so to the working folder.
std::string absolutePath(const std::string& path) {
  // Resolves the longest existing leading part and keeps the rest as written.
  std::string head = path.empty() ? "." : path;
  std::string tail;
  for (;;) {
    char* resolved = ::realpath(head.c_str(), nullptr);
    if (resolved != nullptr) {
      std::string result = resolved;
      std::free(resolved);
      // The resolved root already ends in a slash, so none is added there.
      if (!tail.empty()) result += (result == "/" ? "" : "/") + tail;
      return result;
    }
    const std::size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) {
      tail = tail.empty() ? head : head + "/" + tail;
      head = ".";
    } else {
      const std::string last = head.substr(slash + 1);
      // An empty last part comes from a trailing or doubled slash and is dropped.
      if (!last.empty()) tail = tail.empty() ? last : last + "/" + tail;
      // A slash at index 0 keeps the root itself as head.
      head = slash == 0 ? "/" : head.substr(0, slash);
    }
  }
}

FileLock::~FileLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Opens without truncating, so the lock file's content is untouched. The lock lasts as long as
// descriptor_ stays open, so it ends when the FileLock is destroyed or the process dies.
bool FileLock::acquire(const std::string& path, bool& busy, std::string& error) {
  busy = false;
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    error = describe("cannot open the lock", path);
    return false;
  }
  // LOCK_NB fails at once instead of waiting; `busy` marks the case where another open file
  // already holds the lock.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    error = describe("cannot lock", path);
    ::close(descriptor);
    return false;
  }
  // A lock held before is released only after the new one is taken.
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = descriptor;
  return true;
}

// Closing the input before waiting lets a child that reads standard input see end of file and exit
// instead of hanging.
Child::~Child() {
  closeInput();
  if (output_ >= 0) ::close(output_);
  wait();
}

bool Child::start(const std::vector<std::string>& argv, bool pipeInput, bool pipeOutput,
                  std::string& error) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  // Both pipes are close-on-exec, so the program run does not inherit their ends.
  if ((pipeInput && ::pipe2(input, O_CLOEXEC) != 0) ||
      (pipeOutput && ::pipe2(output, O_CLOEXEC) != 0)) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<char*> args;
  // The pointers point into the strings of `argv`, which outlive the fork and the exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start '") + argv[0] + "': " + std::strerror(errno);
    return false;
  }
  // In the child, the pipe ends go onto descriptors 0 and 1, and dup2 clears close-on-exec on
  // those copies, so only they survive the exec. SIGPIPE is reset because an ignored signal stays
  // ignored across exec. Exit status 127 marks a program that could not be run, as shells use it.
  if (pid == 0) {
    if (pipeInput) ::dup2(input[0], 0);
    if (pipeOutput) ::dup2(output[1], 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(args[0], args.data());
    // The child's own standard error: a stream set in the parent would not be flushed by _exit.
    std::fprintf(stderr, "zelmora-publisher: cannot run '%s': %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  // The parent closes the child's ends so that each side sees end of file when the other side
  // closes.
  pid_ = pid;
  if (pipeInput) {
    ::close(input[0]);
    input_ = input[1];
  }
  if (pipeOutput) {
    ::close(output[1]);
    output_ = output[0];
  }
  return true;
}

bool Child::writeInput(const std::string& bytes) {
  return input_ >= 0 && writeAll(input_, bytes.data(), bytes.size());
}

void Child::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// Reads one byte at a time so nothing after the delimiter is taken from the pipe; the delimiter is
// not kept. For example, output "ok\nrest" gives "ok" on the first call.
bool Child::readUntil(char delimiter, std::string& text) {
  text.clear();
  if (output_ < 0) return false;
  char c;
  for (;;) {
    const ssize_t got = ::read(output_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // At end of file or on an error, this returns true only if some text came first, so a last
    // line without a delimiter still counts.
    if (got <= 0) return !text.empty();
    if (c == delimiter) return true;
    text += c;
  }
}

// Reads until end of file, which comes once every holder of the pipe's write end has closed it; a
// read error ends the loop too, returning what came so far.
std::string Child::readAll() {
  std::string text;
  if (output_ < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// pid_ is cleared whether waitpid succeeds or fails, so a second call, such as the one in the
// destructor, returns -1 without waiting.
int Child::wait() {
  if (pid_ < 0) return -1;
  closeInput();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      return -1;
    }
  }
  pid_ = -1;
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell convention: 128 plus the signal number, for example 137 for SIGKILL.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Standard input and output are inherited, not piped; returns -1 after writing a message if the
// fork fails.
int run(const std::vector<std::string>& argv) {
  Child child;
  std::string error;
  if (!child.start(argv, false, false, error)) {
    std::fprintf(messages(), "zelmora-publisher: %s\n", error.c_str());
    return -1;
  }
  return child.wait();
}

int runCapturing(const std::vector<std::string>& argv, std::string& output) {
  Child child;
  std::string error;
  if (!child.start(argv, false, true, error)) {
    std::fprintf(messages(), "zelmora-publisher: %s\n", error.c_str());
    return -1;
  }
  // All output is read before waiting, so a child that fills the pipe cannot block while the
  // parent waits for it to exit.
  output = child.readAll();
  return child.wait();
}

std::int64_t now() { return static_cast<std::int64_t>(::time(nullptr)); }

void sleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// With these signals ignored, writing to a closed pipe or past the file size limit fails with
// EPIPE or EFBIG instead of ending the process.
void ignoreBrokenPipes() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int processId() { return static_cast<int>(::getpid()); }

namespace {

// Waits for `events` on `descriptor`; false on a time-out or an error.
bool await(int descriptor, short events, int timeoutMs, bool& timedOut) {
  // After EINTR the wait restarts with the full `timeoutMs`.
  pollfd entry{descriptor, events, 0};
  timedOut = false;
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // A descriptor in error or hung up still counts as ready, and the next call reports what
    // happened; only poll itself failing returns false with timedOut clear.
    if (ready == 0) timedOut = true;
    return ready > 0;
  }
}

}  // namespace

Connection::~Connection() { close(); }

void Connection::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

// Tries each address from getaddrinfo in order, IPv4 and IPv6 alike. A non-blocking connect
// returns EINPROGRESS, so completion is awaited as writability and its outcome is then read from
// SO_ERROR.
Connection::Result Connection::open(const std::string& host, unsigned port, int timeoutMs,
                                    std::string& error) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc);
    return Result::Failed;
  }
  Result result = Result::Failed;
  // `error` keeps the last failure's text. Once `result` is TimedOut it stays so, even if a later
  // address fails another way.
  error = "no address";
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int descriptor =
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) continue;
    if (::connect(descriptor, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
      error = std::strerror(errno);
      ::close(descriptor);
      continue;
    }
    bool timedOut = false;
    if (!await(descriptor, POLLOUT, timeoutMs, timedOut)) {
      ::close(descriptor);
      if (timedOut) {
        error = "no connection within the time limit";
        result = Result::TimedOut;
      }
      continue;
    }
    int problem = 0;
    socklen_t length = sizeof problem;
    ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &problem, &length);
    if (problem != 0) {
      error = std::strerror(problem);
      ::close(descriptor);
      continue;
    }
    descriptor_ = descriptor;
    result = Result::Done;
    break;
  }
  ::freeaddrinfo(found);
  return result;
}

// MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. The time limit applies to each
// wait for room, not to the whole send.
Connection::Result Connection::sendAll(const std::string& bytes, int timeoutMs) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    bool timedOut = false;
    if (!await(descriptor_, POLLOUT, timeoutMs, timedOut)) {
      return timedOut ? Result::TimedOut : Result::Failed;
    }
    const ssize_t n = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      // EAGAIN after poll reported room simply loops back to waiting.
      if (errno == EINTR || errno == EAGAIN) continue;
      return Result::Failed;
    }
    sent += static_cast<std::size_t>(n);
  }
  return Result::Done;
}

// Returns after one recv, with `received` between 1 and `size` on Done. The time limit applies to
// this one wait.
Connection::Result Connection::receive(char* buffer, std::size_t size, std::size_t& received,
                                       int timeoutMs) {
  received = 0;
  for (;;) {
    bool timedOut = false;
    if (!await(descriptor_, POLLIN, timeoutMs, timedOut)) {
      return timedOut ? Result::TimedOut : Result::Failed;
    }
    const ssize_t n = ::recv(descriptor_, buffer, size, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // A reset after the answer ends it as a close would.
      return errno == ECONNRESET ? Result::Closed : Result::Failed;
    }
    // recv returning 0 is the peer's orderly end of the stream.
    if (n == 0) return Result::Closed;
    received = static_cast<std::size_t>(n);
    return Result::Done;
  }
}

}  // namespace publisher::sys
