// What an update by chunks fetches for the edit of a large file, under several chunk
// sizes: the index plus every chunk of the new file that the old one lacks. Built and run by
// bench/chunk_sizes.sh; a bench tool, not part of either program.
//
//   chunk_sizes make OLD NEW [MIB]   writes the old file (MIB MiB, default 1024, the same
//                                    bytes on every run) and the edited new one
//   chunk_sizes measure OLD NEW      prints a Markdown table, one row per chunk size
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "protocol/chunk_index.h"
#include "protocol/chunker.h"
#include "protocol/digest.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// Each call advances `state` by a fixed step and scrambles the result with shifts and multiplies,
// so one seed always yields the same sequence; this is why `make` writes the same bytes on every
// run.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Fills `count` bytes from `from` with 8-byte words from a generator seeded with `seed`, cutting
// the last word short (count 10 copies 8 bytes, then 2). The caller must keep from + count within
// the vector.
void fill(Bytes& bytes, std::size_t from, std::size_t count, std::uint64_t seed) {
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < count; i += 8) {
    const std::uint64_t word = splitMix(state);
    std::memcpy(&bytes[from + i], &word, std::min<std::size_t>(8, count - i));
  }
}

// The edit of the issue: 64 scattered 4 KiB blocks rewritten, 1 MiB inserted at one third,
// 64 KiB removed at two thirds (offsets in the old file).
Bytes edited(const Bytes& old) {
  Bytes rewritten = old;
  std::uint64_t state = 27;
  for (int i = 0; i < 64; ++i) {
    // The modulus keeps every 4 KiB block inside the file, so the file must be larger than 4 KiB.
    // Blocks may overlap, and each block's seed of 1000 + i gives it bytes unlike the others'.
    const std::size_t at = splitMix(state) % (old.size() - 4 * kKiB);
    fill(rewritten, at, 4 * kKiB, 1000 + i);
  }
  // For a 1 MiB file, third is 349525 and twoThirds is 699050, both rounded down.
  const std::size_t third = old.size() / 3, twoThirds = 2 * old.size() / 3;
  Bytes inserted(kMiB);
  fill(inserted, 0, kMiB, 2);
  Bytes next;
  next.reserve(old.size() + kMiB);
  // The new file is rewritten[0, third), then the inserted MiB, then rewritten[third, twoThirds),
  // then everything after the 64 KiB that follows twoThirds. Its size is old + 1 MiB - 64 KiB,
  // which the reserve covers.
  next.insert(next.end(), rewritten.begin(), rewritten.begin() + third);
  next.insert(next.end(), inserted.begin(), inserted.end());
  next.insert(next.end(), rewritten.begin() + third, rewritten.begin() + twoThirds);
  next.insert(next.end(), rewritten.begin() + twoThirds + 64 * kKiB, rewritten.end());
  return next;
}

// Fails if the file cannot be opened, not every byte is written, or fclose fails; a buffered write
// can still fail when it is flushed at close.
bool writeFile(const char* path, const Bytes& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Reads 64 KiB at a time until fread returns 0; ferror then tells a read error apart from the end
// of the file.
bool readFile(const char* path, Bytes& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bytes.clear();
  unsigned char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// One-shot SHA-256 through OpenSSL. A failure aborts the bench instead of going on with an unset
// digest.
protocol::Digest sha256(const unsigned char* bytes, std::size_t count) {
  protocol::Digest digest;
  unsigned length = 0;
  if (!EVP_Digest(bytes, count, digest.bytes, &length, EVP_sha256(), nullptr)) std::abort();
  return digest;
}

// Uses the digest's first sizeof(size_t) bytes as the hash; SHA-256 output is already evenly
// spread.
struct DigestHash {
  std::size_t operator()(const protocol::Digest& digest) const {
    std::size_t value;
    std::memcpy(&value, digest.bytes, sizeof value);
    return value;
  }
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Cuts the bytes, timing only the chunker.
std::vector<std::uint32_t> cut(const Bytes& bytes, const protocol::ChunkSizes& sizes,
                               double& elapsed) {
  // Only the chunker is timed. Feeding 1 MiB at a time makes cuts cross feed boundaries, and
  // finish emits the final chunk. The caller walks the lengths as back-to-back spans of the bytes.
  protocol::Chunker chunker(sizes);
  std::vector<std::uint32_t> lengths;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < bytes.size(); at += kMiB) {
    chunker.feed(&bytes[at], std::min<std::size_t>(kMiB, bytes.size() - at), lengths);
  }
  chunker.finish(lengths);
  elapsed = seconds(start);
  return lengths;
}

// Two decimals from 1 MiB up, one below: 1536 bytes gives "1.5 KiB", 3 MiB gives "3.00 MiB".
std::string size(std::uint64_t bytes) {
  char text[32];
  if (bytes >= kMiB) {
    std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / kMiB);
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kKiB);
  }
  return text;
}

std::string sizeName(std::uint32_t bytes) {
  // Integer division truncates, so 1536 bytes is shown as "1K".
  return bytes >= kMiB ? std::to_string(bytes / kMiB) + "M" : std::to_string(bytes / kKiB) + "K";
}

int measure(const char* oldPath, const char* newPath) {
  Bytes old, next;
  if (!readFile(oldPath, old) || !readFile(newPath, next)) {
    std::fprintf(stderr, "cannot read %s or %s\n", oldPath, newPath);
    return 1;
  }
  // protocol::kChunkSizes is among the rows, so the shipped setting is measured with the others;
  // its row is marked by comparing all three fields.
  const protocol::ChunkSizes table[] = {
      {2 * kKiB, 64 * kKiB, 13},   {4 * kKiB, 128 * kKiB, 14},  {8 * kKiB, 256 * kKiB, 14},
      {8 * kKiB, 256 * kKiB, 15},  {16 * kKiB, 256 * kKiB, 14}, {16 * kKiB, 256 * kKiB, 15},
      protocol::kChunkSizes,       {32 * kKiB, 256 * kKiB, 14}, {8 * kKiB, 256 * kKiB, 16},
      {16 * kKiB, 512 * kKiB, 16}, {32 * kKiB, kMiB, 17},
  };
  // The new file's digest is computed once and set in every row's index, so the index text is as
  // long as a real one.
  const protocol::Digest fileDigest = sha256(next.data(), next.size());
  std::printf(
      "| min / average / max | chunks | index | changed chunks | their bytes | update (index + "
      "changed) | of the file | requests | one flipped byte (index + an average chunk) | chunker "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const protocol::ChunkSizes& sizes : table) {
    double oldTime = 0, newTime = 0;
    const std::vector<std::uint32_t> oldLengths = cut(old, sizes, oldTime);
    const std::vector<std::uint32_t> newLengths = cut(next, sizes, newTime);
    // `held` stands for what the client already has: the digest of every chunk of the old file.
    std::unordered_set<protocol::Digest, DigestHash> held;
    std::size_t at = 0;
    for (std::uint32_t length : oldLengths) {
      held.insert(sha256(&old[at], length));
      at += length;
    }
    protocol::ChunkIndex index;
    index.size = next.size();
    index.fileDigest = fileDigest;
    std::unordered_set<protocol::Digest, DigestHash> fetched;
    std::uint64_t changedBytes = 0;
    at = 0;
    for (std::uint32_t length : newLengths) {
      const protocol::Digest digest = sha256(&next[at], length);
      index.chunks.push_back({length, digest});
      // A chunk counts as changed only if the old file lacks it and this is its first appearance
      // in the new file, so a repeated chunk is fetched and counted once.
      if (!held.count(digest) && fetched.insert(digest).second) changedBytes += length;
      at += length;
    }
    const std::uint64_t indexBytes = protocol::chunkIndexText(index).size();
    const std::uint64_t update = indexBytes + changedBytes;
    // Bytes per chunk of the new file. The column rounds it to the nearest KiB by adding 0.5
    // before truncating.
    const double average = static_cast<double>(next.size()) / newLengths.size();
    // "requests" is one per changed chunk plus one for the index. "One flipped byte" estimates the
    // index plus one average chunk. The chunker rate is both files' bytes over both cut times, in
    // units of 10^6 bytes per second.
    std::printf("| %s / %s / %s%s | %zu | %s | %zu | %s | %s | %.2f %% | %zu | %s | %.0f MB/s |\n",
                sizeName(sizes.min).c_str(),
                (std::to_string(static_cast<unsigned>(average / kKiB + 0.5)) + "K").c_str(),
                sizeName(sizes.max).c_str(),
                sizes.min == protocol::kChunkSizes.min && sizes.max == protocol::kChunkSizes.max &&
                        sizes.averageBits == protocol::kChunkSizes.averageBits
                    ? " (kChunkSizes)"
                    : "",
                newLengths.size(), size(indexBytes).c_str(), fetched.size(),
                size(changedBytes).c_str(), size(update).c_str(),
                100.0 * static_cast<double>(update) / static_cast<double>(next.size()),
                fetched.size() + 1, size(indexBytes + static_cast<std::uint64_t>(average)).c_str(),
                static_cast<double>(old.size() + next.size()) / (oldTime + newTime) / 1e6);
    // Flushed so each row shows as soon as it is measured, while the slower rows are still
    // running.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 5 && !std::strcmp(argv[1], "make")) {
    // strtoull gives 0 for text that is not a number, which the next line rejects like an explicit
    // 0.
    const std::uint64_t mib = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1024;
    if (mib < 1) return 2;
    Bytes old(mib * kMiB);
    // Seed 1 is fixed, so the old file is the same on every run.
    fill(old, 0, old.size(), 1);
    if (!writeFile(argv[2], old) || !writeFile(argv[3], edited(old))) {
      std::perror("write");
      return 1;
    }
    return 0;
  }
  if (argc == 4 && !std::strcmp(argv[1], "measure")) return measure(argv[2], argv[3]);
  // Any other argument count or command prints usage and exits with 2.
  std::fprintf(stderr, "usage: %s make OLD NEW [MIB] | measure OLD NEW\n", argv[0]);
  return 2;
}
