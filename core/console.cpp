#include "core/console.h"

#include <cstdarg>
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

void appendStandIn(std::string& target, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  target += "\\x";
  target += kDigits[byte >> 4];
  target += kDigits[byte & 0x0F];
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
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      appendStandIn(text_, byte);
      ++p;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? sequenceLength(p) : 0;
    if (length == 0) {
      text_ += static_cast<char>(byte);
      ++p;
    } else if (byte == 0xC2 && p[1] <= 0x9F) {
      // U+0080-U+009F: the C1 controls, which some terminals obey in UTF-8 too.
      appendStandIn(text_, p[0]);
      appendStandIn(text_, p[1]);
      p += 2;
    } else {
      text_.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
}
