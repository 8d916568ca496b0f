// The board or its simulation, chosen once at start from the site root (SITE_ROOT unset:
// the board). Everything that differs between the two is a function or a setting of the
// selected backend; the services in board.h, pio.h and serial_line.h call through it,
// and no other code asks which one runs.
#pragma once

#include <cstdint>

#include "common/platform/hardware_map.h"
#include "common/platform/serial_line.h"

namespace platform {

// Where the SNMP library keeps its state and whether it reads the host's configuration.
struct SnmpLibrarySettings {
  const char* stateDirectory;  // board path (taken under the site root); null: library default
  bool readConfigFiles;
};

struct Platform {
  const char* name;  // "board" or "simulation"

  // One of the board's shell commands: its status, -1 (errno set) when it cannot start.
  int (*runCommand)(const char* commandLine);
  // A program with its arguments (argv null-terminated, argv[0] looked up in PATH), no
  // shell in between: its exit status (128 + signal when killed), -1 (errno set) when
  // it cannot start.
  int (*runProgram)(const char* const* argv);
  // The flags of a network interface (IFF_*): 0, or -1 (errno set).
  int (*interfaceFlags)(const char* name, int* flags);
  // Sets IFF_UP on the interface: 0, or -1 (errno set).
  int (*raiseInterface)(const char* name);
  // Up to `max` IPv4 addresses of the interface with their netmasks (network order):
  // the count, or -1 (errno set).
  int (*interfaceIpv4)(const char* name, uint32_t* addresses, uint32_t* netmasks, int max);
  // Restarts the controller; returns only when refused.
  int (*reboot)();
  // Root rights before the reboot: 0, or the errno of a refusal that matters.
  int (*takeRootForReboot)();

  // A block of peripheral registers; nullptr (errno set) on failure.
  volatile uint32_t* (*mapRegisterBlock)(uint32_t physicalBase, uint32_t length);
  // One write to a PIO controller register and what the controller does with it.
  void (*pioWrite)(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask);
  // The outputs changed: whoever drives the inputs may answer.
  void (*pioOutputsChanged)(const Hardware_Map* map);
  // Before input pins are sampled: false when nothing drives them (they read as their
  // pull-ups leave them).
  bool (*pioInputsDriven)(const Hardware_Map* map);
  // Before the controller's own input lines `mask` of a PIO controller are read: the
  // devices on them settle the pin data status (null: the pins are the hardware's).
  void (*pioSample)(const Hardware_Map* map, uint32_t controller, uint32_t mask);
  // A two-wire read of `count` bytes from `device` at `internalAddress` (one address
  // byte): 0, or -1 when the transfer failed.
  int (*twoWireRead)(uint8_t device, uint8_t internalAddress, uint8_t* buffer, int count);
  // One conversion of an ADC channel: 0..4095, or -1 when it did not complete.
  int (*adcRead)(int channel);
  // The rest of `ns` between two conversions of a sampling run (AdcConversionPauseNs of
  // waitScale, board_pins.h); null: busy-waited.
  void (*adcPause)(uint64_t ns);
  // The watchdog's mode register written (kick false) or the watchdog served (true).
  void (*watchdog)(uint32_t mode, bool kick);

  // The front panel's output words shifted into its registers (front_panel.h): 0, or
  // -1 on failure.
  int (*panelShiftOut)(const Hardware_Map* pio, const uint16_t* words, int count);

  // The backend of every serial line opened from now on.
  const SerialBackend* serial;

  double waitScale;     // factor on the long waits of SleepMs
  double busWaitScale;  // factor asked for the sensor bus's reply limits; 0: none
  double clockScale;    // the controller clock runs 1/clockScale times as fast (board: 1)
  SnmpLibrarySettings snmp;
};

// Selects the backend from the site root. Done by the first CurrentPlatform() of a
// program, which is part of its start; a later call selects again (tests).
void SelectPlatform();
// The selected backend.
const Platform& CurrentPlatform();
// Forgets the selection: the next use selects again from the site root.
void DeselectPlatform();
// Tests: `backend` (the caller keeps it alive) until the next call; nullptr goes back to
// selecting from the site root on the next use.
void UsePlatformForTest(const Platform* backend);

}  // namespace platform
