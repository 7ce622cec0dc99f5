// SHA-256 from the operating system's cryptography (CNG on Windows), fed as bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/digest.h"

namespace trust {

using protocol::Digest;
using protocol::fromHex;
using protocol::toHex;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, std::size_t count);
  // The digest of every byte given since the start, then starts again from nothing. False
  // when the system failed at any step since the start: no digest is better than a wrong one.
  bool finish(Digest& digest);
  // Forgets every byte given so far, as if none had been.
  void reset();
  // Bytes given since the start.
  std::uint64_t count() const { return _count; }

 private:
  void _start();

  void* _hash = nullptr;  // the system's hash handle
  bool _failed = false;
  std::uint64_t _count = 0;
};

// The digest of one block of bytes.
bool sha256(const void* bytes, std::size_t count, Digest& digest);

}  // namespace trust
