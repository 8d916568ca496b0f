// Reports of a state that goes back and forth (a unit's communication, a pack's): the
// first changes of a window are reported as they happen, the rest are counted and
// reported as one line when the window ends. A fast flapping is thus neither silent
// nor a flood: at most kTransitionBurst lines and one summary per window.
#pragma once

#include <cstdint>

constexpr uint32_t kTransitionWindowMs = 10u * 60u * 1000u;
constexpr uint32_t kTransitionWindowMinutes = kTransitionWindowMs / 60000u;
constexpr uint16_t kTransitionBurst = 4;  // changes reported one by one per window
static_assert(kTransitionWindowMs % 60000u == 0, "the summary names whole minutes");

struct TransitionLimiter {
  uint32_t windowStartMs;
  uint16_t reported;  // changes reported in the window (0: no window open)
  uint16_t counted;   // changes counted, not yet reported
};

// A change at `nowMs`: true when it is reported now, false when it is counted.
bool TransitionReportNow(TransitionLimiter* limiter, uint32_t nowMs);
// Once the window of counted changes has ended: their number, and in *total (when not
// null) every change of the window; the caller reports them and the window closes.
// 0 otherwise. Call it whenever the state is looked at.
uint16_t TransitionSummaryDue(TransitionLimiter* limiter, uint32_t nowMs,
                              uint16_t* total = nullptr);
