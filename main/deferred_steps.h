// Steps of the controller's start and loop whose work arrives with the data files,
// network, local I/O and bank run-time modules. Each is
// called in its place in the sequence and does nothing yet, so the order is fixed now.
#pragma once

#include <cstdint>

// Hardware blocks (power management, PIO, ADC, watchdog, two-wire) and board LEDs.
void InitHardwareBlocks();
void ReleaseHardwareBlocks();
void SetPbusLed(int colour);
void SetAlarmLed(int colour);
void SetUsbLed(int colour);
void LedLampTest();
void InitEthernetMac();

// Database files of strings and virtual strings, as the loop writes them: jar and
// string delete requests, changed or missing files, split-string rebuilds (strings);
// changed, missing or deleted virtual strings and their files by mode.
void WriteChangedStringFiles();
void WriteChangedVirtualStringFiles();
// Writes every file with a pending update, a running discovery notwithstanding: the
// last thing main does to the files before an orderly reset or shutdown.
void FlushPendingDataFiles();

// Data files of the remote units, controller I/O and banks.
void ReadControllerIoFile();
void ReadRemoteUnitFiles();
void ReadBankFiles();
void WriteControllerAndRemoteUnitFiles();
void WriteBankFiles();

// Thermal system, local I/O, banks.
void RunThermalGroupSystemTask();
void ReadControllerInputs();
void ReadExternalSensors();
void EstimateBankRunTimes();
void EveryTenthSecond();
bool AnyStringDischarging();
