/*
 * Reads and writes a public key's one-line text: the fixed prefix, then the 64-byte point as 128
 * hex digits.
 */
#include "protocol/key_point.h"

#include <cstring>

#include "protocol/digest.h"

namespace protocol {

namespace {

constexpr const char* kPrefix = "ecdsa-p256:";

}  // namespace

bool KeyPoint::parse(const char* text) {
  const std::size_t prefixLength = std::strlen(kPrefix);
  if (std::strncmp(text, kPrefix, prefixLength) != 0) return false;
  // Decoded into a local first, so a bad digit leaves point as it was.
  unsigned char read[kPointSize];
  if (!fromHex(text + prefixLength, std::strlen(text + prefixLength), read, kPointSize)) {
    return false;
  }
  std::memcpy(point, read, kPointSize);
  return true;
}

void KeyPoint::toText(char* text) const {
  const std::size_t prefixLength = std::strlen(kPrefix);
  std::memcpy(text, kPrefix, prefixLength);
  toHex(point, kPointSize, text + prefixLength);
}

}  // namespace protocol
