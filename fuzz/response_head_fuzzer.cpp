// The reader of an answer's head, fed the input whole, in pieces whose sizes the input's first
// bytes choose, and one byte at a time: every way must read the same head and leave the same
// body. What it reads is checked against plain rules: the head ends in a blank line within
// 64 KiB, a tag is strong, short and free of control characters and stands quoted in a line
// named ETag, a size fits 63 bits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/response_head.h"

namespace {

struct Reading {
  std::string body;
  bool complete = false;
  bool overflowed = false;
  int status = 0;
  std::size_t length = 0;
  bool hasTag = false;
  std::string tag;
  bool hasSize = false;
  std::uint64_t size = 0;

  bool operator==(const Reading& o) const {
    return body == o.body && complete == o.complete && overflowed == o.overflowed &&
           status == o.status && length == o.length && hasTag == o.hasTag && tag == o.tag &&
           hasSize == o.hasSize && size == o.size;
  }
};

Reading read(const std::string& answer, const std::vector<std::size_t>& pieces) {
  protocol::ResponseHead head;
  Reading reading;
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < answer.size()) {
    std::size_t count = answer.size() - at;
    if (!pieces.empty()) count = std::min(count, pieces[next++ % pieces.size()]);
    const std::size_t taken = head.feed(answer.data() + at, count);
    if (taken > count) std::abort();
    reading.body.append(answer, at + taken, count - taken);
    at += count;
  }
  reading.complete = head.complete();
  reading.overflowed = head.overflowed();
  reading.status = head.status();
  reading.length = head.length();
  reading.hasTag = head.entityTag(reading.tag);
  reading.hasSize = head.contentLength(reading.size);
  return reading;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose piece sizes; the rest is the answer.
  std::vector<std::size_t> pieces;
  std::size_t skip = std::min<std::size_t>(size, 2);
  for (std::size_t i = 0; i < skip; ++i) pieces.push_back(1 + data[i] * 7u);
  const std::string answer(reinterpret_cast<const char*>(data) + skip, size - skip);

  const Reading whole = read(answer, {});
  if (!(read(answer, pieces) == whole)) fail("pieces read otherwise than the whole");
  if (answer.size() < 4096 && !(read(answer, {1}) == whole)) fail("bytes read otherwise");

  if (whole.complete && whole.overflowed) fail("complete and overflowed");
  if (whole.length > protocol::ResponseHead::kMaxBytes) fail("head past its cap");
  if (whole.complete || whole.overflowed) {
    if (whole.length + whole.body.size() != answer.size()) fail("bytes lost");
  } else if (whole.length != answer.size() || !whole.body.empty()) {
    fail("an unfinished head took everything");
  }
  if (whole.overflowed && whole.length != protocol::ResponseHead::kMaxBytes) fail("early overflow");
  if (whole.complete && answer.compare(whole.length - 4, 4, "\r\n\r\n") != 0) {
    fail("head does not end in a blank line");
  }
  if (!whole.complete && (whole.status != 0 || whole.hasTag || whole.hasSize)) {
    fail("an unfinished head told something");
  }
  if (whole.status != 0 && (whole.status < 100 || whole.status > 599)) fail("status out of range");
  if (whole.hasTag) {
    if (whole.tag.empty() || whole.tag.size() > protocol::ResponseHead::kMaxValue) fail("tag size");
    for (unsigned char c : whole.tag) {
      if (c < 32 || c == 127) fail("control character in the tag");
    }
    const std::string head = lower(answer.substr(0, whole.length));
    const std::string quoted = lower("\"" + whole.tag + "\"");
    bool onTagLine = false;
    for (std::size_t at = head.find(quoted); at != std::string::npos && !onTagLine;
         at = head.find(quoted, at + 1)) {
      const std::size_t lineStart = head.rfind("\r\n", at);
      onTagLine = lineStart != std::string::npos && head.compare(lineStart + 2, 5, "etag:") == 0;
    }
    if (!onTagLine) fail("tag not on an ETag line");
  }
  if (whole.hasSize && whole.size > static_cast<std::uint64_t>(INT64_MAX)) fail("size too big");
  return 0;
}
