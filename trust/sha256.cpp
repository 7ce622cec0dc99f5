#include "trust/sha256.h"

#include <cstring>

#include "platform/os.h"
#include "trust/provider.h"

namespace trust {

namespace {

BCRYPT_ALG_HANDLE sha256Provider() {
  static Provider provider(BCRYPT_SHA256_ALGORITHM);
  return provider.handle;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void toHex(const unsigned char* bytes, std::size_t count, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  text[2 * count] = '\0';
}

bool fromHex(const char* text, std::size_t length, unsigned char* bytes, std::size_t count) {
  if (length != 2 * count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

bool Digest::operator==(const Digest& other) const {
  return std::memcmp(bytes, other.bytes, kSize) == 0;
}

void Digest::toHex(char* text) const { trust::toHex(bytes, kSize, text); }

bool Digest::fromHex(const char* text, std::size_t length) {
  return trust::fromHex(text, length, bytes, kSize);
}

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
