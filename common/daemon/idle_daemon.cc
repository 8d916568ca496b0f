/*
 * Runs a placeholder daemon on the shared database. It refuses to start when its single-instance
 * port is taken and attaches shared memory. It then sets the optional started, version and running
 * fields in the volatile record and polls every 100 ms until the shutdown code appears, detaching
 * on the way out.
 */
#include "common/daemon/idle_daemon.h"

#include <unistd.h>

#include <cstdio>

#include "common/util/check_port.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"

int RunIdleDaemon(const IdleDaemonSettings& settings) {
  // A nonzero result means another instance holds the port; nothing is attached yet, so a plain
  // return is enough.
  if (CheckPort(settings.port) != 0) {
    std::printf("%s is already running\n\r", settings.name);
    return 1;
  }
  std::printf("%s START Version %s, pid %d\n\r", settings.tag, settings.version,
              static_cast<int>(getpid()));
  CreateAllSharedMemory();
  if (!AllSharedMemoryAttached()) {
    std::printf("%s Shared Memory could not be attached, stopping\n\r", settings.tag);
    DetachAllSharedMemory(0);
    return 1;
  }
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Debug_Init();
  if (settings.startRecord != nullptr) {
    char record[128];
    std::snprintf(record, sizeof(record), settings.startRecord, settings.version);
    LogDebug(record);
  }
  if (settings.processStarted != nullptr) cvm->*settings.processStarted = kProcessStarted;
  if (settings.versionField != nullptr) {
    // The field holds 12 chars, so a version longer than 11 characters is cut short but stays
    // terminated.
    std::snprintf(cvm->*settings.versionField, sizeof(cvm->*settings.versionField), "%s", settings.version);
  }
  if (settings.initComplete != nullptr) cvm->*settings.initComplete = kTaskLoopRunning;
  std::fflush(stdout);
  // The request is polled, not waited on, so it is seen within about one 100 ms sleep.
  while (cvm->shutdownRequest != kShutdownCode) {
    if (settings.loops != nullptr) ++(cvm->*settings.loops);
    if (settings.turn != nullptr) settings.turn(cvm);
    platform::SleepMs(100);
  }
  std::printf("%s END\n\r", settings.tag);
  DetachAllSharedMemory(0);
  return 0;
}
