// The bytes that the chunker's tests cut, made alike by its C++ and Go cross-checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// xorshift64* from `seed`, one byte a step.
inline std::vector<unsigned char> pseudoRandomBytes(std::uint64_t seed, std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint64_t state = seed;
  for (unsigned char& byte : bytes) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    byte = static_cast<unsigned char>((state * 2685821657736338717ull) >> 56);
  }
  return bytes;
}
