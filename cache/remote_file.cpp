#include "cache/remote_file.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cache/working_files.h"
#include "core/console.h"
#include "fs/file_system.h"
#include "launcher/server.h"
#include "net/http11_request.h"
#include "net/response_head.h"
#include "platform/os.h"

namespace {

// A working file that is a link, a folder or a device is never read or written through: it
// may lead out of the data folder, or never answer.
bool isPlainFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Made new, never through a link or over a file of another launcher: the caller holds the
// lock, and anything at the path was left by a run that is over.
HANDLE createFresh(const char* path) {
  DeleteFileA(path);
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool writeAll(HANDLE file, const char* bytes, std::size_t count) {
  DWORD written = 0;
  return WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) != FALSE &&
         written == count;
}

// Writes `bytes` as the whole content of a new file at `path`.
bool writeNewFile(const char* path, const String& bytes) {
  HANDLE file = createFresh(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = (bytes.length() == 0 || writeAll(file, bytes.chars(), bytes.length())) &&
                       FlushFileBuffers(file) != FALSE;
  return CloseHandle(file) != FALSE && written;
}

// Puts the side file in place from `<name>.part.entity`, replacing what was there at once.
bool replaceSideFile(const String& name) {
  const String partSide = working_files::named(name, working_files::kPartSideSuffix);
  const String side = working_files::named(name, working_files::kSideSuffix);
  if (MoveFileExA(partSide.chars(), side.chars(), MOVEFILE_REPLACE_EXISTING) != FALSE) {
    return true;
  }
  DeleteFileA(partSide.chars());
  return false;
}

// A success: "HTTP/1.x 2xx".
// True when the plain file at `path` holds exactly `text`.
bool holdsExactly(const String& path, const String& text) {
  if (!isPlainFile(path.chars())) return false;
  std::unique_ptr<fs::IRead> reader(fs::actualFileSystem()->openRead(path.chars(), true));
  if (!reader) return false;
  // A file of another length cannot hold the text; it is not read at all, however big.
  const std::int32_t size = reader->getSize();
  if (size <= 0 || static_cast<std::uint32_t>(size) != text.length()) return false;
  std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(size) + 1]);
  if (!reader->read(bytes.get(), static_cast<std::uint32_t>(size))) return false;
  bytes[static_cast<std::size_t>(size)] = '\0';
  return std::strcmp(text.chars(), bytes.get()) == 0;
}

// Reads "<digits>" at `p` up to `stop` ('\0': the end), refusing anything else and what 63
// bits cannot hold.
bool readNumber(const char*& p, const char* end, char stop, std::uint64_t& value) {
  const char* start = p;
  value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (p == start) return false;
  if (stop == '\0') return p == end;
  return p < end && *p++ == stop;
}

// A 206 answer continues the partial only with exactly "bytes <offset>-<size - 1>/<size>",
// and only under the partial's tag when it names one.
bool continuesAt(const net::ResponseHead& head, std::uint64_t offset, std::uint64_t size,
                 const String& tag) {
  std::string named;
  if (head.entityTag(named) && named != tag.chars()) return false;
  std::string_view range;
  constexpr std::string_view kUnit = "bytes ";
  if (!head.value("Content-Range", range) || range.substr(0, kUnit.size()) != kUnit) return false;
  const char* p = range.data() + kUnit.size();
  const char* end = range.data() + range.size();
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
  return readNumber(p, end, '-', first) && readNumber(p, end, '/', last) &&
         readNumber(p, end, '\0', total) && first == offset && total == size && last + 1 == size;
}

// Ctrl-C while a download runs stops it between two chunks, so that the partial holds only
// whole writes for the next run to go on from; elsewhere Ctrl-C ends the launcher as usual.
std::atomic<bool> interrupted{false};

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

class InterruptWatch {
 public:
  InterruptWatch() {
    interrupted = false;
    SetConsoleCtrlHandler(onControl, TRUE);
  }
  ~InterruptWatch() { SetConsoleCtrlHandler(onControl, FALSE); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// The download's working files (working_files.h), under the caller's lock.
class PartFile {
 public:
  explicit PartFile(const String& target)
      : target_(target),
        name_(working_files::named(target, working_files::kPartSuffix)),
        sideName_(working_files::named(target, working_files::kPartSideSuffix)) {}
  ~PartFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (installed_) return;
    // Bytes of the body that came under their tag are kept for a later run to go on from;
    // nothing else is worth keeping.
    if (written_ == 0 || discard_) {
      DeleteFileA(name_.chars());
      DeleteFileA(sideName_.chars());
    }
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Starts over: the tag first, so the bytes are never without it.
  bool start(const String& tag) {
    DeleteFileA(name_.chars());
    if (!writeNewFile(sideName_.chars(), tag)) return false;
    handle_ = createFresh(name_.chars());
    return handle_ != INVALID_HANDLE_VALUE;
  }

  // Goes on from the bytes of an earlier run: opens `<name>.part` at its end and tells its
  // size. False, with nothing changed, when there is none to go on from.
  bool resume(std::uint64_t& size) {
    if (!isPlainFile(name_.chars())) return false;
    handle_ = CreateFileA(name_.chars(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length;
    LARGE_INTEGER none;
    none.QuadPart = 0;
    if (GetFileSizeEx(handle_, &length) == FALSE || length.QuadPart <= 0 ||
        SetFilePointerEx(handle_, none, nullptr, FILE_END) == FALSE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    written_ = size;
    return true;
  }

  // Drops what is open or kept and starts over.
  bool restart(const String& tag) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    written_ = 0;
    return start(tag);
  }

  // One write a chunk: each is already a large block.
  bool write(const char* bytes, std::size_t count) {
    if (!writeAll(handle_, bytes, count)) return false;
    written_ += count;
    return true;
  }

  // These bytes can never be part of the server's file.
  void discard() { discard_ = true; }

  // On disk before it replaces anything, and the side file replaced by the tag that these
  // bytes came under. A side file that cannot be removed would name the new bytes with an old
  // tag, so then nothing is installed.
  bool install() {
    const bool flushed = FlushFileBuffers(handle_) != FALSE;
    const bool closed = CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    if (!flushed || !closed) return false;
    const String side = working_files::named(target_, working_files::kSideSuffix);
    DeleteFileA(side.chars());
    const DWORD left = GetFileAttributesA(side.chars());
    if (left != INVALID_FILE_ATTRIBUTES && (left & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if (MoveFileExA(name_.chars(), target_.chars(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
      return false;
    }
    installed_ = true;
    // A folder in the side file's place keeps the tag out; the file then counts as stale.
    replaceSideFile(target_);
    return true;
  }

 private:
  String target_;
  String name_;
  String sideName_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t written_ = 0;
  bool discard_ = false;
  bool installed_ = false;
};

}  // namespace

RemoteFile::RemoteFile(const char* fileName) : name(fileName) {
  url.format("%s%s", server::kFolderUrl, encodeSpaces(name.chars()));
}

void RemoteFile::head(net::Http11Request& request) {
  if (!request.request(net::Http11Request::Head, url.chars())) return;
  if (!request.finish()) return;
  // An error page may carry tags of its own; they are not the file's.
  if (!request.head().complete() || !request.head().successful()) return;
  parseETag(request.head());
  parseContentLength(request.head());
}

void RemoteFile::parseETag(const net::ResponseHead& head) {
  std::string tag;
  if (head.entityTag(tag)) entity = tag.c_str();
}

void RemoteFile::parseContentLength(const net::ResponseHead& head) {
  std::uint64_t size = 0;
  if (head.contentLength(size)) contentLength = size;
}

bool RemoteFile::isCurrent() {
  if (!entityMatches()) return false;
  fs::IFileSystemImpl* files = fs::actualFileSystem();
  if (!files->exists(name.chars())) return false;
  fs::FileStat stat;
  files->stat(name.chars(), stat);
  return stat.size >= 0 && static_cast<std::uint64_t>(stat.size) == contentLength;
}

bool RemoteFile::entityMatches() {
  const String side = working_files::named(name, working_files::kSideSuffix);
  if (!isPlainFile(side.chars())) return false;
  std::unique_ptr<fs::IRead> reader(fs::actualFileSystem()->openRead(side.chars(), true));
  if (!reader) return false;
  // A side file of another length cannot hold the tag; it is not read at all, however big.
  const std::int32_t size = reader->getSize();
  if (size <= 0 || static_cast<std::uint32_t>(size) != entity.length()) return false;
  std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(size) + 1]);
  if (!reader->read(bytes.get(), static_cast<std::uint32_t>(size))) return false;
  bytes[static_cast<std::size_t>(size)] = '\0';
  return std::strcmp(entity.chars(), bytes.get()) == 0;
}

void RemoteFile::writeEntity() {
  const String partSide = working_files::named(name, working_files::kPartSideSuffix);
  if (writeNewFile(partSide.chars(), entity)) replaceSideFile(name);
}

bool RemoteFile::answersTheHead(const net::ResponseHead& head) const {
  if (!head.successful()) return false;
  // A tag or size that is there but cannot be read (a weak tag, sizes that disagree) vouches
  // for nothing.
  std::string_view present;
  std::string tag;
  if (head.value("ETag", present) && (!head.entityTag(tag) || tag != entity.chars())) {
    return false;
  }
  std::uint64_t size = 0;
  return !head.value("Content-Length", present) ||
         (head.contentLength(size) && size == contentLength);
}

bool RemoteFile::download(net::Http11Request& request) {
  const InterruptWatch watch;
  PartFile part(name);
  // Bytes kept from an earlier run go on only under the very tag that they came under.
  std::uint64_t offset = 0;
  const bool resuming =
      holdsExactly(working_files::named(name, working_files::kPartSideSuffix), entity) &&
      part.resume(offset) && offset < contentLength;
  if (resuming) {
    String range;
    range.format("Range: bytes=%s-\r\nIf-Range: \"%s\"\r\n", std::to_string(offset).c_str(),
                 entity.chars());
    request.extraHeaders.assign(range.chars());
  } else {
    offset = 0;
    if (!part.restart(entity)) return false;
  }
  if (!request.request(net::Http11Request::Get, url.chars())) return false;

  const ConsoleText shownTag(entity.chars());
  std::uint64_t received = 0;  // head included, as the progress line shows it
  std::uint64_t written = 0;   // body bytes of this answer
  const net::ResponseHead& head = request.head();
  bool headChecked = false;

  while (request.connection) {
    if (interrupted) return false;
    if (!request.update()) return false;
    const std::uint32_t length = request.response.length;
    if (length == 0) continue;
    received += length;
    // A resumed download counts on from the kept bytes, as the file grows; a whole file sent
    // instead counts from zero.
    if (length > 1024) {
      const bool whole = !resuming || (head.complete() && head.status() != 206);
      consoleProgress("[NETWORK] downloading %s [%" PRIu64 "/%" PRIu64 "]...\r", shownTag.chars(),
                      (whole ? 0 : offset) + received, contentLength);
    }
    if (head.overflowed()) return false;
    if (head.complete() && !headChecked) {
      if (resuming && head.status() == 206) {
        if (!continuesAt(head, offset, contentLength, entity)) return false;
      } else if (resuming && head.status() != 200) {
        return false;
      } else {
        if (!answersTheHead(head)) return false;
        // The whole file after all: the server ignored the range, or holds another copy.
        if (offset != 0) {
          offset = 0;
          if (!part.restart(entity)) return false;
        }
      }
      headChecked = true;
    }
    // The body bytes of a chunk are its last ones: the head, if any, came first.
    const std::uint64_t body = request.bodyReceived() - written;
    if (body > 0 &&
        !part.write(request.response.data + (length - body), static_cast<std::size_t>(body))) {
      return false;
    }
    written += body;
    // More than the announced size can never end well: stop before an endless body fills
    // the disk.
    if (offset + written > contentLength) {
      part.discard();
      return false;
    }
    request.response.length = 0;
  }

  if (!head.complete() || offset + written != contentLength) return false;
  return part.install();
}
