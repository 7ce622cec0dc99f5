/*
 * Tests the Winsock start-up wrapper, the echoWSAError helper and net::TcpSocket, using real
 * loopback sockets. A ScriptedServer on port 80 plays the peer for the connected tests.
 * connectLoopback runs init and connect, then polls until the attempt leaves Idle. LogCapture
 * gathers the log lines of each test so it can check what was logged and what was not. Winsock is
 * started once for the whole program by a global test environment.
 */
#include "net/tcp_socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/winsocknet.h"
#include "net/wsa_error.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/winsock_started.h"

namespace {

using test_support::Exchange;
using test_support::LogCapture;
using test_support::ScriptedServer;

// Registering the environment during static initialisation makes gtest start Winsock before any
// test runs and stop it after all of them. gtest owns the object; the pointer is kept only so that
// the call runs.
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new test_support::WinsockStarted);

TEST(Winsocknet, CreateStartsAndDestroyStopsOnce) {
  LogCapture log;
  net::winsocknet::destroy();  // without create: nothing to do
  EXPECT_FALSE(net::winsocknet::started);
  ASSERT_TRUE(net::winsocknet::create());
  EXPECT_TRUE(net::winsocknet::started);
  net::winsocknet::destroy();
  EXPECT_FALSE(net::winsocknet::started);
  net::winsocknet::destroy();
  EXPECT_FALSE(net::winsocknet::started);
  // Only create logs a line. Neither destroy call adds one, and a second destroy after a stop
  // changes nothing.
  EXPECT_EQ(log.lines, std::vector<std::string>{"net::winsocknet::create(): WSAStartup ok"});
}

TEST(EchoWSAError, WordsTheLastErrorAndSkipsWouldBlock) {
  struct Case {
    int error;
    const char* line;
  } cases[] = {
      {WSAEMSGSIZE,
       "net::utils::echoWSAError(): op: got WSAEMSGSIZE while calling: send(), check max "
       "message size"},
      {WSAECONNRESET, "net::utils::echoWSAError(): op: 10054 while calling: send()"},
      {WSAEWOULDBLOCK, nullptr},
  };
  // Each case sets the last error itself, and the helper words whatever WSASetLastError left.
  // WSAEMSGSIZE is named with a size hint, WSAECONNRESET shows only as its number, and a
  // would-block logs nothing.
  for (const Case& c : cases) {
    LogCapture log;
    WSASetLastError(c.error);
    net::utils::echoWSAError("op", "send()");
    if (c.line == nullptr) {
      EXPECT_TRUE(log.lines.empty()) << c.error;
    } else {
      EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << c.error;
    }
  }
}

// A default-built socket has no handle, so every call fails, even a zero-length send. recvBuffer
// also overwrites received (7 here) with 0.
TEST(TcpSocket, WithoutHandleNothingIsSentOrReceived) {
  net::TcpSocket socket;
  char byte;
  int received = 7;
  EXPECT_FALSE(socket.sendBuffer("x", 1));
  EXPECT_FALSE(socket.sendBuffer("x", 0));
  EXPECT_FALSE(socket.recvBuffer(&byte, 1, received));
  EXPECT_EQ(received, 0);
}

// Connects to port 80 of the loopback and polls until the attempt is decided.
net::PollResult connectLoopback(net::TcpSocket& socket) {
  // init has to come first; if it or connect fails, the result is Error without any poll. The loop
  // calls poll back to back, so any answer other than Idle ends it, Writable and Error alike.
  if (!socket.init() || !socket.connect("127.0.0.1", 80)) return net::Error;
  net::PollResult answer;
  while ((answer = socket.poll()) == net::Idle) {
  }
  return answer;
}

TEST(TcpSocket, ReceivesUntilTheServerCloses) {
  ScriptedServer server({ScriptedServer::reply("reply")});
  ASSERT_TRUE(server.start());
  LogCapture log;
  net::TcpSocket socket;
  ASSERT_EQ(connectLoopback(socket), net::Writable);

  // The server waits for a request, so nothing can have arrived yet.
  char buffer[64];
  int received = 0;
  // A would-block receive still counts as success but leaves received at -1, unlike the 0 that a
  // socket without a handle gets.
  EXPECT_TRUE(socket.recvBuffer(buffer, sizeof(buffer), received));
  EXPECT_EQ(received, -1);
  // A zero-length send on a connected socket succeeds, while the same call without a handle fails.
  EXPECT_TRUE(socket.sendBuffer("", 0));
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(socket.sendBuffer(request.data(), static_cast<int>(request.size())));

  std::string collected;
  for (;;) {
    socket.waitReadable(1);
    // A false return ends the loop, and after the server's close received is 0. Rounds where
    // received is -1 (nothing yet) add nothing.
    if (!socket.recvBuffer(buffer, sizeof(buffer), received)) break;
    if (received > 0) collected.append(buffer, static_cast<std::size_t>(received));
  }
  EXPECT_EQ(received, 0);
  EXPECT_EQ(collected, "reply");
  EXPECT_TRUE(log.lines.empty());  // would-block answers are never logged
  EXPECT_EQ(server.requests(), std::vector<std::string>{request});
}

TEST(TcpSocket, ReceiveErrorEndsTheConnectionAndIsLogged) {
  net::TcpSocket socket;
  ASSERT_TRUE(socket.init());
  LogCapture log;
  char buffer[8];
  int received = 0;
  EXPECT_FALSE(socket.recvBuffer(buffer, sizeof(buffer), received));  // never connected
  // The failed receive sets received to -1 and logs one echoWSAError line that names recvBuffer
  // and recv().
  EXPECT_EQ(received, -1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"net::utils::echoWSAError(): "
                                                "net::TcpSocket::recvBuffer: 10057 while "
                                                "calling: recv()"});
}

TEST(TcpSocket, RefusedConnectionPollsAsError) {
  LogCapture log;
  net::TcpSocket socket;
  // Nothing listens on port 80 here, so connect starts normally and the refusal only shows later,
  // as Error from poll.
  EXPECT_EQ(connectLoopback(socket), net::Error);
  EXPECT_TRUE(log.lines.empty());  // the attempt was under way, not refused at once
}

TEST(TcpSocket, FailedSelectPollsAsError) {
  net::TcpSocket socket;
  ASSERT_TRUE(socket.init());
  closesocket(socket.handle);  // the handle names no socket any more
  EXPECT_EQ(socket.poll(), net::Error);
  // The number was already closed above, so it is cleared and the socket no longer holds it when
  // it goes out of scope.
  socket.handle = INVALID_SOCKET;
}

// Closing takes only a little of what a server still sends: on a server that never stops, a
// close that read until the end would never return, and the test would hang.
TEST(TcpSocket, ClosingDoesNotWaitForAServerThatKeepsSending) {
  Exchange endless;
  // One 64 KiB piece of 'x' that the endless exchange keeps sending.
  endless.pieces = {std::string(1 << 16, 'x')};
  endless.endless = true;
  ScriptedServer server({endless});
  ASSERT_TRUE(server.start());
  std::unique_ptr<net::TcpSocket> socket(new net::TcpSocket());
  ASSERT_EQ(connectLoopback(*socket), net::Writable);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(socket->sendBuffer(request.data(), static_cast<int>(request.size())));
  char buffer[4096];
  int received = 0;
  // The loop passes over -1 (would-block) until some bytes have come, so the close below meets a
  // connection with data still flowing.
  while (received <= 0) {
    socket->waitReadable(10);
    ASSERT_TRUE(socket->recvBuffer(buffer, sizeof(buffer), received));
  }
  // Destroying the socket here is the test: it must return even though the server is still
  // sending.
  socket.reset();
}

}  // namespace
