// The publisher's public key, as the launcher is built with it, and the check of a signature
// made with the private key beside it. Its text is protocol/key_point.h's.
#pragma once

#include <cstddef>

#include "protocol/key_point.h"
#include "trust/sha256.h"

namespace trust {

class PublisherKey : public protocol::KeyPoint {
 public:
  PublisherKey() = default;
  // The key at a point as a signed file carried it; converts freely, as the certificate holds
  // only the point.
  PublisherKey(const protocol::KeyPoint& key)  // NOLINT(google-explicit-constructor)
      : protocol::KeyPoint(key) {}

  // True only when signature (r then s) is this key's signature of digest.
  bool verify(const Digest& digest, const unsigned char* signature) const;
};

}  // namespace trust
