// The controller board's own pins: relays, contact inputs, push button, moisture, USB
// drive and AC transformer presence, the three two-colour LEDs, and the peripherals
// behind them (two-wire temperature sensor, ADC, watchdog). Pin-level only: what the
// controller makes of them (alarm LED blinking, the button's long press, the board
// temperature's plausibility) is main's.
#pragma once

#include <cstdint>

#include "common/platform/hardware_map.h"

namespace platform {

// Controller C.
constexpr uint32_t kPinRelay1 = 1u << 0;     // energised = driven low
constexpr uint32_t kPinRelay2 = 1u << 1;
constexpr uint32_t kPinButton = 1u << 3;     // pressed = low
constexpr uint32_t kPinInput1 = 1u << 4;     // closed = low (pull-up); 1-Wire sensor line
constexpr uint32_t kPinInput2 = 1u << 5;
constexpr uint32_t kPinMoisture = 1u << 6;   // pull-up
constexpr uint32_t kPinAlarmLed = 3u << 12;  // PC12 first, PC13 second
constexpr uint32_t kPinUsbLed = 3u << 14;
constexpr uint32_t kPinPbusLed = 3u << 16;
// Controller A.
constexpr uint32_t kPinMacMemory = 1u << 14; // 1-Wire line of the MAC memory
// Controller B.
constexpr uint32_t kPinUsbDrive = 1u << 16;  // present = high
constexpr uint32_t kPinAcTransformer = 1u << 17;  // connected = high

enum class BoardLed { alarm, usb, pbus };
constexpr uint32_t LedPins(BoardLed led) {
  return led == BoardLed::alarm ? kPinAlarmLed : led == BoardLed::usb ? kPinUsbLed : kPinPbusLed;
}

// Maps the PIO page for the board pins (once); 0 or the errno of the failure.
int OpenBoardPins();
void CloseBoardPins();
// The page, null while it is not mapped.
const Hardware_Map* BoardPio();

// on != 0 energises the relay.
void RelayOne(int on);
void RelayTwo(int on);
// 1 when the contact is closed, else 0.
int InputOne();
int InputTwo();
// 1 when the moisture line reads high, 2 when low.
int MoistureSensor();
// 1 while pressed.
int Button();
// 1 when a USB drive is present (PB16 high).
int UsbDrivePresent();
// 1 when the AC transformer is connected (PB17 high).
int AcXfmrConnected();

// Colour 1: first pin low, second high; 2: first high, second low; else both high (dark).
void SetLedColour(BoardLed led, int colour);
// The colour a PIO page shows on the LED's pins (a simulated page's output status).
int LedColourOf(const Hardware_Map* pio, BoardLed led);
// Relay 0 or 1 energised on a PIO page.
bool RelayEnergisedOn(const Hardware_Map* pio, int relay);

// Busy wait of `us` microseconds on the raw monotonic clock, bounded by 1 000 000 turns;
// false when the bound ended it.
bool BusyWaitMicroseconds(uint32_t us);
bool BusyWaitNanoseconds(uint64_t ns);

// Two-wire read from the board temperature sensor's register `internalAddress`.
constexpr uint8_t kBoardSensorAddress = 0x48;
int ReadTemperatureData(uint8_t internalAddress, uint8_t* buffer, int count);
// One conversion of ADC channel 0 (AC current) or 1 (line voltage): 0..4095, -1.
int AdcRead(int channel);
// The ADC's rest between two conversions of a sampling run: 83 us on the board.
constexpr uint32_t kAdcConversionPauseUs = 83;
// That rest under a wait scale (the board's is 1): simulated, it shrinks with the site's
// other waits, so a sampling run costs the host what it costs the board in scaled time.
uint64_t AdcConversionPauseNs(double waitScale);
// Busy-waits the rest for the selected platform.
void PauseBetweenAdcConversions();
// The SoC watchdog: disabled at start (mode 0x3FF0AFF0); served once per main pass.
constexpr uint32_t kWatchdogDisabledMode = 0x3FF0AFF0;
void DisableWatchdog();
void ResetWatchdog();

}  // namespace platform
