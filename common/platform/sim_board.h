// The simulated controller board: what a site's tests and simctl drive and read of the
// controller's own I/O, and the devices on its lines.
//
// The operator's side is one shared file under the site root (kSimBoardPath), a plain
// record that simctl and the daemons map: inputs, button, moisture, AC line, board
// temperature, the contents of the 1-Wire MAC memory and the faults to play. The
// relays and LEDs need no record: the daemon drives them in the PIO page (dev/mem),
// where SimBoardOutputs reads them back.
//
// The devices' side runs inside the daemon that drives the lines (only main does):
// every PIO write of the simulated platform is shown to the model, which follows the
// 1-Wire lines (PA14 to the MAC memory, PC4 and PC5 to temperature sensors) slot by
// slot from the times of their edges, and every sample of an input line asks it what
// the line reads at that moment. The devices are written from their data sheets'
// point of view and share nothing with the controller's 1-Wire code.
#pragma once

#include <cstdint>

#include "common/platform/hardware_map.h"

namespace platform {

constexpr const char* kSimBoardPath = "/var/run/board";
constexpr uint32_t kSimBoardMagic = 0x42524431;  // "BRD1"

// The MAC the simulated board is built with.
constexpr uint8_t kSimBoardMac[6] = {0x02, 0x4B, 0x31, 0x17, 0x05, 0x2A};

struct SimBoardState {
  uint32_t magic;                 // kSimBoardMagic once initialised
  // Driven by the operator.
  uint8_t inputClosed[2];         // contact of input 1 and 2 closed (line low)
  uint8_t moistureWet;            // moisture sensor line pulled low
  uint8_t usbDrivePresent;        // PB16 high
  uint8_t acTransformer;          // PB17 high: AC transformer connected
  uint8_t boardSensorPresent;     // two-wire temperature sensor answers
  int16_t boardTemperature;       // whole degC read from the two-wire sensor
  uint16_t lineVoltsRms;          // AC line, volts
  uint16_t currentTenthsRms;      // AC current, 0.1 A
  uint32_t buttonSamples;         // the button reads pressed for this many more samples
  uint8_t etsPresent[2];          // a 1-Wire temperature sensor on input 1 / 2
  int16_t etsTenths[2];           // its temperature, 0.1 degC
  uint8_t macPresent;             // the MAC memory answers resets
  uint8_t macMemory[8];           // page 0: MAC least significant octet first, sum LE
  // Faults: the next N reads of the device send one bit inverted.
  uint32_t macCorruptReads;
  uint32_t etsCorruptReads[2];
  // Seen by the board.
  uint32_t watchdogKicks;
  uint32_t watchdogMode;          // last value written to the mode register
  uint32_t macReads;              // read-memory commands answered
  uint32_t etsReads[2];           // read-scratchpad commands answered
  uint32_t oneWireResets;         // reset pulses seen on any of the three lines
};

// Maps the record (created with the defaults when absent or not initialised); nullptr
// without a site root or when the file cannot be mapped. One mapping per process.
SimBoardState* SimBoard();
// The defaults: contacts open, dry, no USB drive, transformer connected, 120 V, 1.5 A,
// 25 degC, no temperature sensors, the MAC memory holding kSimBoardMac.
void SimBoardDefaults(SimBoardState* state);
// Page 0 of a MAC memory holding `mac` (most significant octet first).
void SimBoardMacMemory(const uint8_t (&mac)[6], uint8_t (&memory)[8]);

// What the daemon drives, read back from the PIO page.
struct SimBoardOutputs {
  bool relayEnergised[2];
  int alarmLed, usbLed, pbusLed;  // colour 0 dark, 1, 2
};
// False when the PIO page cannot be mapped.
bool ReadSimBoardOutputs(SimBoardOutputs* outputs);

// The model's hooks in the simulated platform.
void SimBoardObserveWrite(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask);
void SimBoardSample(const Hardware_Map* map, uint32_t controller, uint32_t mask);
int SimBoardTwoWireRead(uint8_t device, uint8_t internalAddress, uint8_t* buffer, int count);
int SimBoardAdcRead(int channel);
void SimBoardWatchdog(uint32_t mode, bool kick);

}  // namespace platform
