// The publisher's public key, as the launcher is built with it, and the check of a signature
// made with the private key beside it.
//
// As text, one line: "ecdsa-p256:" then 128 lower-case hex digits, the point's X then Y.
#pragma once

#include <cstddef>

#include "trust/sha256.h"

namespace trust {

class PublisherKey {
 public:
  static constexpr std::size_t kPointSize = 64;
  static constexpr std::size_t kSignatureSize = 64;  // r then s, 32 bytes each
  // The text: the prefix, 128 digits and a terminator.
  static constexpr std::size_t kTextSize = 11 + 2 * kPointSize + 1;

  // False, leaving the key as it was, for anything but one key's exact text.
  bool parse(const char* text);
  void toText(char* text) const;

  // True only when signature (r then s) is this key's signature of digest.
  bool verify(const Digest& digest, const unsigned char* signature) const;

  unsigned char point[kPointSize] = {};
};

}  // namespace trust
