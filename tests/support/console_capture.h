// Collects what the console shows while it lives, through the console's own stream; the
// console goes back to the standard error stream afterwards.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "core/console.h"

namespace test_support {

class ConsoleCapture {
 public:
  // In the temporary folder: the Windows run-time's tmpfile() writes to the drive's root.
  ConsoleCapture()
      : path_(std::filesystem::temp_directory_path() /
              ("zelmora-console-" + std::to_string(std::random_device()()) + "-" +
               std::to_string(std::random_device()()))),
        file_(std::fopen(path_.string().c_str(), "w+b")),
        previous_(consoleStream) {
    if (file_ != nullptr) consoleStream = file_;
  }
  ~ConsoleCapture() {
    // A progress line left open would otherwise start the next test's first line.
    consoleEndProgressLine();
    consoleStream = previous_;
    if (file_ != nullptr) std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything shown so far.
  std::string text() const {
    if (file_ == nullptr) return "<no file for the console at " + path_.string() + ">";
    std::fflush(file_);
    std::rewind(file_);
    std::string shown;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      shown.append(buffer, got);
    }
    std::fseek(file_, 0, SEEK_END);
    return shown;
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_;
  std::FILE* previous_;
};

}  // namespace test_support
