// Content-defined chunking: cuts a file where its bytes say, not at fixed offsets, so that an
// edit, insertion or deletion moves only the cuts near it and every other chunk keeps its
// bytes (and its digest) between two versions of a file. The publisher cuts what it publishes
// and the launcher cuts what it holds with this one chunker, so the two always agree.
//
// A Rabin fingerprint of the last 64 bytes, over one fixed irreducible polynomial of degree
// 53; a chunk ends where the fingerprint's low `averageBits` bits are all zero, never before
// `min` bytes and always at `max`. The same scheme, polynomial and bounds as restic's chunker,
// which the tests hold it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace protocol {

struct ChunkSizes {
  std::uint32_t min;
  std::uint32_t max;
  // Cuts come every 2^averageBits bytes past `min`, on average.
  unsigned averageBits;
};

// Chosen by measuring an update of a 1 GiB file (bench/chunk_sizes.sh): small chunks fetch
// little around an edit, but their index grows; these (about 40 KiB on average) fetch least
// in all. A high minimum also speeds the cut, as the bytes below it are never fingerprinted.
constexpr ChunkSizes kChunkSizes = {24u << 10, 256u << 10, 14};

// restic's test polynomial, irreducible over GF(2).
constexpr std::uint64_t kChunkPolynomial = 0x3DA3358B4DC173ull;

class Chunker {
 public:
  static constexpr std::size_t kWindowSize = 64;

  explicit Chunker(const ChunkSizes& sizes = kChunkSizes,
                   std::uint64_t polynomial = kChunkPolynomial);

  // Feeds the next bytes; the length of every chunk they complete is appended to `lengths`,
  // in order.
  void feed(const unsigned char* bytes, std::size_t count, std::vector<std::uint32_t>& lengths);
  // Feeds bytes up to the next cut, no further: the bytes taken, and the length of the chunk
  // they completed in `length` (0 when they completed none).
  std::size_t feedToCut(const unsigned char* bytes, std::size_t count, std::uint32_t& length);
  // The end of the input: the last chunk, when bytes are pending, is appended.
  void finish(std::vector<std::uint32_t>& lengths);
  // Forgets the bytes fed since the last cut, as if a chunk had just ended.
  void restart() { startChunk(); }
  // Bytes fed since the last cut.
  std::uint64_t pending() const { return count_; }

 private:
  void startChunk();
  std::uint64_t slide(std::uint64_t digest, unsigned char in);

  ChunkSizes sizes_;
  std::uint64_t splitMask_;
  unsigned polShift_;
  std::uint64_t out_[256];
  std::uint64_t mod_[256];
  unsigned char window_[kWindowSize];
  std::size_t windowPos_ = 0;
  std::uint64_t digest_ = 0;
  // Bytes of the current chunk so far, and those still to pass before any can end it.
  std::uint64_t count_ = 0;
  std::uint64_t skip_ = 0;
};

}  // namespace protocol
