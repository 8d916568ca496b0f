#include "common/daemon/idle_daemon.h"

#include <unistd.h>

#include <cstdio>

#include "common/util/check_port.h"
#include "common/db/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"

int RunIdleDaemon(const IdleDaemonSpec& spec) {
  if (CheckPort(spec.port) != 0) {
    std::printf("%s is already running\n\r", spec.name);
    return 1;
  }
  std::printf("%s START Version %s, pid %d\n\r", spec.tag, spec.version,
              static_cast<int>(getpid()));
  CreateAllSharedMemory();
  if (!AllSharedMemoryAttached()) {
    std::printf("%s Shared Memory could not be attached, stopping\n\r", spec.tag);
    DetachAllSharedMemory(0);
    return 1;
  }
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Debug_Init();
  if (spec.startRecord != nullptr) {
    char record[128];
    std::snprintf(record, sizeof(record), spec.startRecord, spec.version);
    LogDebug(record);
  }
  if (spec.processStarted != nullptr) cvm->*spec.processStarted = kProcessStarted;
  if (spec.versionField != nullptr) {
    std::snprintf(cvm->*spec.versionField, sizeof(cvm->*spec.versionField), "%s", spec.version);
  }
  if (spec.initComplete != nullptr) cvm->*spec.initComplete = kTaskLoopRunning;
  std::fflush(stdout);
  while (cvm->shutdownRequest != kShutdownCode) {
    if (spec.loops != nullptr) ++(cvm->*spec.loops);
    if (spec.turn != nullptr) spec.turn(cvm);
    platform::SleepMs(100);
  }
  std::printf("%s END\n\r", spec.tag);
  DetachAllSharedMemory(0);
  return 0;
}
