/*
 * Learns a file's tag and size with a HEAD, judges the local copy against them through its side
 * file, and fetches it when stale. head() must fill entity and contentLength before isCurrent() or
 * download() use them. download() tries the chunk update first, then one GET through a Download
 * that DownloadReader feeds. When a resumed GET yields bytes that are not the signed ones, it
 * fetches the file once more from its start.
 */
#include "cache/remote_file.h"

#include <cinttypes>
#include <string>

#include "cache/answer_check.h"
#include "cache/download.h"
#include "cache/interrupt_watch.h"
#include "cache/part_file.h"
#include "cache/side_record.h"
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

namespace {

// The answer to the GET, judged by its head, its body fed to the download as it arrives.
class DownloadReader : public net::BodyReader {
 public:
  // asked_ is held by reference; in _download the Asked is declared before the reader and outlives
  // it.
  DownloadReader(Download& download, const Asked& asked) : download_(download), asked_(asked) {}

  bool acceptHead(const protocol::ResponseHead& head) override {
    std::uint64_t start = asked_.from;
    // start begins at the asked offset, and checkAnswer may move it; bodyFrom then takes it, where
    // 0 drops the kept bytes.
    const Cause cause = checkAnswer(head, asked_, start);
    if (cause != Cause::None) {
      // refuse marks the failure as about the answer, so finish() reports it with the exchange's
      // host, port and path; false stops the body.
      download_.refuse(cause);
      return false;
    }
    return download_.bodyFrom(start);
  }

  bool takeBody(const char* bytes, std::size_t count) override {
    // False, past the announced size or on a failed write, ends the body.
    return download_.take(bytes, count);
  }

 private:
  Download& download_;
  const Asked& asked_;
};

}  // namespace

RemoteFile::RemoteFile(const char* fileName) : name(fileName), paths(name) {
  url.format("%s%s", server::kFolderUrl, encodeSpaces(name.chars()));
}

Problem RemoteFile::head(net::Http11Request& request) {
  // finish() runs only when the request went out; problemOf judges either outcome.
  if (request.request(net::Http11Request::Head, url.chars())) request.finish();
  // An error page may carry tags of its own; they are not the file's.
  const Problem problem = net::problemOf(request);
  if (problem) return problem;
  // Either field stays as it was when the answer lacks its header.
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

bool RemoteFile::isCurrent(bool mayRecord) {
  // The cheap checks come first; hashing, inside stillSigned, comes last.
  if (!entityMatches()) return false;
  fs::IFileSystemImpl* files = fs::actualFileSystem();
  if (!files->exists(name.chars())) return false;
  fs::FileStat stat;
  files->stat(name.chars(), stat);
  if (stat.size < 0 || static_cast<std::uint64_t>(stat.size) != contentLength) return false;
  if (signedFile == nullptr) return true;
  const std::string body = sideText().chars();
  // The whole side text is passed, so the tag must match as well as the digest.
  return side_record::stillSigned(paths, *signedFile, &body, mayRecord);
}

String RemoteFile::sideText() const {
  // A signed file's text is the tag, a newline, then "sha256 " and the digest in hex.
  if (signedFile == nullptr) return entity;
  char digest[trust::Digest::kHexSize + 1];
  signedFile->digest.toHex(digest);
  String text;
  text.format("%s\nsha256 %s", entity.chars(), digest);
  return text;
}

bool RemoteFile::entityMatches() {
  // Unsigned, the side file must hold exactly the tag; signed, split strips a trailing stat record
  // first, and with none the whole text is compared.
  if (signedFile == nullptr) return working_files::holdsExactly(paths.side, sideText());
  std::string text;
  std::string body;
  side_record::Stamp recorded;
  if (!side_record::readSide(paths.side, text)) return false;
  side_record::split(text, body, recorded);
  return body == sideText().chars();
}

void RemoteFile::writeEntity() { PartFile::replaceTag(paths, sideText()); }

Problem RemoteFile::download(net::Http11Request& request) {
  Problem decided;
  // True means the chunk path decided the outcome, success or failure.
  if (updateByChunks(*this, request, chunks, decided)) return decided;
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
  Download download(paths, sideText(), contentLength, signedFile);
  const Problem unopened = download.open();
  // Set before the open failure returns, so download() sees it in either case.
  resumed = download.resumed();
  if (unopened) return unopened;

  Asked asked;
  asked.tag = entity.chars();
  asked.size = contentLength;
  asked.from = download.from();
  // With 1000 kept bytes this asks "bytes=1000-"; If-Range lets the server send the whole file
  // instead when the tag has changed.
  if (download.resumed()) {
    String range;
    range.format("Range: bytes=%s-\r\nIf-Range: \"%s\"\r\n", std::to_string(asked.from).c_str(),
                 entity.chars());
    request.extraHeaders.assign(range.chars());
  }
  DownloadReader reader(download, asked);
  if (request.request(net::Http11Request::Get, url.chars(), &reader)) {
    const ConsoleText shownTag(entity.chars());
    while (request.connection) {
      // Checked only between receives, so every write into the partial is whole.
      if (watch.interrupted()) {
        download.interrupt();
        break;
      }
      if (!request.update()) break;
      // A resumed download counts on from the kept bytes, as the file grows; the head's bytes
      // count too.
      if (request.lastReceived() > 1024) {
        consoleProgress("[NETWORK] downloading %s [%" PRIu64 "/%" PRIu64 "]...\r", shownTag.chars(),
                        download.start() + request.received(), contentLength);
      }
    }
  }
  // Download's destructor then keeps the partial for the next run when it holds bytes.
  return download.finish(net::problemOf(request));
}
