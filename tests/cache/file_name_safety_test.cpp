/*
 * Checks isSafeFileName against a table of accepted and refused names, then fitsNameLimits against
 * limits on each component and on the whole path. The table covers names that climb out of the
 * folder or are absolute, Windows device names and reserved characters, trailing dots and blanks,
 * control characters, and the launcher's own suffixes on a last component, while bytes above 127
 * and percent signs pass.
 */
#include "cache/file_name_safety.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  const char* name;
  bool safe;
};

// Device names are refused in any letter case, with any extension and even as a folder ("prn/x"),
// but names that only begin like one, such as "COM0" or "console.exe", pass; the working-file
// suffixes are refused in any letter case, on the last component only.
constexpr NameCase kNames[] = {
    {"level1.pak", true},
    {"data/level1.pak", true},
    {"game data.pak", true},
    {"a.b.c", true},
    {"console.exe", true},  // a device name only as the whole base name
    {"COM0", true},
    {"COM10", true},
    {"LPT", true},
    {"...x", true},
    {"", false},
    {"../x.exe", false},
    {"a/../b", false},
    {"a/..", false},
    {"..", false},
    {"/tmp/x", false},
    {"\\x", false},
    {"a\\b", false},
    {"C:x", false},
    {"C:/x", false},
    {"file.txt:stream", false},
    {"a//b", false},
    {"data/", false},
    {"./x", false},
    {"CON", false},
    {"con", false},
    {"nul.txt", false},
    {"data/Aux.dat", false},
    {"NUL .txt", false},
    {"com1", false},
    {"LPT9.log", false},
    {"prn/x", false},
    {"x.", false},
    {"x ", false},
    {"dir./x", false},
    {"a\tb", false},
    {"a\nb", false},
    {"\x1b[2Jx", false},
    {"a\x7f", false},
    {"what?.pak", false},
    {"100%.pak", true},  // sent and stored as it is; the server says what it means
    {"a%20b.pak", true},
    {"%", true},
    {"star*.pak", false},
    {"a<b", false},
    {"a>b", false},
    {"a|b", false},
    {"a\"b", false},
    {"donn\xc3\xa9"
     "es.pak",
     true},
    {"\xe9t\xe9.pak", true},
    // The launcher's own files beside a kept file: another name must never share them.
    {"g.sh.entity", false},
    {"g.sh.part", false},
    {"g.sh.part.entity", false},
    {"g.sh.lock", false},
    {"data/g.sh.PART", false},
    {"G.Entity", false},
    {".lock", false},
    {"part", true},
    {"g.parts", true},
    {"g.entity.sh", true},
    {"x.part/g.sh", true},  // a folder's name is never given a suffix
    {"g.lock.", false},
};

TEST(FileNameSafety, RefusesNamesThatLeaveTheFolderOrNameADevice) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(isSafeFileName(c.name), c.safe) << '"' << c.name << '"';
  }
  // A null pointer is refused outright.
  EXPECT_FALSE(isSafeFileName(nullptr));
}

// The last component gets 12 more bytes (".part.entity"); Windows also counts the folder.
TEST(FileNameLimits, NameAndEveryWorkingFileMustFit) {
  // The second field limits the whole path, the folder included, and 0 leaves only the 255-byte
  // limit on each component.
  const NameLimits linuxLimits = {255, 0};
  const NameLimits windowsLimits = {255, 260};
  struct Case {
    std::string name;
    std::size_t folderLength;
    bool onLinux;
    bool onWindows;
  };
  // 243 is 255 less the 12 bytes of ".part.entity", so it is the longest last component whose
  // working files still fit; 244 already fails on both systems.
  const std::string n243(243, 'n');
  // A 200-byte name in a 46-byte folder reaches 46 + 1 + 200 + 12 + 1 = 260 and just fits on
  // Windows, one byte more does not, and a 255-byte folder component is fine on Linux because only
  // the last component gets a suffix.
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
