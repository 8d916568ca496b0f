/*
 * Runs the battery-sensor polling daemon by handing a settings record and a set of hooks to the
 * shared daemon frame. Init stores the version in shared memory, opens the sensor UART, registers
 * Equalize as the model's substring hook and starts polling, setting the started and loop-running
 * words in that order. Every 100 ms, Turn first honours the shutdown and controller-reset words,
 * then runs one polling cycle only when PollingAllowed reports the bus free. Shutdown and Crashed
 * both drop the port request and reset the string LEDs. Only Shutdown also cleans up the sensor
 * bus and detaches shared memory.
 */
#include "cellpoll/cellpoll_process.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>

#include "cellpoll/equalize.h"
#include "cellpoll/polling.h"
#include "cellpoll/sensor_link.h"
#include "common/daemon/bus_pause.h"
#include "common/daemon/daemon_frame.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/model_hooks.h"
#include "common/model/port_led.h"
#include "common/platform/board.h"
#include "common/util/single_instance.h"
#include "common/util/console.h"

namespace {

constexpr const char* kName = "cellpoll";
constexpr uint32_t kTurnPeriodMs = 100;
// A pause of the sensor bus is lifted by cellpoll after 2 minutes.
constexpr uint32_t kMaxSensorBusPauseMs = 2 * 60 * 1000;
// The rule BusFree applies on each turn, built from the 100 ms turn period and the 2-minute limit.
// Its format line reports the seconds polling has been blocked.
constexpr BusPauseRule kSensorBusPause = {
    "main.CellPoll() Sensor Polling Blocked, seconds %d\n\r", kTurnPeriodMs,
    kMaxSensorBusPauseMs, 0};

// Lives across turns because BusFree updates it through the pointer on every call.
int g_blockedTenths = 0;

void Announce() {
  std::printf("%s START version %s, pid %d, priority %d\r\n", kName, kFirmwareVersion,
              static_cast<int>(getpid()), sched_getscheduler(0));
  std::printf("Total RAM %u\n\r", static_cast<unsigned>(AvailableMemory()));
}

bool Init() {
  Debug_Init();
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  // snprintf bounds the copy to the field and always terminates it, whatever the length of the
  // version string.
  std::snprintf(common.cellpollVersion, sizeof common.cellpollVersion, "%s", kFirmwareVersion);
  LogDebugf("cellpoll,Start cellpoll,Version %s", kFirmwareVersion);

  if (BsUARTinit(&BsUARTmap, &PIOmap) != 0)
    std::printf("%s BsUART could not be opened, polling goes on without replies\r\n", kName);
  std::printf("%s BsUART Initialized\r\n", kName);
  common.cellPollTaskProcessStarted = kProcessStarted;

  // The substring update of the model equalizes through this process's bus.
  ModelHooks hooks{};
  hooks.equalizeSubstringJar = Equalize;
  // Registered before polling starts, so no polling cycle can run without the equalize hook in
  // place.
  RegisterModelHooks(hooks);
  InitBatterySensorPolling();
  common.cellPollTaskInitComplete = kTaskLoopRunning;
  std::printf("%s Starting polling daemon\r\n\n", kName);
  // Init has no failing path, so the frame always goes on to the turns.
  return true;
}

// One turn of the main loop, 100 ms apart: the shutdown and reset words, then one
// polling cycle unless another process has paused the bus.
bool Turn() {
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  if (common.shutdownRequest == kShutdownCode) {
    std::printf("%s BS polling loop, shutdown 0x%08X\n\r", kName, common.shutdownRequest);
    // Returning false ends the turn loop. The reset word below does the same without printing.
    return false;
  }
  if (common.uiControllerResetRequired == kControllerResetCode) return false;
  if (PollingAllowed(&g_blockedTenths)) BatterySensorPolling();
  // Flushed on each turn so this turn's console lines appear even when stdout is buffered to a
  // pipe or file.
  std::fflush(stdout);
  return true;
}

int Shutdown() {
  const CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  std::printf("%s Shutting down, shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kName,
              common.shutdownRequest, common.uiControllerResetRequired);
  // Cleared before CleanUpBS and the detach, while the shared memory is still mapped.
  ptrCommonVolatileMemory->usPortRequested = 0;
  SetStringLED(255, 1);
  CleanUpBS();
  DetachAllSharedMemory(0);
  std::printf("%s Shutting down\n\r", kName);
  return 0;
}

// The crash clean-up's own part (the frame does the rest): the port request and the
// string LEDs let go.
void Crashed(int) {
  ptrCommonVolatileMemory->usPortRequested = 0;
  SetStringLED(255, 1);
}

}  // namespace

bool PollingAllowed(int* blockedTenths) {
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  return BusFree(kSensorBusPause, &common.blockBatterySensorPolling,
                 &common.batterySensorPollingBlocked, blockedTenths);
}

DaemonSettings CellpollSettings() {
  DaemonSettings settings;
  settings.name = kName;
  settings.tag = kName;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The battery-sensor daemon of the site controller: discovers the jar sensors on\n"
      "both ports of the sensor bus and polls them, one pass over every jar per cycle.";
  settings.port = kCellpollPort;
  settings.alreadyRunningLine = "cellpoll is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "cellpoll Shared Memory could not be attached, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "cellpoll.main() END  ABNORMAL TERMINATION \n\r";
  settings.crash.records = true;
  settings.crash.errorSource = kName;
  settings.turnPeriodMs = kTurnPeriodMs;
  return settings;
}

DaemonHooks CellpollHooks() {
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.turn = Turn;
  hooks.shutdown = Shutdown;
  hooks.crashed = Crashed;
  return hooks;
}
