// One HTTP/1.1 exchange at a time over plain TCP on port 80, with a cookie store.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/text_buffer.h"
#include "net/growing_char_buffer.h"
#include "net/response_head.h"
#include "net/stall_clock.h"
#include "net/tcp_socket.h"

namespace net {

class Http11Request {
 public:
  enum Kind : std::int32_t { Head = 0, Get = 1, Post = 2 };
  // Why the last exchange failed.
  enum class Failure {
    None,
    Connect,   // no connection: refused, unreachable, or no usable URL or socket
    Send,      // the request could not be sent
    Stall,     // nothing moved for kStallLimitMs
    TooLarge,  // the answer passed the buffer's cap
    Cut,       // the connection ended before the body that the head announced
  };

  static constexpr int kCookieSlots = 8;
  static constexpr int kCookieSize = 1024;
  static constexpr unsigned short kPort = 80;

  // An exchange that makes no progress (connection not up, no byte received) for this long,
  // by the StallClock, fails, so a silent server cannot hold the caller's loop forever.
  static constexpr int kStallLimitMs = 60000;

  Http11Request() = default;
  ~Http11Request();
  Http11Request(const Http11Request&) = delete;
  Http11Request& operator=(const Http11Request&) = delete;

  // Starts a connection attempt; the caller then pumps update() while `connection` is set.
  bool request(Kind kind, const char* url);
  // One pump step. False when this step made the request fail.
  bool update();
  // Pumps update() until the server has closed; false when a step failed. For callers that
  // read the whole answer at the end.
  bool finish();

  // The head of the current answer, read from every byte received, even by a caller that
  // empties `response` after each step.
  const ResponseHead& head() const { return _head; }
  // Bytes of the current answer received after its head.
  std::uint64_t bodyReceived() const { return _bodyReceived; }
  Failure failure() const { return _failure; }

  GrowingCharBuffer response;
  std::unique_ptr<TcpSocket> connection;
  TextBuffer url;
  TextBuffer body;
  // Header lines that the next request carries after the cookies, each ending in "\r\n";
  // none when empty.
  TextBuffer extraHeaders;
  Kind kind = Get;
  char cookies[kCookieSlots][kCookieSize];
  std::uint8_t cookieCount = 0;
  bool sent = false;

  // Appends the request's bytes up to its body: the request line for `url` in absolute form,
  // Host, `headerLines` (each ending in "\r\n"; may be null) and the fixed lines. The
  // publisher's check sends these very bytes.
  static void composeRequest(TextBuffer& text, Kind kind, const char* url, const char* headerLines);

  int _sendRequest();
  // False when the answer would pass the buffer's cap; the step then fails.
  bool _receiveResponse();
  void _captureCookies();
  void _cookieHeaders(TextBuffer& target) const;
  const char* _contentHeaders() const;
  static const char* _extractHost(const char* url);

 private:
  void _dropConnection();
  void _fail(Failure failure);
  // The answer ended before as many body bytes as its Content-Length announced.
  bool _answerCut() const;

  StallClock::TimePoint _lastProgress;
  ResponseHead _head;
  std::uint64_t _bodyReceived = 0;
  Failure _failure = Failure::None;
};

}  // namespace net
