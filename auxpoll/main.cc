// auxpoll: the remote-unit daemon. For now it holds its place in the start-up
// handshake (usRemInitialized once the strings are initialised); the P-Bus comes later.
#include <unistd.h>

#include <cstdio>

#include "auxpoll/remote_handshake.h"
#include "common/daemon/daemon_frame.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/records/common_records.h"
#include "common/util/check_port.h"

namespace {

constexpr const char* kTag = "auxpoll()";

uint32_t g_remLoops = 0;

void Announce() {
  std::printf("%s START Version %s, pid %d\n\r", kTag, kFirmwareVersion, static_cast<int>(getpid()));
}

bool Init() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Debug_Init();
  LogDebugf("tq7auxpoll,Start tq7auxpoll,Version %s", kFirmwareVersion);
  cvm->auxPollTaskProcessStarted = kProcessStarted;
  std::snprintf(cvm->auxpollVersion, sizeof cvm->auxpollVersion, "%s", kFirmwareVersion);
  cvm->auxPollTaskInitComplete = kTaskLoopRunning;
  return true;
}

bool Turn() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm->shutdownRequest == kShutdownCode) return false;
  ++cvm->auxPollTaskLoops;
  RemotePollingPass(cvm, &g_remLoops);
  return true;
}

int Shutdown() {
  std::printf("%s END\n\r", kTag);
  DetachAllSharedMemory(0);
  return 0;
}

// Runs in the crash reporter, the database attached again.
void Crashed(int signalNumber) {
  ++ptrCommonNonvolatileMemory->uiProcessCrashes;
  ptrCommonVolatileMemory->writeNonvolatileDataFile = 1;
  char detail[48];
  std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, "tq7auxpoll");
  platform::SleepMs(10000);
  DetachAllSharedMemory(0);
  std::printf("tq7AuxPoll.main() END  ABNORMAL TERMINATION \n\r");
}

}  // namespace

int main(int argc, char** argv) {
  DaemonSettings settings;
  settings.name = "auxpoll";
  settings.tag = kTag;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The remote-unit daemon of the site controller (the P-Bus). It raises the\n"
      "remote-units handshake once cellpoll has initialised the strings.";
  settings.port = kAuxpollPort;
  settings.alreadyRunningLine = "auxpoll is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "auxpoll() Shared Memory could not be attached, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "tq7AuxPoll.main() END  ABNORMAL TERMINATION \n\r";
  settings.loopWaitMs = 100;
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.turn = Turn;
  hooks.shutdown = Shutdown;
  hooks.crashed = Crashed;
  return RunDaemon(settings, hooks, argc, argv);
}
