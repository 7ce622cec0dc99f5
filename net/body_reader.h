// Where a streamed answer's body goes, in place of the request's response buffer.
#pragma once

#include <cstddef>

#include "protocol/response_head.h"

namespace net {

class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The head is complete, before any byte of the body is handed over. False declines the
  // answer: the exchange ends there.
  virtual bool acceptHead(const protocol::ResponseHead& head) = 0;
  // The next bytes of the body, in order. False declines the rest: the exchange ends there.
  virtual bool takeBody(const char* bytes, std::size_t count) = 0;
};

}  // namespace net
