// Files in tests: reading one whole, and comparing bytes so that a failure says where they part.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// The whole content of a regular file, read at once; "" when there is nothing at the path or
// it cannot be read, "<not a regular file>" for anything else there (a device left in its
// place would never end, a link is not the file).
std::string readFile(const std::string& path);
// Writes `content` to a file, making its folders first.
bool writeFile(const std::string& path, const std::string& content);

// For EXPECT_PRED_FORMAT2: equal bytes, or the size of each and the first offset where they
// differ, with the bytes around it.
::testing::AssertionResult sameBytes(const char* expectedText, const char* actualText,
                                     const std::string& expected, const std::string& actual);

}  // namespace test_support

#define EXPECT_SAME_BYTES(expected, actual) \
  EXPECT_PRED_FORMAT2(::test_support::sameBytes, expected, actual)
