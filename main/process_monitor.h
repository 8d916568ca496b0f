// The process monitor: main watches the loop counter of every process of the
// controller (its own daemons and the outside ones) in the shared record and asks for a
// restart of the whole controller when one stops. It never signals or restarts a
// single process. The decisions are here, on the words and two clock readings given
// to each step; the daemon reports and requests the restart.
#pragma once

#include <cstdint>

struct CommonVolatileMemory;

// What one step decided. `process` and `reason` are the texts of the error record.
struct MonitorVerdict {
  bool restart = false;
  bool logged = true;  // false for the logging process: its own path is the suspect
  const char* process = nullptr;
  const char* reason = nullptr;
};

constexpr int kMonitorGraceSeconds = 180;           // after main's start
constexpr int kMonitorLoggingLimitSeconds = 600;    // logging and ModBus processes
constexpr int kMonitorCellpollLimitSeconds = 1200;  // cellpoll reporting complete
constexpr int kMonitorAuxpollLimitSeconds = 600;    // auxpoll reporting complete
constexpr int kMonitorInitialisingLimitSeconds = 1800;  // cellpoll, auxpoll not complete
constexpr int kMonitorDnp3Checks = 4;               // unchanged checks in a row

class ProcessMonitor {
 public:
  // One call per main-loop pass. `monotonicSeconds` is the controller's monotonic clock
  // (the same clock as iMainStartTimeSeconds); `localMinute` the minute of the local
  // wall clock, whose even minutes schedule the checks.
  MonitorVerdict Step(const CommonVolatileMemory& cvm, int64_t monotonicSeconds, int localMinute);

 private:
  // A process judged by how long its counter has stood still.
  struct Timed {
    bool seen = false;
    uint32_t last = 0;
    int64_t changedAt = 0;
  };
  // A process judged at every even minute.
  struct Counted {
    uint32_t last = 0;
    bool checked = false;
    int failures = 0;
  };

  MonitorVerdict LongCheck(const CommonVolatileMemory& cvm, int64_t now);
  MonitorVerdict ShortCheck(const CommonVolatileMemory& cvm, bool evenMinute);

  Timed logging_, modbus_, cellpoll_, auxpoll_;
  Counted web_, dnp3_, mibagent_;
  bool longCheckArmed_ = true;
  bool shortCheckStarted_ = false;
};
