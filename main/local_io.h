// The controller's own I/O as main serves it: two relays, two inputs (contacts or
// 1-Wire temperature sensors), moisture, AC line voltage and current, the board
// temperature, the push button, the three LEDs and the 1-Wire MAC memory, on the pin
// primitives of the platform (board_pins.h, one_wire.h).
#pragma once

#include <cstdint>

// Start: the controller record, its inputs, outputs and properties (after the
// controller I/O file was read).
void CreateDranel();
// Page 0 of the MAC memory (8 bytes, least significant octet first, then the sum), up
// to 5 attempts; 0 when a device answered and the sum matched, else -1.
int ReadMacAddress(uint8_t* buffer, int length);
// Checksum failures of the MAC memory seen since start.
uint32_t MacChecksumFailures();

// Once a pass.
int GetTemperature();  // whole degC, 32766 without a plausible reading
void GetLineVoltage();
void GetAcCurrent();
void PopulateDranelMIB();
void ReadMoisture();
void ReadExternalTemperatureSensors();

// Once a tick (100 ms).
void OperateTheAlarmLED();
void OperateTheControllerOutputs();
void GetInputs();
void HandleButton();
void CheckUsbDrive();
void GetDranelSummaryStatus();

// LEDs with the controller's rules: the alarm LED's colour 2 blinks once the
// controller is ready, the USB LED shows colour 2 while a restart is pending.
void AlarmLed(int colour);
void UsbLed(int colour);
void PbusLed(int colour);

// The board temperature's plausibility: whole degrees t and fraction f of `attempt`
// (0 first), with the previous reading.
bool AcceptBoardTemperature(int t, int f, int attempt, int previous);
// The count of failed board temperature reads starts again (tests: it is per process).
void ForgetTemperatureFailuresForTest();
