// The socket layer against real loopback sockets: the behaviour the launcher relies on, as
// Windows documents it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/select_limit.h"
#include "platform/os.h"
#include "tests/support/wine.h"
#include "tests/support/winsock_started.h"
#ifndef _WIN32
#include "tests/support/posix/high_descriptor.h"
#endif

namespace {

// Long enough never to decide a test, short enough to fail instead of hanging for good.
constexpr int kPatienceMs = 10000;

// Builds an IPv4 loopback address with the port in network order. Port 0 lets bind choose one.
sockaddr_in loopback(unsigned short port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool inSet(SOCKET handle, fd_set& set) { return FD_ISSET(handle, &set) != 0; }

// Which of the three sets `handle` stays in after one select.
struct Readiness {
  int result;
  bool read, write, except;
};

// Only the sets asked for are handed to select; the others go in as null. An unused set stays
// zeroed, so its flag in the result reads false. The time limit comes from net::selectLimit(ms),
// and result holds select's own return value.
Readiness selectOn(SOCKET handle, bool read, bool write, bool except, int ms) {
  fd_set readSet, writeSet, exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&exceptSet);
  if (read) FD_SET(handle, &readSet);
  if (write) FD_SET(handle, &writeSet);
  if (except) FD_SET(handle, &exceptSet);
  timeval limit = net::selectLimit(ms);
  const int result = select(0, read ? &readSet : nullptr, write ? &writeSet : nullptr,
                            except ? &exceptSet : nullptr, &limit);
  return {result, inSet(handle, readSet), inSet(handle, writeSet), inSet(handle, exceptSet)};
}

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(winsock_.SetUp()); }
  // Every tracked socket is closed before Winsock is stopped. Forgotten entries hold
  // INVALID_SOCKET, and closing that only returns an error.
  void TearDown() override {
    for (SOCKET handle : open_) closesocket(handle);
    winsock_.TearDown();
  }

  // Records a handle for TearDown and passes it through. INVALID_SOCKET is not recorded, so a
  // failed socket() or accept() still reaches the caller's check.
  SOCKET track(SOCKET handle) {
    if (handle != INVALID_SOCKET) open_.push_back(handle);
    return handle;
  }
  SOCKET newSocket() { return track(socket(AF_INET, SOCK_STREAM, 0)); }
  // Marks a handle that the test closes itself, so that TearDown does not close the same number
  // after a later socket may have reused it.
  void forget(SOCKET handle) {
    for (SOCKET& held : open_) {
      if (held == handle) held = INVALID_SOCKET;
    }
  }

  // A listening socket on a port chosen by the system.
  SOCKET listenOn(unsigned short& port) {
    // Binding port 0 lets the system pick, and getsockname reads the chosen port back. On any
    // failure INVALID_SOCKET is returned and port keeps its old value, while the socket stays
    // tracked.
    SOCKET listener = newSocket();
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
  }

  // A port that nothing listens on: bound once by the system's choice, then given up.
  unsigned short deadPort() {
    unsigned short port = 0;
    // Closing and forgetting the listener frees the port; it stays dead only as long as nothing
    // else takes it.
    SOCKET listener = listenOn(port);
    closesocket(listener);
    forget(listener);
    return port;
  }

  // A connected pair over loopback, both blocking.
  bool connectedPair(SOCKET& client, SOCKET& server) {
    unsigned short port = 0;
    SOCKET listener = listenOn(port);
    client = newSocket();
    sockaddr_in address = loopback(port);
    // The blocking connect can finish before accept because the listener queues it (backlog 4).
    // The listener itself stays open until TearDown.
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
    server = track(accept(listener, nullptr, nullptr));
    return server != INVALID_SOCKET;
  }

  std::vector<SOCKET> open_;
  test_support::WinsockStarted winsock_;
};

TEST(WinsockStartup, GrantsOneOneAndCountsCleanups) {
  WSADATA data;
  // Two start-ups need two cleanups. After the first cleanup one start-up is still in force; after
  // the second, socket() and WSACleanup() fail with WSANOTINITIALISED. A grant of MAKEWORD(1, 1)
  // reads back as 0x0101.
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(WSACleanup(), 0);
  // One start-up is still in force.
  SOCKET handle = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(handle, INVALID_SOCKET);
  closesocket(handle);
  EXPECT_EQ(WSACleanup(), 0);

  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

#ifndef _WIN32
TEST(WinsockStartup, OffersNothingBeyondOneOne) {
  WSADATA data;
  // A request for 1.0 is refused with WSAVERNOTSUPPORTED, while a request for 2.2 is accepted and
  // still granted 1.1.
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(WSACleanup(), 0);
}
#endif

struct ConnectCase {
  const char* name;
  bool listening;
  // Whether the client is first moved to a descriptor number of 1100 or more; only the non-Windows
  // build does this.
  bool highDescriptor;
};

class NonBlockingConnect : public WinsockTest, public ::testing::WithParamInterface<ConnectCase> {};

// The launcher polls with write and exception sets; a refused attempt must never look writable,
// however often it is asked, and a descriptor number has no upper bound.
TEST_P(NonBlockingConnect, IsDecidedInTheRightSet) {
  const ConnectCase& c = GetParam();
  unsigned short port = 0;
  if (c.listening) {
    ASSERT_NE(listenOn(port), INVALID_SOCKET);
  } else {
    port = deadPort();
  }
  SOCKET client = newSocket();
  ASSERT_NE(client, INVALID_SOCKET);
#ifndef _WIN32
  if (c.highDescriptor) {
    // The tracked entry is swapped for the number that moveToHighDescriptor returns.
    forget(client);
    client = track(test_support::moveToHighDescriptor(client, 1100));
    ASSERT_GE(client, 1100u);
  }
#else
  if (c.highDescriptor) GTEST_SKIP() << "descriptor numbers are a POSIX matter";
#endif
  u_long nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(client, FIONBIO, &nonBlocking), 0);
  sockaddr_in address = loopback(port);
  // Even to a listening loopback port, a non-blocking connect first answers SOCKET_ERROR with
  // WSAEWOULDBLOCK rather than success.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // The first select waits until the attempt is decided, and exactly one set then holds the
  // socket: write for an accepted attempt, exception for a refused one.
  Readiness first = selectOn(client, false, true, true, kPatienceMs);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.write, c.listening);
  EXPECT_EQ(first.except, !c.listening);
  // Three more short selects must give the same answer, so a decided attempt never moves between
  // sets.
  for (int again = 0; again < 3; ++again) {
    Readiness later = selectOn(client, false, true, true, 1);
    EXPECT_EQ(later.write, c.listening);
    EXPECT_EQ(later.except, !c.listening);
  }
}

INSTANTIATE_TEST_SUITE_P(Loopback, NonBlockingConnect,
                         ::testing::Values(ConnectCase{"Accepted", true, false},
                                           ConnectCase{"Refused", false, false},
                                           ConnectCase{"AcceptedHigh", true, true},
                                           ConnectCase{"RefusedHigh", false, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WinsockTest, SelectCountsEveryHandleSetAndHonoursItsLimit) {
  SOCKET client, server;
  ASSERT_TRUE(connectedPair(client, server));
  // Nothing has arrived: the limit runs out, the read set comes back empty.
  Readiness idle = selectOn(client, true, false, false, 1);
  EXPECT_EQ(idle.result, 0);
  EXPECT_FALSE(idle.read);

  // One byte sent from the far side makes the client readable while it stays writable.
  ASSERT_EQ(send(server, "x", 1, 0), 1);
  // Readable and writable: one handle counted once per set.
  Readiness both = selectOn(client, true, true, false, kPatienceMs);
  EXPECT_EQ(both.result, 2);
  EXPECT_TRUE(both.read);
  EXPECT_TRUE(both.write);
}

TEST_F(WinsockTest, AcceptedSocketKeepsTheListenersNonBlockingMode) {
  unsigned short port = 0;
  SOCKET listener = listenOn(port);
  u_long nonBlocking = 1;
  // Only the listener is made non-blocking. The select below waits until a connection is queued,
  // so accept itself does not would-block.
  ASSERT_EQ(ioctlsocket(listener, FIONBIO, &nonBlocking), 0);
  SOCKET client = newSocket();
  sockaddr_in address = loopback(port);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(selectOn(listener, true, false, false, kPatienceMs).read);
  SOCKET server = track(accept(listener, nullptr, nullptr));
  ASSERT_NE(server, INVALID_SOCKET);
  char byte;
  // With nothing sent, the accepted socket answers would-block at once instead of waiting, which
  // shows it took on the listener's mode.
  EXPECT_EQ(recv(server, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

enum class PeerEnd { Nothing, Orderly, Reset };

// SO_LINGER switched on with a zero time makes the close abortive, resetting the connection.
// Nothing leaves the peer open.
void endPeer(SOCKET peer, PeerEnd end) {
  if (end == PeerEnd::Reset) {
    linger abortive = {};
    abortive.l_onoff = 1;
    abortive.l_linger = 0;
    setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
  }
  if (end != PeerEnd::Nothing) closesocket(peer);
}

struct RecvCase {
  const char* name;
  PeerEnd end;
  int result;
  int error;  // when the result is SOCKET_ERROR
};

class RecvTest : public WinsockTest, public ::testing::WithParamInterface<RecvCase> {};

TEST_P(RecvTest, ReportsWhatBecameOfThePeer) {
  const RecvCase& c = GetParam();
  if (c.end == PeerEnd::Reset && test_support::runningUnderWine()) {
    GTEST_SKIP() << "wine reports a reset as an orderly close";
  }
  SOCKET client, server;
  ASSERT_TRUE(connectedPair(client, server));
  // NothingYet needs a non-blocking client to get would-block instead of waiting. In the other
  // cases the server is closed here, so it is forgotten.
  if (c.end == PeerEnd::Nothing) {
    u_long nonBlocking = 1;
    ASSERT_EQ(ioctlsocket(client, FIONBIO, &nonBlocking), 0);
  } else {
    // A blocking recv waits for the peer's end by itself (a select first would, under wine,
    // swallow the reset).
    endPeer(server, c.end);
    forget(server);
  }
  char buffer[16];
  // A result of 0 means an orderly close; the error code is checked only when SOCKET_ERROR is
  // expected.
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), c.result);
  if (c.result == SOCKET_ERROR) {
    EXPECT_EQ(WSAGetLastError(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, RecvTest,
    ::testing::Values(RecvCase{"NothingYet", PeerEnd::Nothing, SOCKET_ERROR, WSAEWOULDBLOCK},
                      RecvCase{"OrderlyClose", PeerEnd::Orderly, 0, 0},
                      RecvCase{"Reset", PeerEnd::Reset, SOCKET_ERROR, WSAECONNRESET}),
    [](const auto& instance) { return std::string(instance.param.name); });

class SendToGonePeer : public WinsockTest, public ::testing::WithParamInterface<PeerEnd> {};

// Reaching the end of this test at all shows that no SIGPIPE was raised.
TEST_P(SendToGonePeer, FailsWithAWinsockCode) {
  SOCKET client, server;
  ASSERT_TRUE(connectedPair(client, server));
  endPeer(server, GetParam());
  forget(server);
  // Waiting for readability makes sure the peer's close or reset has reached the client before it
  // sends.
  ASSERT_TRUE(selectOn(client, true, false, false, kPatienceMs).read);
  // The first send after an orderly close may still be taken; the peer answers it with a reset.
  int result = 0;
  // Up to 100 sends are tried, because a send taken after an orderly close only draws the reset
  // that makes a later send fail.
  for (int attempt = 0; attempt < 100 && result != SOCKET_ERROR; ++attempt) {
    result = send(client, "data", 4, 0);
  }
  ASSERT_EQ(result, SOCKET_ERROR);
  const int error = WSAGetLastError();
  // Either code is accepted for a peer that is gone.
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
}

INSTANTIATE_TEST_SUITE_P(Loopback, SendToGonePeer,
                         ::testing::Values(PeerEnd::Orderly, PeerEnd::Reset));

TEST_F(WinsockTest, ShutdownSendEndsTheStreamButNotTheConnection) {
  SOCKET client, server;
  ASSERT_TRUE(connectedPair(client, server));
  // After the client shuts down its sending side, the server reads an end (0), yet the server can
  // still send and the client still receive. Only the client's own sends fail, with WSAESHUTDOWN.
  ASSERT_EQ(shutdown(client, SD_SEND), 0);
  char buffer[8];
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);
  ASSERT_EQ(send(server, "late", 4, 0), 4);
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(send(client, "more", 4, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(WinsockTest, PendingCountIsWhatArrivedAndIsNotReadYet) {
  SOCKET client, server;
  ASSERT_TRUE(connectedPair(client, server));
  const auto pending = [&] {
    // Starting from a non-zero value means a call that left count untouched would fail the zero
    // checks.
    u_long count = 12345;
    EXPECT_EQ(ioctlsocket(client, FIONREAD, &count), 0);
    return count;
  };
  // Trace: nothing sent gives 0, "hello" gives 5, and reading 2 leaves 3.
  EXPECT_EQ(pending(), 0u);
  ASSERT_EQ(send(server, "hello", 5, 0), 5);
  ASSERT_TRUE(selectOn(client, true, false, false, kPatienceMs).read);
  EXPECT_EQ(pending(), 5u);
  char buffer[8];
  ASSERT_EQ(recv(client, buffer, 2, 0), 2);
  EXPECT_EQ(pending(), 3u);
  ASSERT_EQ(shutdown(server, SD_SEND), 0);
  // After the server shuts down its side, a recv of up to 8 bytes takes the remaining 3.
  ASSERT_EQ(recv(client, buffer, sizeof buffer, 0), 3);
  ASSERT_TRUE(selectOn(client, true, false, false, kPatienceMs).read);
  EXPECT_EQ(pending(), 0u);  // readable with nothing pending: the peer's end
}

TEST_F(WinsockTest, FailuresAreWinsockCodes) {
  SOCKET client, server;
  ASSERT_TRUE(connectedPair(client, server));
  unsigned short port = 0;
  ASSERT_NE(listenOn(port), INVALID_SOCKET);
  const sockaddr_in busy = loopback(port);
  const sockaddr_in dead = loopback(deadPort());
  // This socket is never tracked, so TearDown does not touch it. The cases that use it come before
  // any case that calls newSocket.
  SOCKET closed = socket(AF_INET, SOCK_STREAM, 0);
  closesocket(closed);
  const auto address = [](const sockaddr_in& in) { return reinterpret_cast<const sockaddr*>(&in); };

  struct Case {
    const char* call;
    std::function<int()> run;
    int error;
  };
  // The closed handle's number is only sure to be free until the next socket is made.
  const Case cases[] = {
      {"closing a closed handle", [&] { return closesocket(closed); }, WSAENOTSOCK},
      {"closing no handle", [] { return closesocket(INVALID_SOCKET); }, WSAENOTSOCK},
      {"select on a closed handle",
       [&] {
         fd_set set;
         FD_ZERO(&set);
         FD_SET(closed, &set);
         timeval limit = net::selectLimit(1);
         return select(0, &set, nullptr, nullptr, &limit);
       },
       WSAENOTSOCK},
      {"connect to a port nothing listens on",
       [&] { return connect(newSocket(), address(dead), sizeof dead); }, WSAECONNREFUSED},
      {"bind to a port in use", [&] { return bind(newSocket(), address(busy), sizeof busy); },
       WSAEADDRINUSE},
      {"shutdown before connecting", [&] { return shutdown(newSocket(), SD_SEND); }, WSAENOTCONN},
      {"shutdown in no known direction", [&] { return shutdown(client, 7); }, WSAEINVAL},
#ifndef _WIN32
      // Wine answers these two with WSAEADDRNOTAVAIL and WSAEOPNOTSUPP.
      {"connect with a short address", [&] { return connect(newSocket(), address(busy), 8); },
       WSAEFAULT},
      {"an unknown ioctl",
       [&] {
         u_long argument = 1;
         return ioctlsocket(client, 0x1234, &argument);
       },
       WSAEINVAL},
#endif
      {"an unknown socket option",
       [&] {
         const int on = 1;
         return setsockopt(client, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&on),
                           sizeof on);
       },
       WSAENOPROTOOPT},
      {"select with no handles",
       [] {
         timeval limit = net::selectLimit(1);
         fd_set* none = nullptr;
         // With all three sets null there is nothing for select to wait on, and it refuses with
         // WSAEINVAL.
         return select(0, none, none, none, &limit);
       },
       WSAEINVAL},
  };
  for (const Case& c : cases) {
    // The last error is cleared first, so a code left by an earlier case cannot satisfy the check.
    WSASetLastError(0);
    EXPECT_EQ(c.run(), SOCKET_ERROR) << c.call;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.call;
  }
}

struct AddressCase {
  const char* text;
  unsigned char bytes[4];  // in network order; all 255 for INADDR_NONE
};

TEST(WinsockAddresses, DottedTextOrNone) {
  // An octet above 255, five parts, an empty string and a name all give INADDR_NONE.
  const AddressCase cases[] = {
      {"127.0.0.1", {127, 0, 0, 1}},       {"10.20.30.40", {10, 20, 30, 40}},
      {"256.1.1.1", {255, 255, 255, 255}}, {"1.2.3.4.5", {255, 255, 255, 255}},
      {"", {255, 255, 255, 255}},          {"games.example", {255, 255, 255, 255}},
  };
  for (const AddressCase& c : cases) {
    // inet_addr returns the address in network order. Copying its bytes out makes the check
    // independent of the host's byte order.
    const std::uint32_t address = static_cast<std::uint32_t>(inet_addr(c.text));
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, c.bytes, sizeof bytes), 0) << '"' << c.text << '"';
  }
  // htons must store the high byte first whatever the host's order, and ntohs must undo it.
  const u_short port = htons(0x1234);
  unsigned char portBytes[2];
  std::memcpy(portBytes, &port, sizeof portBytes);
  EXPECT_EQ(portBytes[0], 0x12);
  EXPECT_EQ(portBytes[1], 0x34);
  EXPECT_EQ(ntohs(port), 0x1234);
}

TEST_F(WinsockTest, ResolvesNamesToIpv4) {
  for (const char* name : {"localhost", "127.0.0.1"}) {
    // Both a name and dotted text must resolve to an IPv4 entry whose first address is 127.0.0.1.
    hostent* host = gethostbyname(name);
    ASSERT_NE(host, nullptr) << name;
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    const unsigned char loopbackBytes[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(host->h_addr_list[0], loopbackBytes, 4), 0) << name;
  }
  // A name under .invalid must fail to resolve, and any of the four lookup error codes is
  // accepted.
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  const int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_RECOVERY ||
              error == WSANO_DATA)
      << error;
}

}  // namespace
