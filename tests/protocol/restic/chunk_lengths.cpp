// Prints where the launcher's chunker cuts, for the same cases and in the same form as
// main.go prints restic's cuts, so that the two are compared line by line.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../pseudo_random.h"
#include "protocol/chunker.h"

int main() {
  unsigned long long seed = 0;
  unsigned long size = 0;
  unsigned min = 0;
  unsigned max = 0;
  unsigned bits = 0;
  while (std::scanf("%llu %lu %u %u %u", &seed, &size, &min, &max, &bits) == 5) {
    const auto bytes = pseudoRandomBytes(seed, size);
    protocol::Chunker chunker({min, max, bits});
    std::vector<std::uint32_t> lengths;
    chunker.feed(bytes.data(), bytes.size(), lengths);
    chunker.finish(lengths);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      std::printf(i == 0 ? "%u" : " %u", static_cast<unsigned>(lengths[i]));
    }
    std::printf("\n");
  }
  return 0;
}
