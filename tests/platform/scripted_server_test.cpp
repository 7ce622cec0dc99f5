// The tests' loopback server, driven by a plain blocking client.
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/wine.h"
#include "tests/support/winsock_started.h"

namespace {

using test_support::End;
using test_support::Exchange;
using test_support::ScriptedServer;

// Blocking test client over loopback; it owns one handle and closes it when destroyed.
class Client {
 public:
  ~Client() {
    if (handle_ != INVALID_SOCKET) closesocket(handle_);
  }

  // Makes a new socket on each call. If socket() fails, the && skips connect and the result is
  // false.
  bool connectTo(unsigned short port) {
    handle_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return handle_ != INVALID_SOCKET &&
           connect(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  bool sendText(const std::string& text) {
    // An empty text succeeds without calling send; otherwise the whole text must go out in one
    // send.
    return text.empty() || send(handle_, text.data(), static_cast<int>(text.size()), 0) ==
                               static_cast<int>(text.size());
  }

  // Reads until the server closes (error 0), until an error, or until `want` bytes are in.
  std::string read(int& error, size_t want = std::string::npos) {
    std::string received;
    char buffer[1024];
    error = 0;
    // With want given, the loop stops once at least want bytes are in, and one recv of up to 1024
    // bytes can bring more than want. A want of 0 returns an empty string without any recv.
    while (received.size() < want) {
      const int n = recv(handle_, buffer, sizeof buffer, 0);
      if (n == 0) break;
      if (n == SOCKET_ERROR) {
        error = WSAGetLastError();
        break;
      }
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

  // A zero timeval makes select return at once, so true means data or the peer's close is already
  // waiting.
  bool readable() {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle_, &set);
    timeval none = {0, 0};
    return select(0, &set, nullptr, nullptr, &none) == 1;
  }

 private:
  SOCKET handle_ = INVALID_SOCKET;
};

class ScriptedServerTest : public ::testing::Test {
 protected:
  // ASSERT_NO_FATAL_FAILURE makes a failed Winsock start-up stop the test before its body runs.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(winsock_.SetUp()); }
  void TearDown() override { winsock_.TearDown(); }

 private:
  test_support::WinsockStarted winsock_;
};

// An exchange that sends its pieces in order, with pauseMs between them.
Exchange inPieces(std::vector<std::string> pieces, int pauseMs) {
  Exchange exchange;
  exchange.pieces = std::move(pieces);
  exchange.pauseMs = pauseMs;
  return exchange;
}

// A reply the server sends without first waiting for a request.
Exchange withoutReading(std::string reply) {
  Exchange exchange = ScriptedServer::reply(std::move(reply));
  exchange.readRequest = false;
  return exchange;
}

const std::string kRequest = "GET /launcher/directory.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n\r\n";
// The length 8 is given because the literal holds zero bytes, where a plain char* constructor
// would stop.
const std::string kBinary("\x89PNG\0\r\n\0", 8);

struct OneConnection {
  const char* name;
  Exchange exchange;
  std::string request;   // sent by the client; empty: nothing is sent
  std::string received;  // everything up to the server's close
  // What server.requests() must hold for this one connection; it is an empty string when the
  // client sends nothing.
  std::string recorded;
};

class OneConnectionTest : public ScriptedServerTest,
                          public ::testing::WithParamInterface<OneConnection> {};

TEST_P(OneConnectionTest, ServesTheScriptAndRecordsTheRequest) {
  const OneConnection& c = GetParam();
  ScriptedServer server({c.exchange});
  ASSERT_TRUE(server.start());
  // A server built without a port argument listens on port 80.
  EXPECT_EQ(server.port(), 80);
  Client client;
  ASSERT_TRUE(client.connectTo(server.port()));
  ASSERT_TRUE(client.sendText(c.request));
  int error;
  EXPECT_EQ(client.read(error), c.received);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(server.requests(), std::vector<std::string>{c.recorded});
}

// In BinaryPiecesInOrder the empty piece adds nothing, so the client reads the other three pieces
// joined. Each instance is named by the parameter's name field.
INSTANTIATE_TEST_SUITE_P(
    Loopback, OneConnectionTest,
    ::testing::Values(
        OneConnection{"WholeReply", ScriptedServer::reply(ScriptedServer::okResponse("hello")),
                      kRequest, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", kRequest},
        OneConnection{"BinaryPiecesInOrder",
                      inPieces({"HTTP/1.1 200 OK\r\n", kBinary, "", "end"}, 5), kRequest,
                      "HTTP/1.1 200 OK\r\n" + kBinary + "end", kRequest},
        OneConnection{"RequestWithBody", ScriptedServer::reply("ok"),
                      "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n" + kBinary.substr(0, 4), "ok",
                      "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n" + kBinary.substr(0, 4)},
        OneConnection{"ReplyWithoutReading", withoutReading("early"), "", "early", ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(ScriptedServerTest, HeldPiecesArriveOneAtATime) {
  const std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\n", kBinary, "", "end"};
  Exchange exchange = inPieces(pieces, 0);
  // A held exchange sends its first piece on its own, and each release() lets exactly one more
  // piece out.
  exchange.held = true;
  ScriptedServer server({exchange});
  ASSERT_TRUE(server.start());
  Client client;
  ASSERT_TRUE(client.connectTo(server.port()));
  ASSERT_TRUE(client.sendText(kRequest));
  int error;
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) server.release();
    // Reading exactly the piece's size and then finding nothing readable shows that no later piece
    // slipped through early. For the empty third piece the read takes nothing, and the check shows
    // its release did not also send "end".
    EXPECT_EQ(client.read(error, pieces[i].size()), pieces[i]);
    if (i + 1 < pieces.size()) {
      EXPECT_FALSE(client.readable());
    }
  }
  // After the last piece the server closes, so the read is empty with error 0.
  EXPECT_EQ(client.read(error), "");
  EXPECT_EQ(error, 0);
}

TEST_F(ScriptedServerTest, APauseHoldsTheNextPieceBack) {
  // A pause far beyond any test's length, cut short by the server's end.
  auto server = std::make_unique<ScriptedServer>(
      std::vector<Exchange>{inPieces({"first", "second"}, 3600 * 1000)});
  // The pause is an hour, so "second" could only come long after the test has ended.
  ASSERT_TRUE(server->start());
  Client client;
  ASSERT_TRUE(client.connectTo(server->port()));
  ASSERT_TRUE(client.sendText(kRequest));
  int error;
  EXPECT_EQ(client.read(error, 5), "first");
  EXPECT_FALSE(client.readable());
  // Destroying the server cuts the pause short. The client gets an orderly close, and "second" is
  // never sent.
  server.reset();
  EXPECT_EQ(client.read(error), "");
  EXPECT_EQ(error, 0);
}

TEST_F(ScriptedServerTest, ClosesConnectionsBeyondTheScriptAtOnce) {
  ScriptedServer server({ScriptedServer::reply("first")});
  ASSERT_TRUE(server.start());
  int error;
  {
    Client client;
    ASSERT_TRUE(client.connectTo(server.port()));
    ASSERT_TRUE(client.sendText(kRequest));
    EXPECT_EQ(client.read(error), "first");
  }
  Client extra;
  ASSERT_TRUE(extra.connectTo(server.port()));
  // A connection beyond the one scripted exchange is closed with nothing sent, and an empty
  // request is still recorded for it.
  EXPECT_EQ(extra.read(error), "");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kRequest, ""}));
}

TEST_F(ScriptedServerTest, KeepsAConnectionOpenUntilDestroyed) {
  Exchange exchange = ScriptedServer::reply("partial");
  exchange.end = End::KeepOpen;
  // Port 0 lets the system choose, so the port read back is non-zero.
  auto server = std::make_unique<ScriptedServer>(std::vector<Exchange>{exchange}, 0);
  ASSERT_TRUE(server->start());
  EXPECT_NE(server->port(), 0);
  Client client;
  ASSERT_TRUE(client.connectTo(server->port()));
  ASSERT_TRUE(client.sendText(kRequest));
  int error;
  EXPECT_EQ(client.read(error, 7), "partial");
  EXPECT_EQ(server->requests(), std::vector<std::string>{kRequest});
  // End::KeepOpen leaves the connection open after the reply, so nothing more, not even a close,
  // is pending until the server is destroyed.
  EXPECT_FALSE(client.readable());
  server.reset();
  EXPECT_EQ(client.read(error), "");
  EXPECT_EQ(error, 0);
}

TEST_F(ScriptedServerTest, ResetReachesTheClientAsConnectionReset) {
  // Under wine a reset reads as an orderly close, so the error check below could not pass.
  if (test_support::runningUnderWine()) {
    GTEST_SKIP() << "wine reports a reset as an orderly close";
  }
  Exchange exchange = ScriptedServer::reply("HTTP/1.1 200 OK\r\n");
  exchange.end = End::Reset;
  ScriptedServer server({exchange});
  ASSERT_TRUE(server.start());
  Client client;
  ASSERT_TRUE(client.connectTo(server.port()));
  ASSERT_TRUE(client.sendText(kRequest));
  int error;
  const std::string received = client.read(error);
  // The client must see WSAECONNRESET rather than an orderly close.
  EXPECT_EQ(error, WSAECONNRESET);
  // Whether bytes before a reset are still delivered is the system's choice.
  EXPECT_EQ(received, std::string("HTTP/1.1 200 OK\r\n").substr(0, received.size()));
}

}  // namespace
