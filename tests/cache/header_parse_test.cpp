/*
 * Feeds response heads to a protocol::ResponseHead and checks what RemoteFile takes from them: the
 * entity tag, the content length, and the URL and starting fields of a new file. Each case builds
 * a fresh RemoteFile so nothing carries over, and a head without its closing blank line yields
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cache/remote_file.h"
#include "launcher/server.h"
#include "protocol/response_head.h"

namespace {

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// A whole head with these header lines.
std::string head(const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }

// The whole answer goes in one feed call, so these cases test how headers are read, not how they
// are split across reads.
protocol::ResponseHead read(const std::string& answer) {
  protocol::ResponseHead reader;
  reader.feed(answer.data(), answer.size());
  return reader;
}

struct TagCase {
  const char* what;
  std::string response;
  std::string entity;
};

// Only a strong tag counts. A W/ tag, an empty one, one whose closing quote is missing from its
// line, one holding a control character or one of 2048 characters leaves the entity empty. The
// header name matches in any letter case, and the first of two tags wins.
TEST(RemoteFileHeaders, EntityTagIsTheStrongTagBetweenQuotes) {
  const TagCase cases[] = {
      {"strong tag", head("ETag: \"5f3a-1c\"\r\n"), "5f3a-1c"},
      {"first of two", head("ETag: \"one\"\r\nETag: \"two\"\r\n"), "one"},
      {"percent kept", head("ETag: \"%s%d%n\"\r\n"), "%s%d%n"},
      {"weak tag", head("ETag: W/\"5f3a\"\r\n"), ""},
      {"lower-case name", head("etag: \"5f3a\"\r\n"), "5f3a"},
      {"no blank", head("ETag:\"5f3a\"\r\n"), "5f3a"},
      {"empty tag", head("ETag: \"\"\r\n"), ""},
      {"no closing quote", head("ETag: \"5f3a\r\nContent-Length: 4\r\n"), ""},
      {"closing quote on a later line", head("ETag: \"5f3a\r\nX-Note: \"y\"\r\n"), ""},
      {"tab inside", head("ETag: \"a\tb\"\r\n"), ""},
      {"escape inside", head("ETag: \"a\x1b[2Jb\"\r\n"), ""},
      {"delete inside", head("ETag: \"a\x7f\"\r\n"), ""},
      {"2047 characters", head("ETag: \"" + repeated('e', 2047) + "\"\r\n"), repeated('e', 2047)},
      {"2048 characters", head("ETag: \"" + repeated('e', 2048) + "\"\r\n"), ""},
      {"no header", "HTTP/1.1 404 Not Found\r\n\r\n", ""},
      {"only in the body", head("") + "ETag: \"5f3a\"\r\n", ""},
      {"head not finished", "HTTP/1.1 200 OK\r\nETag: \"5f3a\"\r\n", ""},
  };
  for (const TagCase& c : cases) {
    RemoteFile file("f");
    file.parseETag(read(c.response));
    EXPECT_STREQ(file.entity.chars(), c.entity.c_str()) << c.what;
  }
}

struct LengthCase {
  const char* what;
  std::string response;
  std::uint64_t length;
};

// Leading blanks and a plus sign are skipped, and the digits stop at the first other character, as
// with atoi. A minus sign, a value past 2^63 - 1, a value ended by a bare line feed or a value of
// 2048 characters gives 0.
TEST(RemoteFileHeaders, ContentLengthReadsLikeAtoiButRefusesWhatNoFileCanBe) {
  const LengthCase cases[] = {
      {"plain", head("Content-Length: 1234\r\n"), 1234},
      {"5 GiB", head("Content-Length: 5368709120\r\n"), 5368709120ull},
      {"largest signed 64-bit", head("Content-Length: 9223372036854775807\r\n"),
       9223372036854775807ull},
      {"blanks before", head("Content-Length: \t 42\r\n"), 42},
      {"plus sign", head("Content-Length: +7\r\n"), 7},
      {"digits then text", head("Content-Length: 42abc\r\n"), 42},
      {"no digits", head("Content-Length: abc\r\n"), 0},
      {"empty", head("Content-Length: \r\n"), 0},
      {"negative", head("Content-Length: -5\r\n"), 0},
      {"past 63 bits", head("Content-Length: 9223372036854775808\r\n"), 0},
      {"far past 64 bits", head("Content-Length: 123456789012345678901234567890\r\n"), 0},
      {"lower-case name", head("content-length: 42\r\n"), 42},
      {"no line end", "HTTP/1.1 200 OK\r\nContent-Length: 42", 0},
      {"bare line feed", head("Content-Length: 42\nX: 1\r\n"), 0},
      {"2047 characters", head("Content-Length: " + repeated('0', 2045) + "42\r\n"), 42},
      {"2048 characters", head("Content-Length: " + repeated('0', 2046) + "42\r\n"), 0},
  };
  for (const LengthCase& c : cases) {
    RemoteFile file("f");
    file.parseContentLength(read(c.response));
    EXPECT_EQ(file.contentLength, c.length) << c.what;
  }
}

// The URL is server::kFolderUrl followed by the name, with each blank written as %20 and a percent
// sign left as it is; the name is kept as given, with an empty entity and a length of 0.
TEST(RemoteFile, UrlWritesSpacesAsPercent20AndKeepsTheNameAsItIs) {
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"game data.pak", std::string(server::kFolderUrl) + "game%20data.pak"},
      {"data/level 1.pak", std::string(server::kFolderUrl) + "data/level%201.pak"},
      {"100%.exe", std::string(server::kFolderUrl) + "100%.exe"},
  };
  for (const auto& c : cases) {
    RemoteFile file(c.name);
    EXPECT_EQ(file.url.chars(), c.url);
    EXPECT_STREQ(file.name.chars(), c.name);
    EXPECT_EQ(file.entity.length(), 0u);
    EXPECT_EQ(file.contentLength, 0u);
  }
}

}  // namespace
