// A fresh folder made the current directory for one test, the way the data folder is for
// the launcher; removed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace cache_test {

class ScratchFolder : public ::testing::Test {
 protected:
  static void put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(test_support::writeFile(path, bytes)) << path;
  }
  static std::string get(const std::string& path) { return test_support::readFile(path); }
  static bool exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
  }

  // What a failed download of `target` may leave: nothing, or in "<target>.part" no more
  // than the announced size of what the server sent, beside the tag it came under, which no
  // later run installs as it is.
  static void expectOnlyAResumablePart(const std::string& target, const std::string& body,
                                       const std::string& tag) {
    const std::string part = target + ".part";
    if (exists(part)) {
      EXPECT_LE(get(part).size(), body.size());
      EXPECT_EQ(get(part + ".entity"), tag);
    } else {
      EXPECT_FALSE(exists(part + ".entity"));
    }
    EXPECT_FALSE(exists(target + ".lock"));
  }

  const test_support::TempFolder folder_{test_support::TempFolder::Current};
};

}  // namespace cache_test
