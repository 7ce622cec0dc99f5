/*
 * Tests readMenuAnswer by writing each input to a temporary file and reading answers from it until
 * the reader reports no more, turning each answer into a word or a number so a table can compare
 * them. The cases cover blank lines, surrounding blanks and CR, leading zeros, the 32-bit limit,
 * very long lines and stray bytes.
 */
#include "launcher/menu_answer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// How an answer reads in a table: "leave", "invalid" or the number.
std::string describe(const MenuAnswer& answer) {
  switch (answer.kind()) {
    case MenuAnswer::Leave:
      return "leave";
    case MenuAnswer::Number:
      return std::to_string(answer.number());
    case MenuAnswer::Invalid:
      return "invalid";
  }
  // Reached only if kind() holds a value outside the three handled kinds, so the table shows it
  // instead of falling off the end.
  return "?";
}

// Every answer that `input` holds, read the way the menu reads them, until the input ends.
std::vector<std::string> answers(const std::string& input) {
  std::vector<std::string> result;
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return {"<no temporary file>"};
  std::fwrite(input.data(), 1, input.size(), file);
  // After fwrite the position sits at the end of the file, so without the rewind the reader would
  // find no answers at all.
  std::rewind(file);
  MenuAnswer answer;
  while (readMenuAnswer(file, answer)) result.push_back(describe(answer));
  std::fclose(file);
  return result;
}

TEST(MenuAnswerTest, OneLineIsOneAnswer) {
  struct Case {
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"\n", {"leave"}},
      {"\r\n", {"leave"}},
      {"2\n", {"2"}},
      {"12\n", {"12"}},
      {"123\n", {"123"}},
      {"007\n", {"7"}},
      {" 2\n", {"2"}},
      {"\t2 \t\r\n", {"2"}},
      {"2", {"2"}},
      {"2\r", {"2"}},
      {"2\n\n3\n", {"2", "leave", "3"}},
      {"abc\n", {"invalid"}},
      {"2a\n", {"invalid"}},
      {"1 2\n", {"invalid"}},
      {"-1\n", {"invalid"}},
      {"+1\n", {"invalid"}},
      {" \n", {"invalid"}},
      {"\r\r\n", {"invalid"}},
      {"2\r3\n", {"invalid"}},
      {std::string("2\0", 2) + "\n", {"invalid"}},
      {"4294967295\n", {"4294967295"}},
      {"4294967296\n", {"invalid"}},
      {std::string(10000, '1') + "\n", {"invalid"}},
      {std::string(9999, '0') + "2\n", {"2"}},
      {"2" + std::string(9999, ' ') + "\n1\n", {"2", "1"}},
      {std::string(10000, 'x'), {"invalid"}},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters go into the trace, so the 10000-character cases do not flood a
    // failure message.
    SCOPED_TRACE(testing::PrintToString(c.input.substr(0, 40)));
    EXPECT_EQ(answers(c.input), c.expected);
  }
}

}  // namespace
