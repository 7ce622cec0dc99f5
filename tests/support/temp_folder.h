// A fresh folder of one test's own, removed with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace test_support {

class TempFolder {
 public:
  // Current: the folder is the current directory while it lives, the way the data folder is
  // for the launcher.
  enum Use { Beside, Current };

  explicit TempFolder(Use use = Beside) {
    std::random_device random;
    // Tests run in parallel processes: a name someone else already has is never shared.
    do {
      root_ = std::filesystem::temp_directory_path() /
              ("zelmora-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(root_));
#ifndef _WIN32
    // Paths read back from the system name the folder without links.
    root_ = std::filesystem::canonical(root_);
#endif
    if (use == Current) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(root_);
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    // What a still running program holds open stays behind in the temporary folder.
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return root_; }
  // The folder and its entries in the form the system passes paths around.
  std::string root() const { return root_.generic_string(); }
  std::string at(const std::string& name) const { return root() + "/" + name; }

  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(at(name), std::ios::binary | std::ios::trunc) << content;
    return at(name);
  }
  std::string makeFolder(const std::string& name) const {
    std::filesystem::create_directories(at(name));
    return at(name);
  }
  // A sparse file: no disk space is used for its length.
  std::string writeSparse(const std::string& name, std::uintmax_t size) const {
    write(name, "");
    std::filesystem::resize_file(at(name), size);
    return at(name);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// Each test in a folder of its own.
class TempFolderTest : public ::testing::Test, public TempFolder {};

}  // namespace test_support
