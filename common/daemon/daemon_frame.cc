#include "common/daemon/daemon_frame.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/daemon/daemon_signals.h"
#include "common/db/shared_memory.h"
#include "common/log/console_file.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/util/single_instance.h"

namespace {

// A daemon that cleans up after a crash ends with this status, as its own handler
// always did.
constexpr int kCrashExitStatus = 1;

void RunTurns(const DaemonSettings& settings, const DaemonHooks& hooks) {
  while (keep_running != 0 && hooks.turn()) {
    ReportLogDrops();
    KeepConsoleBelowCap();
    if (settings.loopWaitMs > 0) platform::SleepMs(settings.loopWaitMs);
  }
}

}  // namespace

int RunDaemon(const DaemonSettings& settings, const DaemonHooks& hooks, int argc, char** argv) {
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
  keep_running = 1;
  InstallDaemonSignalHandlers(settings.crashLine,
                              hooks.crashed != nullptr ? kCrashExitStatus : -1);
  if (hooks.announce != nullptr) hooks.announce();
  if (hooks.crashed != nullptr) {
    StartCrashReporter(hooks, settings.attachesDatabase, portFd, settings.name);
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

  std::fflush(nullptr);
  if (settings.detaches && !commandLine.foreground && daemon(1, 1) != 0) {
    HandleError(errno, "daemon()", " ", settings.tag);
  }
  if (hooks.detached != nullptr) hooks.detached();

  if (hooks.run != nullptr) {
    hooks.run();
  } else if (hooks.turn != nullptr) {
    RunTurns(settings, hooks);
  }
  return hooks.shutdown != nullptr ? hooks.shutdown() : 0;
}
