#include "core/console.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

std::FILE* consoleStream = nullptr;

namespace {

std::FILE* stream() { return consoleStream != nullptr ? consoleStream : stderr; }

bool progressLineOpen = false;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `text` (no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0 when there is none.
std::size_t sequenceLength(const unsigned char* text) {
  const unsigned char lead = text[0];
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(text[i])) return 0;
  }
  return length;
}

const char kDigits[] = "0123456789abcdef";

void appendStandIn(std::string& target, unsigned char byte) {
  target += "\\x";
  target += kDigits[byte >> 4];
  target += kDigits[byte & 0x0F];
}

std::uint32_t codePoint(const unsigned char* text, std::size_t length) {
  if (length == 1) return text[0];
  std::uint32_t code = text[0] & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (text[i] & 0x3Fu);
  return code;
}

// Controls that turn or break the line as the terminal shows it, so that a name could show
// as another one.
bool reordersText(std::uint32_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0x200E || code == 0x200F || code == 0x061C || code == 0x2028 || code == 0x2029;
}

// The C1 controls keep the "\\xNN" of each of their bytes, as before; the others show as
// "\\uNNNN".
void appendCodeStandIn(std::string& target, std::uint32_t code) {
  if (code <= 0x9F) {
    appendStandIn(target, static_cast<unsigned char>(0xC0 | (code >> 6)));
    appendStandIn(target, static_cast<unsigned char>(0x80 | (code & 0x3F)));
    return;
  }
  target += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) target += kDigits[(code >> shift) & 0x0F];
}

}  // namespace

void consolePrint(const char* format, ...) {
  if (format[0] == '\n') progressLineOpen = false;
  consoleEndProgressLine();
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream(), format, arguments);
  va_end(arguments);
}

void consoleProgress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream(), format, arguments);
  va_end(arguments);
  progressLineOpen = true;
}

void consoleEndProgressLine() {
  if (progressLineOpen) std::fputc('\n', stream());
  progressLineOpen = false;
}

ConsoleText::ConsoleText(const char* text) {
  if (text == nullptr) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    const unsigned char byte = *p;
    if (byte < 0x20 || byte == 0x7F) {
      appendStandIn(text_, byte);
      ++p;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? sequenceLength(p) : 1;
    if (length == 0) {
      // Not UTF-8: shown as the byte it is, never left for the terminal to guess at.
      appendStandIn(text_, byte);
      ++p;
      continue;
    }
    const std::uint32_t code = codePoint(p, length);
    if ((code >= 0x80 && code <= 0x9F) || reordersText(code)) {
      appendCodeStandIn(text_, code);
    } else {
      text_.append(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }
}
