// The listening socket of the test servers: 127.0.0.1 only, reusable at once.
#pragma once

#include "platform/os.h"

namespace test_support {

// Listens on 127.0.0.1:`port` (0 lets the system choose) and returns the socket with the bound
// port in `boundPort`; INVALID_SOCKET when that failed, with nothing left open. WinSock must
// already be started.
SOCKET listenOnLoopback(unsigned short port, unsigned short& boundPort);

}  // namespace test_support
