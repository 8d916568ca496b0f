/*
 * Forwards main's pass steps and tenth-of-a-second steps to the local I/O, thermal system, bank
 * run-time and discharge code. The call order inside ReadControllerInputs and EveryTenthSecond
 * sets the order in which the hardware is read and driven. The watchdog reset comes before the
 * sampling reads of the pass.
 */
#include "main/io_steps.h"

#include "common/model/discharge.h"
#include "common/platform/board.h"
#include "common/platform/board_pins.h"
#include "main/bank_runtime.h"
#include "main/local_io.h"
#include "main/thermal_system.h"

void RunThermalGroupSystemTask() { ThermalinkSystemTask(); }

void ReadControllerInputs() {
  platform::ResetWatchdog();
  GetTemperature();
  GetLineVoltage();
  GetAcCurrent();
  PopulateDranelMIB();
}

void ReadExternalSensors() {
  ReadMoisture();
  ReadExternalTemperatureSensors();
}

void EstimateBankRunTimes() { RunTime2(); }

void EveryTenthSecond() {
  OperateTheAlarmLED();
  OperateTheControllerOutputs();
  GetInputs();
  HandleButton();
  CheckUsbDrive();
  GetDranelSummaryStatus();
}

bool AnyStringDischarging() { return CheckForAnyDischarge() != 0; }
