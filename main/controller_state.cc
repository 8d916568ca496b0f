/*
 * Step functions for the controller loop: each reads or updates only the words it is passed, and
 * the loop keeps their state (countdown, setup-store state) between calls, one call per pass.
 */
#include "main/controller_state.h"

#include "common/records/common_records.h"

int RebootCountdownStep(int countdown, bool resetRequested, bool* stopNow) {
  *stopNow = false;
  // Any pass without a reset request restarts the countdown at 3; with one, 3 becomes 2 (no stop),
  // then 1 and 0 (stop on both), and at 0 it stays 0.
  if (!resetRequested) return kRebootCountdownStart;
  if (countdown > 0) --countdown;
  if (countdown <= 1) *stopNow = true;
  return countdown;
}

SetupStoreStep NextSetupStoreStep(SetupStore* state, bool setupApplied, bool filesUnwritten,
                                  bool atRestart) {
  // Checked before atRestart, so a held restart is released on the first pass the files are
  // written, whether or not a countdown has ended.
  if (*state == SetupStore::kHolding && !filesUnwritten) {
    *state = SetupStore::kIdle;
    return SetupStoreStep::kStored;
  }
  if (!atRestart || !setupApplied || !filesUnwritten) return SetupStoreStep::kNothing;
  if (*state == SetupStore::kHolding) return SetupStoreStep::kRestartOnFormer;
  *state = SetupStore::kHolding;
  return SetupStoreStep::kHold;
}

bool ControllerLoopContinues(uint32_t shutdownRequest, int countdown) {
  return shutdownRequest != kShutdownCode || countdown == 1;
}

bool UpdateInitializationHandshake(CommonVolatileMemory* cvm, const CommonNonvolatileMemory* nvm) {
  bool thermalReady = nvm->usThermalinkActivated != kThermalinkActivated ||
                      cvm->usThermalinkInitialized == kThermalinkInitDone;
  if (cvm->usStringsInitialized == kStringsInitDone && cvm->usRemInitialized == kRemInitDone &&
      thermalReady) {
    // Never cleared here, so once set every later call returns true.
    cvm->usSiteControllerInitComplete = kSiteControllerInitDone;
  }
  return cvm->usSiteControllerInitComplete == kSiteControllerInitDone;
}

uint16_t ComputeControllerStatus(const CommonVolatileMemory* cvm) {
  if (cvm->cDischarge != 0) return 1;
  if (cvm->uiCountOfAnalogMajor != 0 || cvm->uiCountOfDiscreteMajor != 0) return 2;
  if (cvm->uiCountOfAnalogMinor != 0 || cvm->uiCountOfDiscreteMinor != 0) return 3;
  return 6;
}

void AccountForReset(CommonNonvolatileMemory* nvm, CommonVolatileMemory* cvm) {
  // A source still at 1 means the previous run never cleared it.
  if (nvm->uiResetSource == 1) {
    ++nvm->uiWatchdogResetCount;
  } else {
    nvm->uiResetSource = 1;
  }
  ++cvm->writeNonvolatileDataFile;
}
