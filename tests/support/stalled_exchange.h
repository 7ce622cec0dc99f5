// Pieces for tests of a server that stops sending.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "net/http11_request.h"
#include "net/stall_clock.h"
#include "tests/support/scripted_server.h"

namespace test_support {

// The stall limit's clock for one test, so that no test waits a minute for a stall: it stands
// still at the steady clock's time when made, and moves only by what advance() adds.
class TestClock : public net::StallClock {
 public:
  TestClock() : now_(std::chrono::steady_clock::now()) { net::StallClock::use(this); }
  ~TestClock() override { net::StallClock::use(nullptr); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  TimePoint now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
};

// Runs `call`, which talks to `server` until it gives up, on a clock that stands still until
// the server has sent all it will send. From then on the clock jumps by the whole stall limit
// again and again until `call` returns, so the limit passes for whatever the client waits on
// then, however slowly the machine runs: on loopback what the server sent is there to read at
// once, and a jump before the client has read it only restarts its count. Returns what `call`
// returns.
template <typename Call>
auto untilTheServerFallsSilent(const ScriptedServer& server, Call call) -> decltype(call()) {
  TestClock clock;
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done) {
      if (server.allSent())
        clock.advance(std::chrono::milliseconds(net::Http11Request::kStallLimitMs));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& mover;
    ~Join() {
      done = true;
      mover.join();
    }
  } join{done, mover};
  return call();
}

// An exchange that sends `sent` (maybe nothing) and then keeps the connection open, silent.
inline Exchange silentAfter(std::string sent) {
  Exchange exchange;
  if (!sent.empty()) exchange.pieces = {std::move(sent)};
  exchange.end = End::KeepOpen;
  return exchange;
}

}  // namespace test_support
