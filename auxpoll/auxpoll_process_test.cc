#include "auxpoll/auxpoll_process.h"

#include <gtest/gtest.h>

namespace {

// The process monitor's limits assume two counts a polling cycle of five passes, one
// a paused turn (a paused turn lasts a second).
TEST(AuxpollLoopCount, TwiceAPollingCycleOnceAPausedTurn) {
  uint32_t polling = 0;
  for (uint32_t pass = 0; pass < 50; ++pass) polling += LoopCountOfTurn(pass, false);
  EXPECT_EQ(polling, 20u) << "ten cycles of five passes";
  uint32_t paused = 0;
  for (uint32_t turn = 0; turn < 7; ++turn) paused += LoopCountOfTurn(3, true);
  EXPECT_EQ(paused, 7u);
}

}  // namespace
