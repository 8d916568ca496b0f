// The board as main sets it up and lets it go: the hardware blocks (PIO pins, the
// watchdog disabled) and the three board LEDs with their lamp test at start.
#pragma once

// Maps the board's pins and disables the watchdog; the pins are let go at the reboot.
void InitHardwareBlocks();
void ReleaseHardwareBlocks();
// The LEDs: 0 off, 1 and 2 the two colours.
void SetPbusLed(int colour);
void SetAlarmLed(int colour);
void SetUsbLed(int colour);
// Both colours of every LED for 2 s each, then all off.
void LedLampTest();
// The Ethernet MAC block is only mapped on the board; nothing here uses it.
void InitEthernetMac();
