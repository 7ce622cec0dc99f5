/*
 * Hands out the clock that stall limits read: the steady clock, unless use() has chosen another.
 */
#include "net/stall_clock.h"

#include <atomic>

namespace net {

namespace {

class SteadyClock : public StallClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

const SteadyClock steady;
// Null selects the steady clock; atomic, so use() may run beside current().
std::atomic<const StallClock*> chosen{nullptr};

}  // namespace

const StallClock& StallClock::current() {
  const StallClock* clock = chosen.load();
  return clock != nullptr ? *clock : steady;
}

void StallClock::use(const StallClock* clock) { chosen.store(clock); }

}  // namespace net
