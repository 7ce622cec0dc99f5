#include "publisher/answer_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace publisher {
namespace {

struct Read {
  AnswerReader::Fault fault;
  std::uint64_t bodyBytes;
  std::string digest;
};

// Feeds `answer` in pieces of `piece` bytes, as a network might split it.
Read readSplit(const std::string& answer, bool head, std::size_t piece, std::uint64_t limit) {
  AnswerReader reader(head, limit, false);
  for (std::size_t at = 0; at < answer.size(); at += piece) {
    if (!reader.feed(answer.data() + at, std::min(piece, answer.size() - at))) break;
  }
  return Read{reader.fault(), reader.bodyBytes(), reader.digest()};
}

std::string digestOf(const std::string& bytes) {
  trust::Digest digest;
  EXPECT_TRUE(trust::sha256(bytes.data(), bytes.size(), digest));
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

TEST(AnswerReader, CountsAndHashesTheBodyHoweverItIsSplit) {
  struct Case {
    const char* name;
    std::string answer;
    bool head;
    AnswerReader::Fault fault;
    std::uint64_t bodyBytes;
    std::string body;  // what is hashed
  };
  const std::string endless = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more";
  const Case cases[] = {
      {"whole", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false,
       AnswerReader::Fault::None, 5, "hello"},
      {"interim head first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", false,
       AnswerReader::Fault::None, 2, "hi"},
      {"longer than announced", endless, false, AnswerReader::Fault::LongerThanAnnounced, 5,
       "hello"},
      {"a HEAD's answer with a body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true,
       AnswerReader::Fault::LongerThanAnnounced, 0, ""},
      {"no length, past the limit", "HTTP/1.1 200 OK\r\n\r\n0123456789ABC", false,
       AnswerReader::Fault::OverLimit, 10, "0123456789"},
      {"no length, within the limit", "HTTP/1.1 200 OK\r\n\r\n0123", false,
       AnswerReader::Fault::None, 4, "0123"},
      {"a head without end", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x'), false,
       AnswerReader::Fault::HeadTooLarge, 0, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.answer.size(); piece += piece < 64 ? 1 : 997) {
      const Read read = readSplit(c.answer, c.head, piece, 10);
      ASSERT_EQ(read.fault, c.fault) << c.name << ", pieces of " << piece;
      ASSERT_EQ(read.bodyBytes, c.bodyBytes) << c.name << ", pieces of " << piece;
      ASSERT_EQ(read.digest, digestOf(c.body)) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(AnswerReader, ALengthPast63BitsIsNoLength) {
  AnswerReader reader(false, 10, false);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nab";
  ASSERT_TRUE(reader.feed(answer.data(), answer.size()));
  std::uint64_t length = 0;
  EXPECT_FALSE(reader.announcedLength(length));
}

TEST(AnswerReader, KeepsTheHeadAndATokenAnswersBody) {
  AnswerReader reader(false, 100, true);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n#0#\n";
  ASSERT_TRUE(reader.feed(answer.data(), answer.size()));
  EXPECT_EQ(reader.headText(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(reader.body(), "#0#\n");
}

}  // namespace
}  // namespace publisher
