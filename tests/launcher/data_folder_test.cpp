/*
 * Tests the launcher's data folder code. createDirectories must make a path and every missing
 * parent. On POSIX, findDataFolder must pick the folder from XDG_DATA_HOME or HOME, create it, and
 * write its path into a fixed buffer. Every test runs in a fresh temporary folder. The POSIX
 * fixture saves both variables in SetUp and restores them in TearDown, so no change outlives a
 * test.
 */
#include "launcher/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class DataFolderTest : public test_support::TempFolderTest {
 protected:
  std::string path(const std::string& relative) const {
    // Joins the name to the temporary folder with the native separator and returns it as a string.
    return (TempFolder::path() / relative).string();
  }
};

TEST_F(DataFolderTest, CreatesEveryMissingParent) {
  std::string deep = path("a/b/c/d");
  EXPECT_TRUE(createDirectories(deep.c_str()));
  EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(DataFolderTest, AnswersTrueForWhatIsAlreadyThere) {
  fs::create_directories(path("there"));
  std::ofstream(path("file")) << "x";
  // A path that already exists counts as success, even when it is a file.
  for (const char* name : {"there", "file"}) {
    EXPECT_TRUE(createDirectories(path(name).c_str())) << name;
  }
  // The call on the file's path must leave it a regular file.
  EXPECT_TRUE(fs::is_regular_file(path("file")));
}

TEST_F(DataFolderTest, FailsBelowAFile) {
  std::ofstream(path("file")) << "x";
  // A file partway along the path makes creation fail.
  EXPECT_FALSE(createDirectories(path("file/sub/folder").c_str()));
}

// An empty path gives nothing to create, and the call must report failure.
TEST_F(DataFolderTest, FailsWithoutAParentToMake) { EXPECT_FALSE(createDirectories("")); }

#ifndef _WIN32
// The POSIX stand-in of the roaming application data folder follows the XDG variables.
class FindDataFolderTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is saved as nullopt, so set in TearDown unsets it again instead of
      // setting it to an empty value.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) set(name.c_str(), value);
    DataFolderTest::TearDown();
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::string find() {
    char buffer[kFolderPathSize];
    // The buffer is filled with 'x' first, so the checks below can tell bytes that findDataFolder
    // wrote from bytes it left.
    std::memset(buffer, 'x', sizeof buffer);
    findDataFolder(buffer);
    if (buffer[0] == '\0') {
      // When nothing is found, every byte of the buffer must be cleared, not only the first.
      for (char c : buffer) EXPECT_EQ(c, '\0');
    }
    // strnlen stops at the end of the buffer, so a result without a terminator is read no further
    // than the buffer.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FindDataFolderTest, FollowsTheVariablesAndMakesTheFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> dataHome, home;
    std::string expected;  // empty: not found
  } cases[] = {
      {"XDG_DATA_HOME", path("xdg"), path("home"), path("xdg/zelmora/launcher")},
      {"HOME without XDG_DATA_HOME", std::nullopt, path("home"),
       path("home/.local/share/zelmora/launcher")},
      {"a relative XDG_DATA_HOME is ignored", std::string("relative"), path("home"),
       path("home/.local/share/zelmora/launcher")},
      {"neither", std::nullopt, std::nullopt, ""},
      {"only relative values", std::string("relative"), std::string("home"), ""},
  };
  // Each case sets both variables. The rows show a relative value treated as unset: a relative
  // XDG_DATA_HOME falls back to HOME, and relative values in both find nothing.
  for (const Case& c : cases) {
    set("XDG_DATA_HOME", c.dataHome);
    set("HOME", c.home);
    EXPECT_EQ(find(), c.expected) << c.what;
    if (!c.expected.empty()) {
      EXPECT_TRUE(fs::is_directory(c.expected)) << c.what;
    }
  }
}

TEST_F(FindDataFolderTest, APathThatDoesNotFitIsNotFound) {
  unsetenv("HOME");
  const std::string suffix = "/zelmora/launcher";
  // The buffer holds 259 characters and the terminator.
  for (std::size_t length : {std::size_t{259}, std::size_t{260}}) {
    std::string dataHome = path("");
    // The 'd' padding makes dataHome plus the suffix exactly `length` characters. 259 fits with
    // its terminator; 260 does not.
    dataHome += std::string(length - suffix.size() - dataHome.size(), 'd');
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    std::string found = find();
    if (length < kFolderPathSize) {
      EXPECT_EQ(found, dataHome + suffix);
      EXPECT_EQ(found.size(), length);
    } else {
      EXPECT_EQ(found, "");
      // A path too long for the buffer is neither returned nor created.
      EXPECT_FALSE(fs::exists(dataHome + suffix));
    }
  }
}
#endif

}  // namespace
