// Kernel stand-ins: directories, files by handle and the thread's last error.
#pragma once

#include <cstdint>

#include "platform/posix/types.h"

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_BAD_FORMAT 11
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_PROTECT 19
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_DISK_FULL 39
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_BROKEN_PIPE 109
#define ERROR_DISK_FULL 112
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_ALREADY_EXISTS 183
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_INVALID_ADDRESS 487
#define ERROR_TIMEOUT 1460
#define ERROR_CANT_ACCESS_FILE 1920

DWORD GetLastError();
void SetLastError(DWORD error);

BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes);

#define MOVEFILE_REPLACE_EXISTING 0x1
#define MOVEFILE_WRITE_THROUGH 0x8
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define FILE_SHARE_DELETE 0x4
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define FILE_ATTRIBUTE_DEVICE 0x40
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Opens only regular files, and never waits: what Windows cannot hold in a folder (a FIFO, a
// device) is refused. Share modes hold between handles of every process: a handle opened
// with share mode 0 excludes every other, any other share mode only one of share mode 0.
// FILE_FLAG_OPEN_REPARSE_POINT refuses a symbolic link at the path instead of following it.
// FILE_FLAG_DELETE_ON_CLOSE removes the path when CloseHandle closes the handle. Windows also
// removes it when the process ends with the handle open; here a process that is killed or
// exits without closing it leaves the file behind, though no longer held, and its next opener
// takes it over.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* securityAttributes,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void* overlapped);
union LARGE_INTEGER {
  std::int64_t QuadPart;
};
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// Cuts or extends the file to the handle's position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE file);
// Removes a link itself, never what it points to; refuses a folder.
BOOL DeleteFileA(LPCSTR path);
// The attributes of the path itself: a symbolic link is a reparse point.
DWORD GetFileAttributesA(LPCSTR path);
// 100-nanosecond ticks since 1601-01-01 00:00:00 UTC, as two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };
struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
// The path itself, as GetFileAttributesA sees it, with its size and times; the times as
// finely as the file system keeps them, down to Windows' 100 ns. Creation time is not kept
// here and reads as the last change of the file's status.
BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, void* information);
void Sleep(DWORD milliseconds);
