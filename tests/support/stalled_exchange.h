// Pieces for tests of a server that stops sending.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "net/stall_clock.h"
#include "tests/support/scripted_server.h"

namespace test_support {

// The stall limit's clock for one test, so that no test waits a minute for a stall: it starts
// at the steady clock's time, runs at `pace` times real speed (0: stands still), and jumps by
// what advance() adds.
class TestClock : public net::StallClock {
 public:
  explicit TestClock(double pace) : pace_(pace), start_(std::chrono::steady_clock::now()) {
    net::StallClock::use(this);
  }
  ~TestClock() override { net::StallClock::use(nullptr); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  TimePoint now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto real = std::chrono::steady_clock::now() - start_;
    return start_ + std::chrono::duration_cast<TimePoint::duration>(real * pace_) + added_;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> lock(mutex_);
    added_ += by;
  }

 private:
  const double pace_;
  const TimePoint start_;
  mutable std::mutex mutex_;
  TimePoint::duration added_{0};
};

// An exchange that sends `sent` (maybe nothing) and then keeps the connection open, silent.
inline Exchange silentAfter(std::string sent) {
  Exchange exchange;
  if (!sent.empty()) exchange.pieces = {std::move(sent)};
  exchange.end = End::KeepOpen;
  return exchange;
}

}  // namespace test_support
