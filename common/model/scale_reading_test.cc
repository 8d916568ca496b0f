/*
 * Runs ScaleReading through a table of cases covering a zero divisor, half-up rounding, the 9999
 * offset, inversion and the step filter. It then shows that the filter stays off unless the
 * start-up flag reads 55. The shared ptrCommonVolatileMemory points at a zeroed local record for
 * the whole test and is put back at the end.
 */
#include "common/model/scale_reading.h"

#include <gtest/gtest.h>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"

namespace {

TEST(ScaleReadingTest, StepFilter) {
  struct Case {
    const char* name;
    uint16_t raw;
    int32_t fullScale, divisor, offset, invert, step, old, expected;
  };
  // 1320 is 120 above 1200, which is not more than a tenth, so it moves one step to 1201, while
  // 1400 is taken whole. In the voltage rows 1000 * 6802 / 10240 = 664.26 rounds to 664, and
  // adding offset 5 gives 669. From 665 that is one step to 666, but from 500 it is 169 away, more
  // than a tenth, and is taken at once.
  const Case cases[] = {
      {"divisor 0", 500, 100, 0, 0, 0, 0, 7, 0},
      {"rounds half up", 1, 512, 1024, 0, 0, 0, 0, 1},
      {"rounds down below half", 1, 511, 1024, 0, 0, 0, 0, 0},
      {"offset 9999 takes the plain value", 100, 1024, 1024, 9999, 0, 1, 50, 100},
      {"offset added", 100, 1024, 1024, -50, 0, 0, 0, 50},
      {"inverted", 100, 1024, 1024, 300, 1, 0, 0, 200},
      {"step 0 takes every value", 1201, 1024, 1024, 0, 0, 0, 1200, 1201},
      {"move within the step keeps the old value", 1201, 1024, 1024, 0, 0, 1, 1200, 1200},
      {"move of two steps moves one step up", 1202, 1024, 1024, 0, 0, 1, 1200, 1201},
      {"move of two steps moves one step down", 1198, 1024, 1024, 0, 0, 1, 1200, 1199},
      {"more than a tenth is taken at once", 1400, 1024, 1024, 0, 0, 1, 1200, 1400},
      {"exactly a tenth is stepped", 1320, 1024, 1024, 0, 0, 1, 1200, 1201},
      {"equal stays", 1200, 1024, 1024, 0, 0, 5, 1200, 1200},
      {"string voltage steps toward 669", 1000, 6802, 10240, 5, 0, 1, 665, 666},
      {"string voltage far off jumps to 669", 1000, 6802, 10240, 5, 0, 1, 500, 669},
  };
  CommonVolatileMemory common{};
  // Kept so the pointer is restored for whatever runs after this test.
  CommonVolatileMemory* saved = ptrCommonVolatileMemory;
  ptrCommonVolatileMemory = &common;
  // The table's filter rows depend on this flag reading 55, the value ScaleReading waits for
  // before it damps.
  common.usSiteControllerInitComplete = 55;
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleReading(c.raw, c.fullScale, c.divisor, c.offset, c.invert, c.step, c.old),
              c.expected)
        << c.name;
  }
  common.usSiteControllerInitComplete = 0;
  EXPECT_EQ(ScaleReading(1202, 1024, 1024, 0, 0, 1, 1200), 1202) << "no filter before start-up";
  common.usSiteControllerInitComplete = 1;
  // Only 55 counts as ready, so a non-zero flag such as 1 still leaves the move of two steps
  // unfiltered.
  EXPECT_EQ(ScaleReading(1202, 1024, 1024, 0, 0, 1, 1200), 1202) << "no filter until main reports 55";
  ptrCommonVolatileMemory = saved;
}

}  // namespace
