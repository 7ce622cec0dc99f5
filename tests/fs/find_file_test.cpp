// The directory search as the tree listing relies on it, on Windows and on our stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/temp_folder.h"

namespace {

// Empty fixture: the folder and the helpers at, root, write and makeFolder come from
// TempFolderTest.
class FindFileTest : public test_support::TempFolderTest {};

// One search entry reduced to what the tests compare: its name, whether it is a folder, and its
// size.
struct Found {
  std::string name;
  bool directory;
  unsigned long long size;
  bool operator==(const Found& other) const {
    return name == other.name && directory == other.directory && size == other.size;
  }
};

// gtest calls PrintTo to show a Found in failure messages; a folder prints with a trailing slash,
// e.g. "sub/ 0".
void PrintTo(const Found& found, std::ostream* out) {
  *out << found.name << (found.directory ? "/" : "") << " " << found.size;
}

Found describe(const WIN32_FIND_DATAA& data) {
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size is joined from two 32-bit halves: a high half of 1 and a low half of 5 give
  // 4294967301.
  const unsigned long long size =
      (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // Folders report size 0 whatever their halves hold, so the comparison never depends on what a
  // folder entry carries there.
  return {data.cFileName, directory, directory ? 0 : size};
}

// Every entry of one search, sorted by name, and the error that ended it.
std::vector<Found> search(const std::string& pattern, DWORD& ended) {
  std::vector<Found> entries;
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    // When the first call fails there is no handle to close, and the error is read at once, before
    // another call can overwrite it.
    ended = GetLastError();
    return entries;
  }
  do {
    entries.push_back(describe(data));
  } while (FindNextFileA(handle, &data) != 0);
  // The loop stops when FindNextFileA returns zero; this error tells a normal end
  // (ERROR_NO_MORE_FILES) from a failure.
  ended = GetLastError();
  EXPECT_NE(FindClose(handle), 0);
  // Sorting by name makes the result independent of the order in which entries arrive, so the
  // tests can compare whole vectors.
  std::sort(entries.begin(), entries.end(),
            [](const Found& a, const Found& b) { return a.name < b.name; });
  return entries;
}

TEST_F(FindFileTest, StarDotStarMatchesEveryName) {
  write("a.txt", "abc");
  write("readme", "");
  write(".hidden", "12345");
  makeFolder("sub");
  // The dot entries count as folders, and a name starting with '.' is not left out.
  const std::vector<Found> everything = {{".", true, 0},        {"..", true, 0},
                                         {".hidden", false, 5}, {"a.txt", false, 3},
                                         {"readme", false, 0},  {"sub", true, 0}};
  // Both wildcards must yield the same full list, including readme, whose name has no dot.
  for (const char* wildcard : {"/*.*", "/*"}) {
    DWORD ended = 0;
    EXPECT_EQ(search(root() + wildcard, ended), everything) << wildcard;
    EXPECT_EQ(ended, static_cast<DWORD>(ERROR_NO_MORE_FILES)) << wildcard;
  }
}

TEST_F(FindFileTest, NoFolderNoSearch) {
  write("a.txt", "abc");
  const struct {
    std::string pattern;
    DWORD error;
  } cases[] = {
      {at("missing/*.*"), ERROR_PATH_NOT_FOUND},
      {at("missing/deeper/*.*"), ERROR_PATH_NOT_FOUND},
      {at("a.txt/*.*"), 0},  // refused; Windows versions differ in the code
  };
  for (const auto& c : cases) {
    DWORD ended = 0;
    EXPECT_TRUE(search(c.pattern, ended).empty()) << c.pattern;
    // A zero in the table accepts any non-zero error; other rows need that exact code.
    if (c.error != 0) {
      EXPECT_EQ(ended, c.error) << c.pattern;
    } else {
      EXPECT_NE(ended, static_cast<DWORD>(ERROR_SUCCESS)) << c.pattern;
    }
  }
}

TEST_F(FindFileTest, LinksAreFollowedWhereTheyCanBeMade) {
  makeFolder("target");
  write("target/inside.txt", "");
  write("file.txt", "abcd");
  std::error_code error;
  std::filesystem::create_directory_symlink(at("target"), at("folder-link"), error);
  if (!error) std::filesystem::create_symlink(at("file.txt"), at("file-link"), error);
  if (!error) std::filesystem::create_symlink(at("nowhere"), at("dangling"), error);
  // Each link is made only if the one before it succeeded, and the test is skipped rather than
  // failed when any of them cannot be made.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();

  DWORD ended = 0;
  const std::vector<Found> found = search(root() + "/*.*", ended);
  // Links take their target's type and size (4 bytes, or folder), while the dangling link lists as
  // a file of size 0.
  const std::vector<Found> expected = {{".", true, 0},         {"..", true, 0},
                                       {"dangling", false, 0}, {"file-link", false, 4},
                                       {"file.txt", false, 4}, {"folder-link", true, 0},
                                       {"target", true, 0}};
  EXPECT_EQ(found, expected);
}

}  // namespace
