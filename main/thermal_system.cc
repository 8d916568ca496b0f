/*
 * Drives the thermal system from main's pass. A one-time init reads the thermal files, sets the
 * status from the control word and publishes it, marks the volatile init word, and writes defaults
 * to the file the first time the record is not ready. Each pass then runs that init, waits until
 * REM and strings are initialized, and writes the thermal files. When thermal monitoring is not
 * activated, it also forces the status off and disables the status alarms. It prints only when the
 * packed state changes, and ends by setting modemPowerControl from AnnunciatorOutput.
 */
#include "main/thermal_system.h"

#include <cstdio>

#include "common/datafile/thermal_files.h"
#include "common/db/shared_memory.h"
#include "common/model/thermal_groups.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "common/records/thermal_records.h"

namespace {

constexpr const char* kTag = "ThermalinkSystemTask()";
constexpr uint8_t kAnnunciatorFollowsStatus = 2;
constexpr int kSystemStatusEnables = 4;  // valid values 2..5 sit in slots 1..4

// Reads volatile memory without an attachment check, so callers must already have checked it.
bool Initialized() {
  return ptrCommonVolatileMemory->usThermalinkInitialized == kThermalinkInitDone;
}

// Walks slots 1 to 4 and disables every alarm enable not already disabled, adding one to the
// update word per change. For example, if slots 1 and 3 were enabled, the word rises by 2.
void DisableSystemStatusAlarms() {
  if (!SegmentAttached(ptrZulThermalinkSystemStatusDP)) return;
  DiscreteProperties& p = *ptrZulThermalinkSystemStatusDP;
  if (p.usInitialized != kDiscretePropertyReady) return;
  for (int slot = 1; slot <= kSystemStatusEnables; ++slot) {
    if (p.dvValues[slot].enumDiscreteAlarmEnable == discreteDisable) continue;
    p.dvValues[slot].enumDiscreteAlarmEnable = discreteDisable;
    ++p.usUpdateRequired;
  }
}

// Returns On unless the system is initialized and the annunciator is in mode 2. In mode 2, Normal
// and Off give Off, and any other status gives Flashing.
uint8_t AnnunciatorOutput(const ZulThermalinkSystemDefinations& system) {
  if (!Initialized() || system.ucZulThermalinkAlarmAnnunciator != kAnnunciatorFollowsStatus) {
    return kAnnunciatorOn;
  }
  const uint16_t status = system.usZulThermalinkSystemStatus;
  if (status == kThermalStatusNormal || status == kThermalStatusOff) return kAnnunciatorOff;
  return kAnnunciatorFlashing;
}

}  // namespace

void ThermalinkInit() {
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  // Returns without work when the record is missing, thermal monitoring is not activated, or init
  // has already run. This makes the body run once per initialized state.
  if (system == nullptr || CheckIfThermalinkActivated() != 1 || Initialized()) return;
  ReadAllThermalinkFiles();
  if (system->usZulThermalinkSystemControl == kThermalMonitoringOff) {
    system->usZulThermalinkSystemStatus = kThermalStatusOff;
    if (system->ucZulThermalinkAlarmAnnunciator == kAnnunciatorFollowsStatus) {
      ptrCommonVolatileMemory->modemPowerControl = kAnnunciatorOn;
    }
  } else {
    system->usZulThermalinkSystemStatus = kThermalStatusNormal;
  }
  PublishThermalSystemStatus();
  ptrCommonVolatileMemory->usThermalinkInitialized = kThermalinkInitDone;
  // The first time, the record is not yet ready, so the defaults are written to the file: control
  // on and annunciator 1. The status set just above used the control value read from the files.
  if (system->usInitialized != kThermalSystemReady) {
    system->usZulThermalinkSystemControl = kThermalMonitoringOn;
    system->ucZulThermalinkAlarmAnnunciator = 1;
    system->usInitialized = kThermalSystemReady;
    WriteThermalinkSystemFile();
  }
}

void ThermalinkSystemTask() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  if (!SegmentAttached(cvm) || system == nullptr) return;
  ThermalinkInit();
  // File writes and the not-activated handling wait until REM and strings have both finished their
  // init.
  if (cvm->usRemInitialized != kRemInitDone || cvm->usStringsInitialized != kStringsInitDone) return;
  if (SegmentAttached(ptrZulThermalinkGroupObjects) && SegmentAttached(ptrZulThermalinkTemperatureObjects)) {
    WriteAllThermalinkFiles();
    if (CheckIfThermalinkActivated() != 1) {
      system->usZulThermalinkSystemStatus = kThermalStatusOff;
      DisableSystemStatusAlarms();
      // This output is overwritten at the end of the pass by AnnunciatorOutput.
      cvm->modemPowerControl = kAnnunciatorOn;
    }
  }
  // Printed when something changes: an idle pass prints nothing.
  static uint32_t shown = 0xFFFFFFFFu;
  // Packs the init word, the annunciator and the status's low byte into one value. For example,
  // init 0x0001, annunciator 2 and status 3 give 0x00010203. A status change above the low byte
  // therefore does not trigger a print.
  const uint32_t now = static_cast<uint32_t>(cvm->usThermalinkInitialized) << 16 |
                       static_cast<uint32_t>(system->ucZulThermalinkAlarmAnnunciator) << 8 |
                       (system->usZulThermalinkSystemStatus & 0xFFu);
  if (now != shown) {
    shown = now;
    std::printf("%s thermalinkInitialized 0x%04X, Annunciator %d\n\r", kTag,
                cvm->usThermalinkInitialized, system->ucZulThermalinkAlarmAnnunciator);
    if (system->ucZulThermalinkAlarmAnnunciator == kAnnunciatorFollowsStatus) {
      std::printf("%s systemStatus %d\n\r", kTag, system->usZulThermalinkSystemStatus);
    }
  }
  // Set on every pass that gets past the attachment check, including passes that return before the
  // file writes.
  cvm->modemPowerControl = AnnunciatorOutput(*system);
}
