#include "cache/remote_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cache/working_files.h"
#include "core/console.h"
#include "fs/file_system.h"
#include "launcher/server.h"
#include "net/http11_request.h"
#include "platform/os.h"

namespace {

struct HeaderValue {
  const char* text = nullptr;
  std::size_t length = 0;
};

// The characters between `marker` and the next `terminator`. A value too long to keep is
// treated like a missing one: a cut tag or number would name something the server never sent.
bool findHeaderValue(const char* response, const char* marker, const char* terminator,
                     HeaderValue& value) {
  const char* found = std::strstr(response, marker);
  if (found == nullptr) return false;
  const char* start = found + std::strlen(marker);
  const char* end = std::strstr(start, terminator);
  if (end == nullptr) return false;
  const std::size_t length = static_cast<std::size_t>(end - start);
  if (length > RemoteFile::kMaxHeaderValue) return false;
  value.text = start;
  value.length = length;
  return true;
}

bool isControlCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal the way atoi does (blanks, sign, digits up to the first other character;
// no digits give 0), but refuses what a file size cannot be: negative or past 63 bits.
bool readSize(const char* text, std::size_t length, std::uint64_t& size) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && isBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t result = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (result > (limit - digit) / 10) return false;
    result = result * 10 + digit;
  }
  if (negative && result != 0) return false;
  size = result;
  return true;
}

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
bool isSuccessStatus(const std::string& head) {
  const std::size_t space = head.find(' ');
  if (head.compare(0, 7, "HTTP/1.") != 0 || space == std::string::npos) return false;
  const std::size_t code = space + 1;
  return head.size() > code + 3 && head[code] == '2' && head[code + 1] >= '0' &&
         head[code + 1] <= '9' && head[code + 2] >= '0' && head[code + 2] <= '9' &&
         (head[code + 3] == ' ' || head[code + 3] == '\r');
}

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
  // An empty answer leaves older bytes in the buffer; only `length` of them are this one's.
  const char* response = request.response.length > 0 ? request.response.data : "";
  parseETag(response);
  parseContentLength(response);
}

void RemoteFile::parseETag(const char* response) {
  HeaderValue value;
  if (!findHeaderValue(response, "ETag: \"", "\"", value)) return;
  // The tag goes to the side file and the terminal as it is.
  if (std::any_of(value.text, value.text + value.length, isControlCharacter)) return;
  char tag[kMaxHeaderValue + 1];
  std::memcpy(tag, value.text, value.length);
  tag[value.length] = '\0';
  entity = tag;
}

void RemoteFile::parseContentLength(const char* response) {
  HeaderValue value;
  std::uint64_t size = 0;
  if (!findHeaderValue(response, "Content-Length: ", "\r\n", value)) return;
  if (!readSize(value.text, value.length, size)) return;
  contentLength = size;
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

bool RemoteFile::answersTheHead(const std::string& head) const {
  if (!isSuccessStatus(head)) return false;
  RemoteFile get("");
  get.parseETag(head.c_str());
  get.parseContentLength(head.c_str());
  if (get.entity.length() != 0 && std::strcmp(get.entity.chars(), entity.chars()) != 0) {
    return false;
  }
  return get.contentLength == 0 || get.contentLength == contentLength;
}

bool RemoteFile::download(net::Http11Request& request) {
  PartFile part(name);
  if (!part.start(entity)) return false;
  if (!request.request(net::Http11Request::Get, url.chars())) return false;

  const ConsoleText shownTag(entity.chars());
  std::uint64_t received = 0;      // headers included, as the progress line shows it
  std::uint64_t headerLength = 0;  // 0 until the blank line after the headers has arrived
  std::vector<char> headers;       // the first bytes, gathered until that blank line
  static const char kHeaderEnd[] = "\r\n\r\n";

  while (request.connection) {
    if (!request.update()) return false;
    const std::uint32_t length = request.response.length;
    if (length == 0) continue;
    const char* chunk = request.response.data;
    received += length;
    if (length > 1024) {
      consoleProgress("[NETWORK] downloading %s [%" PRIu64 "/%" PRIu64 "]...\r", shownTag.chars(),
                      received, contentLength);
    }
    if (headerLength == 0) {
      // The blank line may straddle two chunks: search again from just before the new bytes.
      const std::size_t from = headers.size() >= 3 ? headers.size() - 3 : 0;
      headers.insert(headers.end(), chunk, chunk + length);
      const auto end = std::search(headers.begin() + static_cast<std::ptrdiff_t>(from),
                                   headers.end(), kHeaderEnd, kHeaderEnd + 4);
      if (end == headers.end()) {
        if (headers.size() >= kMaxHeaderBytes) return false;
      } else {
        headerLength = static_cast<std::uint64_t>(end - headers.begin()) + 4;
        if (headerLength > kMaxHeaderBytes) return false;
        if (!answersTheHead(std::string(headers.data(), static_cast<std::size_t>(headerLength)))) {
          return false;
        }
        const std::size_t body = headers.size() - static_cast<std::size_t>(headerLength);
        if (body > 0 && !part.write(headers.data() + headerLength, body)) return false;
        std::vector<char>().swap(headers);
      }
    } else if (!part.write(chunk, length)) {
      return false;
    }
    // More than the announced size can never end well: stop before an endless body fills
    // the disk.
    if (headerLength != 0 && received - headerLength > contentLength) {
      part.discard();
      return false;
    }
    request.response.length = 0;
  }

  if (headerLength == 0 || received - headerLength != contentLength) return false;
  return part.install();
}
