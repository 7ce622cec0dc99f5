#include "protocol/response_head.h"

#include <algorithm>
#include <cstdint>

namespace protocol {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isControlCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// The blanks that may stand around a header value.
bool isFieldBlank(char c) { return c == ' ' || c == '\t'; }

// The blanks that atoi skips.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A lone CR or LF inside a line, or a NUL: the line is not what it seems to be.
bool holdsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isFieldBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isFieldBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads a decimal the way atoi does (blanks, sign, digits up to the first other character;
// no digits give 0), but refuses what a file size cannot be: negative or past 63 bits.
bool readSize(std::string_view text, std::uint64_t& size) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && isBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t result = 0;
  for (; p < end && isDigit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (result > (limit - digit) / 10) return false;
    result = result * 10 + digit;
  }
  if (negative && result != 0) return false;
  size = result;
  return true;
}

// Calls `visit(name, value)` for every header line of a complete head until it answers false.
template <typename Visit>
void eachHeader(std::string_view head, Visit visit) {
  std::size_t at = head.find(kLineEnd);  // past the status line
  while (at != std::string_view::npos) {
    at += kLineEnd.size();
    const std::size_t end = head.find(kLineEnd, at);
    if (end == std::string_view::npos || end == at) return;  // the blank line
    const std::string_view line = head.substr(at, end - at);
    const std::size_t colon = line.find(':');
    // A line without a colon, or a folded one (leading blank), names no header.
    if (colon != std::string_view::npos && colon > 0 && !isFieldBlank(line.front())) {
      if (!visit(line.substr(0, colon), trimmed(line.substr(colon + 1)))) return;
    }
    at = end;
  }
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerCase(x) == lowerCase(y);
         });
}

bool readNumber(std::string_view text, std::uint64_t& value) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit) && readSize(text, value);
}

void ResponseHead::reset() {
  text_.clear();
  consumed_ = 0;
  status_ = 0;
  complete_ = false;
  overflowed_ = false;
}

std::size_t ResponseHead::feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size && !complete_ && !overflowed_) {
    const std::size_t before = text_.size();
    const std::size_t room = kMaxBytes - length();
    const std::size_t count = std::min(size - taken, room);
    text_.append(data + taken, count);
    // The blank line may straddle two feeds: search again from just before the new bytes.
    const std::size_t end = text_.find(kHeadEnd, before >= 3 ? before - 3 : 0);
    if (end == std::string::npos) {
      taken += count;
      if (length() >= kMaxBytes) overflowed_ = true;
      continue;
    }
    const std::size_t headSize = end + kHeadEnd.size();
    taken += headSize - before;
    text_.resize(headSize);
    parseStatusLine();
    // An interim answer (such as 100 Continue or 103 Early Hints) comes before the real one.
    if (status_ >= 100 && status_ <= 199 && status_ != 101) {
      consumed_ += text_.size();
      text_.clear();
      status_ = 0;
      if (length() >= kMaxBytes) overflowed_ = true;
      continue;
    }
    complete_ = true;
  }
  return taken;
}

void ResponseHead::parseStatusLine() {
  // "HTTP/" digit "." digit, a blank, three digits, then a blank or the line's end.
  const std::string_view line = std::string_view(text_).substr(0, text_.find(kLineEnd));
  status_ = 0;
  if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0 || !isDigit(line[5]) || line[6] != '.' ||
      !isDigit(line[7]) || line[8] != ' ' || !isDigit(line[9]) || !isDigit(line[10]) ||
      !isDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
    return;
  }
  const int code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  if (code >= 100 && code <= 599) status_ = code;
}

bool ResponseHead::hasBody() const {
  const int code = status();
  return !(code >= 100 && code <= 199) && code != 204 && code != 304;
}

bool ResponseHead::value(std::string_view name, std::string_view& result) const {
  if (!complete_) return false;
  bool found = false;
  eachHeader(text_, [&](std::string_view lineName, std::string_view lineValue) {
    if (!sameName(lineName, name)) return true;
    found = !holdsLineBreak(lineValue);
    if (found) result = lineValue;
    return false;
  });
  return found;
}

ResponseHead::TagReading ResponseHead::readEntityTag(std::string& tag) const {
  std::string_view text;
  if (!value("ETag", text)) return TagReading::Missing;
  if (text.size() < 2 || text.front() != '"') {
    return text.substr(0, 2) == "W/" ? TagReading::Weak : TagReading::NotQuoted;
  }
  const std::size_t close = text.find('"', 1);
  if (close == std::string_view::npos) return TagReading::NotQuoted;
  const std::string_view inside = text.substr(1, close - 1);
  if (inside.empty()) return TagReading::NotQuoted;
  if (inside.size() > kMaxValue) return TagReading::TooLong;
  if (std::any_of(inside.begin(), inside.end(), isControlCharacter)) {
    return TagReading::ControlCharacter;
  }
  tag.assign(inside.data(), inside.size());
  return TagReading::Taken;
}

bool ResponseHead::contentLength(std::uint64_t& size) const {
  if (!complete_) return false;
  bool found = false;
  bool valid = true;
  std::uint64_t first = 0;
  eachHeader(text_, [&](std::string_view name, std::string_view text) {
    if (!sameName(name, "Content-Length")) return true;
    std::uint64_t number = 0;
    valid = text.size() <= kMaxValue && !holdsLineBreak(text) && readSize(text, number) &&
            (!found || number == first);
    first = number;
    found = true;
    return valid;
  });
  if (!found || !valid) return false;
  size = first;
  return true;
}

}  // namespace protocol
