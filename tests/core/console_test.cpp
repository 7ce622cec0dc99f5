/*
 * Checks two parts of the console. ConsoleText shows control bytes, malformed UTF-8 and characters
 * that reorder or split text as escapes, and passes valid UTF-8 text through unchanged.
 * consolePrint and consoleProgress handle line ends: a progress line ends in a carriage return,
 * and it is followed by a line break only when the next ordinary print does not bring its own.
 * Output is taken through ConsoleCapture, so each test sees only its own prints.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/console_capture.h"

namespace {

TEST(ConsoleTextTest, ControlCharactersBecomeVisible) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "Zel Quest 2.pak", "Zel Quest 2.pak"},
      {"clear screen", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"line ends and tabs", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {"DEL", "del\x7f", "del\\x7f"},
      {"8-bit CSI",
       "a\x9b"
       "2Jb",
       "a\\x9b2Jb"},
      {"every C1 byte alone", "\x80\x8f\x90\x9f", "\\x80\\x8f\\x90\\x9f"},
      {"C1 written in UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J"},
      {"UTF-8 letters", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae",
       "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
      {"no-break space in UTF-8",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      // Bytes that are no UTF-8 show as bytes, whatever code page they might have been meant in.
      {"code page letters", "Caf\xe9 \xc4\xff", "Caf\\xe9 \\xc4\\xff"},
      {"a lead byte before a C1 byte", "\xe2\x9b", "\\xe2\\x9b"},
      {"overlong form", "\xc0\xaf\xe0\x80\x80", "\\xc0\\xaf\\xe0\\x80\\x80"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut at the end", "ok\xe2\x82", "ok\\xe2\\x82"},
      {"lone continuation byte",
       "a\xa9"
       "b",
       "a\\xa9b"},
      // A name must show as the name it is, not reordered or broken into another.
      {"right-to-left override",
       "bidi\xe2\x80\xae"
       "exe.gnp",
       "bidi\\u202eexe.gnp"},
      {"every embedding and override", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\u202a\\u202b\\u202c\\u202d"},
      {"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\u2066\\u2067\\u2068\\u2069"},
      {"marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"neighbours stay", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"backslash stays", "a\\x1b", "a\\x1b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConsoleText(c.text.c_str()).chars(), c.shown);
  }
  // A null pointer gives an empty string, the same as an empty text.
  EXPECT_STREQ(ConsoleText(nullptr).chars(), "");
}

// What the console shows for a run of prints.
class ConsoleLines : public ::testing::Test {
 protected:
  // Everything printed since the fixture was made, with carriage returns and line feeds kept as
  // written.
  std::string shown() const { return console_.text(); }

 private:
  test_support::ConsoleCapture console_;
};

// The two progress lines share one console line, each overwriting the last through "\r". Only the
// first ordinary print after them gets a "\n" put before it, so the error line after that needs
// none.
TEST_F(ConsoleLines, ALineAfterAProgressLineStartsAfreshOnce) {
  consolePrint("[NETWORK] cache miss for %s...\n", "t");
  consoleProgress("[NETWORK] downloading %s [%d/%d]...\r", "t", 1, 2);
  consoleProgress("[NETWORK] downloading %s [%d/%d]...\r", "t", 2, 2);
  consolePrint("[ERROR] failed to download %s!\n", "t");
  consolePrint("[ERROR] failed to validate data file!\n");
  EXPECT_EQ(shown(),
            "[NETWORK] cache miss for t...\n"
            "[NETWORK] downloading t [1/2]...\r[NETWORK] downloading t [2/2]...\r\n"
            "[ERROR] failed to download t!\n[ERROR] failed to validate data file!\n");
}

// A print that starts with its own "\n" ends the progress line itself, so no second break is
// added.
TEST_F(ConsoleLines, ALineThatBeginsWithItsOwnLineEndGetsNoOther) {
  consoleProgress("[NETWORK] downloading %s [%d/%d]...\r", "t", 2, 2);
  consolePrint("\n[NETWORK] downloaded %s [%d]...\n", "t", 2);
  EXPECT_EQ(shown(), "[NETWORK] downloading t [2/2]...\r\n[NETWORK] downloaded t [2]...\n");
}

}  // namespace
