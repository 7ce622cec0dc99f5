/*
 * Checks isSafeFileName against a table of names and fitsNameLimits against two sets of limits:
 * one like Linux with 255 bytes per component, and one like Windows that also caps the whole path
 * at 260. Each table line is a verdict and a name separated by a tab. Backslash escapes in the
 * name are decoded here into the bytes they stand for.
 */
#include "protocol/file_name_safety.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/file_names.h"

namespace {

struct NameCase {
  std::string name;
  bool safe;
};

// Returns the value of one hex digit in either case, or -1, which makes a \x escape count as plain
// text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The table that the publish tool's tests read too; its first lines say how it is written.
std::vector<NameCase> sharedNames() {
  std::vector<NameCase> cases;
  std::istringstream lines(kFileNamesTable);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    const std::string verdict = line.substr(0, tab);
    // A malformed line is reported as a failure, but the remaining lines are still read.
    if (tab == std::string::npos || (verdict != "safe" && verdict != "unsafe")) {
      ADD_FAILURE() << "not a case: " << line;
      continue;
    }
    std::string name;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      // A backslash that ends the line is kept as it is. \x takes exactly two hex digits, so \x41
      // gives 4 × 16 + 1 = 65.
      if (line[i] != '\\' || i + 1 == line.size()) {
        name += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < line.size() && hexDigit(line[i + 2]) >= 0 &&
                 hexDigit(line[i + 3]) >= 0) {
        name += static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
        i += 3;
      } else {
        const char next = line[++i];
        name += next == 't' ? '\t' : next == 'n' ? '\n' : next;
      }
    }
    cases.push_back({name, verdict == "safe"});
  }
  return cases;
}

TEST(FileNameSafety, RefusesNamesThatLeaveTheFolderOrNameADevice) {
  const std::vector<NameCase> cases = sharedNames();
  // An empty table would pass every check below without testing anything.
  ASSERT_FALSE(cases.empty());
  for (const NameCase& c : cases) {
    EXPECT_EQ(isSafeFileName(c.name.c_str()), c.safe) << '"' << c.name << '"';
  }
  EXPECT_FALSE(isSafeFileName(nullptr));
}

// The last component gets 12 more bytes (".part.entity"); Windows also counts the folder.
TEST(FileNameLimits, NameAndEveryWorkingFileMustFit) {
  // A second field of 0 leaves the whole path unchecked, as the long Linux cases show.
  const NameLimits linuxLimits = {255, 0};
  const NameLimits windowsLimits = {255, 260};
  struct Case {
    std::string name;
    std::size_t folderLength;
    bool onLinux;
    bool onWindows;
  };
  const std::string n243(243, 'n');
  // Only the last component gets the suffix, so 243 bytes is its longest, while a 255-byte folder
  // component still fits on Linux. A 200-byte name in a 46-byte folder makes 46 + 1 + 200 + 12 + 1
  // = 260, and 201 bytes is one too many.
  const Case cases[] = {
      {"level.pak", 40, true, true},
      {n243, 0, true, true},
      {n243, 3, true, true},  // "C:\" and the name: 3 + 1 + 243 + 12 + 1 = 260
      {n243, 4, true, false},
      {std::string(244, 'n'), 0, false, false},
      {std::string(248, 'n'), 0, false, false},
      {std::string(249, 'n'), 0, false, false},
      {std::string(255, 'n'), 0, false, false},
      {std::string(255, 'd') + "/" + "x", 0, true, false},
      {std::string(256, 'd') + "/" + "x", 0, false, false},
      {"d/" + n243, 3, true, false},
      {std::string(200, 'n'), 46, true, true},
      {std::string(201, 'n'), 46, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " characters in a folder of " +
                 std::to_string(c.folderLength));
    EXPECT_EQ(fitsNameLimits(c.name.c_str(), c.folderLength, linuxLimits), c.onLinux);
    EXPECT_EQ(fitsNameLimits(c.name.c_str(), c.folderLength, windowsLimits), c.onWindows);
  }
}

}  // namespace
