// The chunk index of a published file: how the chunker cut it, and each chunk's digest, so
// that a launcher holding an older or damaged copy fetches only the chunks it lacks. Served,
// like every chunk, as a plain static file named by its own digest (chunkPath), never
// changed once written; the signed manifest names each index's size and digest. Text, one
// record a line, each ended by "\n":
//
//   zelmora-chunks 1
//   file <size> <sha256>          the whole file
//   chunk <length> <sha256>       one per chunk, in file order; the lengths add up to size
//
// Numbers are decimal without leading zeros, digests lower-case hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/chunker.h"
#include "protocol/digest.h"
#include "protocol/limits.h"

namespace protocol {

struct ChunkRef {
  std::uint32_t length = 0;
  Digest digest;
};

struct ChunkIndex {
  std::uint64_t size = 0;
  Digest fileDigest;
  std::vector<ChunkRef> chunks;
};

// A smaller file has no index: it is one chunk or two, and fetched whole costs no more.
constexpr std::uint64_t kSmallestChunkedFile = 4 * static_cast<std::uint64_t>(kChunkSizes.min);

// Where chunks and indexes are served, below the published folder: "chunks/ab/<64 hex>".
constexpr const char* kChunkFolder = "chunks";
std::string chunkPath(const Digest& digest);

// The longest index of a file of `size` bytes cut with `sizes`: every chunk but the last is
// at least `min` long.
std::uint64_t chunkIndexSizeLimit(std::uint64_t size, const ChunkSizes& sizes = kChunkSizes);

// Reads an index strictly: every field bounded, lengths within `sizes` (the last may be
// shorter than `min`) that add up to the file's size, nothing after the last line.
bool parseChunkIndex(const char* bytes, std::size_t size, ChunkIndex& index,
                     const ChunkSizes& sizes = kChunkSizes);
std::string chunkIndexText(const ChunkIndex& index);

}  // namespace protocol
