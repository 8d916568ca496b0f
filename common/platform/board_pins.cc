/*
 * Drives and reads the board's relays, contact inputs, moisture sensor, button, USB and
 * transformer lines and LEDs through one PIO map, g_pio, which OpenBoardPins opens on first use
 * and which stays open until CloseBoardPins. Each setter or reader opens the map, sets the pin's
 * mode and then writes set/clear registers or samples the data status register. LineHigh first
 * lets the selected platform's pioSample hook refresh that sample. Temperature, ADC, pause and
 * watchdog calls go through CurrentPlatform()'s hooks, and a missing hook yields -1, a fallback or
 * no action.
 */
#include "common/platform/board_pins.h"

#include <time.h>

#include <cmath>

#include "common/platform/pio.h"
#include "common/platform/platform.h"

namespace platform {
namespace {

Hardware_Map g_pio = {-1, 0, nullptr, 0, 0, -1};

void Write(uint32_t controller, uint32_t reg, uint32_t mask) {
  PioWrite(&g_pio, controller, reg, mask);
}

// A PIO-controlled output with output-write enabled, peripheral select cleared.
void MakeOutput(uint32_t controller, uint32_t mask) {
  Write(controller, kPioIDR, mask);
  Write(controller, kPioMDDR, mask);
  Write(controller, kPioPER, mask);
  Write(controller, kPioOWER, mask);
  Write(controller, kPioABCDSR1, 0);
  Write(controller, kPioABCDSR2, 0);
  Write(controller, kPioOER, mask);
}

// An input with pull-up: interrupts, multi-driver and glitch filter off, outputs off.
void MakePulledUpInput(uint32_t controller, uint32_t mask) {
  Write(controller, kPioIDR, mask);
  Write(controller, kPioMDDR, mask);
  Write(controller, kPioIFDR, mask);
  Write(controller, kPioPER, mask);
  Write(controller, kPioODR, mask);
  Write(controller, kPioOWDR, mask);
  Write(controller, kPioPUER, mask);
  Write(controller, kPioPPDDR, mask);
}

bool LineHigh(uint32_t controller, uint32_t mask) {
  // Without an open map the line reads high, so every reader reports its idle value.
  if (!HardwareMapOpen(&g_pio)) return true;  // as a pull-up would leave it
  if (const auto sample = CurrentPlatform().pioSample) sample(&g_pio, controller, mask);
  return (PioRead(&g_pio, controller, kPioPDSR) & mask) != 0;
}

void Relay(uint32_t pin, int on) {
  if (OpenBoardPins() != 0) return;
  MakeOutput(kPioControllerC, pin);
  // The pin is cleared for on and set for off. A relay is energised by a low output, which
  // RelayEnergisedOn also checks.
  Write(kPioControllerC, on != 0 ? kPioCODR : kPioSODR, pin);
}

int ContactInput(uint32_t pin) {
  if (OpenBoardPins() != 0) return 0;
  MakePulledUpInput(kPioControllerC, pin);
  // A closed contact pulls the line low against the pull-up and reads 1. If the map fails to open
  // the result is 0.
  return LineHigh(kPioControllerC, pin) ? 0 : 1;
}

}  // namespace

int OpenBoardPins() {
  if (HardwareMapOpen(&g_pio)) return 0;
  return OpenPioPage(&g_pio);
}

void CloseBoardPins() { CloseHardwareMap(&g_pio); }

const Hardware_Map* BoardPio() { return HardwareMapOpen(&g_pio) ? &g_pio : nullptr; }

void RelayOne(int on) { Relay(kPinRelay1, on); }
void RelayTwo(int on) { Relay(kPinRelay2, on); }
int InputOne() { return ContactInput(kPinInput1); }
int InputTwo() { return ContactInput(kPinInput2); }

int MoistureSensor() {
  if (OpenBoardPins() != 0) return 1;
  MakePulledUpInput(kPioControllerC, kPinMoisture);
  // A high line, or a map that cannot open, gives 1 and a low line gives 2.
  return LineHigh(kPioControllerC, kPinMoisture) ? 1 : 2;
}

int Button() {
  if (OpenBoardPins() != 0) return 0;
  // The pin's mode is left as it is and the line is only sampled. A low line means pressed.
  return LineHigh(kPioControllerC, kPinButton) ? 0 : 1;
}

int UsbDrivePresent() {
  if (OpenBoardPins() != 0) return 0;
  return LineHigh(kPioControllerB, kPinUsbDrive) ? 1 : 0;
}

int AcXfmrConnected() {
  if (OpenBoardPins() != 0) return 0;
  return LineHigh(kPioControllerB, kPinAcTransformer) ? 1 : 0;
}

void SetLedColour(BoardLed led, int colour) {
  if (OpenBoardPins() != 0) return;
  const uint32_t pins = LedPins(led);
  // Two's complement isolates the lowest set bit. For pins 0x30, first is 0x10 and second is 0x20.
  const uint32_t first = pins & (~pins + 1);  // the lower pin of the pair
  const uint32_t second = pins & ~first;
  MakeOutput(kPioControllerC, pins);
  // Colour 1 drives the first pin low and the second high, and colour 2 does the reverse. Any
  // other value sets both high, which LedColourOf reads as 0.
  switch (colour) {
    case 1:
      Write(kPioControllerC, kPioCODR, first);
      Write(kPioControllerC, kPioSODR, second);
      break;
    case 2:
      Write(kPioControllerC, kPioSODR, first);
      Write(kPioControllerC, kPioCODR, second);
      break;
    default: Write(kPioControllerC, kPioSODR, pins); break;
  }
}

// Reverses SetLedColour from the output data and output status registers. Both pins at the same
// level give 0.
int LedColourOf(const Hardware_Map* pio, BoardLed led) {
  if (!HardwareMapOpen(pio)) return 0;
  const uint32_t pins = LedPins(led);
  const uint32_t first = pins & (~pins + 1);
  const uint32_t data = PioRead(pio, kPioControllerC, kPioODSR);
  const uint32_t enabled = PioRead(pio, kPioControllerC, kPioOSR);
  if ((enabled & pins) != pins) return 0;  // never driven: dark
  const bool firstHigh = (data & first) != 0;
  const bool secondHigh = (data & (pins & ~first)) != 0;
  if (!firstHigh && secondHigh) return 1;
  if (firstHigh && !secondHigh) return 2;
  return 0;
}

bool RelayEnergisedOn(const Hardware_Map* pio, int relay) {
  if (!HardwareMapOpen(pio) || relay < 0 || relay > 1) return false;
  const uint32_t pin = relay == 0 ? kPinRelay1 : kPinRelay2;
  const bool driven = (PioRead(pio, kPioControllerC, kPioOSR) & pin) != 0;
  // Energised means the pin is an enabled output driven low. A relay index outside 0..1 answers
  // false.
  return driven && (PioRead(pio, kPioControllerC, kPioODSR) & pin) == 0;
}

bool BusyWaitMicroseconds(uint32_t us) { return BusyWaitNanoseconds(static_cast<uint64_t>(us) * 1000); }

bool BusyWaitNanoseconds(uint64_t ns) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC_RAW, &start);
  const int64_t wanted = static_cast<int64_t>(ns);
  // Bounded by one million clock reads. It returns false if they run out before `ns` have passed,
  // so very long waits can end early.
  for (int turn = 0; turn < 1000000; ++turn) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    if (elapsed >= wanted) return true;
  }
  return false;
}

int ReadTemperatureData(uint8_t internalAddress, uint8_t* buffer, int count) {
  const auto read = CurrentPlatform().twoWireRead;
  // A missing twoWireRead hook, a null buffer or a count of 0 or below answers -1 without calling
  // the backend.
  if (read == nullptr || buffer == nullptr || count <= 0) return -1;
  return read(kBoardSensorAddress, internalAddress, buffer, count);
}

int AdcRead(int channel) {
  const auto read = CurrentPlatform().adcRead;
  // Channels outside 0..7, or a missing hook, give -1.
  if (read == nullptr || channel < 0 || channel > 7) return -1;
  return read(channel);
}

uint64_t AdcConversionPauseNs(double waitScale) {
  // !(x > 0) also catches NaN, so an unset, zero or negative factor gives no pause. Otherwise the
  // microsecond constant times 1000 times the factor is rounded to the nearest nanosecond, so
  // factor 0.5 halves the pause.
  if (!(waitScale > 0)) return 0;
  return static_cast<uint64_t>(std::llround(kAdcConversionPauseUs * 1000.0 * waitScale));
}

void PauseBetweenAdcConversions() {
  const Platform& selected = CurrentPlatform();
  const uint64_t ns = AdcConversionPauseNs(selected.waitScale);
  // A backend without an adcPause hook gets a local busy wait of the same length.
  if (selected.adcPause != nullptr) {
    selected.adcPause(ns);
  } else {
    BusyWaitNanoseconds(ns);
  }
}

void DisableWatchdog() {
  // The disable writes kWatchdogDisabledMode as a mode, not a kick. A platform without a watchdog
  // hook skips it.
  if (const auto watchdog = CurrentPlatform().watchdog) watchdog(kWatchdogDisabledMode, false);
}

void ResetWatchdog() {
  // The mode argument is passed as 0 because a kick ignores it, as WatchdogWrite returns before
  // any write.
  if (const auto watchdog = CurrentPlatform().watchdog) watchdog(0, true);
}

}  // namespace platform
