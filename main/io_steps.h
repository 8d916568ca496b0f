// The steps of main's loop over the controller's own inputs and outputs, its thermal
// system and its banks: what the pass reads and computes every 6 s, and the work of
// every tenth of a second (LEDs, outputs, inputs, the button, the USB drive).
#pragma once

// Pass steps: the thermal groups, the controller's inputs (the watchdog reset with
// them), the external sensors, the banks' run-time estimates.
void RunThermalGroupSystemTask();
void ReadControllerInputs();
void ReadExternalSensors();
void EstimateBankRunTimes();
// Every turn of the loop, 100 ms apart.
void EveryTenthSecond();
// True when a string is discharging (the pass's discharge flag).
bool AnyStringDischarging();
