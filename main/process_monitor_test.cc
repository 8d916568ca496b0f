// The process monitor's decisions, step by step as main's passes would take them (one
// pass every 6 s, the even minutes of the clock scheduling the checks).
#include "main/process_monitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/records/common_records.h"

namespace {

constexpr int64_t kPass = 6;

using PassAction = void (*)(CommonVolatileMemory&);

void CountAll(CommonVolatileMemory& c) {
  ++c.cellPollTaskLoops;
  ++c.auxPollTaskLoops;
  ++c.mibagentLoops;
  ++c.loggingTaskLoops;
  ++c.dnp3TaskLoops;
}
void CountAllButCellpoll(CommonVolatileMemory& c) {
  const uint32_t cellpoll = c.cellPollTaskLoops;
  CountAll(c);
  c.cellPollTaskLoops = cellpoll;
}
void CountAllButLogging(CommonVolatileMemory& c) {
  const uint32_t logging = c.loggingTaskLoops;
  CountAll(c);
  c.loggingTaskLoops = logging;
}
void CountAllButDnp3(CommonVolatileMemory& c) {
  const uint32_t dnp3 = c.dnp3TaskLoops;
  CountAll(c);
  c.dnp3TaskLoops = dnp3;
}
// cellpoll started again: its counter begins anew and it reports initialising a while.
void CellpollRestarts(CommonVolatileMemory& c) {
  CountAllButCellpoll(c);
  c.cellPollTaskLoops = 0;
  c.cellPollTaskInitComplete = 0;
}
void CellpollRunsAgain(CommonVolatileMemory& c) {
  CountAll(c);
  c.cellPollTaskInitComplete = kTaskLoopRunning;
}
void CountAllButMibagent(CommonVolatileMemory& c) {
  const uint32_t mibagent = c.mibagentLoops;
  CountAll(c);
  c.mibagentLoops = mibagent;
}
// A counter that wraps around still changes.
void CellpollCountsInBigSteps(CommonVolatileMemory& c) {
  CountAll(c);
  c.cellPollTaskLoops += 0x40000000u;
}

// Passes up to and including second `until`, with `action` before each. Expects no
// restart, or (restart != null) one by that process within the span.
struct Step {
  const char* what;
  int64_t until;
  PassAction action;
  const char* restart;
  const char* reason = nullptr;  // checked when given
};

struct Story {
  const char* name;
  void (*setUp)(CommonVolatileMemory&);
  std::vector<Step> steps;
};

void EverythingComplete(CommonVolatileMemory& c) {
  c.cellPollTaskInitComplete = c.auxPollTaskInitComplete = c.mibagentInitComplete =
      c.loggingTaskInitComplete = kTaskLoopRunning;
}
void CellpollInitialising(CommonVolatileMemory& c) {
  EverythingComplete(c);
  c.cellPollTaskInitComplete = 0;
}
void Dnp3Complete(CommonVolatileMemory& c) {
  EverythingComplete(c);
  c.dnp3TaskInitComplete = kTaskLoopRunning;
}
void WebAndDnp3NeverComplete(CommonVolatileMemory& c) { EverythingComplete(c); }

const char* const kRestart = "Controller will be restarted";

// Checks fall on the even minutes: 240, 360, 480, ... A counter last seen to change at
// check C is restarted at the first check more than the limit after C.
const Story kStories[] = {
    {"cellpoll stops once complete", EverythingComplete,
     {
         {"counting through the grace period and beyond", 1000, CountAll, nullptr},
         // Stopped at 1000; the check at 1080 still sees the last counts.
         {"stopped for less than 1200 s", 1000 + 1200, CountAllButCellpoll, nullptr},
         {"no later than two checks past 1200 s", 1000 + 1440, CountAllButCellpoll,
          "Cell Poll Process", kRestart},
         {"a pending restart leaves the monitor idle", 4000, CountAllButCellpoll, nullptr},
     }},
    {"cellpoll silent while initialising", CellpollInitialising,
     {
         {"first seen at the check of 240", 240, CountAllButCellpoll, nullptr},
         {"silent for 1800 s is still allowed", 240 + 1800, CountAllButCellpoll, nullptr},
         {"restarted at the next check", 240 + 1920, CountAllButCellpoll, "Cell Poll Process",
          "Controller will be restarted - initializing"},
     }},
    {"cellpoll restarting by itself", EverythingComplete,
     {
         {"counting", 1000, CountAll, nullptr},
         {"its counter starts again from 0", 1006, CellpollRestarts, nullptr},
         {"initialising quietly for 1500 s", 2500, CountAllButCellpoll, nullptr},
         {"counting again", 6000, CellpollRunsAgain, nullptr},
         {"a counter that wraps still moves", 9000, CellpollCountsInBigSteps, nullptr},
     }},
    {"mibagent complete but never counting", EverythingComplete,
     {
         {"inside the grace period", 179, CountAllButMibagent, nullptr},
         {"recorded after the grace period", 234, CountAllButMibagent, nullptr},
         {"restarted at the first even-minute check", 240, CountAllButMibagent,
          "SNMP Subagent Process", kRestart},
     }},
    {"DNP3 process gets four checks", Dnp3Complete,
     {
         {"counting", 1000, CountAll, nullptr},
         {"three unchanged checks pass", 1440 + 5, CountAllButDnp3, nullptr},
         {"the fourth restarts", 1560 + 5, CountAllButDnp3, "DNP3 Process", kRestart},
     }},
    {"logging process stops", EverythingComplete,
     {
         {"counting", 1000, CountAll, nullptr},
         {"stopped for less than 600 s", 1000 + 600, CountAllButLogging, nullptr},
         {"restarted without a log record", 1000 + 840, CountAllButLogging, "Logging Process",
          kRestart},
     }},
    {"outside processes that never report complete", WebAndDnp3NeverComplete,
     {
         {"web and DNP3 silent for hours", 20000, CountAllButDnp3, nullptr},
     }},
};

TEST(ProcessMonitor, RestartsExactlyWhenAWatchedCounterStandsTooLong) {
  for (const Story& story : kStories) {
    SCOPED_TRACE(story.name);
    static CommonVolatileMemory cvm;
    std::memset(&cvm, 0, sizeof cvm);
    cvm.iMainStartTimeSeconds = 0;
    story.setUp(cvm);
    ProcessMonitor monitor;
    int64_t now = 0;
    for (const Step& step : story.steps) {
      SCOPED_TRACE(step.what);
      MonitorVerdict restart;
      int64_t at = 0;
      while (now < step.until) {
        now = now + kPass <= step.until ? now + kPass : step.until;
        step.action(cvm);
        const MonitorVerdict verdict = monitor.Step(cvm, now, static_cast<int>(now / 60 % 60));
        if (verdict.restart && !restart.restart) {
          restart = verdict;
          at = now;
          cvm.uiControllerResetRequired = kControllerResetCode;  // as main requests it
        }
      }
      if (step.restart == nullptr) {
        EXPECT_FALSE(restart.restart) << restart.process << " at " << at;
        continue;
      }
      ASSERT_TRUE(restart.restart);
      EXPECT_STREQ(step.restart, restart.process) << "at " << at;
      if (step.reason != nullptr) {
        EXPECT_STREQ(step.reason, restart.reason);
      }
      EXPECT_EQ(std::string(step.restart) != "Logging Process", restart.logged);
    }
  }
}

// The limits run on the monotonic clock: a wall clock that jumps about moves the
// checks (here one on every other pass) but never shortens a limit.
TEST(ProcessMonitor, WallClockJumpsMoveTheChecksButNotTheLimits) {
  static CommonVolatileMemory cvm;
  std::memset(&cvm, 0, sizeof cvm);
  EverythingComplete(cvm);
  ProcessMonitor monitor;
  int pass = 0;
  int64_t now = 0;
  int64_t restartedAt = -1;
  for (; now < 4000 && restartedAt < 0; now += kPass, ++pass) {
    if (now <= 1000) {
      CountAll(cvm);
    } else {
      CountAllButCellpoll(cvm);
    }
    if (monitor.Step(cvm, now, pass % 60).restart) restartedAt = now;
  }
  EXPECT_GT(restartedAt, 1000 + 1200);
  EXPECT_LE(restartedAt, 1000 + 1200 + 4 * kPass);
}

}  // namespace
