/*
 * Maps the bytes of a file name to Unicode characters and folds their case, so names can be
 * compared the way Windows compares them. A single byte goes through codePage1252, and UTF-8 goes
 * through readUtf8. Each character then goes through simpleCaseFold, a binary search in a table
 * sorted by source character.
 */
#include "protocol/name_folding.h"

#include <algorithm>
#include <iterator>

namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

// lower_bound in simpleCaseFold needs this table sorted by `from`, in ascending order.
const Folding kFoldings[] = {
#include "protocol/case_folding_table.inc"
};

// Bytes 0x80 to 0x9F; the rest of 1252 is Latin-1, byte for character.
const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t codePage1252(unsigned char byte) {
  // Only bytes 0x80 to 0x9F go through the table; every other byte is its own code point.
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : byte;
}

char32_t simpleCaseFold(char32_t c) {
  const auto found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c,
                                      [](const Folding& f, char32_t key) { return f.from < key; });
  // A character that is not in the table folds to itself.
  return found != std::end(kFoldings) && found->from == c ? found->to : c;
}

std::size_t readUtf8(const char* text, std::size_t length, char32_t& c) {
  const unsigned char first = static_cast<unsigned char>(text[0]);
  std::size_t size = 0;
  char32_t value = 0;
  char32_t least = 0;
  // The lead byte sets the length and the smallest value that length may encode. A continuation
  // byte, or a byte from 0xF8 up, leaves size 0, which reads as invalid.
  if (first < 0x80) {
    c = first;
    return 1;
  } else if ((first & 0xE0) == 0xC0) {
    size = 2, value = first & 0x1F, least = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    size = 3, value = first & 0x0F, least = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    size = 4, value = first & 0x07, least = 0x10000;
  }
  // Checking size against length keeps the loop within the bytes that are left.
  bool valid = size > 0 && size <= length;
  for (std::size_t i = 1; valid && i < size; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    valid = (next & 0xC0) == 0x80;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode would give one name two spellings.
  if (!valid || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    // Example: C0 80 decodes to 0, which is under the least of 0x80, so it is overlong. c becomes
    // 0xDCC0 and only the lead byte is taken, so the next read starts at the 0x80.
    c = 0xDC00 + first;
    return 1;
  }
  c = value;
  return size;
}
