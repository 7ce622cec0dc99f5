// One HTTP/1.1 exchange at a time over plain TCP on port 80, with a cookie store.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text_buffer.h"
#include "net/body_reader.h"
#include "net/growing_char_buffer.h"
#include "net/stall_clock.h"
#include "net/tcp_socket.h"
#include "protocol/response_head.h"

namespace net {

class Http11Request {
 public:
  enum Kind : std::int32_t { Head = 0, Get = 1, Post = 2 };
  // Why the last exchange failed.
  enum class Failure {
    None,
    NameNotResolved,  // the host's name has no address
    Refused,          // the host answered the connection attempt with a refusal
    Unreachable,      // no connection for another reason, or no usable URL or socket
    NoAnswerInTime,   // no connection, or no whole head, within kStallLimitMs
    Send,             // the request could not be sent
    Stall,            // nothing moved for kStallLimitMs while the body came
    TooSlow,          // the whole answer did not arrive within its deadline
    TooLarge,         // the answer passed the buffer's cap
    Reset,            // the connection was reset before the body that the head announced
    Cut,              // the connection closed before the body that the head announced
    Declined,         // the caller's BodyReader turned the answer down
  };

  static constexpr int kCookieSlots = 8;
  static constexpr int kCookieSize = 1024;
  static constexpr unsigned short kPort = 80;

  // An exchange that makes no progress (connection not up, no byte received) for this long,
  // by the StallClock, fails, so a silent server cannot hold the caller's loop forever. The
  // head must also be whole within this long of the request being sent, since a server that
  // trickles a byte now and then makes progress all the time.
  static constexpr int kStallLimitMs = 60000;

  // A small answer that is read whole (a token answer, the manifest) must also arrive whole
  // within kStallLimitMs plus the time its bytes take at this rate, so a server that sends a
  // byte now and then cannot hold the launcher for ever. Bytes that come in after a pause
  // that began past the deadline end the exchange.
  static constexpr std::uint64_t kSlowestAnswerRate = 4096;  // bytes a second

  Http11Request() = default;
  ~Http11Request();
  Http11Request(const Http11Request&) = delete;
  Http11Request& operator=(const Http11Request&) = delete;

  // Starts a connection attempt; the caller then pumps update() while `connection` is set.
  // With a `reader`, the body goes to it as it arrives and `response` keeps none of it.
  bool request(Kind kind, const char* url, BodyReader* reader = nullptr);
  // One pump step. False when this step made the request fail.
  bool update();
  // Pumps update() until the server has closed; false when a step failed. For callers that
  // read the whole answer at the end.
  bool finish();

  // The head of the current answer, read from every byte received, even by a caller that
  // empties `response` after each step.
  const protocol::ResponseHead& head() const { return _head; }
  // Bytes of the current answer received after its head.
  std::uint64_t bodyReceived() const { return _bodyReceived; }
  // Bytes of the current answer, head included, and how many of them the last step brought.
  std::uint64_t received() const { return _received; }
  std::uint32_t lastReceived() const { return _lastReceived; }
  Failure failure() const { return _failure; }
  // The host and path of the current URL, for the lines that say what failed.
  const char* hostName() const;
  const char* path() const;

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
  // Holds the exchange to the whole-answer deadline (see kSlowestAnswerRate).
  bool wholeAnswerDeadline = false;
  // What `response` may grow to once a whole head has come, for an answer known to be larger
  // than usual (a power of two times its first capacity). Until then the usual cap holds, so
  // an answer that never shows a head is cut as soon as ever.
  std::uint32_t answerCapacity = GrowingCharBuffer::kMaxCapacity;
  // The most body bytes the answer may carry, whatever room the buffer has; 0: no bound of
  // its own.
  std::uint64_t maxBody = 0;

  int _sendRequest();
  // False when the answer would pass the buffer's cap; the step then fails.
  bool _receiveResponse();
  void _captureCookies();
  void _cookieHeaders(TextBuffer& target) const;
  const char* _contentHeaders() const;

 private:
  void _dropConnection();
  void _fail(Failure failure);
  // Why the socket's connection attempt or transfer failed, from its last WinSock error.
  Failure _connectFailure() const;
  // Hands the bytes just received to the head and the body reader; false when the reader
  // declined them.
  bool _deliver(const char* bytes, std::size_t count);
  // The answer ended before as many body bytes as its Content-Length announced.
  bool _answerCut() const;
  // How long the whole answer may take from the request's sending: the bytes it announced,
  // or those that came, at kSlowestAnswerRate, never more than the buffer may hold.
  std::chrono::milliseconds _answerDeadline() const;

  StallClock::TimePoint _lastProgress;
  StallClock::TimePoint _sentAt;
  protocol::ResponseHead _head;
  BodyReader* _reader = nullptr;
  std::string _host;
  std::uint64_t _bodyReceived = 0;
  std::uint64_t _received = 0;
  std::uint32_t _lastReceived = 0;
  Failure _failure = Failure::None;
};

}  // namespace net
