/*
 * Tests that ManualTickClock replaces and then restores the tick source, that wrapping differences
 * stay correct, and that the sleeps return their values.
 */
#include "common/util/ticks.h"

#include <gtest/gtest.h>

#include "common/testing/manual_clock.h"

namespace {

using site_testing::ManualTickClock;

TEST(Ticks, ManualClockReplacesAndRestoresTheMonotonicClock) {
  {
    ManualTickClock clock(5000);
    EXPECT_EQ(get_ticks(), 5000u);
    EXPECT_EQ(get_ms(), 5000u);
    clock.Advance(1500);
    EXPECT_EQ(get_ticks(), 6500u);
    EXPECT_EQ(get_sec(), 6u);
  }
  // The real clock again: it never goes backwards between two reads.
  const uint32_t a = get_ticks();
  const uint32_t b = get_ticks();
  // A backward step between the two reads would make the unsigned difference huge.
  EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);
}

TEST(Ticks, HoldTimesAsDifferencesSurviveTheWrap) {
  ManualTickClock clock(0xFFFFFF00u);
  const uint32_t start = get_ticks();
  clock.Advance(0x200);  // past 2^32
  EXPECT_LT(get_ticks(), start);
  // 0xFFFFFF00 + 0x200 wraps to 0x100, which is below start, yet the unsigned difference is still
  // 0x200.
  EXPECT_EQ(get_ticks() - start, 0x200u);
}

TEST(Ticks, SleepsReturnTheirDocumentedValues) {
  EXPECT_EQ(msSleep(0), 1);
  EXPECT_EQ(usSleep(1), 1);
  EXPECT_EQ(nsSleep(1), 0);
}

}  // namespace
