// The translation of errno values into the codes Windows callers test for.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os.h"
#include "platform/posix/error_table.h"

namespace {

// Each errno value must map to both a Winsock code and a Win32 code. EINPROGRESS reads as
// WSAEWOULDBLOCK. 0 and EDOM show the fallbacks: WSAEINVAL on the Winsock side, and ERROR_SUCCESS
// or ERROR_GEN_FAILURE on the Win32 side.
TEST(ErrorTable, ErrnoValuesReadAsWindowsWouldReportThem) {
  struct Case {
    const char* name;
    int error;
    int winsock;
    DWORD win32;
  };
  const Case cases[] = {
      {"interrupted call", EINTR, WSAEINTR, ERROR_INTERRUPT},
      {"connect under way", EINPROGRESS, WSAEWOULDBLOCK, ERROR_GEN_FAILURE},
      {"closed descriptor", EBADF, WSAENOTSOCK, ERROR_INVALID_HANDLE},
      {"peer gone", EPIPE, WSAECONNRESET, ERROR_BROKEN_PIPE},
      {"file call only", ENOENT, WSAEINVAL, ERROR_FILE_NOT_FOUND},
      {"no error", 0, WSAEINVAL, ERROR_SUCCESS},
      {"nothing closer", EDOM, WSAEINVAL, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix_errors::toWinsock(c.error), c.winsock) << c.name;
    EXPECT_EQ(posix_errors::toWin32(c.error), c.win32) << c.name;
  }
}

}  // namespace
#endif
