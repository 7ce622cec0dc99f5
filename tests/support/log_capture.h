// Collects the log's lines while it lives; the log goes back to its previous sink afterwards.
#pragma once

#include <string>
#include <vector>

#include "core/log.h"

namespace test_support {

class LogCapture : public LogSink {
 public:
  LogCapture() : previous_(logSink) { logSink = this; }
  ~LogCapture() override { logSink = previous_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void write(const char* prefix, const char* message) override {
    prefixes.push_back(prefix);
    lines.push_back(std::string(prefix) + message);
  }

  std::vector<std::string> lines;     // each with its indent prefix
  std::vector<std::string> prefixes;  // that prefix alone, line by line

 private:
  LogSink* previous_;
};

}  // namespace test_support
