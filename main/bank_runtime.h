// Bank run-time estimation: once per main-loop pass, for every bank, how long its
// strings can carry the load; before a discharge from the expected load and the
// battery models' discharge tables, during one from the measured discharge current and
// from the falling bank voltage. Also the quality factor of every member string and
// bank (capacity derated by the measured change of cell admittance).
#pragma once

#include <cstdint>

#include "main/battery_specs.h"

struct ZulBatBankDefinations;

// The clocks of one pass: monotonic seconds (discharge start and duration) and UTC
// seconds (the voltage-slope reference point).
struct RunTimeClock {
  uint32_t monotonic;
  int64_t utc;
};

bool UsingVirtualStrings();
int GetNumberOfCellsPerJar(int jarType);
int GetCellCutoffVoltage(int jarType);       // mV
int GetCellOpenCircuitVoltage(int jarType);  // mV
// In the unit of the string voltage (tenths of a volt).
int GetStringOpenCircuitVoltage(int jarType, int jars);
// For the first member whose first jar exists; 32766 when none.
int GetBankOpenCircuitVoltage(int bank);

// Once per pass: nothing until the pollers, the controller and the strings are ready
// (latched); then reloads batterySpecs.csv when it changed or the models were
// changed (ucCheckBatteryModels, cleared), and updates the banks.
void RunTime2();

// The bank update of one pass, banks 16 down to 1, against `specs` and `clock`. A bank
// that some member names but that has no row yet is created.
void UpdateBanks(const BatterySpecsTable& specs, const RunTimeClock& clock);

// Forgets readiness and the count of models not found (tests).
void ResetRunTimeForTest();
