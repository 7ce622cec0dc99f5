/*
 * Converts bytes to lower-case hex text and back, and gives Digest its equality and hex forms over
 * its 32 bytes through these same shared functions.
 */
#include "protocol/digest.h"

#include <cstring>

namespace protocol {

namespace {

// Upper-case digits get -1, so "AB" is refused and each byte has only one accepted spelling.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void toHex(const unsigned char* bytes, std::size_t count, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    // High nibble first: the byte 0xA7 becomes "a7".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  text[2 * count] = '\0';
}

bool fromHex(const char* text, std::size_t length, unsigned char* bytes, std::size_t count) {
  // Any length but exactly two digits a byte is refused, so trailing or missing text fails.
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

void Digest::toHex(char* text) const { protocol::toHex(bytes, kSize, text); }

bool Digest::fromHex(const char* text, std::size_t length) {
  return protocol::fromHex(text, length, bytes, kSize);
}

}  // namespace protocol
