/*
 * Thin board layer for main: maps the PIO pins and disables the watchdog, forwards LED colours to
 * the local I/O, and runs a start-up lamp test.
 */
#include "main/board_set_up.h"

#include "common/log/handle_error.h"
#include "common/platform/board.h"
#include "common/platform/board_pins.h"
#include "main/local_io.h"

void InitHardwareBlocks() {
  // A pin-mapping error is reported and start-up goes on; the watchdog is disabled either way.
  if (const int error = platform::OpenBoardPins(); error != 0) {
    HandleError(error, "Map PIO memory", "/dev/mem", "InitHardwareBlocks()");
  }
  platform::DisableWatchdog();
}

void ReleaseHardwareBlocks() { platform::CloseBoardPins(); }
void SetPbusLed(int colour) { PbusLed(colour); }
void SetAlarmLed(int colour) { AlarmLed(colour); }
void SetUsbLed(int colour) { UsbLed(colour); }

void LedLampTest() {
  // Colour 1 then colour 2 on all three LEDs, 2 s each, about 4 s in all.
  for (int colour = 1; colour <= 2; ++colour) {
    UsbLed(colour);
    AlarmLed(colour);
    PbusLed(colour);
    platform::SleepMs(2000);
  }
  UsbLed(0);
  AlarmLed(0);
  PbusLed(0);
}

// The Ethernet MAC block is only mapped on the board; nothing here uses it.
void InitEthernetMac() {}
