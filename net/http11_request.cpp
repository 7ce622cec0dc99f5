#include "net/http11_request.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/string.h"
#include "protocol/request.h"

namespace net {

namespace {

const char kSetCookie[] = "Set-Cookie: ";
constexpr std::size_t kSetCookieLength = sizeof(kSetCookie) - 1;

void report(const char* scope, const String& message) {
  logMessage("%s(): %s", scope, message.chars());
}

}  // namespace

Http11Request::~Http11Request() { _dropConnection(); }

void Http11Request::_dropConnection() {
  connection.reset();
  sent = false;
}

void Http11Request::_fail(Failure failure) {
  _failure = failure;
  _dropConnection();
}

Http11Request::Failure Http11Request::_connectFailure() const {
  switch (connection ? connection->lastError : 0) {
    case WSAHOST_NOT_FOUND:
    case WSATRY_AGAIN:
    case WSANO_RECOVERY:
    case WSANO_DATA:
      return Failure::NameNotResolved;
    case WSAECONNREFUSED:
      return Failure::Refused;
    case WSAETIMEDOUT:
      return Failure::NoAnswerInTime;
    default:
      return Failure::Unreachable;
  }
}

const char* Http11Request::hostName() const { return _host.c_str(); }

const char* Http11Request::path() const {
  const char* text = url.data != nullptr ? url.data : "";
  const char* scheme = std::strstr(text, "://");
  const char* slash = scheme != nullptr ? std::strchr(scheme + 3, '/') : nullptr;
  return slash != nullptr ? slash : text;
}

bool Http11Request::_answerCut() const {
  std::uint64_t announced = 0;
  if (kind == Head || !_head.complete() || !_head.hasBody()) return false;
  return _head.contentLength(announced) && _bodyReceived < announced;
}

std::chrono::milliseconds Http11Request::_answerDeadline() const {
  std::uint64_t bytes = _received;
  std::uint64_t announced = 0;
  if (_head.complete() && _head.contentLength(announced) && announced > _bodyReceived) {
    bytes += announced - _bodyReceived;
  }
  if (bytes > response.maxCapacity) bytes = response.maxCapacity;
  return std::chrono::milliseconds(kStallLimitMs + bytes * 1000 / kSlowestAnswerRate);
}

bool Http11Request::request(Kind newKind, const char* newUrl, BodyReader* reader) {
  const char* host = protocol::hostOf(newUrl);
  _dropConnection();
  _head.reset();
  _reader = reader;
  _host = host != nullptr ? host : "";
  _bodyReceived = 0;
  _received = 0;
  _lastReceived = 0;
  _failure = Failure::None;
  // Kept from the start, so that a failure can name what was asked for.
  url.assign(newUrl);
  response.length = 0;
  response.maxCapacity = GrowingCharBuffer::kMaxCapacity;
  // Old bytes stay, but the text must end where the new answer begins.
  if (response.data != nullptr) response.data[0] = '\0';
  if (host == nullptr) {
    report("net::Http11Request::request", "failed to extract host from request url");
    _failure = Failure::Unreachable;
    return false;
  }
  std::unique_ptr<TcpSocket> socket(new TcpSocket());
  if (!socket->init()) {
    report("net::Http11Request::request", "failed to create socket");
    _failure = Failure::Unreachable;
    return false;
  }
  connection = std::move(socket);
  if (!connection->connect(host, kPort)) {
    report("net::Http11Request::request", String().format("failed to connect to %s", host));
    _fail(_connectFailure());
    return false;
  }
  kind = newKind;
  body.assign(nullptr);
  _lastProgress = StallClock::current().now();
  return true;
}

bool Http11Request::update() {
  _lastReceived = 0;
  if (!connection) return true;
  connection->poll();  // only spends the wait; the second answer is the one that counts
  switch (connection->poll()) {
    case Writable:
      if (!sent) return _sendRequest() != 2;
      // Waiting here rather than spinning keeps a slow server from costing the caller a core.
      connection->waitReadable(1);
      if (!_receiveResponse()) return false;
      break;
    case Error:
      _fail(_connectFailure());
      return false;
    default:
      break;
  }
  if (!connection) return true;
  const auto now = StallClock::current().now();
  const auto limit = std::chrono::milliseconds(kStallLimitMs);
  if (sent && !_head.complete() && now - _sentAt >= limit) {
    report("net::Http11Request::update",
           String().format("no whole head within %d ms, giving up", kStallLimitMs));
    _fail(Failure::NoAnswerInTime);
    return false;
  }
  if (now - _lastProgress >= limit) {
    report("net::Http11Request::update",
           String().format("no progress for %d ms, giving up", kStallLimitMs));
    _fail(sent ? Failure::Stall : Failure::NoAnswerInTime);
    return false;
  }
  return true;
}

int Http11Request::_sendRequest() {
  TextBuffer cookieLines;
  _cookieHeaders(cookieLines);
  TextBuffer headerLines;
  headerLines.append(cookieLines.data);
  headerLines.append(_contentHeaders());
  headerLines.append(extraHeaders.data);
  TextBuffer text;
  const protocol::Method method = kind == Head   ? protocol::Method::Head
                                  : kind == Post ? protocol::Method::Post
                                                 : protocol::Method::Get;
  protocol::composeRequest(text, method, url.data, headerLines.data);
  text.append(body.data);
  if (connection->sendBuffer(text.data, static_cast<int>(text.length))) {
    sent = true;
    _lastProgress = StallClock::current().now();
    _sentAt = _lastProgress;
    return 1;
  }
  report("net::Http11Request::_sendRequest", "failed to send");
  _fail(Failure::Send);
  return 2;
}

bool Http11Request::_receiveResponse() {
  response._assertBuffer();
  // The last slot stays free for the terminator: a receive that filled the buffer would
  // otherwise double it, even for a caller that empties it after every step.
  std::uint32_t room = response.capacity - response.length - 1;
  char probe;
  char* destination = response.data + response.length;
  if (room == 0) {
    // Full at the cap: one byte more decides between a complete answer and an oversized one.
    destination = &probe;
    room = 1;
  }
  int received = 0;
  if (!connection->recvBuffer(destination, static_cast<int>(room), received)) {
    // Closed or reset: whole only when every announced body byte is here.
    if (_answerCut()) {
      report("net::Http11Request::_receiveResponse",
             String().format("connection ended after %llu of the announced body bytes",
                             static_cast<unsigned long long>(_bodyReceived)));
      _fail(connection->lastError == 0 ? Failure::Cut : Failure::Reset);
      return false;
    }
    _captureCookies();
    _dropConnection();
    return true;
  }
  if (received <= 0) return true;
  if (destination == &probe) {
    report("net::Http11Request::_receiveResponse",
           String().format("response larger than %u bytes, giving up",
                           static_cast<unsigned>(response.length)));
    _fail(Failure::TooLarge);
    return false;
  }
  // Judged as bytes come in, by when the bytes before them came: a server that falls silent
  // has stalled, while one that keeps sending past the deadline is too slow.
  if (wholeAnswerDeadline && _lastProgress - _sentAt >= _answerDeadline()) {
    report("net::Http11Request::_receiveResponse", "the whole answer took too long, giving up");
    _fail(Failure::TooSlow);
    return false;
  }
  _lastProgress = StallClock::current().now();
  _lastReceived = static_cast<std::uint32_t>(received);
  _received += static_cast<std::uint32_t>(received);
  response.length += static_cast<std::uint32_t>(received);
  response.data[response.length] = '\0';
  if (!_deliver(destination, static_cast<std::size_t>(received))) {
    _fail(Failure::Declined);
    return false;
  }
  // The buffer grows in doublings, so its room says nothing exact about the body's bound.
  if (maxBody != 0 && _bodyReceived > maxBody) {
    report("net::Http11Request::_receiveResponse",
           String().format("body larger than %llu bytes, giving up",
                           static_cast<unsigned long long>(maxBody)));
    _fail(Failure::TooLarge);
    return false;
  }
  // A reader has taken the body: the buffer is only room for the next receive.
  if (_reader != nullptr) {
    response.length = 0;
    response.data[0] = '\0';
  }
  return true;
}

bool Http11Request::_deliver(const char* bytes, std::size_t count) {
  const bool headBefore = _head.complete();
  const std::size_t headBytes = _head.feed(bytes, count);
  // The buffer no longer holds the head, so the cap that ends an endless one is the head's own.
  if (_head.overflowed()) return _reader == nullptr;
  if (!_head.complete()) return true;
  if (!headBefore && answerCapacity > response.maxCapacity) response.maxCapacity = answerCapacity;
  const std::size_t bodyBytes = count - headBytes;
  _bodyReceived += bodyBytes;
  if (_reader == nullptr) return true;
  if (!headBefore && !_reader->acceptHead(_head)) return false;
  return bodyBytes == 0 || _reader->takeBody(bytes + headBytes, bodyBytes);
}

void Http11Request::_captureCookies() {
  if (response.data == nullptr) return;
  const char* found = std::strstr(response.data, kSetCookie);
  if (found == nullptr) return;
  cookieCount = 0;
  while (cookieCount < kCookieSlots) {
    const char* start = found + kSetCookieLength;
    // The value ends with its line: a ';' further on belongs to other lines, which would go
    // back out as request lines of their own.
    const char* end = start + std::strcspn(start, ";\r\n");
    std::size_t count = static_cast<std::size_t>(end - start);
    // A longer text is cut so that it never runs past its slot.
    if (count > kCookieSize - 1) count = kCookieSize - 1;
    std::memcpy(cookies[cookieCount], start, count);
    cookies[cookieCount][count] = '\0';
    ++cookieCount;
    found = *end == '\0' ? nullptr : std::strstr(end + 1, kSetCookie);
    if (found == nullptr) break;
  }
}

void Http11Request::_cookieHeaders(TextBuffer& target) const {
  target.assign(nullptr);
  for (int i = 0; i < cookieCount; ++i) {
    target.append("Cookie: ");
    target.append(cookies[i]);
    target.append("\r\n");
  }
}

const char* Http11Request::_contentHeaders() const {
  static TextBuffer headers;
  if (kind != Post) return "";
  headers.assign("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ");
  char scratch[256];
  std::snprintf(scratch, sizeof(scratch), "%d", static_cast<int>(body.length));
  headers.append(scratch);
  headers.append("\r\n");
  return headers.data;
}

bool Http11Request::finish() {
  while (connection) {
    if (!update()) return false;
  }
  return true;
}

}  // namespace net
