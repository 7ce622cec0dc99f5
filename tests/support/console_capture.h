// Collects what the console shows while it lives, through the console's own stream; the
// console goes back to the standard error stream afterwards.
#pragma once

#include <string>

#include "core/console.h"
#include "tests/support/stream_capture.h"

namespace test_support {

class ConsoleCapture {
 public:
  ConsoleCapture() : capture_(consoleStream) {}
  // A progress line left open would otherwise start the next test's first line.
  ~ConsoleCapture() { consoleEndProgressLine(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything shown so far.
  std::string text() const { return capture_.text(); }

 private:
  StreamCapture capture_;
};

}  // namespace test_support
