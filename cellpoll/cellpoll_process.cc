#include "cellpoll/cellpoll_process.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cellpoll/polling.h"
#include "cellpoll/sensor_link.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/port_led.h"
#include "common/platform/board.h"
#include "common/util/check_port.h"
#include "common/util/console.h"

namespace {

constexpr const char* kName = "cellpoll";
constexpr uint32_t kLinkOpen = 0x555500;
constexpr int kMaxBlockedTenths = 1200;  // a requester that died must not stop the bus

void AbnormalTermination(int signalNumber) {
  if (SegmentAttached(ptrCommonNonvolatileMemory)) ++ptrCommonNonvolatileMemory->uiProcessCrashes;
  if (SegmentAttached(ptrCommonVolatileMemory)) {
    ptrCommonVolatileMemory->writeNonvolatileDataFile = 1;
    ptrCommonVolatileMemory->usPortRequested = 0;
  }
  char detail[64];
  std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, kName);
  SetStringLED(255, 1);
  platform::SleepMs(10000);
  DetachAllSharedMemory(0);
  std::printf("cellpoll.main() END  ABNORMAL TERMINATION \n\r");
  _exit(1);
}

bool Foreground(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--foreground") == 0) return true;
  return false;
}

void ShutDown(const CommonVolatileMemory& common) {
  std::printf("%s Shutting down, shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kName,
              common.shutdownRequest, common.uiControllerResetRequired);
  ptrCommonVolatileMemory->usPortRequested = 0;
  SetStringLED(255, 1);
  CleanUpBS();
  DetachAllSharedMemory(0);
  std::printf("%s Shutting down\n\r", kName);
}

}  // namespace

bool PollingAllowed(int* blockedTenths) {
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  if (common.blockBatterySensorPolling != 0) {
    std::printf("main.CellPoll() Sensor Polling Blocked, seconds %d\n\r", *blockedTenths / 10);
    ++*blockedTenths;
    common.batterySensorPollingBlocked = 1;
    if (*blockedTenths > kMaxBlockedTenths) common.blockBatterySensorPolling = 0;
    return false;
  }
  common.batterySensorPollingBlocked = 0;
  *blockedTenths = 0;
  return true;
}

int RunCellpoll(int argc, char** argv) {
  if (CheckPort(kCellpollPort) != 0) {
    std::printf("%s is already running\n\r", kName);
    return 1;
  }
  std::printf("%s START version %s, pid %d, priority %d\r\n", kName, kCellpollVersion,
              static_cast<int>(getpid()), sched_getscheduler(0));
  std::printf("Total RAM %u\n\r", static_cast<unsigned>(AvailableMemory()));
  signal(SIGSEGV, AbnormalTermination);

  CreateAllSharedMemory();
  if (!AllSharedMemoryAttached()) {
    std::printf("%s Shared Memory could not be attached, stopping\n\r", kName);
    DetachAllSharedMemory(0);
    return 1;
  }
  Debug_Init();
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  std::snprintf(common.cellpollVersion, sizeof common.cellpollVersion, "%s", kCellpollVersion);
  LogDebugf("cellpoll,Start cellpoll,Version %s", kCellpollVersion);

  if (BsUARTinit(&BsUARTmap, &PIOmap) != 0)
    std::printf("%s BsUART could not be opened, polling goes on without replies\r\n", kName);
  std::printf("%s BsUART Initialized\r\n", kName);
  common.cellPollTaskProcessStarted = kLinkOpen;

  InitBatterySensorPolling();
  common.cellPollTaskInitComplete = kTaskLoopRunning;
  std::printf("%s Starting polling daemon\r\n\n", kName);
  std::fflush(stdout);
  if (!Foreground(argc, argv) && daemon(1, 1) != 0)
    HandleError(errno, "daemon", "daemon()", kName);

  int blockedTenths = 0;
  do {
    if (common.shutdownRequest == kShutdownCode) {
      std::printf("%s BS polling loop, shutdown 0x%08X\n\r", kName, common.shutdownRequest);
      break;
    }
    if (PollingAllowed(&blockedTenths)) BatterySensorPolling();
    std::fflush(stdout);
    platform::SleepMs(100);
  } while (common.uiControllerResetRequired != kControllerResetCode);
  ShutDown(common);
  return 0;
}
