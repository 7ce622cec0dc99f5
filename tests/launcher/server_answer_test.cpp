#include "launcher/server_answer.h"

#include <gtest/gtest.h>

namespace {

TEST(FirstTokenTest, StartsAfterTheFirstHashWhereverItStands) {
  struct Case {
    const char* answer;
    const char* first;  // null: no token
  } cases[] = {
      {nullptr, nullptr},
      {"HTTP/1.1 200 OK\r\n\r\n", nullptr},
      {"HTTP/1.1 200 OK\r\n\r\n#", nullptr},
      {"HTTP/1.1 200 OK\r\n\r\n#0#", "0"},
      // A '#' in a header counts too: the answer is read as one text.
      {"HTTP/1.1 200 OK\r\nX-Note: a#b\r\n\r\n#0#", "b\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer != nullptr ? c.answer : "null");
    TokenReader reader = firstToken(c.answer);
    TextBuffer token;
    EXPECT_EQ(reader.readText(token), c.first != nullptr);
    if (c.first != nullptr) {
      EXPECT_STREQ(token.data, c.first);
    }
  }
}

}  // namespace
