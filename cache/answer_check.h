// Whether the head of a download's answer vouches for the body that follows it.
#pragma once

#include <cstdint>
#include <string>

#include "core/console_causes.h"

namespace protocol {
class ResponseHead;
}

// What the GET asked for: the file of `tag` and `size` bytes, from byte `from` on (0: all of
// it, without a Range).
struct Asked {
  std::string tag;
  std::uint64_t size = 0;
  std::uint64_t from = 0;
};

// Cause::None when the answer's body may be kept: a success that names no other tag, framed
// only by its length (no Transfer-Encoding, no Content-Encoding but identity), with a
// Content-Length of exactly the bytes that must follow (a 200 may leave it out, its body then
// ending with the connection). A 206 only answers a Range that was sent, with exactly the
// range asked for. `start` says where in the file the body begins: 0 or `asked.from`.
Cause checkAnswer(const protocol::ResponseHead& head, const Asked& asked, std::uint64_t& start);
