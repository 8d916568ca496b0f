// The controller's side of its 1-Wire lines, bit-banged on PIO pins: reset and
// presence, write and read slots, bytes least significant bit first, and the check byte
// of the temperature sensors. The lines are the MAC memory's (PA14) and the two inputs'
// (PC4, PC5) when a temperature sensor is connected there.
#pragma once

#include <cstdint>

#include "common/platform/board_pins.h"
#include "common/platform/pio.h"

namespace platform {

struct OneWireLine {
  uint32_t controller;
  uint32_t pin;
};
constexpr OneWireLine kMacMemoryLine = {kPioControllerA, kPinMacMemory};
constexpr OneWireLine kInputLines[2] = {{kPioControllerC, kPinInput1},
                                        {kPioControllerC, kPinInput2}};

// Slot timing, microseconds.
constexpr uint32_t kResetLowUs = 600;
constexpr uint32_t kPresenceStepUs = 60;
constexpr int kPresenceSteps = 5;
constexpr uint32_t kResetRecoveryUs = 540;
constexpr uint32_t kWriteZeroLowUs = 70;
constexpr uint32_t kWriteZeroRecoveryUs = 2;
constexpr uint32_t kWriteOneRecoveryUs = 71;
constexpr uint32_t kReadSampleUs = 7;
constexpr uint32_t kReadRecoveryUs = 55;

enum OneWireResetResult {
  kOneWireStuckLow = -1,  // the line did not read high before the pulse
  kOneWireNoPresence = 0,
  kOneWirePresent = 1,
};

// Reset pulse and presence check.
int OneWireReset(OneWireLine line);
void OneWireWriteBit(OneWireLine line, int bit);
int OneWireReadBit(OneWireLine line);
void OneWireWriteByte(OneWireLine line, uint8_t byte);
uint8_t OneWireReadByte(OneWireLine line);
// The line released (pull-up) or driven high between transfers.
void OneWireDriveHigh(OneWireLine line);

// Check byte of the temperature sensors (x^8 + x^5 + x^4 + 1, reflected), table driven;
// over a block that ends with its own check byte the result is 0.
uint8_t OneWireCrc8(const uint8_t* data, int length);

}  // namespace platform
