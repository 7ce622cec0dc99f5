/*
 * Connects to a server, sends the launcher's exact request bytes and feeds the answer to an
 * AnswerReader. Reading stops when the server closes, the reader reports a fault or the time runs
 * out. Connecting has its own limit, while the send and every receive share one deadline.
 */
#include "publisher/http_exchange.h"

#include <chrono>

#include "core/text_buffer.h"
#include "protocol/request.h"
#include "publisher/system/system.h"

namespace publisher {

std::string launcherRequest(const Server& server, bool head, const std::string& path) {
  const std::string url = "http://" + server.named + path;
  TextBuffer text;
  protocol::composeRequest(text, head ? protocol::Method::Head : protocol::Method::Get, url.c_str(),
                           nullptr);
  return std::string(text.data, text.length);
}

Outcome exchange(const Server& server, bool head, const std::string& path, const Limits& limits,
                 AnswerReader& reader, std::string& error) {
  sys::Connection connection;
  const int connectMs = limits.connectSeconds * 1000;
  if (connection.open(server.address, server.port, connectMs, error) !=
      sys::Connection::Result::Done) {
    return Outcome::NoConnection;
  }
  using Clock = std::chrono::steady_clock;
  // Each send and receive call is handed only what remains of answerSeconds, and left() gives 0
  // once the deadline has passed.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.answerSeconds);
  const auto left = [&deadline]() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(ms > 0 ? ms : 0);
  };
  if (connection.sendAll(launcherRequest(server, head, path), left()) !=
      sys::Connection::Result::Done) {
    error = "the request could not be sent";
    return Outcome::SendFailed;
  }
  bool any = false;
  char buffer[1 << 16];
  for (;;) {
    std::size_t received = 0;
    switch (connection.receive(buffer, sizeof buffer, received, left())) {
      case sys::Connection::Result::Done:
        any = true;
        if (!reader.feed(buffer, received)) return Outcome::Broken;
        break;
      case sys::Connection::Result::Closed:
        // This tells a close after some bytes from a close before any; whether the bytes make a
        // full answer is not judged here.
        return any ? Outcome::Whole : Outcome::Silent;
      case sys::Connection::Result::TimedOut:
        // A timeout is split by whether the reader already holds a complete head.
        return reader.head().complete() ? Outcome::NotClosed : Outcome::HeadTimedOut;
      case sys::Connection::Result::Failed:
        error = "the connection failed";
        return Outcome::Reset;
    }
  }
}

}  // namespace publisher
