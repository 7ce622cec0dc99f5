/*
 * Runs the Chunker over pseudo-random bytes and checks the chunk lengths it reports. Lengths must
 * match those cut by restic's chunker from the same bytes, however the input is split across feed
 * calls. Chunks must stay within the minimum and maximum sizes. Cut points away from an edit must
 * survive it. feed appends the length of each chunk it closes, and finish appends the trailing
 * partial chunk, so finish must come last.
 */
#include "protocol/chunker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pseudo_random.h"

namespace {

using Lengths = std::vector<std::uint32_t>;

// Feeds the bytes in pieces of `piece` bytes, with the last piece shorter, then collects the tail
// from finish. A piece of 0 becomes the size plus one, which makes a single feed of everything;
// empty input gets no feed at all.
Lengths cut(const std::vector<unsigned char>& bytes, const protocol::ChunkSizes& sizes,
            std::size_t piece = 0) {
  protocol::Chunker chunker(sizes);
  Lengths lengths;
  if (piece == 0) piece = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t count = bytes.size() - at < piece ? bytes.size() - at : piece;
    chunker.feed(bytes.data() + at, count, lengths);
  }
  chunker.finish(lengths);
  return lengths;
}

// One cross-check case: seed and size select the bytes from pseudoRandomBytes, and lengths are the
// chunks expected under sizes.
struct Vector {
  std::uint64_t seed;
  std::size_t size;
  protocol::ChunkSizes sizes;
  Lengths lengths;
};

// Cut by restic's chunker (golang-github-restic-chunker-dev 0.4.0, same polynomial) from the
// same bytes; tests/protocol/restic holds the program, and compares many more cases live.
const Vector kResticCuts[] = {
    {1, 200000, {2048, 65536, 12}, {5571, 5410,  4000, 8868,  8392,  3136, 9488, 10151,
                                    4427, 17929, 2919, 6299,  7366,  2957, 3853, 11753,
                                    2746, 3412,  2858, 16668, 15766, 2571, 4299, 6714,
                                    4630, 2639,  7628, 6421,  5461,  4829, 839}},
    {7, 1048576, {8192, 262144, 15}, {23785, 120748, 14622, 13541, 9269,   69998, 23695,
                                      24710, 68438,  36517, 26432, 23511,  46681, 50826,
                                      15194, 56075,  18353, 48311, 120911, 81656, 10534,
                                      12041, 31918,  36717, 64093}},
    {3, 300, {64, 1024, 6}, {76, 115, 109}},
};

TEST(ChunkerTest, CutsWhereResticsChunkerCuts) {
  for (const Vector& vector : kResticCuts) {
    const auto bytes = pseudoRandomBytes(vector.seed, vector.size);
    EXPECT_EQ(cut(bytes, vector.sizes), vector.lengths) << "seed " << vector.seed;
    // However the bytes arrive.
    for (std::size_t piece : {1u, 63u, 64u, 4096u, 100000u}) {
      // Pieces run from one byte up to more than the whole 300-byte vector, so the chunker must
      // carry its state across feed calls without moving any cut.
      EXPECT_EQ(cut(bytes, vector.sizes, piece), vector.lengths)
          << "seed " << vector.seed << ", pieces of " << piece;
    }
  }
}

TEST(ChunkerTest, KeepsItsBoundsAndItsLastShortChunk) {
  const protocol::ChunkSizes sizes = protocol::kChunkSizes;
  // A run of zeros fingerprints to zero, which cuts as soon as the minimum allows.
  const std::vector<unsigned char> zeros(3 * sizes.min + 5);
  // With 3 × min + 5 bytes, this gives three chunks of exactly the minimum, and finish returns the
  // 5 bytes left over.
  EXPECT_EQ(cut(zeros, sizes), (Lengths{sizes.min, sizes.min, sizes.min, 5}));
  // A pattern that almost never matches: every chunk ends at the maximum.
  EXPECT_EQ(cut(pseudoRandomBytes(2, 3 * 1024 + 5), {128, 1024, 40}),
            (Lengths{1024, 1024, 1024, 5}));
  // Empty input yields no chunk at all, not one chunk of length zero.
  EXPECT_EQ(cut({}, sizes), Lengths{});
  const auto bytes = pseudoRandomBytes(11, 8u << 20);
  const Lengths lengths = cut(bytes, sizes);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    total += lengths[i];
    EXPECT_LE(lengths[i], sizes.max);
    if (i + 1 < lengths.size()) {
      EXPECT_GE(lengths[i], sizes.min);
    }
  }
  // The lengths cover every input byte exactly once.
  EXPECT_EQ(total, bytes.size());
}

// The chunks that an edit does not touch keep their bytes: the cuts before it stay where they
// were, and those after it move by just what the edit added or removed.
TEST(ChunkerTest, CutsStayPutAroundAnInsertionOrADeletion) {
  const protocol::ChunkSizes sizes = protocol::kChunkSizes;
  const auto original = pseudoRandomBytes(5, 16u << 20);
  const auto extra = pseudoRandomBytes(6, 100000);
  struct Edit {
    std::size_t at;
    std::size_t removed;
    std::size_t inserted;
  };
  for (const Edit& edit : {Edit{5u << 20, 0, 100000}, Edit{9u << 20, 70000, 0},
                           Edit{3u << 20, 1, 1}, Edit{0, 0, 10}}) {
    std::vector<unsigned char> edited(original.begin(), original.begin() + edit.at);
    edited.insert(edited.end(), extra.begin(), extra.begin() + edit.inserted);
    edited.insert(edited.end(), original.begin() + edit.at + edit.removed, original.end());
    std::vector<std::uint64_t> before;
    std::uint64_t end = 0;
    // Turns lengths into end offsets by running sums; lengths 5, 7 would give offsets 5 and 12.
    for (std::uint32_t length : cut(original, sizes)) before.push_back(end += length);
    std::vector<std::uint64_t> after;
    end = 0;
    for (std::uint32_t length : cut(edited, sizes)) after.push_back(end += length);
    const std::int64_t shift =
        static_cast<std::int64_t>(edit.inserted) - static_cast<std::int64_t>(edit.removed);
    std::size_t kept = 0;
    std::size_t farFromTheEdit = 0;
    for (std::uint64_t cutAt : before) {
      const bool earlier = cutAt <= edit.at;
      // Cuts after the edit's start are checked only beyond the removed span plus two maximum
      // chunks. The test expects the cuts to line up again by then; cuts closer in may move
      // freely.
      if (!earlier && cutAt < edit.at + edit.removed + 2 * sizes.max) continue;
      ++farFromTheEdit;
      // Later cuts are expected to move by the shift. For the 70,000-byte deletion at 9 MiB, a cut
      // at 12 MiB should reappear at 12 MiB − 70,000; the negative shift wraps in the unsigned sum
      // and still lands on that value.
      const std::uint64_t moved = earlier ? cutAt : cutAt + shift;
      for (std::uint64_t other : after) kept += other == moved;
    }
    EXPECT_EQ(kept, farFromTheEdit) << "edit at " << edit.at;
  }
}

}  // namespace
