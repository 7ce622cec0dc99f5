#include "cache/remote_file.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cache/answer_check.h"
#include "cache/interrupt_watch.h"
#include "cache/part_file.h"
#include "cache/working_files.h"
#include "core/console.h"
#include "fs/file_system.h"
#include "launcher/server.h"
#include "net/body_reader.h"
#include "net/exchange_problem.h"
#include "net/http11_request.h"
#include "platform/os.h"
#include "protocol/response_head.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace {

// The answer's body, judged by its head and written into the partial as it arrives.
class PartWriter : public net::BodyReader {
 public:
  // `sideText` is what the partial's tag file holds; `hash`, when given, takes every byte
  // written, and must hold the kept bytes already.
  PartWriter(PartFile& part, const Asked& asked, const String& sideText, trust::Sha256* hash)
      : part_(part), asked_(asked), sideText_(sideText), hash_(hash), start_(asked.from) {}

  bool acceptHead(const protocol::ResponseHead& head) override {
    cause_ = checkAnswer(head, asked_, start_);
    if (cause_ != Cause::None) return false;
    // The whole file after all: the server ignored the range, or holds another copy.
    if (start_ == 0 && part_.size() > 0) {
      written_ = part_.start(sideText_);
      if (written_) return false;
      if (hash_ != nullptr) {
        trust::Digest dropped;
        hash_->finish(dropped);
      }
    }
    part_.markGood();
    return true;
  }

  bool takeBody(const char* bytes, std::size_t count) override {
    // Past the file's end the answer is not the file: none of its bytes are kept, and an
    // endless body never fills the disk.
    if (part_.size() + count > asked_.size) {
      part_.dropSinceMark();
      cause_ = Cause::LongerThanAnnounced;
      return false;
    }
    written_ = part_.append(bytes, count);
    if (!written_ && hash_ != nullptr) hash_->update(bytes, count);
    return !written_;
  }

  // Why the answer was declined: a cause about the answer, or a failed write.
  Cause cause() const { return cause_; }
  const Problem& writeProblem() const { return written_; }
  // Where in the file the answer's body begins.
  std::uint64_t start() const { return start_; }

 private:
  PartFile& part_;
  const Asked& asked_;
  const String& sideText_;
  trust::Sha256* hash_;
  std::uint64_t start_;
  Cause cause_ = Cause::None;
  Problem written_;
};

// The request's host, port and path, with `cause`.
Problem aboutTheAnswer(const net::Http11Request& request, Cause cause) {
  Problem problem = net::problemOf(request);
  problem.cause = cause;
  return problem;
}

// The data folder's volume must hold the bytes still to come, before any of them is written.
Problem roomFor(const String& name, std::uint64_t needed) {
  ULARGE_INTEGER available;
  Problem problem;
  if (GetDiskFreeSpaceExA(".", &available, nullptr, nullptr) == FALSE) return problem;
  if (available.QuadPart >= needed) return problem;
  problem.cause = Cause::NoRoom;
  problem.path = name.chars();
  problem.needed = needed;
  problem.free = available.QuadPart;
  return problem;
}

// Hashes the first `count` bytes of the partial that a resume goes on from.
bool hashKept(const String& name, std::uint64_t count, trust::Sha256& hash) {
  const String partName = working_files::named(name, working_files::kPartSuffix);
  FILE* file = nullptr;
  if (fopen_s(&file, partName.chars(), "rb") != 0 || file == nullptr) return false;
  std::vector<char> buffer(1 << 16);
  while (count > 0) {
    const std::size_t want =
        count < buffer.size() ? static_cast<std::size_t>(count) : buffer.size();
    const std::size_t got = std::fread(buffer.data(), 1, want, file);
    if (got == 0) break;
    hash.update(buffer.data(), got);
    count -= got;
  }
  std::fclose(file);
  return count == 0;
}

// The bytes' problem when they are not the ones signed for `name`.
Problem notTheSignedBytes(const String& name) {
  Problem problem;
  problem.cause = Cause::NotTheSignedBytes;
  problem.path = name.chars();
  return problem;
}

}  // namespace

RemoteFile::RemoteFile(const char* fileName) : name(fileName) {
  url.format("%s%s", server::kFolderUrl, encodeSpaces(name.chars()));
}

Problem RemoteFile::head(net::Http11Request& request) {
  if (request.request(net::Http11Request::Head, url.chars())) request.finish();
  // An error page may carry tags of its own; they are not the file's.
  const Problem problem = net::problemOf(request);
  if (problem) return problem;
  parseETag(request.head());
  parseContentLength(request.head());
  return problem;
}

void RemoteFile::parseETag(const protocol::ResponseHead& head) {
  std::string tag;
  if (head.entityTag(tag)) entity = tag.c_str();
}

void RemoteFile::parseContentLength(const protocol::ResponseHead& head) {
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

String RemoteFile::sideText() const {
  if (signedFile == nullptr) return entity;
  char digest[trust::Digest::kHexSize + 1];
  signedFile->digest.toHex(digest);
  String text;
  text.format("%s\nsha256 %s", entity.chars(), digest);
  return text;
}

bool RemoteFile::entityMatches() {
  return working_files::holdsExactly(working_files::named(name, working_files::kSideSuffix),
                                     sideText());
}

void RemoteFile::writeEntity() { PartFile::replaceTag(name, sideText()); }

Problem RemoteFile::download(net::Http11Request& request) {
  bool resumed = false;
  Problem problem = _download(request, resumed);
  // Bytes planted in the partial by a cut answer must not cost the next honest run too.
  if (problem.cause == Cause::NotTheSignedBytes && resumed) {
    consolePrint(
        "[NETWORK] the kept part of %s was not the signed bytes, downloading it whole...\n",
        ConsoleText(name.chars()).chars());
    request.extraHeaders.assign(nullptr);
    problem = _download(request, resumed);
  }
  return problem;
}

Problem RemoteFile::_download(net::Http11Request& request, bool& resumed) {
  const InterruptWatch watch;
  PartFile part(name);

  // Bytes kept from an earlier run go on only under the very tag that they came under.
  Asked asked;
  asked.tag = entity.chars();
  asked.size = contentLength;
  const String side = sideText();
  bool resuming = part.resume(side, contentLength, asked.from);
  // Only a signed file is hashed; without a key nothing changes.
  std::unique_ptr<trust::Sha256> hash(signedFile != nullptr ? new trust::Sha256 : nullptr);
  // Kept bytes that cannot be read back cannot be vouched for: the download starts over.
  if (resuming && hash && !hashKept(name, asked.from, *hash)) {
    resuming = false;
    asked.from = 0;
    trust::Digest dropped;
    hash->finish(dropped);
  }
  if (!resuming) part.clear();
  resumed = resuming;

  if (const Problem full = roomFor(name, contentLength - asked.from)) return full;
  if (!resuming) {
    if (const Problem unwritable = part.start(side)) return unwritable;
  }

  if (resuming) {
    String range;
    range.format("Range: bytes=%s-\r\nIf-Range: \"%s\"\r\n", std::to_string(asked.from).c_str(),
                 entity.chars());
    request.extraHeaders.assign(range.chars());
  }
  PartWriter writer(part, asked, side, hash.get());
  if (!request.request(net::Http11Request::Get, url.chars(), &writer)) {
    return net::problemOf(request);
  }

  const ConsoleText shownTag(entity.chars());
  while (request.connection) {
    if (watch.interrupted()) {
      Problem stopped;
      stopped.cause = Cause::Interrupted;
      stopped.path = name.chars();
      return stopped;
    }
    if (!request.update()) break;
    // A resumed download counts on from the kept bytes, as the file grows; the head's bytes
    // count too.
    if (request.lastReceived() > 1024) {
      consoleProgress("[NETWORK] downloading %s [%" PRIu64 "/%" PRIu64 "]...\r", shownTag.chars(),
                      writer.start() + request.received(), contentLength);
    }
  }
  if (writer.cause() != Cause::None) return aboutTheAnswer(request, writer.cause());
  if (writer.writeProblem()) return writer.writeProblem();
  if (const Problem failed = net::problemOf(request)) return failed;
  // An answer without a length ends with the connection, whole or not.
  if (part.size() != contentLength) return aboutTheAnswer(request, Cause::ClosedEarly);

  // Every byte is here; with a signature, only the signed bytes are installed, and other
  // bytes are never kept for a resume.
  if (hash) {
    const std::uint64_t hashed = hash->count();
    trust::Digest digest;
    if (!hash->finish(digest) || hashed != signedFile->size || digest != signedFile->digest) {
      part.clear();
      return notTheSignedBytes(name);
    }
  }
  return part.install();
}
