#include "cellpoll/cellpoll_process.h"

#include <gtest/gtest.h>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"

namespace {

// The bus pause another process asks for: acknowledged while it lasts, and ended by
// cellpoll itself after 120 s so that a requester that died cannot stop polling.
TEST(BusPause, AcknowledgedThenEndedAfterTwoMinutes) {
  CommonVolatileMemory common{};
  CommonVolatileMemory* saved = ptrCommonVolatileMemory;
  ptrCommonVolatileMemory = &common;
  int tenths = 0;
  EXPECT_TRUE(PollingAllowed(&tenths));

  common.blockBatterySensorPolling = 1;
  testing::internal::CaptureStdout();
  int pausedTurns = 0;
  while (!PollingAllowed(&tenths) && pausedTurns < 5000) ++pausedTurns;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pausedTurns, 1201) << "paused for 120 s of 100 ms turns, then released";
  EXPECT_EQ(common.blockBatterySensorPolling, 0);
  EXPECT_EQ(common.batterySensorPollingBlocked, 0) << "the acknowledgement ends with the pause";
  EXPECT_EQ(tenths, 0);

  common.blockBatterySensorPolling = 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PollingAllowed(&tenths));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(common.batterySensorPollingBlocked, 1);
  common.blockBatterySensorPolling = 0;  // the requester is done
  EXPECT_TRUE(PollingAllowed(&tenths));
  EXPECT_EQ(common.batterySensorPollingBlocked, 0);
  ptrCommonVolatileMemory = saved;
}

}  // namespace
