#include "mibagent/agentx/traps.h"

#include <gtest/gtest.h>

namespace {

// One step of a run: a trap sent (or the loop's look at the session) with the master
// connected or not, and the notice expected back.
struct Step {
  bool trap;  // false: the loop's look between traps
  bool connected;
  TrapOutageNotice::Kind kind;
  uint32_t lost;
};

TEST(TrapOutage, EachOutageIsReportedOnceWhenItBeginsAndOnceWithItsCountWhenItEnds) {
  using N = TrapOutageNotice;
  const Step steps[] = {
      {true, true, N::kNone, 0},     // delivered
      {false, true, N::kNone, 0},
      {true, false, N::kBegins, 0},  // snmpd gone: the first lost trap says so
      {true, false, N::kNone, 0},    // the others are counted only
      {false, false, N::kNone, 0},
      {true, false, N::kNone, 0},
      {false, true, N::kEnds, 3},    // the master is back: the count, once
      {false, true, N::kNone, 0},
      {true, true, N::kNone, 0},
      {true, false, N::kBegins, 0},  // a second outage is a new report
      {true, true, N::kEnds, 1},     // ended by a delivered trap just as well
  };
  TrapOutage outage;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    const TrapOutageNotice notice =
        step.trap ? outage.Sent(step.connected) : outage.Seen(step.connected);
    EXPECT_EQ(notice.kind, step.kind);
    EXPECT_EQ(notice.lost, step.lost);
  }
  EXPECT_FALSE(outage.down());
  EXPECT_EQ(outage.lostTotal(), 4u);
}

}  // namespace
