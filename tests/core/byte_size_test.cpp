#include "core/byte_size.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteSize, OneDecimalInTheUnitThatKeepsTheFigureUnder1024) {
  const struct {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {64 * 1024, "64.0 KiB"},
      {1536, "1.5 KiB"},
      // Rounded to the nearest tenth, half up.
      {1024 + 51, "1.0 KiB"},
      {1024 + 52, "1.1 KiB"},
      // Just under a unit rounds up into the next one, never "1024.0 KiB".
      {1024 * 1024 - 1, "1.0 MiB"},
      {1024 * 1024 - 52, "1023.9 KiB"},
      {13002342, "12.4 MiB"},
      {1ull << 30, "1.0 GiB"},
      {4ull << 30, "4.0 GiB"},
      {1ull << 40, "1.0 TiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.shown) << c.bytes;
}

}  // namespace
