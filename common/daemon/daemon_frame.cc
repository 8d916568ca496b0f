/*
 * Runs a daemon through one fixed start sequence and then its loop, calling the optional hooks of
 * DaemonHooks in order and taking texts and timing from DaemonSettings. RunDaemon parses the
 * command line, holds the single-instance port, installs the signal handlers, forks the crash
 * reporter when a clean-up is wanted, attaches the database and detaches. It then hands control to
 * the run hook, or polls ready and drives turn through RunTurns. The settings and hooks sit in two
 * file globals so that CleanUpAfterCrash, called in the forked reporter, reaches the same values.
 */
#include "common/daemon/daemon_frame.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/daemon/daemon_signals.h"
#include "common/db/shared_memory.h"
#include "common/log/console_file.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/records/common_records.h"
#include "common/util/single_instance.h"
#include "common/util/ticks.h"

namespace {

// A daemon that cleans up after a crash ends with this status, as its own handler
// always did.
constexpr int kCrashExitStatus = 1;

// The running daemon's settings and hooks, for the crash clean-up in the reporter.
const DaemonSettings* g_settings = nullptr;
// Set by RunDaemon before the reporter is forked, so the reporter's copy of memory already holds
// both when CleanUpAfterCrash runs.
const DaemonHooks* g_hooks = nullptr;

void Wait(const DaemonHooks& hooks, uint32_t ms) {
  if (hooks.wait != nullptr) {
    hooks.wait(ms);
  } else {
    platform::SleepMs(ms);
  }
}

void WaitForStart(const DaemonSettings& settings, const DaemonHooks& hooks) {
  if (hooks.ready != nullptr) {
    while (keep_running != 0 && !hooks.ready()) platform::SleepMs(settings.readyPollMs);
  }
  if (hooks.started != nullptr) hooks.started();
}

// Fixed-rate example with period 100 from tick 5000: the next turn is due at 5100. A turn ending
// at 5350 finds no time left and is 250 behind, more than maxLagMs 100, so the schedule restarts
// from 5350 instead of running the missed turns back to back.
void RunTurns(const DaemonSettings& settings, const DaemonHooks& hooks) {
  const uint32_t period = settings.turnPeriodMs;
  uint32_t nextTurn = get_ticks();
  while (keep_running != 0 && hooks.turn()) {
    ReportLogDrops();
    KeepConsoleBelowCap();
    // The loop condition tests keep_running again, so a stop here skips the wait entirely.
    if (period == 0 || keep_running == 0) continue;  // a stop ends the loop at once
    if (settings.pacing == TurnPacing::kWaitAfterTurn) {
      Wait(hooks, period);
      continue;
    }
    nextTurn += period;
    for (;;) {
      // A signed difference of unsigned ticks, so the comparison still holds when the tick counter
      // wraps.
      const int32_t left = static_cast<int32_t>(nextTurn - get_ticks());
      if (left <= 0) break;
      Wait(hooks, static_cast<uint32_t>(left));
      if (keep_running == 0) return;
    }
    if (static_cast<int32_t>(get_ticks() - nextTurn) > static_cast<int32_t>(settings.maxLagMs)) {
      nextTurn = get_ticks();
    }
  }
}

// The crash clean-up of DaemonCrashCleanUp, in the reporter process.
void CleanUpAfterCrash(int signalNumber) {
  const DaemonSettings& settings = *g_settings;
  const DaemonCrashCleanUp& crash = settings.crash;
  if (!crash.records) {
    if (g_hooks->crashed != nullptr) g_hooks->crashed(signalNumber);
    return;
  }
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (crash.skippedDuringReset && cvm->uiControllerResetRequired == kControllerResetCode) return;
  ++ptrCommonNonvolatileMemory->uiProcessCrashes;
  ++cvm->writeNonvolatileDataFile;
  if (crash.errorSource != nullptr) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
    HandleError(-1, "Application", detail, crash.errorSource);
  }
  if (g_hooks->crashed != nullptr) g_hooks->crashed(signalNumber);
  platform::SleepMs(crash.settleMs);
  DetachAllSharedMemory(crash.removesDatabase ? 1 : 0);
  const char* line = settings.crashLine != nullptr ? settings.crashLine : "";
  if (crash.removesDatabase) {
    // The line without its end, then the segments left.
    const size_t stem = std::strcspn(line, "\r\n");
    std::printf("%.*s - ActiveMemorySegments %d\n\r", static_cast<int>(stem), line,
                ActiveSegments);
  } else {
    std::fputs(line, stdout);
  }
  std::fflush(stdout);
}

}  // namespace

int RunDaemon(const DaemonSettings& settings, const DaemonHooks& hooks, int argc, char** argv) {
  // Output goes to files on the board and in simulation: keep whole lines together.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  const DaemonCommandLine commandLine = ParseDaemonCommandLine(settings, argc, argv, stdout, stderr);
  if (!commandLine.run) return commandLine.exitStatus;

  int portFd = -1;
  if (settings.port != 0) {
    portFd = HoldPort(settings.port);
    if (portFd < 0) {
      std::fputs(settings.alreadyRunningLine, stdout);
      return 1;
    }
  }
  g_settings = &settings;
  g_hooks = &hooks;
  // With no clean-up the handler gets -1 and raises the signal again with its default action,
  // instead of exiting with status 1.
  const bool cleansUp = hooks.crashed != nullptr || settings.crash.records;
  keep_running = 1;
  InstallDaemonSignalHandlers(settings.crashLine, cleansUp ? kCrashExitStatus : -1);
  if (hooks.announce != nullptr) hooks.announce();
  if (cleansUp) {
    // The port descriptor goes along so the reporter closes its inherited copy. If the reporter
    // fails to start, the handler ends alone.
    StartCrashReporter(CleanUpAfterCrash, settings.attachesDatabase, portFd, settings.name);
  }

  if (settings.attachesDatabase) {
    CreateAllSharedMemory();
    if (!AllSharedMemoryAttached()) {
      std::fputs(settings.attachFailedLine, stdout);
      DetachAllSharedMemory(0);
      return 1;
    }
  }
  if (hooks.init != nullptr && !hooks.init()) return 1;

  // Flushes every stream before daemon() forks, so buffered output is written once and is not left
  // in copied buffers.
  std::fflush(nullptr);
  // daemon(1, 1) keeps the working directory and the standard streams. A failure is only reported,
  // and the daemon runs on attached.
  if (settings.detaches && !commandLine.foreground && daemon(1, 1) != 0) {
    HandleError(errno, "daemon()", " ", settings.tag);
  }
  if (hooks.detached != nullptr) hooks.detached();

  if (hooks.run != nullptr) {
    hooks.run();
  } else if (hooks.turn != nullptr) {
    WaitForStart(settings, hooks);
    RunTurns(settings, hooks);
  }
  return hooks.shutdown != nullptr ? hooks.shutdown() : 0;
}
