/*
 * Incremental SHA-256 over one process-wide CNG provider opened on first use, where each Sha256
 * owns one hash handle. Failure is sticky: once the provider, hash creation or a data call fails,
 * update stops feeding and finish returns false. Both finish and reset destroy the handle and
 * start a fresh one, so an object can be reused.
 */
#include "trust/sha256.h"

#include "platform/os.h"
#include "trust/provider.h"

namespace trust {

namespace {

// The function-local static opens the provider once, on the first call, and C++ makes that first
// initialization thread-safe.
BCRYPT_ALG_HANDLE sha256Provider() {
  static Provider provider(BCRYPT_SHA256_ALGORITHM);
  return provider.handle;
}

}  // namespace

Sha256::Sha256() { _start(); }

Sha256::~Sha256() {
  if (_hash != nullptr) BCryptDestroyHash(_hash);
}

void Sha256::_start() {
  _count = 0;
  _failed = false;
  _hash = nullptr;
  BCRYPT_ALG_HANDLE provider = sha256Provider();
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(BCryptCreateHash(provider, &_hash, nullptr, 0, nullptr, 0, 0))) {
    _hash = nullptr;
    _failed = true;
  }
}

void Sha256::update(const void* bytes, std::size_t count) {
  // Counted before the failure check, so count() reports every byte given even after hashing has
  // stopped.
  _count += count;
  if (_failed) return;
  // CNG counts in 32 bits.
  constexpr std::size_t kMostPerCall = 1u << 30;
  auto* next = static_cast<PUCHAR>(const_cast<void*>(bytes));
  while (count > 0) {
    const std::size_t piece = count < kMostPerCall ? count : kMostPerCall;
    if (!BCRYPT_SUCCESS(BCryptHashData(_hash, next, static_cast<ULONG>(piece), 0))) {
      _failed = true;
      return;
    }
    next += piece;
    count -= piece;
  }
}

bool Sha256::finish(Digest& digest) {
  const bool done =
      !_failed && BCRYPT_SUCCESS(BCryptFinishHash(_hash, digest.bytes, Digest::kSize, 0));
  // Resets even after a failure, so the next bytes start a fresh hash instead of staying failed.
  reset();
  return done;
}

void Sha256::reset() {
  if (_hash != nullptr) BCryptDestroyHash(_hash);
  _start();
}

bool sha256(const void* bytes, std::size_t count, Digest& digest) {
  Sha256 hash;
  hash.update(bytes, count);
  return hash.finish(digest);
}

}  // namespace trust
