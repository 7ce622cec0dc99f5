// The time in which an exchange's stall limit is measured.
#pragma once

#include <chrono>

namespace net {

class StallClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~StallClock() = default;
  virtual TimePoint now() const = 0;

  // The steady clock, or the clock put in its place.
  static const StallClock& current();
  // `clock` is read from now on; null puts the steady clock back. Tests move their own clock
  // on instead of waiting out a stall.
  static void use(const StallClock* clock);
};

}  // namespace net
