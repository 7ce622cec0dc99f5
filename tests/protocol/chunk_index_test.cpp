/*
 * Checks that the chunk index parser accepts exactly the text its writer produces and refuses
 * every departure from that form. An index is a header line, a file line with the size and a
 * 64-character hex value, then one line per chunk. Accepted texts are written back with
 * chunkIndexText and compared byte for byte, so each index has a single accepted spelling. Further
 * tests check that a file's longest index stays within chunkIndexSizeLimit, and pin the storage
 * path derived from a digest.
 */
#include "protocol/chunk_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kDigest(64, 'c');

std::string index(const std::string& chunks, const char* size = "20000") {
  // The header is 17 bytes. The file line is 11 bytes for a five-digit size, plus 64 hex
  // characters and a newline, so 93 bytes come before the first chunk line.
  return std::string("zelmora-chunks 1\nfile ") + size + " " + std::string(64, 'f') + "\n" + chunks;
}

std::string chunk(const std::string& length) { return "chunk " + length + " " + kDigest + "\n"; }

TEST(ChunkIndex, ReadsWhatItWritesAndNothingOutOfForm) {
  const protocol::ChunkSizes sizes = {8192, 65536, 13};
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  // A chunk line with a five-digit length is 77 bytes, so the one-chunk index is 170 bytes and
  // cutting it at 169 drops only its final newline. substr(16) keeps the text from the header's
  // newline on, so only the version number differs.
  const Case cases[] = {
      {"chunks that add up", index(chunk("8192") + chunk("11808")), true},
      {"one short chunk", index(chunk("20000")), true},
      {"an empty file", index("", "0"), true},
      {"a last chunk under the minimum", index(chunk("16000") + chunk("4000")), true},
      {"a chunk under the minimum before the last", index(chunk("4000") + chunk("16000")), false},
      {"a chunk over the maximum", index(chunk("65537"), "65537"), false},
      {"chunks short of the size", index(chunk("8192")), false},
      {"chunks past the size", index(chunk("16000") + chunk("8192")), false},
      {"an empty chunk", index(chunk("20000") + chunk("0")), false},
      {"a leading zero", index(chunk("020000")), false},
      {"a file past the largest", index("", "2147483648"), false},
      {"another version", "zelmora-chunks 2" + index(chunk("20000")).substr(16), false},
      {"an upper-case digest", index("chunk 20000 " + std::string(64, 'C') + "\n"), false},
      {"a last line without its end", index(chunk("20000")).substr(0, 169), false},
      {"CR LF", index("chunk 20000 " + kDigest + "\r\n"), false},
      {"a line after the chunks", index(chunk("20000") + "note\n"), false},
  };
  for (const Case& test : cases) {
    protocol::ChunkIndex read;
    EXPECT_EQ(protocol::parseChunkIndex(test.text.data(), test.text.size(), read, sizes),
              test.valid)
        << test.what;
    if (test.valid) {
      EXPECT_EQ(protocol::chunkIndexText(read), test.text) << test.what;
    }
  }
}

TEST(ChunkIndex, TheLongestIndexOfAFileIsTheBound) {
  const protocol::ChunkSizes sizes = {8192, 65536, 13};
  protocol::ChunkIndex written;
  // Ten chunks of exactly the minimum plus a 5-byte tail make 81,925 bytes in eleven chunks. That
  // is the most a file of this size can have, since only its last chunk may be under the minimum.
  written.size = 10 * 8192 + 5;
  for (int i = 0; i < 10; ++i) written.chunks.push_back({8192, {}});
  written.chunks.push_back({5, {}});
  const std::string text = protocol::chunkIndexText(written);
  EXPECT_GE(protocol::chunkIndexSizeLimit(written.size, sizes), text.size());
  protocol::ChunkIndex read;
  EXPECT_TRUE(protocol::parseChunkIndex(text.data(), text.size(), read, sizes));
  // One line more than the most chunks a file of that size can have is past the bound.
  const std::string padded = text + std::string(100, '\n');
  EXPECT_FALSE(protocol::parseChunkIndex(padded.data(), padded.size(), read, sizes));
}

TEST(ChunkIndex, ChunksAreServedUnderTheirDigest) {
  protocol::Digest digest;
  digest.bytes[0] = 0xab;
  // The first byte in two hex digits names the folder, followed by the whole 32-byte digest in
  // lowercase hex: 0xab followed by zero bytes gives "ab" and then 62 zeros.
  EXPECT_EQ(protocol::chunkPath(digest), "chunks/ab/ab" + std::string(62, '0'));
}

}  // namespace
