#include "launcher/menu_answer.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void MenuAnswer::add(char c) {
  const bool digit = c >= '0' && c <= '9';
  switch (state_) {
    case Empty:
    case LeadingBlanks:
      state_ = digit ? Digits : isBlank(c) ? LeadingBlanks : Bad;
      if (digit) value_ = static_cast<std::uint32_t>(c - '0');
      break;
    case Digits:
      if (!digit) {
        state_ = isBlank(c) ? TrailingBlanks : Bad;
        break;
      }
      // Too large for any entry: no long line may wrap round to a small number.
      if (value_ > (UINT32_MAX - static_cast<std::uint32_t>(c - '0')) / 10) {
        state_ = Bad;
        break;
      }
      value_ = value_ * 10 + static_cast<std::uint32_t>(c - '0');
      break;
    case TrailingBlanks:
      if (!isBlank(c)) state_ = Bad;
      break;
    case Bad:
      break;
  }
}

MenuAnswer::Kind MenuAnswer::kind() const {
  if (state_ == Empty) return Leave;
  return state_ == Digits || state_ == TrailingBlanks ? Number : Invalid;
}

bool readMenuAnswer(std::FILE* input, MenuAnswer& answer) {
  answer = MenuAnswer();
  bool any = false;
  bool carriageReturn = false;  // held back: it belongs to the line end before '\n' or the end
  for (int c; (c = std::getc(input)) != EOF;) {
    any = true;
    if (c == '\n') return true;
    if (carriageReturn) answer.add('\r');
    carriageReturn = c == '\r';
    if (!carriageReturn) answer.add(static_cast<char>(c));
  }
  return any;
}
