#include "core/byte_size.h"

#include <cinttypes>
#include <cstdio>

std::string formatBytes(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Tenths of the unit, rounded half up in integers: a double would round 1023.95 KiB to a
  // "1024.0 KiB" that the next unit should have shown.
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  while (unit + 1 < sizeof kUnits / sizeof kUnits[0] && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  // bytes * 10 may overflow near the top of the range; split it.
  std::uint64_t tenths = (bytes / scale) * 10 + ((bytes % scale) * 10 + scale / 2) / scale;
  if (tenths >= 10240 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    scale *= 1024;
    ++unit;
    tenths = (bytes / scale) * 10 + ((bytes % scale) * 10 + scale / 2) / scale;
  }
  std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " %s", tenths / 10, tenths % 10,
                kUnits[unit]);
  return text;
}
