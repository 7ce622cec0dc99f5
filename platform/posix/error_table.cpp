/*
 * Translates a POSIX errno into WinSock or Win32 error codes through one table that both lookups
 * scan from the top. A zero in a column means that row has no code for that side, so the scan
 * passes over it and keeps looking. When nothing matches, each lookup returns a fixed catch-all.
 * Several errno values share one target, such as EACCES and EPERM both becoming access denied, so
 * the mapping cannot be run backwards.
 */
#include "platform/posix/error_table.h"

#include <cerrno>

#include "platform/posix/kernel.h"
#include "platform/posix/winsock.h"

namespace posix_errors {

namespace {

// One errno with its WinSock and Win32 equivalents; zero in either column stands for no
// equivalent.
struct Row {
  int posix;
  int winsock;
  DWORD win32;
};

// Windows reports a non-blocking connect under way as would-block, not as "in progress".
constexpr Row kTable[] = {
    {EINTR, WSAEINTR, ERROR_INTERRUPT},
    // A descriptor that is not open is, to WinSock, a handle that is not a socket.
    {EBADF, WSAENOTSOCK, ERROR_INVALID_HANDLE},
    {EACCES, WSAEACCES, ERROR_ACCESS_DENIED},
    {EPERM, WSAEACCES, ERROR_ACCESS_DENIED},
    {EFAULT, WSAEFAULT, ERROR_INVALID_ADDRESS},
    {EINVAL, WSAEINVAL, ERROR_INVALID_PARAMETER},
    {EMFILE, WSAEMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EAGAIN, WSAEWOULDBLOCK, 0},
    {EINPROGRESS, WSAEWOULDBLOCK, 0},
    {EALREADY, WSAEALREADY, 0},
    {ENOTSOCK, WSAENOTSOCK, 0},
    {EDESTADDRREQ, WSAEDESTADDRREQ, 0},
    {EMSGSIZE, WSAEMSGSIZE, 0},
    {EPROTOTYPE, WSAEPROTOTYPE, 0},
    {ENOPROTOOPT, WSAENOPROTOOPT, 0},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT, 0},
    {EOPNOTSUPP, WSAEOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT, 0},
    {EADDRINUSE, WSAEADDRINUSE, 0},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL, 0},
    {ENETDOWN, WSAENETDOWN, 0},
    {ENETUNREACH, WSAENETUNREACH, 0},
    {ENETRESET, WSAENETRESET, 0},
    {ECONNABORTED, WSAECONNABORTED, 0},
    {ECONNRESET, WSAECONNRESET, 0},
    // A send to a peer that has gone.
    {EPIPE, WSAECONNRESET, ERROR_BROKEN_PIPE},
    {ENOBUFS, WSAENOBUFS, ERROR_NOT_ENOUGH_MEMORY},
    {EISCONN, WSAEISCONN, 0},
    {ENOTCONN, WSAENOTCONN, 0},
    {ESHUTDOWN, WSAESHUTDOWN, 0},
    {ETIMEDOUT, WSAETIMEDOUT, ERROR_TIMEOUT},
    {ECONNREFUSED, WSAECONNREFUSED, 0},
    {EHOSTUNREACH, WSAEHOSTUNREACH, 0},
    {ENOENT, 0, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, 0, ERROR_PATH_NOT_FOUND},
    {EEXIST, 0, ERROR_ALREADY_EXISTS},
    {ENOSPC, 0, ERROR_DISK_FULL},
    {EROFS, 0, ERROR_WRITE_PROTECT},
    {ENAMETOOLONG, 0, ERROR_FILENAME_EXCED_RANGE},
    {EISDIR, 0, ERROR_ACCESS_DENIED},
    {ENOMEM, WSAENOBUFS, ERROR_NOT_ENOUGH_MEMORY},
    {EBUSY, 0, ERROR_SHARING_VIOLATION},
    {ENOEXEC, 0, ERROR_BAD_EXE_FORMAT},
};

}  // namespace

// ENOENT has no WinSock entry, so toWinsock(ENOENT) passes its row and ends at WSAEINVAL, while
// EINPROGRESS finds WSAEWOULDBLOCK.
int toWinsock(int error) {
  for (const Row& row : kTable) {
    if (row.posix == error && row.winsock != 0) return row.winsock;
  }
  return WSAEINVAL;  // for anything without a closer match
}

DWORD toWin32(int error) {
  // No row holds errno 0, so without this check success would fall through to ERROR_GEN_FAILURE.
  if (error == 0) return ERROR_SUCCESS;
  for (const Row& row : kTable) {
    // ECONNRESET has no Win32 entry and so yields ERROR_GEN_FAILURE, while EPIPE yields
    // ERROR_BROKEN_PIPE.
    if (row.posix == error && row.win32 != 0) return row.win32;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace posix_errors
