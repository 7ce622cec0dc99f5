/*
 * Splits a server's plain-text answer into tokens enclosed in '#'. firstToken finds the first '#'.
 * Each readText takes the text up to the next '#' and then jumps past the '#' after that one.
 * decimalValue turns a token into a saturating int, and directoryTokens collects every token as a
 * string.
 */
#include "protocol/token_reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>

bool TokenReader::readText(TextBuffer& target) {
  if (cursor == nullptr) return false;
  // Example: at "a#\n#b#" the token is "a", and the cursor moves to "b#", skipping the line end.
  const char* closing = std::strchr(cursor, '#');
  if (closing == nullptr) {
    cursor = nullptr;
    return false;
  }
  target.assign(cursor, static_cast<std::uint32_t>(closing - cursor));
  const char* opening = std::strchr(closing + 1, '#');
  // Without a further '#' the cursor becomes null, so the next read answers false.
  cursor = opening != nullptr ? opening + 1 : nullptr;
  return true;
}

int TokenReader::readInt(TextBuffer& target) {
  if (!readText(target) || target.data == nullptr) return kNoNumber;
  return decimalValue(target.data);
}

int decimalValue(const char* text) {
  // strtol's long may reach past the int range, so the value is clamped to it.
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

TokenReader firstToken(const char* answer) {
  const char* first = answer != nullptr ? std::strchr(answer, '#') : nullptr;
  return TokenReader(first != nullptr ? first + 1 : nullptr);
}

std::vector<std::string> directoryTokens(const std::string& answer) {
  std::vector<std::string> tokens;
  TokenReader reader = firstToken(answer.c_str());
  while (!reader.atEnd()) {
    TextBuffer token;
    if (!reader.readText(token)) break;
    // A token of no characters may leave data null; it becomes an empty string.
    tokens.emplace_back(token.data != nullptr ? token.data : "", token.length);
  }
  return tokens;
}
