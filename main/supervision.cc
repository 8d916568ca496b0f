/*
 * Runs main's supervision duties against shared memory, and each entry point returns at once when
 * the segment it needs is not attached. The maintenance-mode calls pass the current wall-clock
 * minute to the model's init and handle functions, then hand the result to one reporter that
 * prints only on change. The process monitor steps a file-level ProcessMonitor with monotonic
 * seconds and the local minute. A restart verdict is reported, logged or not, and then turned into
 * a reset request through RestartTQ7. The upload context gets its defaults once, guarded by its
 * own initialized marker.
 */
#include "main/supervision.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/maintenance_mode.h"
#include "common/platform/board.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "main/firmware_registration.h"
#include "main/process_monitor.h"

namespace {

ProcessMonitor g_monitor;
FirmwareServerRegistration g_registration;

// Whole minutes of wall time, truncated; for example, 125 s gives 2 and 179 s also gives 2.
uint32_t NowMinutes() { return static_cast<uint32_t>(platform::ControllerWallSeconds() / 60); }

void ReportMaintenance(const ZulBatAgentDefinations& agent, MaintenanceChange change) {
  // The timeout line is logged before the change check, so a timeout is recorded even when the
  // printed values did not move.
  if (change == MaintenanceChange::timedOut) LogDebug("System,Maintenance Mode End, Timeout");
  // Checked every 36 s: a line only when the mode, its time left or its timeout moved.
  static int shownMode = -1, shownRemaining = -1, shownTimeout = -1;
  // Because the static copies start at -1, the first report prints for any non-negative field
  // values.
  if (agent.ucZulBatMaintenanceMode == shownMode && agent.usZulBatMaintenanceRemaining == shownRemaining &&
      agent.usZulBatMaintenanceTimeoutTime == shownTimeout) {
    return;
  }
  shownMode = agent.ucZulBatMaintenanceMode;
  shownRemaining = agent.usZulBatMaintenanceRemaining;
  shownTimeout = agent.usZulBatMaintenanceTimeoutTime;
  std::printf("%s Mode %d, remainingTime %d, timeout %d Minutes\n\r", "HandleMaintenanceMode()",
              agent.ucZulBatMaintenanceMode, agent.usZulBatMaintenanceRemaining,
              agent.usZulBatMaintenanceTimeoutTime);
}

}  // namespace

void InitMaintenanceMode() {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  if (!SegmentAttached(agent)) return;
  // Calls the model's two-argument InitMaintenanceMode, not this function. Its change result feeds
  // the reporter.
  ReportMaintenance(*agent, InitMaintenanceMode(agent, NowMinutes()));
}

void UpdateMaintenanceMode() {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  if (!SegmentAttached(agent)) return;
  ReportMaintenance(*agent, HandleMaintenanceMode(agent, NowMinutes()));
}

void UploadInit(UploadContext* context) {
  // A context already marked initialized is left untouched. Because the marker is written last, a
  // context that was only partly filled is filled again.
  if (context->initialized == kUploadContextInitialized) return;
  context->eControl = ulc_idle;
  context->eStatus = ulst_ready;
  context->cFileName[0] = '\0';
  context->eFileStatus = ulfs_ready;
  context->eProgress = ulpm_silent;
  context->eTarget = ult_batSensor;
  context->usSensor = 1;
  context->usString = 1;
  context->usFwVersion = 245;
  context->usHwVersion = 245;
  context->usUploadRecordNumber = 0;
  context->usTotalUploadRecords = 0;
  context->eAddressMode = ulam_normal;
  context->cTargetDeviceType = 3;
  context->ePort = ulpt_A;
  context->cTargetAddress = 1;
  context->cSendReset = 1;
  context->cPicType = 0;
  context->cMsgAddress = 0;
  context->cMsgType = 0;
  context->initialized = kUploadContextInitialized;
  LogDebug("System,Upload Initialized");
}

void InitUploadContext() {
  if (!SegmentAttached(ptrCommonVolatileMemory)) return;
  UploadInit(&ptrCommonVolatileMemory->ulc);
}

void RegisterWithFirmwareServer() {
  if (!SegmentAttached(ptrCommonVolatileMemory)) return;
  g_registration.Register(*ptrCommonVolatileMemory);
}

// Only sets the reset word and does not check that the segment is attached. The caller must
// already have checked it.
void RestartTQ7() { ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetCode; }

void RunProcessMonitor() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm)) return;
  const time_t wall = static_cast<time_t>(platform::ControllerWallSeconds());
  struct tm local {};
  // The monitor is given the local-time minute, while its elapsed time comes from the monotonic
  // clock.
  localtime_r(&wall, &local);
  const MonitorVerdict verdict =
      g_monitor.Step(*cvm, platform::ControllerMonotonicSeconds(), local.tm_min);
  if (!verdict.restart) return;
  if (verdict.logged) {
    // A logged verdict goes to both the error handler and the event log. An unlogged one goes only
    // to the error handler without a log entry.
    HandleError(-1, verdict.process, verdict.reason, "ProcessMonitor()");
    // The operator's record of why the controller restarted.
    LogEventf("System,Process Monitor,%s stopped,%s", verdict.process, verdict.reason);
  } else {
    HandleErrorNoLog(-1, verdict.process, verdict.reason, "ProcessMonitor()");
  }
  // Each restart verdict ends in a reset request, whichever way it was reported.
  RestartTQ7();
}
