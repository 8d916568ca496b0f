/*
 * Decides for each change of a flapping state whether to report it now or only count it, and hands
 * back the counted number once the window has ended. Both functions share one TransitionLimiter
 * per state, and the caller must poll TransitionSummaryDue, because counted changes keep a window
 * open.
 */
#include "common/log/transition_limiter.h"

bool TransitionReportNow(TransitionLimiter* limiter, uint32_t nowMs) {
  // Unsigned subtraction keeps the age right even when the millisecond clock wraps past zero.
  const bool windowOver = nowMs - limiter->windowStartMs >= kTransitionWindowMs;
  if (limiter->reported == 0 || (windowOver && limiter->counted == 0)) {
    limiter->windowStartMs = nowMs;
    limiter->reported = 1;
    limiter->counted = 0;
    return true;
  }
  if (limiter->reported < kTransitionBurst) {
    ++limiter->reported;
    return true;
  }
  if (limiter->counted < UINT16_MAX) ++limiter->counted;
  return false;
}

uint16_t TransitionSummaryDue(TransitionLimiter* limiter, uint32_t nowMs, uint16_t* total) {
  if (limiter->reported == 0 || nowMs - limiter->windowStartMs < kTransitionWindowMs) return 0;
  const uint16_t counted = limiter->counted;
  if (total != nullptr) {
    const uint32_t all = static_cast<uint32_t>(limiter->reported) + counted;
    *total = static_cast<uint16_t>(all < UINT16_MAX ? all : UINT16_MAX);
  }
  limiter->reported = 0;
  limiter->counted = 0;
  return counted;
}
