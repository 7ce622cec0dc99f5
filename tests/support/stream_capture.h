// Collects what is written to a stream variable (such as the console's) while it lives, by
// pointing the variable at a temporary file; the variable gets its old value back afterwards.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace test_support {

class StreamCapture {
 public:
  // In the temporary folder: the Windows run-time's tmpfile() writes to the drive's root.
  explicit StreamCapture(std::FILE*& stream)
      : stream_(stream),
        path_(std::filesystem::temp_directory_path() /
              ("zelmora-capture-" + std::to_string(std::random_device()()) + "-" +
               std::to_string(std::random_device()()))),
        file_(std::fopen(path_.string().c_str(), "w+b")),
        previous_(stream) {
    if (file_ != nullptr) stream_ = file_;
  }
  ~StreamCapture() {
    stream_ = previous_;
    if (file_ != nullptr) std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Everything written so far.
  std::string text() const {
    if (file_ == nullptr) return "<no file for the capture at " + path_.string() + ">";
    std::fflush(file_);
    std::rewind(file_);
    std::string written;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      written.append(buffer, got);
    }
    std::fseek(file_, 0, SEEK_END);
    return written;
  }

 private:
  std::FILE*& stream_;
  std::filesystem::path path_;
  std::FILE* file_;
  std::FILE* previous_;
};

}  // namespace test_support
