/*
 * Writes and strictly reads the chunk index text, and builds the path under which a chunk or index
 * is stored. Reader holds a cursor over the bytes. parseChunkIndex calls Reader's word, number and
 * digest in the fixed line order and gives up on the first false. Before any chunk line is read,
 * chunkIndexSizeLimit caps the input's length using the size stated on the file line. The result
 * is built in a scratch index and moved out only on success.
 */
#include "protocol/chunk_index.h"

#include <cstring>

namespace protocol {

namespace {

constexpr const char* kHeaderLine = "zelmora-chunks 1\n";

// Counts decimal digits. 0 counts as one digit and 999 as three.
std::size_t decimalDigits(std::uint64_t value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

class Reader {
 public:
  Reader(const char* bytes, std::size_t size) : next_(bytes), end_(bytes + size) {}

  bool atEnd() const { return next_ == end_; }

  bool word(const char* expected) {
    const std::size_t length = std::strlen(expected);
    if (static_cast<std::size_t>(end_ - next_) < length || std::memcmp(next_, expected, length)) {
      return false;
    }
    next_ += length;
    return true;
  }

  // Decimal, no sign or leading zero, at most `limit`.
  bool number(std::uint64_t limit, std::uint64_t& value) {
    const char* start = next_;
    std::uint64_t read = 0;
    while (next_ != end_ && *next_ >= '0' && *next_ <= '9') {
      const unsigned digit = static_cast<unsigned>(*next_ - '0');
      // Keeps the value within limit. With limit 100 and read 10, digit 0 passes because
      // (100-0)/10 is 10, but digit 1 fails because (100-1)/10 is 9.
      if (read > (limit - digit) / 10) return false;
      read = read * 10 + digit;
      ++next_;
    }
    // Fails on no digits and on a leading zero such as "07".
    if (next_ == start || (next_ - start > 1 && *start == '0')) return false;
    value = read;
    return true;
  }

  bool digest(Digest& digest) {
    if (static_cast<std::size_t>(end_ - next_) < Digest::kHexSize ||
        !digest.fromHex(next_, Digest::kHexSize)) {
      return false;
    }
    next_ += Digest::kHexSize;
    return true;
  }

 private:
  const char* next_;
  const char* end_;
};

}  // namespace

std::string chunkPath(const Digest& digest) {
  char hex[Digest::kHexSize + 1];
  digest.toHex(hex);
  std::string path = kChunkFolder;
  path += '/';
  // The first two hex digits name the subfolder, so a digest starting "ab" lands in
  // "chunks/ab/ab…".
  path.append(hex, 2);
  path += '/';
  path += hex;
  return path;
}

std::uint64_t chunkIndexSizeLimit(std::uint64_t size, const ChunkSizes& sizes) {
  // Every chunk but the last holds at least min bytes. For example, size 10 with min 4 allows at
  // most 10/4+1 = 3 chunks (4, 4, 2).
  const std::uint64_t chunks = size / sizes.min + 1;
  // The 5 is "file ", the first 1 the space and the last 1 the newline. In the chunk line below,
  // the 6 is "chunk ".
  const std::uint64_t fileLine = 5 + decimalDigits(size) + 1 + Digest::kHexSize + 1;
  const std::uint64_t chunkLine = 6 + decimalDigits(sizes.max) + 1 + Digest::kHexSize + 1;
  return std::strlen(kHeaderLine) + fileLine + chunks * chunkLine;
}

bool parseChunkIndex(const char* bytes, std::size_t size, ChunkIndex& index,
                     const ChunkSizes& sizes) {
  Reader reader(bytes, size);
  ChunkIndex read;
  if (!reader.word(kHeaderLine) || !reader.word("file ") ||
      !reader.number(limits::kMaxFileSize, read.size) || !reader.word(" ") ||
      !reader.digest(read.fileDigest) || !reader.word("\n")) {
    return false;
  }
  // Oversized input is refused before the loop, which bounds the work spent on chunk lines.
  if (size > chunkIndexSizeLimit(read.size, sizes)) return false;
  std::uint64_t total = 0;
  while (!reader.atEnd()) {
    // Only the last chunk may end short of `min`, so a shorter one must be the end.
    if (!read.chunks.empty() && read.chunks.back().length < sizes.min) return false;
    std::uint64_t length = 0;
    ChunkRef chunk;
    if (!reader.word("chunk ") || !reader.number(sizes.max, length) || length == 0 ||
        !reader.word(" ") || !reader.digest(chunk.digest) || !reader.word("\n")) {
      return false;
    }
    chunk.length = static_cast<std::uint32_t>(length);
    total += length;
    // The running sum is checked after each chunk, so it can never grow past the stated size.
    if (total > read.size) return false;
    read.chunks.push_back(chunk);
  }
  // Chunk lengths that sum to less than the file size are also refused.
  if (total != read.size) return false;
  index = std::move(read);
  return true;
}

std::string chunkIndexText(const ChunkIndex& index) {
  char hex[Digest::kHexSize + 1];
  index.fileDigest.toHex(hex);
  std::string text = kHeaderLine;
  // The reserve is only a capacity hint. A longer text still grows as needed.
  text.reserve(text.size() + 100 + index.chunks.size() * (8 + Digest::kHexSize + 8));
  text += "file " + std::to_string(index.size) + " " + hex + "\n";
  for (const ChunkRef& chunk : index.chunks) {
    chunk.digest.toHex(hex);
    text += "chunk " + std::to_string(chunk.length) + " " + hex + "\n";
  }
  return text;
}

}  // namespace protocol
