/*
 * Formats a byte count for the console: exact bytes under 1024, else one decimal in the binary
 * unit that keeps the rounded value under 1024.0.
 */
#include "core/byte_size.h"

#include <cinttypes>
#include <cstdio>

std::string formatBytes(std::uint64_t bytes) {
  char text[48];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  // Tenths of the unit, rounded to nearest; a value that rounds up to 1024 takes the next unit.
  auto tenths = [&bytes](std::uint64_t of) {
    const long double exact = static_cast<long double>(bytes) * 10 / static_cast<long double>(of);
    return static_cast<std::uint64_t>(exact + 0.5L);
  };
  // Rounding decides the unit: 1048575 bytes gives tenths(1024) = 10240 after rounding, so it
  // moves on and shows "1.0 MiB" rather than "1024.0 KiB"; the loop stops at EiB.
  while (unit + 1 < sizeof kUnits / sizeof kUnits[0] && tenths(scale) >= 10240) {
    scale *= 1024;
    ++unit;
  }
  const std::uint64_t value = tenths(scale);
  std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " %s", value / 10, value % 10,
                kUnits[unit]);
  return text;
}
