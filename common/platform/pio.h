// The SoC's parallel I/O controllers, reached through one mapped register page.
//
// On the board the set/clear registers act on the pins. Under simulation the page is a
// shared file (see MapRegisterBlock): the platform's writes also keep the status
// registers the hardware would keep (output data, output enable), and a small handshake
// in the unused top of the page lets a simulator see every output change and answer with
// its input levels before the daemon samples them, as the real lines would be settled.
#pragma once

#include <cstdint>

#include "common/platform/hardware_map.h"

namespace platform {

constexpr uint64_t kPioPagePhysical = 0xFFFFF000;
// Controllers inside the page.
constexpr uint32_t kPioControllerA = 0x400;
constexpr uint32_t kPioControllerB = 0x600;
constexpr uint32_t kPioControllerC = 0x800;

// Register offsets inside one controller.
constexpr uint32_t kPioPER = 0x00;     // PIO enable
constexpr uint32_t kPioPDR = 0x04;     // PIO disable (peripheral)
constexpr uint32_t kPioPSR = 0x08;     // PIO status
constexpr uint32_t kPioOER = 0x10;     // output enable
constexpr uint32_t kPioODR = 0x14;     // output disable
constexpr uint32_t kPioOSR = 0x18;     // output status
constexpr uint32_t kPioIFER = 0x20;    // glitch filter enable
constexpr uint32_t kPioIFDR = 0x24;    // glitch filter disable
constexpr uint32_t kPioSODR = 0x30;    // set output data
constexpr uint32_t kPioCODR = 0x34;    // clear output data
constexpr uint32_t kPioODSR = 0x38;    // output data status
constexpr uint32_t kPioPDSR = 0x3C;    // pin data status
constexpr uint32_t kPioIDR = 0x44;     // interrupt disable
constexpr uint32_t kPioMDDR = 0x54;    // multi-driver disable
constexpr uint32_t kPioPUDR = 0x60;    // pull-up disable
constexpr uint32_t kPioPUER = 0x64;    // pull-up enable
constexpr uint32_t kPioABCDSR1 = 0x70; // peripheral select 1
constexpr uint32_t kPioABCDSR2 = 0x74; // peripheral select 2
constexpr uint32_t kPioPPDDR = 0x90;   // pull-down disable
constexpr uint32_t kPioOWER = 0xA0;    // output write enable
constexpr uint32_t kPioOWDR = 0xA4;    // output write disable

// Simulation handshake words (page offsets, never used on the board).
constexpr uint32_t kSimOutputSequence = 0xFF0;  // +1 by the daemon after output changes
constexpr uint32_t kSimInputAnswer = 0xFF4;     // sequence the simulator has answered
// How long a daemon waits for the simulator to answer an output change.
constexpr uint32_t kSimAnswerWaitMs = 50;

// Maps the PIO page. 0 or errno.
int OpenPioPage(Hardware_Map* map);

// One write of `mask` to a controller register.
void PioWrite(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask);
uint32_t PioRead(const Hardware_Map* map, uint32_t controller, uint32_t reg);
// Tells the simulator (if any) that outputs changed; nothing on the board.
void PioOutputsChanged(const Hardware_Map* map);
// Level of pulled-up input pins `mask` (bits set = high). Under simulation it first
// waits (bounded) for the simulator to answer the last output change; with no
// simulator ever attached the lines read as their pull-ups leave them: high.
uint32_t PioReadPulledUpInputs(const Hardware_Map* map, uint32_t controller, uint32_t mask);

// The handshake on a simulated page.
// A daemon's side: announces an output change (and a simulator's, to answer again).
void SimAnnounceOutputChange(const Hardware_Map* map);
// A daemon's side before sampling inputs: false when no simulator ever answered, else
// true once the last change is answered or kSimAnswerWaitMs have passed.
bool SimAwaitInputAnswer(const Hardware_Map* map);
// The simulator's side. Waits up to timeoutMs for a sequence other than `seen` and
// returns the current one.
uint32_t SimWaitForOutputChange(const Hardware_Map* map, uint32_t seen, uint32_t timeoutMs);
// Publishes input levels (`levels` for the pins in `mask` of PDSR) and answers `sequence`.
void SimDriveInputs(const Hardware_Map* map, uint32_t controller, uint32_t mask, uint32_t levels,
                    uint32_t sequence);

}  // namespace platform
