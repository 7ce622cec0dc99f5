/*
 * Reads and writes whole files for tests and compares two byte strings, turning a mismatch into a
 * gtest failure that gives both sizes, the first differing offset and up to 16 bytes of each side
 * from there, escaped by around().
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace test_support {

namespace {

// Up to 16 bytes from `at`, printable ones as they are and the others as \xNN.
std::string around(const std::string& bytes, std::size_t at) {
  std::string shown;
  for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, so a literal "\x41" in the data cannot be mistaken for an
    // escaped byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      char code[5];
      // Five chars hold the four characters of "\xNN" plus the terminator.
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      shown += code;
    }
  }
  return "\"" + shown + "\"";
}

}  // namespace

std::string readFile(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow a link, so a link at the path counts as not a regular file
  // instead of being read through.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) return "";
  if (!std::filesystem::is_regular_file(status)) return "<not a regular file>";
  // One read: a character-by-character copy of a large file takes seconds in a debug build.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  // Opened at the end, tellg gives the size; a failed tellg of -1 is clamped to an empty buffer.
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Shrinks to what was actually read, in case the file got shorter between taking the size and
  // reading.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

bool writeFile(const std::string& path, const std::string& content) {
  std::error_code ignored;
  // Errors are ignored here: if the folders cannot be made, the open fails and flush then reports
  // false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(stream.flush());
}

::testing::AssertionResult sameBytes(const char* expectedText, const char* actualText,
                                     const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // For expected "abc" and actual "abd" this stops at offset 2; for "ab" against "abc" it also
  // stops at 2, the end of the shorter one, so around(expected, 2) shows "".
  const auto parted = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const std::size_t at = static_cast<std::size_t>(parted.first - expected.begin());
  return ::testing::AssertionFailure()
         << actualText << " is not " << expectedText << ": " << actual.size() << " bytes against "
         << expected.size() << ", first different at byte " << at
         << "\n  expected there: " << around(expected, at)
         << "\n  actual there:   " << around(actual, at);
}

}  // namespace test_support
