#include "core/byte_size.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteSize, EachSizeInTheLargestUnitThatKeepsItAtOneOrMore) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {64 << 10, "64.0 KiB"},
      {1536, "1.5 KiB"},
      // Rounded to the nearest tenth; rounding up to 1024 of a unit takes the next one.
      {(1 << 20) - 1, "1.0 MiB"},
      {13002342, "12.4 MiB"},
      {1ull << 30, "1.0 GiB"},
      {(1ull << 30) + (1ull << 29), "1.5 GiB"},
      {1ull << 40, "1.0 TiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
