// A SHA-256 digest as a value, and the lower-case hex that carries digests, keys and
// signatures in the signed files. The hashing itself is trust/'s.
#pragma once

#include <cstddef>

namespace protocol {

struct Digest {
  static constexpr std::size_t kSize = 32;
  // Lower-case hex digits of a digest, without a terminator.
  static constexpr std::size_t kHexSize = 2 * kSize;

  unsigned char bytes[kSize] = {};

  bool operator==(const Digest& other) const;
  bool operator!=(const Digest& other) const { return !(*this == other); }
  // Writes kHexSize digits and a terminator.
  void toHex(char* text) const;
  // Exactly kHexSize lower-case hex digits.
  bool fromHex(const char* text, std::size_t length);
};

// Lower-case hex digits for count bytes, then a terminator (2 * count + 1 characters).
void toHex(const unsigned char* bytes, std::size_t count, char* text);
// Exactly 2 * count lower-case hex digits to count bytes.
bool fromHex(const char* text, std::size_t length, unsigned char* bytes, std::size_t count);

}  // namespace protocol
