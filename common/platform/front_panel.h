// The front panel's output words (CommonVolatileMemory.SPIoutData: port LEDs, USB LEDs
// and the other panel outputs) clocked into the panel's shift registers.
//
// On the board three PIO lines of controller B drive the chain: data on PB0, clock on
// PB1 (data taken on the rising edge), latch on PB2 (outputs follow on its rising
// edge). Word 2 goes first, most significant bit first, so word 0 ends nearest the
// connector. Under simulation no line moves: the words are kept in a file under the
// site root (kSimulatedPanelPath) where a simulator or a test reads what the panel
// would show.
#pragma once

#include <cstdint>

#include "common/platform/hardware_map.h"

namespace platform {

constexpr int kPanelWords = 3;
constexpr uint32_t kPanelDataLine = 1u << 0;   // PB0
constexpr uint32_t kPanelClockLine = 1u << 1;  // PB1
constexpr uint32_t kPanelLatchLine = 1u << 2;  // PB2
constexpr const char* kSimulatedPanelPath = "/var/run/front-panel";

// Shifts the words out through the PIO page `pio` (the board) or records them (a
// simulated site). 0, or -1 when the page is not mapped or the record failed.
int ShiftOutPanel(const Hardware_Map* pio, const uint16_t (&words)[kPanelWords]);

// The board's way: the chain clocked through the PIO lines above.
int ClockOutPanel(const Hardware_Map* pio, const uint16_t* words, int count);
// A simulated site's way: "0xWWWW 0xWWWW 0xWWWW" (word 0 first), replaced atomically.
int RecordPanel(const Hardware_Map* pio, const uint16_t* words, int count);
// What RecordPanel last stored; false when nothing was recorded yet.
bool ReadRecordedPanel(uint16_t (&words)[kPanelWords]);

}  // namespace platform
