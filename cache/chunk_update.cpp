#include "cache/chunk_update.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/download.h"
#include "cache/interrupt_watch.h"
#include "cache/remote_file.h"
#include "core/byte_size.h"
#include "core/console.h"
#include "fs/file_system.h"
#include "launcher/server.h"
#include "net/body_reader.h"
#include "net/http11_request.h"
#include "platform/os.h"
#include "protocol/chunk_index.h"
#include "protocol/chunker.h"
#include "protocol/response_head.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace {

using protocol::Digest;

constexpr std::uint64_t kNotHeld = UINT64_MAX;
// Chunks that came before one still on its way wait in memory, up to this many bytes.
constexpr std::uint64_t kWindow = 8 * static_cast<std::uint64_t>(protocol::kChunkSizes.max);
constexpr std::size_t kReadSize = 1 << 20;
constexpr std::uint64_t kCopiedPerRound = 4 << 20;

struct DigestHash {
  std::size_t operator()(const Digest& digest) const {
    std::size_t hash;
    std::memcpy(&hash, digest.bytes, sizeof hash);
    return hash;
  }
};

// One chunk of the new file, in file order: copied from `localAt` in the installed copy, or
// fetched.
struct Piece {
  std::uint64_t at = 0;
  std::uint32_t length = 0;
  Digest digest;
  std::uint64_t localAt = kNotHeld;
  // Or from `partAt` in the partial, where a chunk of the same bytes went before it.
  std::uint64_t partAt = kNotHeld;
  bool fetched() const { return localAt == kNotHeld && partAt == kNotHeld; }
};

// The body of a plain GET of one static file of known length, held whole. Only an answer
// framed by exactly that length is taken, as for a whole file.
class Collector : public net::BodyReader {
 public:
  void expect(std::uint64_t length) {
    length_ = length;
    body.clear();
    body.reserve(static_cast<std::size_t>(length));
    why.clear();
  }

  bool acceptHead(const protocol::ResponseHead& head) override {
    std::string_view text;
    std::uint64_t announced = 0;
    if (head.status() != 200) {
      why = "HTTP " + std::to_string(head.status());
    } else if (head.value("Transfer-Encoding", text)) {
      why = "answered chunked";
    } else if (head.value("Content-Encoding", text) && !protocol::sameName(text, "identity")) {
      why = "answered compressed";
    } else if (!head.contentLength(announced) || announced != length_) {
      why = "wrong length";
    }
    return why.empty();
  }

  bool takeBody(const char* bytes, std::size_t count) override {
    if (body.size() + count > length_) {
      why = "longer than its length";
      return false;
    }
    body.insert(body.end(), bytes, bytes + count);
    return true;
  }

  // Why the exchange that just ended brought no whole body; empty when it did.
  std::string outcome(const net::Http11Request& request) const {
    using Failure = net::Http11Request::Failure;
    if (!why.empty()) return why;
    switch (request.failure()) {
      case Failure::None:
        break;
      case Failure::Cut:
      case Failure::Reset:
        return "connection cut";
      case Failure::TooSlow:
      case Failure::Stall:
      case Failure::NoAnswerInTime:
        return "too slow";
      case Failure::TooLarge:
        return "longer than its length";
      default:
        return "no connection";
    }
    if (!request.head().complete()) return "no answer";
    if (body.size() != length_) return "connection cut";
    return std::string();
  }

  // Every byte of the body is here.
  bool whole() const { return why.empty() && body.size() == length_; }

  std::vector<char> body;
  std::string why;

 private:
  std::uint64_t length_ = 0;
};

// One GET on a connection of its own.
struct Fetch {
  net::Http11Request request;
  Collector collector;
  std::size_t piece = 0;
  bool busy = false;
};

std::string chunkUrl(const Digest& digest) {
  return std::string(server::kFolderUrl) + protocol::chunkPath(digest);
}

bool start(Fetch& fetch, const net::Http11Request& lender, const Digest& digest,
           std::uint64_t length) {
  net::Http11Request& request = fetch.request;
  std::memcpy(request.cookies, lender.cookies, sizeof request.cookies);
  request.cookieCount = lender.cookieCount;
  request.extraHeaders.assign(nullptr);
  request.maxBody = length;
  request.wholeAnswerDeadline = true;
  fetch.collector.expect(length);
  fetch.busy = true;
  return request.request(net::Http11Request::Get, chunkUrl(digest).c_str(), &fetch.collector);
}

// The installed copy, read where its chunks lie.
class LocalCopy {
 public:
  explicit LocalCopy(const char* path) {
    if (fopen_s(&file_, path, "rb") != 0) file_ = nullptr;
  }
  ~LocalCopy() { close(); }
  LocalCopy(const LocalCopy&) = delete;
  LocalCopy& operator=(const LocalCopy&) = delete;

  bool open() const { return file_ != nullptr; }
  // Renaming over an open file fails on Windows: closed before the install.
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  // Cuts the copy as the publisher cut the new file, and notes where each chunk of `index`
  // lies in it. Reads it once, in order. Where the copy goes on as the new file does, the
  // chunk that follows one found is tried at once in the next place, by a hash: its bytes
  // there can only cut where it ends, as the chunker starts afresh at every cut. The
  // chunker runs only where that fails, from the end of the last chunk, so an update costs a
  // hash of the copy and a cut of what changed.
  bool find(const protocol::ChunkIndex& index, std::vector<std::uint64_t>& localAt) {
    const std::size_t count = index.chunks.size();
    std::unordered_map<Digest, std::size_t, DigestHash> first;
    for (std::size_t i = count; i-- > 0;) first[index.chunks[i].digest] = i;
    std::unordered_map<Digest, std::uint64_t, DigestHash> heldAt;
    protocol::Chunker chunker;
    std::uint64_t at = 0;
    std::size_t next = 0;
    for (;;) {
      std::size_t got = 0;
      const unsigned char* bytes = view(at, protocol::kChunkSizes.max, got);
      if (bytes == nullptr) return false;
      if (got == 0) break;
      std::uint32_t length = 0;
      Digest digest;
      if (next < count && index.chunks[next].length <= got) {
        length = index.chunks[next].length;
        if (!trust::sha256(bytes, length, digest)) return false;
        if (digest != index.chunks[next].digest) length = 0;
      }
      if (length == 0) {
        chunker.restart();
        chunker.feedToCut(bytes, got, length);
        // No cut within the most a chunk holds: the copy ends here.
        if (length == 0) length = static_cast<std::uint32_t>(got);
        if (!trust::sha256(bytes, length, digest)) return false;
      }
      const auto known = first.find(digest);
      next = known != first.end() ? known->second + 1 : count;
      if (known != first.end()) heldAt.emplace(digest, at);
      at += length;
    }
    localAt.assign(count, kNotHeld);
    for (std::size_t i = 0; i < count; ++i) {
      const auto held = heldAt.find(index.chunks[i].digest);
      if (held != heldAt.end()) localAt[i] = held->second;
    }
    return true;
  }

  // The bytes of `piece` at `at`, when they are still the ones its digest names.
  bool read(const Piece& piece, std::uint64_t at, std::vector<char>& bytes) {
    bytes.resize(piece.length);
    Digest digest;
    return file_ != nullptr && _fseeki64(file_, static_cast<std::int64_t>(at), SEEK_SET) == 0 &&
           std::fread(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
           trust::sha256(bytes.data(), bytes.size(), digest) && digest == piece.digest;
  }

 private:
  // Up to `want` bytes of the copy from `at`, which never goes back: fewer only at its end.
  // Null when it cannot be read.
  const unsigned char* view(std::uint64_t at, std::size_t want, std::size_t& got) {
    if (buffer_.empty()) buffer_.resize(kReadSize);
    if (at < bufferAt_ || at > bufferAt_ + buffered_) return nullptr;
    if (at + want > bufferAt_ + buffered_ && !ended_) {
      const std::size_t kept = static_cast<std::size_t>(bufferAt_ + buffered_ - at);
      std::memmove(buffer_.data(), buffer_.data() + (at - bufferAt_), kept);
      bufferAt_ = at;
      buffered_ = kept;
      while (buffered_ < buffer_.size() && !ended_) {
        const std::size_t read =
            std::fread(buffer_.data() + buffered_, 1, buffer_.size() - buffered_, file_);
        buffered_ += read;
        if (read == 0) {
          if (std::ferror(file_) != 0) return nullptr;
          ended_ = true;
        }
      }
    }
    const std::uint64_t left = bufferAt_ + buffered_ - at;
    got = left < want ? static_cast<std::size_t>(left) : want;
    return buffer_.data() + (at - bufferAt_);
  }

  FILE* file_ = nullptr;
  std::vector<unsigned char> buffer_;
  std::uint64_t bufferAt_ = 0;
  std::size_t buffered_ = 0;
  bool ended_ = false;
};

bool installedCopy(const char* path) {
  fs::IFileSystemImpl* files = fs::actualFileSystem();
  if (!files->exists(path)) return false;
  fs::FileStat stat;
  files->stat(path, stat);
  return stat.size > 0;
}

class Updater {
 public:
  Updater(RemoteFile& file, const net::Http11Request& lender, ChunkUpdate& update)
      : file_(file),
        signed_(*file.signedFile),
        lender_(lender),
        update_(update),
        shown_(file.name.chars()),
        download_(file.paths, file.sideText(), file.contentLength, file.signedFile),
        local_(file.paths.kept.chars()) {}

  bool run(Problem& problem);

 private:
  bool fetchIndex(protocol::ChunkIndex& index, Problem& problem, bool& decided);
  bool fetchChunks(Problem& problem, bool& decided);
  bool take(const Piece& piece, const std::vector<char>& bytes);
  void fallBack(const char* what, const std::string& why) const {
    consolePrint("[NETWORK] %s of %s could not be had (%s), downloading it whole...\n", what,
                 shown_.chars(), why.c_str());
  }
  Problem interrupted() {
    download_.interrupt();
    local_.close();
    part_.reset();
    return download_.finish(Problem());
  }

  RemoteFile& file_;
  const trust::SignedFile& signed_;
  const net::Http11Request& lender_;
  ChunkUpdate& update_;
  const ConsoleText shown_;
  const InterruptWatch watch_;
  Download download_;
  LocalCopy local_;
  std::unique_ptr<LocalCopy> part_;
  std::vector<Piece> pieces_;
  std::uint64_t toFetch_ = 0;
};

bool Updater::run(Problem& problem) {
  const std::uint64_t size = signed_.size;
  if (file_.contentLength != size || !local_.open()) return false;
  if (download_.open()) return false;
  const std::uint64_t from = download_.from();
  // Even the index alone would cost as much as the rest of the file.
  if (signed_.indexSize >= size - from) return false;

  protocol::ChunkIndex index;
  bool decided = false;
  if (!fetchIndex(index, problem, decided)) return decided;
  std::vector<std::uint64_t> localAt;
  if (!local_.find(index, localAt)) return false;
  // A chunk that the new file holds more than once (a run of zeros) is fetched once at most:
  // the later ones are copied from the partial.
  std::unordered_map<Digest, std::uint64_t, DigestHash> written;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    Piece piece;
    piece.at = at;
    piece.length = index.chunks[i].length;
    piece.digest = index.chunks[i].digest;
    piece.localAt = localAt[i];
    at += piece.length;
    const auto earlier = written.emplace(piece.digest, piece.at);
    // Bytes before the resume point are in the partial already.
    if (at <= from) continue;
    if (piece.fetched() && !earlier.second) piece.partAt = earlier.first->second;
    if (piece.fetched()) toFetch_ += piece.length;
    pieces_.push_back(piece);
  }
  const std::uint64_t total = signed_.indexSize + toFetch_;
  if (total >= size - from) return false;

  consolePrint("[NETWORK] %s of %s to download\n", formatBytes(total).c_str(),
               formatBytes(size).c_str());
  if (!download_.bodyFrom(from)) {
    local_.close();
    problem = download_.finish(Problem());
    return true;
  }
  if (!fetchChunks(problem, decided)) return decided;
  local_.close();
  update_.used = true;
  problem = download_.finish(Problem());
  return true;
}

bool Updater::fetchIndex(protocol::ChunkIndex& index, Problem& problem, bool& decided) {
  std::string why;
  Fetch fetch;
  if (signed_.indexSize > protocol::chunkIndexSizeLimit(signed_.size)) {
    why = "longer than an index can be";
  } else if (start(fetch, lender_, signed_.indexDigest, signed_.indexSize)) {
    while (fetch.request.connection) {
      if (watch_.interrupted()) {
        problem = interrupted();
        decided = true;
        return false;
      }
      if (!fetch.request.update()) break;
      if (fetch.collector.whole()) fetch.request.connection.reset();
    }
  }
  if (why.empty()) why = fetch.collector.outcome(fetch.request);
  update_.bytesFetched += fetch.collector.body.size();
  const std::vector<char>& body = fetch.collector.body;
  Digest digest;
  if (why.empty() &&
      (!trust::sha256(body.data(), body.size(), digest) || digest != signed_.indexDigest)) {
    why = "not the signed index";
  }
  if (why.empty() && (!protocol::parseChunkIndex(body.data(), body.size(), index) ||
                      index.size != signed_.size || index.fileDigest != signed_.digest)) {
    why = "an index of another file";
  }
  if (why.empty()) return true;
  fallBack("the chunk index", why);
  return false;
}

bool Updater::take(const Piece& piece, const std::vector<char>& bytes) {
  // The chunk that the resume point cuts gives only what the partial lacks.
  const std::uint64_t skip = download_.start() > piece.at ? download_.start() - piece.at : 0;
  return download_.take(bytes.data() + skip, static_cast<std::size_t>(piece.length - skip));
}

bool Updater::fetchChunks(Problem& problem, bool& decided) {
  std::unique_ptr<Fetch> fetches[kChunkConnections];
  for (auto& fetch : fetches) fetch.reset(new Fetch);
  std::map<std::size_t, std::vector<char>> arrived;
  std::uint64_t held = 0;  // bytes arrived and on their way, not yet written
  std::uint64_t fetched = 0;
  std::size_t nextWrite = 0;
  std::size_t nextFetch = 0;
  std::vector<char> bytes;
  std::string why;
  const char* what = "a chunk";
  const auto failed = [&]() {
    local_.close();
    part_.reset();
    problem = download_.finish(Problem());
    decided = true;
    return false;
  };
  while (nextWrite < pieces_.size()) {
    if (watch_.interrupted()) {
      problem = interrupted();
      decided = true;
      return false;
    }
    // Fetches go out first, so the network works while the copy is read.
    for (auto& fetch : fetches) {
      if (fetch->busy) continue;
      if (nextFetch < nextWrite) nextFetch = nextWrite;
      while (nextFetch < pieces_.size() && !pieces_[nextFetch].fetched()) ++nextFetch;
      if (nextFetch == pieces_.size()) break;
      const Piece& piece = pieces_[nextFetch];
      // The next chunk to write always goes; later ones wait for room.
      if (held > 0 && held + piece.length > kWindow) break;
      fetch->piece = nextFetch++;
      held += piece.length;
      if (!start(*fetch, lender_, piece.digest, piece.length)) {
        why = fetch->collector.outcome(fetch->request);
        if (why.empty()) why = "no connection";
        break;
      }
    }
    if (!why.empty()) break;

    std::uint32_t moved = 0;
    for (auto& fetch : fetches) {
      if (!fetch->busy) continue;
      net::Http11Request& request = fetch->request;
      const std::uint64_t before = request.bodyReceived();
      if (request.connection) request.update();
      // Done with the last byte, whenever the server closes.
      if (request.connection && fetch->collector.whole()) request.connection.reset();
      moved += request.lastReceived();
      fetched += request.bodyReceived() - before;
      if (request.connection) continue;
      fetch->busy = false;
      why = fetch->collector.outcome(request);
      if (!why.empty()) break;
      const Piece& piece = pieces_[fetch->piece];
      Digest digest;
      if (!trust::sha256(fetch->collector.body.data(), fetch->collector.body.size(), digest) ||
          digest != piece.digest) {
        why = "wrong bytes";
        break;
      }
      ++update_.chunksFetched;
      update_.bytesFetched += piece.length;
      arrived[fetch->piece] = std::move(fetch->collector.body);
    }
    if (!why.empty()) break;
    if (moved > 0) {
      consoleProgress("[NETWORK] downloading %s [%" PRIu64 "/%" PRIu64 "]...\r",
                      ConsoleText(file_.entity.chars()).chars(), fetched, toFetch_);
    }

    // In file order, a few MiB of copied chunks at a time between two looks at the network.
    std::uint64_t copied = 0;
    while (nextWrite < pieces_.size() && copied < kCopiedPerRound) {
      const Piece& piece = pieces_[nextWrite];
      if (!piece.fetched()) {
        const bool fromPart = piece.partAt != kNotHeld;
        // Opened once the chunk it copies is written; closed before the install renames it.
        if (fromPart && !part_) part_.reset(new LocalCopy(file_.paths.part.chars()));
        if (!(fromPart ? part_->read(piece, piece.partAt, bytes)
                       : local_.read(piece, piece.localAt, bytes))) {
          what = "a copied chunk";
          why = fromPart ? "the partial changed while it was read"
                         : "the installed copy changed while it was read";
          break;
        }
        if (!take(piece, bytes)) return failed();
        copied += piece.length;
      } else {
        const auto found = arrived.find(nextWrite);
        if (found == arrived.end()) break;
        if (!take(piece, found->second)) return failed();
        held -= piece.length;
        arrived.erase(found);
      }
      ++nextWrite;
    }
    if (!why.empty()) break;
  }
  part_.reset();
  if (why.empty()) return true;
  fallBack(what, why);
  return false;
}

}  // namespace

bool updateByChunks(RemoteFile& file, const net::Http11Request& request, ChunkUpdate& update,
                    Problem& problem) {
  update = ChunkUpdate();
  if (file.signedFile == nullptr || !file.signedFile->chunked) return false;
  if (!installedCopy(file.paths.kept.chars())) return false;
  Updater updater(file, request, update);
  return updater.run(problem);
}
