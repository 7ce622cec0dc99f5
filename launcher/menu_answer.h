// One line typed at the menu, taken a character at a time: a line of any length costs the
// same few bytes, and the whole line is one answer.
#pragma once

#include <cstdint>
#include <cstdio>

class MenuAnswer {
 public:
  enum Kind {
    Leave,    // a line of nothing but its end
    Number,   // digits, with blanks (spaces, tabs) allowed around them
    Invalid,  // anything else
  };

  // One character of the line, its line end excluded.
  void add(char c);

  Kind kind() const;
  // The number typed; meaningful only for Number.
  std::uint32_t number() const { return value_; }

 private:
  enum State { Empty, LeadingBlanks, Digits, TrailingBlanks, Bad };
  State state_ = Empty;
  std::uint32_t value_ = 0;
};

// Reads one line from `input`, up to and including its line end ("\n", or "\r\n" from a piped
// file). The last line of the input counts even without its line end (a lone "\r" there is one).
// False when the input has ended (or failed) before the line's first character.
bool readMenuAnswer(std::FILE* input, MenuAnswer& answer);
