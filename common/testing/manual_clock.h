// A hand-driven millisecond clock for tests of timers and hold times: install it,
// then Advance() instead of sleeping. Restores the previous source when destroyed.
#pragma once

#include <cstdint>

#include "common/util/ticks.h"

namespace site_testing {

class ManualTickClock {
 public:
  explicit ManualTickClock(uint32_t start = 0) {
    Now() = start;
    previous_ = SetTickSource(&ManualTickClock::Read);
  }
  ~ManualTickClock() { SetTickSource(previous_); }
  ManualTickClock(const ManualTickClock&) = delete;
  ManualTickClock& operator=(const ManualTickClock&) = delete;

  void Advance(uint32_t ms) { Now() += ms; }  // wraps like the real clock
  void Set(uint32_t ms) { Now() = ms; }

 private:
  static uint32_t& Now() {
    static uint32_t now = 0;
    return now;
  }
  static uint32_t Read() { return Now(); }
  TickSource previous_;
};

}  // namespace site_testing
