/*
 * Decides from the loop counters and init words in the shared record whether the controller should
 * restart. The class keeps the last counter, time and flags for each process between calls. Step
 * stays idle while a reset is pending or within the grace period. It then runs LongCheck on the
 * first even-minute pass after an odd minute, and ShortCheck on every pass. LongCheck times how
 * long a counter stands still; ShortCheck compares counters from one even minute to the next. The
 * first restart found returns at once, so later processes are not updated on that call.
 */
#include "main/process_monitor.h"

#include <cstdio>

#include "common/records/common_records.h"

namespace {

constexpr const char* kTag = "ProcessMonitor()";
constexpr const char* kRestart = "Controller will be restarted";

MonitorVerdict Restart(const char* process, const char* reason = kRestart) {
  MonitorVerdict verdict;
  verdict.restart = true;
  verdict.process = process;
  verdict.reason = reason;
  return verdict;
}

// Complete only on an exact match; 0 or any other value counts as not complete.
bool Complete(uint32_t word) { return word == kTaskLoopRunning; }

}  // namespace

MonitorVerdict ProcessMonitor::Step(const CommonVolatileMemory& cvm, int64_t now,
                                    int localMinute) {
  // A pending restart needs nothing more, and the others get time to start.
  if (cvm.uiControllerResetRequired == kControllerResetCode) return {};
  if (now - cvm.iMainStartTimeSeconds < kMonitorGraceSeconds) return {};

  const bool evenMinute = localMinute % 2 == 0;
  // An odd minute arms the long check, and the first even-minute pass disarms and runs it. With 6
  // s passes, minute 3 arms it, 4:00 runs it, and the rest of minute 4 skips it.
  if (!evenMinute) {
    longCheckArmed_ = true;
  } else if (longCheckArmed_) {
    longCheckArmed_ = false;
    // Checks that find every loop moving print nothing; a stop is reported with its reason.
    const MonitorVerdict verdict = LongCheck(cvm, now);
    if (verdict.restart) return verdict;
  }
  return ShortCheck(cvm, evenMinute);
}

MonitorVerdict ProcessMonitor::LongCheck(const CommonVolatileMemory& cvm, int64_t now) {
  if (Complete(cvm.loggingTaskInitComplete)) {
    Timed& t = logging_;
    // The first sighting only records the counter. Only equality is compared, so a wrapped counter
    // still counts as moving.
    if (!t.seen || cvm.loggingTaskLoops != t.last) {
      t = {true, cvm.loggingTaskLoops, now};
    } else {
      std::printf("%s Logging, present %u, last %u, time %lld\n\r", kTag, cvm.loggingTaskLoops,
                  t.last, static_cast<long long>(now));
      // Example: last change seen at 1000, so the restart comes at the first long check after
      // 1600.
      if (now - t.changedAt > kMonitorLoggingLimitSeconds) {
        std::printf("%s Logging Process Failed\n\rController will be restarted  \n\r", kTag);
        MonitorVerdict verdict = Restart("Logging Process");
        verdict.logged = false;
        return verdict;
      }
    }
  }

  if (Complete(cvm.uiModBusTaskInitComplete)) {
    Timed& t = modbus_;
    if (!t.seen || cvm.uiModBusTaskLoops != t.last) {
      t = {true, cvm.uiModBusTaskLoops, now};
    } else if (now - t.changedAt > kMonitorLoggingLimitSeconds) {
      std::printf("%s ModBus Process Failed\n\rController will be restarted  \n\r", kTag);
      return Restart("ModBus Process");
    }
  }

  // cellpoll and auxpoll are watched from the start: discovery may not hang for ever.
  struct Poller {
    Timed* state;
    uint32_t loops;
    bool complete;
    int limit;
    const char* process;
    const char* initialisingLine;
  } pollers[] = {
      {&cellpoll_, cvm.cellPollTaskLoops, Complete(cvm.cellPollTaskInitComplete),
       kMonitorCellpollLimitSeconds, "Cell Poll Process", "%s cellPollInitializing, presentTine %u\n\r\n\r"},
      {&auxpoll_, cvm.auxPollTaskLoops, Complete(cvm.auxPollTaskInitComplete),
       kMonitorAuxpollLimitSeconds, "P-Bus Com Process", "%s P-Bus Com Initializing, presentTine %u\n\r\n\r"},
  };
  for (const Poller& p : pollers) {
    Timed& t = *p.state;
    // Pollers are timed even before they are complete. The limit follows completion at the moment
    // of the check. changedAt survives the switch, so a poller that completes after 1500 s of
    // silence exceeds its 1200 s limit at once.
    if (!t.seen) {
      std::printf(p.initialisingLine, kTag, static_cast<unsigned>(now));
      t = {true, p.loops, now};
    } else if (p.loops != t.last) {
      t.last = p.loops;
      t.changedAt = now;
    } else if (now - t.changedAt > (p.complete ? p.limit : kMonitorInitialisingLimitSeconds)) {
      return Restart(p.process, p.complete ? kRestart : "Controller will be restarted - initializing");
    }
  }
  return {};
}

MonitorVerdict ProcessMonitor::ShortCheck(const CommonVolatileMemory& cvm, bool evenMinute) {
  // The first call only takes a baseline, whatever the minute.
  if (!shortCheckStarted_) {
    shortCheckStarted_ = true;
    web_.last = cvm.webTaskLoops;
    dnp3_.last = cvm.dnp3TaskLoops;
    mibagent_.last = cvm.mibagentLoops;
    return {};
  }
  // Odd minutes clear the flags so each process is judged once per even minute.
  if (!evenMinute) {
    web_.checked = dnp3_.checked = mibagent_.checked = false;
    return {};
  }
  const bool due = (!web_.checked && Complete(cvm.webTaskInitComplete)) ||
                   (!dnp3_.checked && Complete(cvm.dnp3TaskInitComplete)) ||
                   (!mibagent_.checked && Complete(cvm.mibagentInitComplete));
  if (!due) return {};

  if (!web_.checked && Complete(cvm.webTaskInitComplete)) {
    web_.checked = true;
    // Web and the subagent restart on the first unchanged check. DNP3 needs four unchanged checks
    // in a row, and any change resets its count. A process never complete is never judged.
    if (cvm.webTaskLoops == web_.last) return Restart("Web Process");
    web_.last = cvm.webTaskLoops;
  }
  if (!dnp3_.checked && Complete(cvm.dnp3TaskInitComplete)) {
    dnp3_.checked = true;
    if (cvm.dnp3TaskLoops != dnp3_.last) {
      dnp3_.failures = 0;
      dnp3_.last = cvm.dnp3TaskLoops;
    } else if (++dnp3_.failures >= kMonitorDnp3Checks) {
      return Restart("DNP3 Process");
    }
  }
  if (!mibagent_.checked && Complete(cvm.mibagentInitComplete)) {
    mibagent_.checked = true;
    if (cvm.mibagentLoops == mibagent_.last) return Restart("SNMP Subagent Process");
    mibagent_.last = cvm.mibagentLoops;
  }
  return {};
}
