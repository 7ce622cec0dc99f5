/*
 * Checks the process-wide file system object against the real disk. It covers whether files and
 * folders exist, the size and modification time that stat reads, the current time in seconds since
 * 1970, and when openRead logs or refuses a file. Each test works in a fresh temporary folder from
 * TempFolderTest and builds its files with write, makeFolder and writeSparse. The cases sit in
 * tables and run through fs::actualFileSystem(). A LogCapture lives for one case only, so log
 * lines from one case never reach the next.
 */
#include "fs/file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "win32/actual_file_system_impl.h"

namespace {

using test_support::LogCapture;

// Empty fixture: the per-test folder and the helpers at, write, makeFolder and writeSparse all
// come from TempFolderTest.
class FileSystemTest : public test_support::TempFolderTest {};

TEST_F(FileSystemTest, ProcessWideInstanceIsBuiltOnce) {
  EXPECT_NE(fs::actualFileSystem(), nullptr);
  // Two calls that return the same non-null pointer show that the instance is built once and then
  // reused.
  EXPECT_EQ(fs::actualFileSystem(), fs::actualFileSystem());
}

TEST_F(FileSystemTest, ExistsForFilesAndFoldersOnly) {
  write("file", "x");
  makeFolder("folder");
  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {at("file"), true},          {at("folder"), true}, {at("missing"), false},
      {at("missing/file"), false}, {"", false},
  };
  // The empty path and a path below a missing folder must both count as absent; each path is
  // streamed so that a failure names its case.
  for (const auto& c : cases) {
    EXPECT_EQ(fs::actualFileSystem()->exists(c.path.c_str()), c.expected) << c.path;
  }
  // Null is checked apart from the table because the table holds std::string, which cannot carry a
  // null path.
  EXPECT_FALSE(fs::actualFileSystem()->exists(nullptr));
}

// Gives `path` the modification time `seconds` after 1970, and half a second more, which a
// reading in whole seconds drops. C++17 leaves the file clock's epoch open, so the time is
// placed by its distance from now.
void setModified(const std::string& path, std::int64_t seconds) {
  using namespace std::chrono;
  using FileTime = std::filesystem::file_time_type;
  const FileTime fileNow = FileTime::clock::now();
  const system_clock::time_point systemNow = system_clock::now();
  // For example, seconds = 1000000000 gives a wanted time of 1000000000.5 s after the system
  // epoch. Only its distance from systemNow is added to fileNow, so the two clocks' epochs cancel
  // out.
  const system_clock::time_point wanted = system_clock::time_point(
      duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + milliseconds(500)));
  std::filesystem::last_write_time(path,
                                   fileNow + duration_cast<FileTime::duration>(wanted - systemNow));
}

TEST_F(FileSystemTest, StatMeasuresSizeAndTime) {
  const struct {
    std::string path;
    std::int64_t size;
    std::int64_t modified;  // 0: not found
  } cases[] = {
      {at("missing"), 0, 0},
      {write("empty", ""), 0, 1000000000},
      // Past 32 bits the time must not wrap.
      {write("ten", "0123456789"), 10, 4102444800},
      // Past 32 bits the size must not wrap (5 GiB would wrap to exactly 1 GiB).
      {writeSparse("five-gib", 5368709120ull), 5368709120ll, 1700000000},
  };
  for (const auto& c : cases) {
    // The missing file is left alone, since the throwing last_write_time fails on a path that does
    // not exist. Every present file gets its time with the extra half second, so a stat that
    // rounds instead of truncating fails.
    if (c.modified != 0) setModified(c.path, c.modified);
    fs::FileStat result;
    // Both fields start at -1 so that a stat which leaves them unset is caught; for the missing
    // file, the expected 0 shows that stat writes zeros.
    result.modified = -1;
    result.size = -1;
    fs::actualFileSystem()->stat(c.path.c_str(), result);
    EXPECT_EQ(result.size, c.size) << c.path;
    EXPECT_EQ(result.modified, c.modified) << c.path;
  }
}

TEST_F(FileSystemTest, CurrentTimeIsInSecondsSince1970) {
  const auto systemSeconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t before = systemSeconds();
  // The call is bracketed by two whole-second readings of system_clock. A value in seconds since
  // 1970 falls between them; one in milliseconds or from another epoch does not.
  const std::int64_t now = fs::actualFileSystem()->currentTime();
  const std::int64_t after = systemSeconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST_F(FileSystemTest, OpenReadLogsAccordingToMaskAndRequired) {
  const std::string present = write("present", "abc");
  const std::string missing = at("missing");
  const std::string failed = "\tERROR: win32::ActualRead::_openRead(): failed to open ";
  const std::string opened = "\twin32::ActualRead::_openRead(): opened ";
  // The rows show bit 2 logging failed required opens (a null path prints as "(null)"), bit 1
  // logging successful opens, and mask 0 logging nothing.
  const struct {
    std::uint8_t mask;
    const char* path;
    bool required;
    bool opens;
    std::vector<std::string> lines;
  } cases[] = {
      {2, missing.c_str(), false, false, {}},
      {2, missing.c_str(), true, false, {failed + missing}},
      {2, present.c_str(), true, true, {}},
      {2, nullptr, false, false, {}},
      {2, nullptr, true, false, {failed + "(null)"}},
      {1, present.c_str(), false, true, {opened + present}},
      {1, missing.c_str(), true, false, {}},
      {3, missing.c_str(), true, false, {failed + missing}},
      {0, missing.c_str(), true, false, {}},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.mask) + " " + (c.path ? c.path : "(null)");
    win32::ActualFileSystemImpl local(c.mask);
    // The process-wide instance is the one the system uses; it must behave as mask 2.
    fs::IFileSystemImpl* system = c.mask == 2 ? fs::actualFileSystem() : &local;
    // Captured anew for each case, so only the lines from this openRead are compared.
    LogCapture log;
    std::unique_ptr<fs::IRead> reader(system->openRead(c.path, c.required));
    EXPECT_EQ(reader != nullptr, c.opens) << label;
    EXPECT_EQ(log.lines, c.lines) << label;
    if (reader) {
      // Every case that opens uses the present file, which was written with three bytes.
      EXPECT_EQ(reader->getSize(), 3) << label;
    }
  }
}

TEST_F(FileSystemTest, OpenReadRefusesWhatItCannotMeasure) {
  makeFolder("folder");
  const struct {
    std::string path;
    std::int32_t size;
    bool opens;
  } cases[] = {
      {at("folder"), 0, false},
      {writeSparse("largest", 2147483647ull), 2147483647, true},
      // Sizes that do not fit the reader's 32-bit size are refused rather than cut.
      {writeSparse("two-gib", 2147483648ull), 0, false},
      {writeSparse("five-gib", 5368709120ull), 0, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // Required is false, so each refusal is expected to produce no log lines.
    std::unique_ptr<fs::IRead> reader(fs::actualFileSystem()->openRead(c.path.c_str(), false));
    // ASSERT ends the test at the first wrong open result, instead of going on to later cases.
    ASSERT_EQ(reader != nullptr, c.opens) << c.path;
    if (reader) {
      EXPECT_EQ(reader->getSize(), c.size) << c.path;
    }
    EXPECT_TRUE(log.lines.empty()) << c.path;
  }
}

}  // namespace
