#include "tests/support/loopback_listener.h"

namespace test_support {

SOCKET listenOnLoopback(unsigned short port, unsigned short& boundPort) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) return INVALID_SOCKET;
  // The previous test's connections may still linger on this port.
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname takes the length in and out; with port 0 the system picks a free port, read back
  // into boundPort below.
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Closed on any failure, so the caller never holds a half-set-up socket.
    closesocket(listener);
    return INVALID_SOCKET;
  }
  boundPort = ntohs(address.sin_port);
  return listener;
}

}  // namespace test_support
