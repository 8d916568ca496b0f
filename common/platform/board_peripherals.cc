// The board's two-wire controller, ADC and watchdog, register by register.
#include <time.h>

#include <mutex>

#include "common/platform/backends.h"
#include "common/platform/board_pins.h"
#include "common/platform/hardware_map.h"
#include "common/platform/pio.h"

namespace platform {
namespace {

// Two-wire controller.
constexpr uint64_t kTwiPhysical = 0xF8010000;
constexpr uint32_t kTwiCR = 0x00, kTwiMMR = 0x04, kTwiIADR = 0x0C, kTwiSR = 0x20, kTwiRHR = 0x30;
constexpr uint32_t kTwiStart = 1u << 0, kTwiStop = 1u << 1, kTwiMasterEnable = 1u << 2,
                   kTwiSlaveDisable = 1u << 5;
constexpr uint32_t kTwiTxComplete = 1u << 0, kTwiRxReady = 1u << 1;
constexpr uint32_t kTwiOneAddressByte = 1u << 8, kTwiMasterRead = 1u << 12;
constexpr uint32_t kTwiPins = (1u << 30) | (1u << 31);  // PA30, PA31
// The 21 ms limit is measured from the start condition across the whole transfer, not per byte.
constexpr int64_t kTwiLimitNs = 21000000;
// ADC.
constexpr uint64_t kAdcPhysical = 0xF804C000;
constexpr uint32_t kAdcCR = 0x00, kAdcMR = 0x04, kAdcCHER = 0x10, kAdcCHDR = 0x14,
                   kAdcLCDR = 0x20, kAdcIDR = 0x28, kAdcISR = 0x30, kAdcEMR = 0x40,
                   kAdcCDR0 = 0x50, kAdcTRGR = 0xC0;
// Watchdog: its registers sit 0xE40 into the system controller's last page.
constexpr uint64_t kWdtPhysical = 0xFFFFFE40;
constexpr uint32_t kWdtMR = 0xE44;

// Each map starts closed, is opened on its first use and then stays open for the process.
Hardware_Map g_twi = {-1, 0, nullptr, 0, 0, -1};
Hardware_Map g_adc = {-1, 0, nullptr, 0, 0, -1};
Hardware_Map g_wdt = {-1, 0, nullptr, 0, 0, -1};
// Serialises TwoWireRead so that concurrent callers cannot interleave commands on the one
// controller. The ADC and watchdog paths take no lock.
std::mutex g_twiLock;

volatile uint32_t& Reg(const Hardware_Map& map, uint32_t offset) {
  return *HardwareRegister(&map, offset);
}

int64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Busy-polls the status register with no sleep. It gives up once the time since `start` exceeds
// kTwiLimitNs.
bool WaitFlag(uint32_t flag, int64_t start) {
  while ((Reg(g_twi, kTwiSR) & flag) == 0) {
    if (NowNs() - start > kTwiLimitNs) return false;
  }
  return true;
}

}  // namespace

int TwoWireRead(uint8_t device, uint8_t internalAddress, uint8_t* buffer, int count) {
  std::lock_guard<std::mutex> hold(g_twiLock);
  // The && opens the map only when it is not open yet. A failed open ends the read before any
  // register is touched.
  if (!HardwareMapOpen(&g_twi) && OpenHardwareMap(&g_twi, kTwiPhysical) != 0) return -1;
  if (OpenBoardPins() != 0) return -1;
  const Hardware_Map* pio = BoardPio();
  // Releases PA30 and PA31 from PIO control. Zero in both select registers assigns them to
  // peripheral A.
  PioWrite(pio, kPioControllerA, kPioPDR, kTwiPins);  // peripheral A
  PioWrite(pio, kPioControllerA, kPioABCDSR1, 0);
  PioWrite(pio, kPioControllerA, kPioABCDSR2, 0);
  Reg(g_twi, kTwiCR) = kTwiSlaveDisable;
  Reg(g_twi, kTwiCR) = kTwiMasterEnable;
  Reg(g_twi, kTwiIADR) = internalAddress;
  // The device address sits from bit 16 up, beside the read direction and a one-byte internal
  // address.
  Reg(g_twi, kTwiMMR) = (static_cast<uint32_t>(device) << 16) | kTwiMasterRead | kTwiOneAddressByte;
  const int64_t start = NowNs();
  Reg(g_twi, kTwiCR) = kTwiStart;
  for (int i = 0; i < count; ++i) {
    // Stop is requested before the last byte is awaited, so the controller ends the transfer after
    // it. With count 1 this follows the start at once.
    if (i == count - 1) Reg(g_twi, kTwiCR) = kTwiStop;
    if (!WaitFlag(kTwiRxReady, start)) return -1;
    buffer[i] = static_cast<uint8_t>(Reg(g_twi, kTwiRHR));
  }
  // After the bytes, the transfer must also complete within the same limit. With count 0 the loop
  // is skipped and only this wait runs.
  return WaitFlag(kTwiTxComplete, start) ? 0 : -1;
}

int AdcConvert(int channel) {
  // The mode, channel, interrupt and trigger registers are set once, right after the map is first
  // opened. Later calls reuse that setup.
  if (!HardwareMapOpen(&g_adc)) {
    if (OpenHardwareMap(&g_adc, kAdcPhysical) != 0) return -1;
    Reg(g_adc, kAdcMR) = 0x0A044100;
    Reg(g_adc, kAdcCHER) = 3;
    Reg(g_adc, kAdcCHDR) = 0x64;
    Reg(g_adc, kAdcIDR) = 0xFFFFFFFF;
    Reg(g_adc, kAdcEMR) = 0x01000000;
    Reg(g_adc, kAdcTRGR) = 0;
  }
  const uint32_t bit = 1u << channel;
  Reg(g_adc, kAdcCHER) = bit;
  // Every other of the 12 channels is disabled, so that only `channel` is enabled for this
  // conversion.
  Reg(g_adc, kAdcCHDR) = ~bit & 0xFFF;
  const uint32_t stale = Reg(g_adc, kAdcCDR0 + 4 * static_cast<uint32_t>(channel));  // clears its ready bit
  (void)stale;
  Reg(g_adc, kAdcCR) = 2;
  // Polls up to 1000 times with no clock. It returns the low 12 bits of the last converted data,
  // or -1 if the channel's bit never rises.
  for (int turn = 0; turn < 1000; ++turn) {
    if (Reg(g_adc, kAdcISR) & bit) return static_cast<int>(Reg(g_adc, kAdcLCDR) & 0xFFF);
  }
  return -1;
}

void WatchdogWrite(uint32_t mode, bool kick) {
  // The SoC watchdog stays disabled; serving it needs no register.
  if (kick) return;
  if (!HardwareMapOpen(&g_wdt) && OpenHardwareMap(&g_wdt, kWdtPhysical) != 0) return;
  Reg(g_wdt, kWdtMR) = mode;
}

}  // namespace platform
