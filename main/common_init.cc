/*
 * Writes default values into the shared volatile and nonvolatile records and the agent record.
 * Each record carries a marker: defaults are written only while it lacks its expected value, and
 * the marker is set last, so a repeat call keeps what the running system has changed since. The
 * nonvolatile defaults also ask, through the volatile record, for the settings file to be written.
 */
#include "main/common_init.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/sentinels.h"
#include "main/controller_properties.h"

namespace {

void Clear(void* field, size_t bytes) { std::memset(field, 0, bytes); }

}  // namespace

void InitCommonVolatileMemory() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  // Cleared on every call, before the marker check, so a restart of main never inherits a pending
  // shutdown or write request.
  cvm->shutdownRequest = 0;
  cvm->writeNonvolatileDataFile = 0;
  if (cvm->initialized == kVolatileInitialized) return;
  Clear(cvm->stringsToReset, sizeof(cvm->stringsToReset));
  Clear(cvm->fcsToDelete, sizeof(cvm->fcsToDelete));
  cvm->usSiteControllerInitComplete = 0;
  // The seven words from discovering to webTaskLoops.
  cvm->discovering = 0;
  cvm->mibagentInitComplete = 0;
  cvm->mibagentLoops = 0;
  cvm->mainTaskInitComplete = 0;
  cvm->mainTaskLoops = 0;
  cvm->webTaskInitComplete = 0;
  cvm->webTaskLoops = 0;
  cvm->dnp3TaskInitComplete = 0;
  cvm->dnp3TaskLoops = 0;
  // The six words from loggingTaskInitComplete to cellPollTaskLoops.
  cvm->loggingTaskInitComplete = 0;
  cvm->loggingTaskLoops = 0;
  cvm->auxPollTaskInitComplete = 0;
  cvm->auxPollTaskLoops = 0;
  cvm->cellPollTaskInitComplete = 0;
  cvm->cellPollTaskLoops = 0;
  cvm->presentPort = 0;
  cvm->presentJar = 0;
  cvm->exitAllLoops = 0;
  cvm->sortDisabled = 0;
  cvm->ucTestButton = 0;
  cvm->ucTestButton2 = 0;
  cvm->eFlashDriveStatus = ds_unknown;
  cvm->modemPowerControl = 1;
  cvm->initialized = kVolatileInitialized;
}

void InitCommonNonvolatileMemory() {
  CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  if (nvm == nullptr || nvm->initialized == kNonvolatileInitialized) return;
  // Zeroing first leaves the copied passwords NUL-terminated, since memcpy copies strlen bytes and
  // no terminator.
  std::memset(nvm->webPassword1, 0, sizeof(nvm->webPassword1));
  std::memset(nvm->webPassword2, 0, sizeof(nvm->webPassword2));
  std::memcpy(nvm->webPassword1, kFactoryUserPassword, std::strlen(kFactoryUserPassword));
  std::memcpy(nvm->webPassword2, kFactoryAdministratorPassword,
              std::strlen(kFactoryAdministratorPassword));
  nvm->jars23or24 = 24;
  nvm->testFixture = 0;
  nvm->gmtTimeOffset = 0;
  nvm->alarmDetectionControl = 2;
  nvm->minimumAlarmTime = 0;
  nvm->useMeasuredStringVoltage = 0;
  nvm->ucDisableEthReset = 1;
  nvm->initialized = kNonvolatileInitialized;
  // Asks for a write of the settings file so the defaults reach it.
  if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->writeNonvolatileDataFile = 1;
}

void InitBatAgentObjects() {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  if (agent == nullptr) return;
  // Runs on every call, a valid record included.
  RegisterControllerProperties();
  if (agent->usZulBatInitialized != kAgentReady) {
    // The whole record is zeroed, so any field not set below starts at 0.
    std::memset(agent, 0, sizeof(*agent));
    agent->zulBatEventLoggingControl = 2;
    std::snprintf(agent->cZulBatLocation, sizeof(agent->cZulBatLocation), "%s",
                  "Default Site Location");
    for (uint32_t& control : agent->uiZulBatOutputControl) control = 0x81000000u;
    agent->ucZulBatEnableVirtualStrings = 1;
    agent->ucZulBatEnablePhysicalStringDisplay = 1;
    agent->sZulBatTemperature = kNoValue;
    agent->usZulBatInitialized = kAgentReady;
    // After the memset this makes the update count 1.
    ++agent->usZulBatUpdateRequired;
  }
  // Outside the marker check, so a valid record still gets device type 2.
  agent->ucZulBatDeviceType = 2;
}
