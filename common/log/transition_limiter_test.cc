/*
 * Checks the limiter against rare changes, an hour of flapping, the timing and single delivery of
 * a summary, and a clock that wraps past zero. Feed drives the limiter the way a caller would.
 */
#include "common/log/transition_limiter.h"

#include <gtest/gtest.h>

namespace {

// Feeds `changes` changes `everyMs` apart from `startMs` and answers how many were
// reported at once; summaries found on the way are added to *summarised.
int Feed(TransitionLimiter* limiter, uint32_t startMs, int changes, uint32_t everyMs,
         int* summarised) {
  int now = 0;
  for (int i = 0; i < changes; ++i) {
    const uint32_t at = startMs + static_cast<uint32_t>(i) * everyMs;
    *summarised += TransitionSummaryDue(limiter, at);
    if (TransitionReportNow(limiter, at)) ++now;
  }
  return now;
}

TEST(TransitionLimiter, RareChangesAreEachReportedAtOnce) {
  TransitionLimiter limiter = {};
  int summarised = 0;
  // One change every 20 minutes: each opens a window of its own.
  EXPECT_EQ(Feed(&limiter, 5000, 30, 20u * 60u * 1000u, &summarised), 30);
  EXPECT_EQ(summarised, 0);
}

TEST(TransitionLimiter, AFlappingStateIsBoundedAndEveryChangeCounted) {
  TransitionLimiter limiter = {};
  int summarised = 0;
  // A change every 3 s for an hour.
  const int changes = 1200;
  const int now = Feed(&limiter, 0, changes, 3000, &summarised);
  // This is taken after the last change, so the counts of the final window are not lost.
  summarised += TransitionSummaryDue(&limiter, 3600000u + kTransitionWindowMs);
  EXPECT_EQ(now + summarised, changes) << "every change reported or counted";
  // Changes at 0..3597000 ms span six ten-minute windows, which gives six bursts of four; one
  // extra burst is allowed as slack.
  EXPECT_LE(now, 6 * kTransitionBurst + kTransitionBurst)
      << "a burst a window, not a line a change";
  EXPECT_GE(now, 6 * kTransitionBurst);
}

TEST(TransitionLimiter, TheSummaryComesOnceTheWindowHasEnded) {
  TransitionLimiter limiter = {};
  for (int i = 0; i < kTransitionBurst; ++i) EXPECT_TRUE(TransitionReportNow(&limiter, 100));
  EXPECT_FALSE(TransitionReportNow(&limiter, 200));
  EXPECT_FALSE(TransitionReportNow(&limiter, 300));
  EXPECT_EQ(TransitionSummaryDue(&limiter, 100 + kTransitionWindowMs - 1), 0);
  uint16_t total = 0;
  // Four changes were reported and two counted, so this returns 2 and total is 6.
  EXPECT_EQ(TransitionSummaryDue(&limiter, 100 + kTransitionWindowMs, &total), 2);
  EXPECT_EQ(total, kTransitionBurst + 2) << "the summary names every change of the window";
  // The previous call closed the window, so reported is 0 and nothing is due.
  EXPECT_EQ(TransitionSummaryDue(&limiter, 200 + kTransitionWindowMs), 0) << "only once";
  EXPECT_TRUE(TransitionReportNow(&limiter, 400 + kTransitionWindowMs)) << "a new window";
}

TEST(TransitionLimiter, TheClockWrappingDoesNotSilenceIt) {
  TransitionLimiter limiter = {};
  const uint32_t start = 0xFFFFFFFFu - 1000;
  for (int i = 0; i < kTransitionBurst; ++i) EXPECT_TRUE(TransitionReportNow(&limiter, start));
  EXPECT_FALSE(TransitionReportNow(&limiter, start + 10));
  // start + kTransitionWindowMs wraps to 598999, yet nowMs - windowStartMs still comes out as
  // 600000, so the summary arrives on time.
  EXPECT_EQ(TransitionSummaryDue(&limiter, start + kTransitionWindowMs), 1);
}

}  // namespace
