// A chunk index as a server sends it: its reader must never crash or read out of bounds, and
// whatever it accepts must be the one text the publisher writes for it, with chunk lengths
// that add up to the file and stay within the chunker's bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/chunk_index.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> bytes(data, data + size);
  // Small bounds, so that short inputs reach every rule.
  const protocol::ChunkSizes sizes = {4, 64, 3};
  protocol::ChunkIndex index;
  if (!protocol::parseChunkIndex(bytes.data(), bytes.size(), index, sizes)) return 0;
  if (protocol::chunkIndexText(index) != std::string(bytes.begin(), bytes.end())) {
    fail("an accepted index is not the text written for what was read");
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const std::uint32_t length = index.chunks[i].length;
    if (length == 0 || length > sizes.max) fail("a chunk out of bounds accepted");
    if (i + 1 < index.chunks.size() && length < sizes.min) fail("a short chunk before the last");
    total += length;
  }
  if (total != index.size) fail("chunks that do not add up to the file accepted");
  if (bytes.size() > protocol::chunkIndexSizeLimit(index.size, sizes)) {
    fail("an index past its bound accepted");
  }
  return 0;
}
