// A publisher's public key as the signed files carry it: an ECDSA P-256 point. Checking a
// signature with it is trust/'s (trust/publisher_key.h).
//
// As text, one line: "ecdsa-p256:" then 128 lower-case hex digits, the point's X then Y.
#pragma once

#include <cstddef>

namespace protocol {

struct KeyPoint {
  static constexpr std::size_t kPointSize = 64;
  static constexpr std::size_t kSignatureSize = 64;  // r then s, 32 bytes each
  // The text: the prefix, 128 digits and a terminator.
  static constexpr std::size_t kTextSize = 11 + 2 * kPointSize + 1;

  // False, leaving the key as it was, for anything but one key's exact text.
  bool parse(const char* text);
  void toText(char* text) const;

  unsigned char point[kPointSize] = {};
};

}  // namespace protocol
