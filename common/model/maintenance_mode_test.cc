// Maintenance mode bookkeeping, pass by pass as main runs it.
#include "common/model/maintenance_mode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/records/battery_records.h"

namespace {

// One pass as main runs it: an optional operator write of the mode, then the call at `now`, then
// the mode, start, remaining minutes and result expected afterwards.
struct Pass {
  const char* what;
  uint32_t now;       // minutes since the epoch
  int setMode;        // written by an operator before the pass; 0: none
  uint8_t mode;       // after the pass
  uint32_t start;
  uint16_t remaining;
  MaintenanceChange change;
};

TEST(MaintenanceMode, RunsForItsTimeoutThenEndsByItself) {
  ZulBatAgentDefinations agent;
  std::memset(&agent, 0, sizeof agent);
  agent.ucZulBatMaintenanceMode = kMaintenanceOff;
  agent.usZulBatMaintenanceTimeoutTime = 30;
  // The timeout of 30 is within range and is kept; the mode is off, so the start ends at 1000.
  EXPECT_EQ(MaintenanceChange::none, InitMaintenanceMode(&agent, 1000));
  const Pass passes[] = {
      {"off: the start follows the clock", 1005, 0, 1, 1005, 0, MaintenanceChange::none},
      {"switched on: counted from the last off pass", 1006, 2, 2, 1005, 29, MaintenanceChange::none},
      {"on, half way", 1020, 0, 2, 1005, 15, MaintenanceChange::none},
      {"exactly the timeout is still on", 1035, 0, 2, 1005, 0, MaintenanceChange::none},
      {"past the timeout: off", 1036, 0, 1, 1036, 0, MaintenanceChange::timedOut},
      {"stays off", 1040, 0, 1, 1040, 0, MaintenanceChange::none},
      {"on again", 1041, 2, 2, 1040, 29, MaintenanceChange::none},
      {"clock set back: counted from now", 900, 0, 2, 900, 30, MaintenanceChange::none},
      {"switched off by the operator", 901, 1, 1, 901, 0, MaintenanceChange::none},
      {"a mode other than on or off is off", 902, 7, 1, 902, 0, MaintenanceChange::none},
  };
  // The passes share one agent and run in order, each starting from the state the previous pass
  // left; for example, "switched on" at 1006 keeps start 1005 and leaves 30 − 1 = 29 minutes.
  for (const Pass& p : passes) {
    SCOPED_TRACE(p.what);
    if (p.setMode != 0) agent.ucZulBatMaintenanceMode = static_cast<uint8_t>(p.setMode);
    // The count is taken before the pass so that only a timeout shows as exactly one more.
    const uint16_t updates = agent.usZulBatUpdateRequired;
    EXPECT_EQ(p.change, HandleMaintenanceMode(&agent, p.now));
    EXPECT_EQ(p.mode, agent.ucZulBatMaintenanceMode);
    EXPECT_EQ(p.start, agent.uiZulBatMaintenanceStartTime);
    EXPECT_EQ(p.remaining, agent.usZulBatMaintenanceRemaining);
    EXPECT_EQ(p.change == MaintenanceChange::timedOut ? updates + 1 : updates,
              agent.usZulBatUpdateRequired)
        << "the stored mode follows a timeout";
  }
}

TEST(MaintenanceMode, StartRepairsTheTimeoutAndKeepsAModeThatIsOn) {
  struct Case {
    uint16_t timeout;
    uint16_t expected;
  } cases[] = {{0, 240}, {481, 240}, {60000, 240}, {1, 1}, {480, 480}};
  for (const Case& c : cases) {
    ZulBatAgentDefinations agent;
    std::memset(&agent, 0, sizeof agent);
    agent.ucZulBatMaintenanceMode = kMaintenanceOn;
    agent.usZulBatMaintenanceTimeoutTime = c.timeout;
    // Init moves the start from 5 to 7000, so elapsed is 0, the mode stays on and the remaining
    // minutes equal the timeout.
    agent.uiZulBatMaintenanceStartTime = 5;  // long ago, before the restart
    EXPECT_EQ(MaintenanceChange::none, InitMaintenanceMode(&agent, 7000)) << c.timeout;
    EXPECT_EQ(c.expected, agent.usZulBatMaintenanceTimeoutTime);
    EXPECT_EQ(kMaintenanceOn, agent.ucZulBatMaintenanceMode) << "counted again from the start";
    EXPECT_EQ(c.expected, agent.usZulBatMaintenanceRemaining);
  }
}

}  // namespace
