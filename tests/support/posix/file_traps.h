// Things a test plants in a folder to see that the launcher neither follows nor waits on them.
#pragma once

#include <string>

namespace test_support {

// Makes a FIFO at `path`: opening it to read or write waits for the other side for ever.
bool makeFifo(const std::string& path);

// While alive, files of this process cannot grow past `bytes`: a write past it fails as on a
// full disk instead of raising a signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long previous_ = 0;
  bool set_ = false;
};

// While alive, this process (and what it starts) makes files and folders with `mask` as its
// umask.
class Umask {
 public:
  explicit Umask(unsigned mask);
  ~Umask();
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  unsigned previous_;
};

}  // namespace test_support
