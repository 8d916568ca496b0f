/*
 * Supplies auxpoll's settings and hooks to the daemon frame. Announce and Init run once, then Turn
 * runs every 200 ms and returns false on a shutdown or controller reset request, and Shutdown
 * closes the P-Bus. Init marks the start, then completion, in CommonVolatileMemory. Each turn
 * serves the front panel first, then either counts a paused turn or runs one P-Bus pass. g_pass,
 * g_remLoops and g_blockedSeconds carry over between turns.
 */
#include "auxpoll/auxpoll_process.h"

#include <unistd.h>

#include <cstdio>

#include "auxpoll/front_panel_output.h"
#include "auxpoll/mbi_polling.h"
#include "auxpoll/pbus_link.h"
#include "auxpoll/unit_model_hooks.h"
#include "auxpoll/unit_polling.h"
#include "common/daemon/bus_pause.h"
#include "common/daemon/daemon_frame.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/records/common_records.h"
#include "common/util/single_instance.h"

namespace {

constexpr const char* kTag = "auxpoll()";

constexpr uint32_t kTurnPeriodMs = 200;
constexpr int kPassesPerCycle = 5;  // discovery runs on the first of them
// A pause of the P-Bus is lifted by auxpoll after 20 minutes, counted in paused turns of
// a second each (the second of wait in each; the turn's own 200 ms is not counted).
constexpr uint32_t kPausedTurnMs = 1000;
constexpr uint32_t kMaxPbusPauseMs = 20 * 60 * 1000;
// 20 * 60 * 1000 ms at 1000 ms a paused turn gives 1200 paused turns before the pause is lifted.
constexpr BusPauseRule kPbusPause = {"auxpoll() P-Bus Polling Blocked, seconds %d\n\r",
                                     kPausedTurnMs, kMaxPbusPauseMs, kPausedTurnMs};

uint32_t g_remLoops = 0;
int g_blockedSeconds = 0;
uint32_t g_pass = 0;

// Turns on probing of every unknown slot for both the unit and the MBI pollers; it accepts any
// argument.
bool ProbeEveryPass(const char*) {
  SetProbeEveryPass(true);
  SetMbiProbeEveryPass(true);
  return true;
}
const DaemonOption kOptions[] = {
    {"probe-every-pass", 0, nullptr,
     "probe every unknown unit slot on each discovery pass, not one time in ten", ProbeEveryPass},
};

void Announce() {
  std::printf("%s START Version %s, pid %d\n\r", kTag, kFirmwareVersion, static_cast<int>(getpid()));
}

bool Init() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Debug_Init();
  LogDebugf("tq7auxpoll,Start tq7auxpoll,Version %s", kFirmwareVersion);
  // The started mark is set before the P-Bus opens, and auxPollTaskInitComplete only at the end,
  // so a watcher can tell that Init is still running.
  cvm->auxPollTaskProcessStarted = kProcessStarted;
  std::snprintf(cvm->auxpollVersion, sizeof cvm->auxpollVersion, "%s", kFirmwareVersion);
  // A failed UART open is only reported; Init still succeeds.
  if (PbusUARTinit() != 0) std::printf("%s P-Bus could not be opened, polling goes on without replies\n\r", kTag);
  cvm->auxPollTaskLoops = 0;
  SetRemoteUnitHooks(RemoteUnitModelHooks());
  ResetFrontPanelOutput();
  RemSystemInit();
  cvm->auxPollTaskInitComplete = kTaskLoopRunning;
  LogDebugf("auxpoll,P-BUS Initialization complete");
  return true;
}

// One turn, 200 ms apart: one polling pass unless another process has paused the bus.
bool Turn() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Either request ends the loop before the panel or the bus is touched in this turn.
  if (cvm->shutdownRequest == kShutdownCode) return false;
  if (cvm->uiControllerResetRequired == kControllerResetCode) return false;
  // The panel shows what main and cellpoll set even while the bus is paused.
  ServeFrontPanel(cvm, &PbusPIOmap);
  // While paused, g_pass does not advance, so the five-pass discovery cycle resumes where it
  // stopped.
  if (!BusFree(kPbusPause, &cvm->ucBlockPbusPolling, &cvm->ucPbusPollingBlocked,
               &g_blockedSeconds)) {
    cvm->auxPollTaskLoops += LoopCountOfTurn(g_pass, true);
    return true;
  }
  cvm->auxPollTaskLoops += LoopCountOfTurn(g_pass, false);
  // Set before g_pass advances, so passes 0, 5, 10 and so on run discovery (0), and the others
  // skip it (1).
  cvm->skipRemDiscovery = g_pass % kPassesPerCycle == 0 ? 0 : 1;
  ++g_pass;
  PBusSystemTask(cvm, &g_remLoops);
  std::fflush(stdout);
  return true;
}

int Shutdown() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  std::printf("%s Shutting down, shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kTag,
              cvm->shutdownRequest, cvm->uiControllerResetRequired);
  CleanUpPbus();
  DetachAllSharedMemory(0);
  std::printf("%s Shutting down\n\r", kTag);
  return 0;
}

}  // namespace

// Pass 7 gives 7 % 5 = 2, which adds 0; passes 0 to 4 add 1, 1, 0, 0, 0.
uint32_t LoopCountOfTurn(uint32_t pass, bool paused) {
  if (paused) return 1;
  const uint32_t inCycle = pass % kPassesPerCycle;
  return inCycle == 0 || inCycle == 1 ? 1 : 0;
}

DaemonSettings AuxpollSettings() {
  DaemonSettings settings;
  settings.name = "auxpoll";
  settings.tag = kTag;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The remote-unit daemon of the site controller: polls the input, output,\n"
      "float-current and ground-fault units on the P-Bus, finds new ones and reports\n"
      "units that stop answering.";
  settings.options = kOptions;
  // Derived from the array, so a new option needs no count change.
  settings.optionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  settings.port = kAuxpollPort;
  settings.alreadyRunningLine = "auxpoll is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "auxpoll() Shared Memory could not be attached, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "tq7AuxPoll.main() END  ABNORMAL TERMINATION \n\r";
  settings.crash.records = true;
  settings.crash.errorSource = "tq7auxpoll";
  settings.turnPeriodMs = kTurnPeriodMs;
  return settings;
}

DaemonHooks AuxpollHooks() {
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.turn = Turn;
  hooks.shutdown = Shutdown;
  return hooks;
}
