/*
 * Bit-banges the 1-Wire protocol on a PIO pin of the board pin page, reached through OpenBoardPins
 * and BoardPio on every step. Only OneWireReset configures the pin, so a transfer on a line starts
 * with a reset. Slots are timed by busy waits, the line level comes from the pin data status
 * register, and bytes travel least significant bit first. The check byte is computed from a
 * 256-entry table built at compile time.
 */
#include "common/platform/one_wire.h"

#include <array>

#include "common/platform/platform.h"

namespace platform {
namespace {

// Null when the pins cannot be opened. PioWrite and PioRead ignore a null page, so the steps below
// then do nothing.
const Hardware_Map* Pio() {
  if (OpenBoardPins() != 0) return nullptr;
  return BoardPio();
}

void Write(OneWireLine line, uint32_t reg) { PioWrite(Pio(), line.controller, reg, line.pin); }

// A PIO output with output-write enabled, no pull resistors of its own: the line's
// pull-up is on the board.
void TakeLine(OneWireLine line) {
  // The pin is configured before it is first driven: interrupts, multi-driver and glitch filter
  // off, PIO control, output writes allowed, no internal pull-up or pull-down.
  Write(line, kPioIDR);
  Write(line, kPioMDDR);
  Write(line, kPioIFDR);
  Write(line, kPioPER);
  Write(line, kPioOWER);
  Write(line, kPioPUDR);
  Write(line, kPioPPDDR);
}

// The data is cleared before the output is enabled, so enabling never puts a high pulse on the
// line.
void Low(OneWireLine line) {
  Write(line, kPioCODR);
  Write(line, kPioOER);
}

// Disabling the output lets the board pull-up take the line high unless a device holds it low.
void Release(OneWireLine line) { Write(line, kPioODR); }

bool Sample(OneWireLine line) {
  const Hardware_Map* pio = Pio();
  // With no page the line reads as idle high.
  if (pio == nullptr) return true;
  // A platform with a pioSample hook is called before the read, and the PDSR read follows it.
  if (const auto sample = CurrentPlatform().pioSample) sample(pio, line.controller, line.pin);
  return (PioRead(pio, line.controller, kPioPDSR) & line.pin) != 0;
}

constexpr std::array<uint8_t, 256> MakeCrcTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    // Shifts right and applies the reflected polynomial 0x8C on each 1 bit leaving at the bottom.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
    table[static_cast<size_t>(i)] = crc;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x5E, "reflected x^8 + x^5 + x^4 + 1");

}  // namespace

void OneWireDriveHigh(OneWireLine line) {
  Write(line, kPioSODR);
  Write(line, kPioOER);
}

int OneWireReset(OneWireLine line) {
  if (Pio() == nullptr) return kOneWireNoPresence;
  TakeLine(line);
  OneWireDriveHigh(line);
  Release(line);
  // A line already low before the pulse cannot show presence, so no reset pulse is sent.
  if (!Sample(line)) return kOneWireStuckLow;
  Low(line);
  BusyWaitMicroseconds(kResetLowUs);
  Release(line);
  bool present = false;
  int step = 0;
  // Polls every 60 us for at most 5 steps (300 us), stopping at the first low sample.
  while (step < kPresenceSteps && !present) {
    BusyWaitMicroseconds(kPresenceStepUs);
    ++step;
    present = !Sample(line);
  }
  // Fills the recovery to 540 us after the pulse. Presence at step 2 has waited 120 us, so 420 us
  // follow; no presence has waited 300 us, so 240 us follow.
  const uint32_t waited = static_cast<uint32_t>(step) * kPresenceStepUs;
  if (waited < kResetRecoveryUs) BusyWaitMicroseconds(kResetRecoveryUs - waited);
  OneWireDriveHigh(line);
  return present ? kOneWirePresent : kOneWireNoPresence;
}

void OneWireWriteBit(OneWireLine line, int bit) {
  if (bit != 0) {
    Low(line);
    Write(line, kPioCODR);  // a second write stretches the pulse to a few microseconds
    // The short low ends by driving high with the output still enabled, not by releasing the line.
    Write(line, kPioSODR);
    BusyWaitMicroseconds(kWriteOneRecoveryUs);
  } else {
    Low(line);
    BusyWaitMicroseconds(kWriteZeroLowUs);
    Write(line, kPioSODR);
    BusyWaitMicroseconds(kWriteZeroRecoveryUs);
  }
}

int OneWireReadBit(OneWireLine line) {
  Low(line);
  Write(line, kPioCODR);
  // The line is released right after a brief low so a device can hold it low for a 0; it is
  // sampled 7 us later.
  Release(line);
  BusyWaitMicroseconds(kReadSampleUs);
  const int bit = Sample(line) ? 1 : 0;
  BusyWaitMicroseconds(kReadRecoveryUs);
  OneWireDriveHigh(line);
  return bit;
}

void OneWireWriteByte(OneWireLine line, uint8_t byte) {
  // Least significant bit first.
  for (int i = 0; i < 8; ++i) OneWireWriteBit(line, (byte >> i) & 1);
}

uint8_t OneWireReadByte(OneWireLine line) {
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) {
    // Each read bit enters at bit 7 and moves down, so after eight reads the first bit is in bit
    // 0.
    byte = static_cast<uint8_t>(byte >> 1);
    if (OneWireReadBit(line)) byte |= 0x80;
  }
  return byte;
}

uint8_t OneWireCrc8(const uint8_t* data, int length) {
  uint8_t crc = 0;
  // Over a block that ends with its own check byte the result is 0.
  for (int i = 0; i < length; ++i) crc = kCrcTable[crc ^ data[i]];
  return crc;
}

}  // namespace platform
