/*
 * Tests ResponseHead, which takes an HTTP response in pieces through feed and consumes bytes only
 * up to the blank line that ends the head. It then answers for the status, entity tag,
 * Content-Length and any header's value. A Read gathers those answers plus the bytes feed left
 * over, so an answer cut at every byte, or fed one byte at a time, can be compared with a single
 * feed. Further tests cover common server heads, odd headers, unfinished and oversized heads,
 * reuse after reset, statuses without a body, and the reason given for each refused entity tag.
 */
#include "protocol/response_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using protocol::ResponseHead;

// Holds what one reading of an answer yields; the defaults stand for values the head did not give.
struct Read {
  std::string body;  // the bytes that feed() left to the body
  bool complete = false;
  int status = 0;
  std::size_t length = 0;
  std::string tag = "-";            // "-": none
  std::int64_t contentLength = -1;  // -1: none
};

Read readPieces(const std::vector<std::string>& pieces) {
  ResponseHead head;
  Read read;
  for (const std::string& piece : pieces) {
    const std::size_t taken = head.feed(piece.data(), piece.size());
    // feed returns how many of the given bytes belong to the head. The rest, appended to body, is
    // what a caller would pass on as the start of the body.
    EXPECT_LE(taken, piece.size());
    read.body += piece.substr(taken);
  }
  read.complete = head.complete();
  read.status = head.status();
  read.length = head.length();
  std::string tag;
  // entityTag and contentLength report false when the head holds no usable value, which leaves the
  // "-" and -1 markers in place.
  if (head.entityTag(tag)) read.tag = tag;
  std::uint64_t size = 0;
  if (head.contentLength(size)) read.contentLength = static_cast<std::int64_t>(size);
  return read;
}

// The same answer whole, split in two at every byte, and one byte a feed: a network may cut
// it anywhere.
void expectReadTheSameEverywhere(const std::string& answer, const Read& whole) {
  // Splits run from 0 to the full size inclusive, so at each end one of the two pieces is empty.
  for (std::size_t split = 0; split <= answer.size(); ++split) {
    const Read read = readPieces({answer.substr(0, split), answer.substr(split)});
    ASSERT_EQ(read.body, whole.body) << "split at " << split;
    ASSERT_EQ(read.length, whole.length) << "split at " << split;
    ASSERT_EQ(read.status, whole.status) << "split at " << split;
    ASSERT_EQ(read.tag, whole.tag) << "split at " << split;
    ASSERT_EQ(read.contentLength, whole.contentLength) << "split at " << split;
  }
  std::vector<std::string> bytes;
  for (char c : answer) bytes.emplace_back(1, c);
  const Read read = readPieces(bytes);
  EXPECT_EQ(read.body, whole.body);
  EXPECT_EQ(read.tag, whole.tag);
  EXPECT_EQ(read.contentLength, whole.contentLength);
}

const char kDate[] = "Date: Sat, 12 Dec 2026 10:00:00 GMT\r\n";
const char kModified[] = "Last-Modified: Fri, 11 Dec 2026 10:09:20 GMT\r\n";

TEST(ResponseHead, HeadsOfRealServers) {
  // A tag of "-" or a contentLength of -1 means the head should yield no such value.
  struct Case {
    const char* server;
    std::string head;
    int status;
    std::string tag;
    std::int64_t contentLength;
  } cases[] = {
      {"nginx",
       std::string("HTTP/1.1 200 OK\r\nServer: nginx\r\n") + kDate +
           "Content-Type: application/octet-stream\r\nContent-Length: 17\r\n" + kModified +
           "Connection: close\r\nETag: \"6b1bcbd0-11\"\r\nAccept-Ranges: bytes\r\n\r\n",
       200, "6b1bcbd0-11", 17},
      {"Apache",
       std::string("HTTP/1.1 200 OK\r\n") + kDate + "Server: Apache/2.4.62 (Debian)\r\n" +
           kModified +
           "ETag: \"11-5f3a9c2b1e4c0\"\r\nAccept-Ranges: bytes\r\nContent-Length: 17\r\n"
           "Connection: close\r\nContent-Type: application/octet-stream\r\n\r\n",
       200, "11-5f3a9c2b1e4c0", 17},
      {"lighttpd",
       std::string("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                   "ETag: \"3915216327\"\r\n") +
           kModified + "Content-Length: 17\r\nAccept-Ranges: bytes\r\nConnection: close\r\n" +
           kDate + "Server: lighttpd/1.4.69\r\n\r\n",
       200, "3915216327", 17},
      {"Caddy spells Etag",
       std::string("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 17\r\n"
                   "Content-Type: application/octet-stream\r\nEtag: \"dbhxhbbhqpyzh\"\r\n") +
           kModified + "Server: Caddy\r\n" + kDate + "Connection: close\r\n\r\n",
       200, "dbhxhbbhqpyzh", 17},
      {"h2o in lower case",
       std::string("HTTP/1.1 200 OK\r\n") + kDate +
           "Connection: close\r\nServer: h2o/2.2.6\r\ncontent-length: 17\r\n"
           "content-type: application/octet-stream\r\nlast-modified: Fri, 11 Dec 2026 10:09:20 "
           "GMT\r\netag: \"6b1bcbd0-11\"\r\naccept-ranges: bytes\r\n\r\n",
       200, "6b1bcbd0-11", 17},
      {"haproxy in front of nginx, lower case",
       "HTTP/1.1 200 OK\r\nserver: nginx\r\ndate: Sat, 12 Dec 2026 10:00:00 GMT\r\n"
       "content-type: application/octet-stream\r\ncontent-length: 17\r\n"
       "etag: \"6b1bcbd0-11\"\r\naccept-ranges: bytes\r\nconnection: close\r\n\r\n",
       200, "6b1bcbd0-11", 17},
      {"nginx 206",
       std::string("HTTP/1.1 206 Partial Content\r\nServer: nginx\r\n") + kDate +
           "Content-Type: application/octet-stream\r\nContent-Length: 5\r\n" + kModified +
           "Connection: close\r\nETag: \"6b1bcbd0-11\"\r\nContent-Range: bytes 0-4/17\r\n\r\n",
       206, "6b1bcbd0-11", 5},
      {"nginx 301",
       std::string("HTTP/1.1 301 Moved Permanently\r\nServer: nginx\r\n") + kDate +
           "Content-Type: text/html\r\nContent-Length: 162\r\n"
           "Location: http://games.example.org/launcher/\r\nConnection: close\r\n\r\n",
       301, "-", 162},
      {"Apache 404",
       std::string("HTTP/1.1 404 Not Found\r\n") + kDate +
           "Server: Apache/2.4.62 (Debian)\r\nContent-Length: 196\r\nConnection: close\r\n"
           "Content-Type: text/html; charset=iso-8859-1\r\n\r\n",
       404, "-", 196},
      {"haproxy 503",
       "HTTP/1.1 503 Service Unavailable\r\ncontent-length: 107\r\n"
       "cache-control: no-cache\r\ncontent-type: text/html\r\nconnection: close\r\n\r\n",
       503, "-", 107},
      {"HTTP/1.0 without size or tag",
       "HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6 Python/3.11.2\r\n" + std::string(kDate) +
           "Content-type: text/plain\r\n\r\n",
       200, "-", -1},
      {"no reason phrase", "HTTP/1.1 200\r\nETag: \"a\"\r\nContent-Length: 3\r\n\r\n", 200, "a", 3},
      {"an interim 100 and a 103 first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n"
       "HTTP/1.1 200 OK\r\nETag: \"b\"\r\nContent-Length: 4\r\n\r\n",
       200, "b", 4},
      {"nginx with gzip: a weak tag",
       "HTTP/1.1 200 OK\r\nServer: nginx\r\nETag: W/\"6b1bcbd0-11\"\r\n"
       "Content-Encoding: gzip\r\n\r\n",
       200, "-", -1},
      {"duplicate tags: the first counts",
       "HTTP/1.1 200 OK\r\nETag: \"one\"\r\nEtag: \"two\"\r\nContent-Length: 17\r\n"
       "Content-Length: 17\r\n\r\n",
       200, "one", 17},
      {"duplicate sizes that disagree",
       "HTTP/1.1 200 OK\r\nContent-Length: 17\r\ncontent-length: 18\r\n\r\n", 200, "-", -1},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2p1\r\n\r\n", 0, "-", -1},
      {"a status past 599", "HTTP/1.1 600 Odd\r\nETag: \"a\"\r\n\r\n", 0, "a", -1},
      {"folded lines name no header",
       "HTTP/1.1 200 OK\r\nX-Long: a\r\n ETag: \"folded\"\r\n\tContent-Length: 9\r\n\r\n", 200, "-",
       -1},
  };
  // Every head is followed by this body, which holds its own blank line and a second head with a
  // 500 status and a tag. Reading past the first blank line would change the expected status, tag
  // or length.
  const std::string body = "body\r\n\r\nHTTP/1.1 500 Oops\r\nETag: \"body\"\r\n\r\n";
  // Interim 100 and 103 heads are passed over but counted in the length. A weak tag, disagreeing
  // duplicate sizes, or headers on lines that begin with a space or tab yield no value. A status
  // past 599 reads as 0 while its tag is still read. Of two tags, the first counts. A head that is
  // not HTTP still completes, with status 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const Read whole = readPieces({c.head + body});
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.status, c.status);
    EXPECT_EQ(whole.tag, c.tag);
    EXPECT_EQ(whole.contentLength, c.contentLength);
    // length counts the head's bytes through the closing CR LF CR LF and none of the body.
    EXPECT_EQ(whole.length, c.head.size());
    EXPECT_EQ(whole.body, body);
    expectReadTheSameEverywhere(c.head + body, whole);
  }
}

TEST(ResponseHead, ValuesAreFoundWhateverTheCaseAndKeptAsSent) {
  ResponseHead head;
  const std::string text =
      "HTTP/1.1 200 OK\r\nCONTENT-TYPE:  Text/Plain \t\r\nx-empty:\r\nX-Lone: a\nb\r\n\r\n";
  // All of the text is taken because it ends exactly at the blank line.
  ASSERT_EQ(head.feed(text.data(), text.size()), text.size());
  std::string_view value;
  ASSERT_TRUE(head.value("content-type", value));
  // Names match in any case, and the value loses its surrounding spaces and tab but keeps its own
  // case.
  EXPECT_EQ(value, "Text/Plain");
  ASSERT_TRUE(head.value("X-Empty", value));
  // A header with nothing after the colon is present, with an empty value.
  EXPECT_EQ(value, "");
  EXPECT_FALSE(head.value("X-Lone", value));  // a bare LF inside
  // Only a whole name matches, so a prefix of Content-Type finds nothing, and the status line is
  // not a header.
  EXPECT_FALSE(head.value("Content", value));
  EXPECT_FALSE(head.value("Status", value));
}

TEST(ResponseHead, UnfinishedHeadsTellNothing) {
  const std::string cut = "HTTP/1.1 200 OK\r\nETag: \"a\"\r\nContent-Length: 3\r\n";
  const Read read = readPieces({cut});
  EXPECT_FALSE(read.complete);
  // Until the blank line arrives the head answers nothing, not even the status from a line already
  // read, yet every byte fed so far is taken.
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.tag, "-");
  EXPECT_EQ(read.contentLength, -1);
  EXPECT_EQ(read.length, cut.size());
  EXPECT_EQ(read.body, "");
  // Bare line feeds do not end a head.
  EXPECT_FALSE(readPieces({"HTTP/1.1 200 OK\nContent-Length: 3\n\nabc"}).complete);
}

TEST(ResponseHead, EndsWithin64KiB) {
  const std::string start = "HTTP/1.1 200 OK\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  struct Case {
    std::size_t headSize;
    bool complete;
  } cases[] = {{ResponseHead::kMaxBytes, true}, {ResponseHead::kMaxBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headSize);
    // The padding makes the head exactly headSize bytes: the status line and the X-Pad name, then
    // p's, then the header's CR LF and the blank line.
    const std::string head = start + std::string(c.headSize - start.size() - end.size(), 'p') + end;
    // Feeds in pieces of 1,000 bytes and in one feed longer than the whole answer, so the limit is
    // met both across pieces and within one.
    for (const std::size_t piece : {std::size_t{1000}, head.size() + 5}) {
      ResponseHead reader;
      std::string answer = head + "body";
      std::size_t taken = 0;
      for (std::size_t at = 0; at < answer.size(); at += piece) {
        const std::string part = answer.substr(at, piece);
        taken += reader.feed(part.data(), part.size());
      }
      EXPECT_EQ(reader.complete(), c.complete);
      EXPECT_EQ(reader.overflowed(), !c.complete);
      // An overflowing head stops taking at kMaxBytes and never completes, so the rest of the
      // answer, body included, is left untaken.
      EXPECT_EQ(taken, c.complete ? head.size() : ResponseHead::kMaxBytes);
    }
  }
}

TEST(ResponseHead, ResetStartsAFreshAnswer) {
  ResponseHead head;
  const std::string first = "HTTP/1.1 404 Not Found\r\nETag: \"x\"\r\n\r\n";
  head.feed(first.data(), first.size());
  ASSERT_TRUE(head.complete());
  // reset drops the first answer's state, so length restarts at 0 and the next tag read is the
  // second answer's.
  head.reset();
  EXPECT_FALSE(head.complete());
  EXPECT_EQ(head.length(), 0u);
  const std::string second = "HTTP/1.1 200 OK\r\nETag: \"y\"\r\n\r\n";
  EXPECT_EQ(head.feed(second.data(), second.size()), second.size());
  std::string tag;
  ASSERT_TRUE(head.entityTag(tag));
  EXPECT_EQ(tag, "y");
  EXPECT_TRUE(head.successful());
}

TEST(ResponseHead, WhichAnswersCarryABody) {
  struct Case {
    const char* statusLine;
    bool body;
  } cases[] = {{"HTTP/1.1 200 OK", true},
               {"HTTP/1.1 204 No Content", false},
               {"HTTP/1.1 304 Not Modified", false},
               {"HTTP/1.1 404 Not Found", true},
               {"HTTP/1.1 101 Switching", false}};
  // 204, 304 and 101 answers report no body; 200 and 404 do.
  for (const Case& c : cases) {
    ResponseHead head;
    const std::string text = std::string(c.statusLine) + "\r\n\r\n";
    head.feed(text.data(), text.size());
    EXPECT_EQ(head.hasBody(), c.body) << c.statusLine;
  }
}

}  // namespace

// Why a tag is refused is what the publisher's check reports, so each refusal has its name.
TEST(ResponseHead, EachRefusedTagSaysWhy) {
  using Reading = ResponseHead::TagReading;
  struct Case {
    const char* name;
    std::string etagLine;  // empty: none
    Reading reading;
    std::string tag;
  };
  // A tag of 2,047 characters is the longest taken, and 2,048 is too long. The explicit length 13
  // keeps the NUL from the literal, and a line holding a NUL is not read as an ETag, so the tag
  // reads as missing. An empty quoted tag counts as not quoted, and a tab or DEL counts as a
  // control character.
  const std::vector<Case> cases = {
      {"strong", "ETag: \"5f-4\"\r\n", Reading::Taken, "5f-4"},
      {"the longest kept", "ETag: \"" + std::string(2047, 'e') + "\"\r\n", Reading::Taken,
       std::string(2047, 'e')},
      {"none", "", Reading::Missing, ""},
      {"a NUL in the line", std::string("ETag: \"5f\0\"\r\n", 13), Reading::Missing, ""},
      {"weak", "ETag: W/\"5f-4\"\r\n", Reading::Weak, ""},
      {"unquoted", "ETag: 5f-4\r\n", Reading::NotQuoted, ""},
      {"unclosed", "ETag: \"5f-4\r\n", Reading::NotQuoted, ""},
      {"empty", "ETag: \"\"\r\n", Reading::NotQuoted, ""},
      {"2,048 characters", "ETag: \"" + std::string(2048, 'e') + "\"\r\n", Reading::TooLong, ""},
      {"a control character", "ETag: \"5f\x01-4\"\r\n", Reading::ControlCharacter, ""},
      {"a tab", "ETag: \"5f\t-4\"\r\n", Reading::ControlCharacter, ""},
      {"DEL", "ETag: \"5f\x7f-4\"\r\n", Reading::ControlCharacter, ""},
  };
  // Each ETag line sits between a status line and a Content-Length header, so the head completes
  // whatever the line holds.
  for (const Case& c : cases) {
    const std::string answer = "HTTP/1.1 200 OK\r\n" + c.etagLine + "Content-Length: 4\r\n\r\n";
    ResponseHead head;
    head.feed(answer.data(), answer.size());
    ASSERT_TRUE(head.complete()) << c.name;
    std::string tag;
    EXPECT_EQ(head.readEntityTag(tag), c.reading) << c.name;
    EXPECT_EQ(tag, c.tag) << c.name;
    // On every refusal the tag stays empty, and entityTag succeeds only when the reading is Taken.
    EXPECT_EQ(head.entityTag(tag), c.reading == Reading::Taken) << c.name;
  }
}
