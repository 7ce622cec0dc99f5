// Stand-ins for asking a volume how much room it has, and for removing a folder.
#pragma once

#include <cstdint>

#include "platform/posix/types.h"

union ULARGE_INTEGER {
  std::uint64_t QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

// The bytes that the calling user may still write on the volume that holds `folder`, the
// volume's size and its free bytes; any of the three may be null.
BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);

// Removes an empty folder, or a link to a folder as Windows does (never what it points to).
BOOL RemoveDirectoryA(LPCSTR path);
