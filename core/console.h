// The console dialogue on the standard error stream.
//
// A progress line ends in a carriage return so that the next one overwrites it; any other line
// printed while one is open starts on a fresh line instead of writing over it. Text that came
// from the server goes through ConsoleText first, so that no server can drive the terminal.
#pragma once

#include <cstdio>
#include <string>

// Where the dialogue goes: the standard error stream when null, as it is in the launcher.
extern std::FILE* consoleStream;

// Prints a line of the dialogue. When a progress line is open and the text does not begin
// with its own line end, a line end goes first.
void consolePrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Prints a progress line, which must end in '\r'.
void consoleProgress(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Ends an open progress line with a line end; does nothing otherwise.
void consoleEndProgressLine();

// Server text as the console may show it: each C0 control, DEL and each C1 control becomes
// the four characters "\xNN" (a C1 control written in UTF-8, one for each of its two bytes);
// the controls that reorder or break a line (U+061C, U+200E, U+200F, U+2028, U+2029,
// U+202A-U+202E, U+2066-U+2069) become "\uNNNN"; a byte that is not part of well-formed
// UTF-8 becomes "\xNN". Every other letter stays as it was sent.
class ConsoleText {
 public:
  explicit ConsoleText(const char* text);
  const char* chars() const { return text_.c_str(); }

 private:
  std::string text_;
};
