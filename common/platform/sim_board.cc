#include "common/platform/sim_board.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/platform/board_pins.h"
#include "common/platform/pio.h"
#include "common/platform/site_root.h"

namespace platform {
namespace {

// Slot timing a device on the line keeps, in nanoseconds (data-sheet figures).
constexpr int64_t kResetLowNs = 400000;      // a low this long or longer is a reset
constexpr int64_t kWriteOneLowNs = 15000;    // shorter lows write a 1, longer a 0
constexpr int64_t kPresenceWaitNs = 20000;   // after the reset's release
constexpr int64_t kPresenceLowNs = 120000;
constexpr int64_t kSendZeroHoldNs = 55000;   // a 0 holds the line this long after the fall,
                                             // or until the controller drives it high again

int64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One device on one 1-Wire line, as it sees the line: edges and their times.
struct Device {
  uint32_t controller;
  uint32_t pin;
  bool masterLow;
  int64_t fallNs;
  int64_t presenceFrom, presenceUntil;
  int64_t holdLowUntil;
  // A 0 being sent: the line stays low until the controller drives it high after its
  // sample. On the board the sample falls inside the device's hold; here the scheduler
  // may delay it past any fixed hold, and a slot misread that way would be the
  // machine's noise, not the line's.
  bool holdUntilDrivenHigh;
  enum Phase { kIdle, kRomCommand, kFunction, kReceive, kTransmit } phase;
  uint8_t byteIn;
  int bitsIn;
  uint8_t command;
  uint8_t received[3];
  int receivedCount, receiveWanted;
  // Transmit: byte `txIndex` of the reply, bit `txBit`.
  int txIndex, txBit;
  uint8_t scratchpad[9];
  bool corrupt;
  uint16_t address;
};

Device g_mac = {kPioControllerA, kPinMacMemory, false, 0, 0, 0, 0, false, Device::kIdle, 0, 0, 0, {}, 0, 0, 0, 0, {}, false, 0};
Device g_ets[2] = {
    {kPioControllerC, kPinInput1, false, 0, 0, 0, 0, false, Device::kIdle, 0, 0, 0, {}, 0, 0, 0, 0, {}, false, 0},
    {kPioControllerC, kPinInput2, false, 0, 0, 0, 0, false, Device::kIdle, 0, 0, 0, {}, 0, 0, 0, 0, {}, false, 0}};

SimBoardState* g_state = nullptr;
char g_stateRoot[512];  // the site root g_state belongs to (tests change roots)

// The sensor's own check byte: x^8 + x^5 + x^4 + 1, bit by bit, as its data sheet draws it.
uint8_t DeviceCrc(const uint8_t* data, int length) {
  uint8_t crc = 0;
  for (int i = 0; i < length; ++i) {
    uint8_t byte = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      byte >>= 1;
    }
  }
  return crc;
}

bool IsMac(const Device& d) { return &d == &g_mac; }
int EtsIndex(const Device& d) { return &d == &g_ets[0] ? 0 : 1; }

bool Present(const Device& d) {
  if (g_state == nullptr) return false;
  return IsMac(d) ? g_state->macPresent != 0 : g_state->etsPresent[EtsIndex(d)] != 0;
}

uint8_t ReplyByte(const Device& d, int index) {
  uint8_t byte = 0xFF;
  if (IsMac(d)) {
    const int at = d.address + index;
    if (at >= 0 && at < 8) byte = g_state->macMemory[at];
  } else if (index < 9) {
    byte = d.scratchpad[index];
  }
  // A disturbed read: one bit of the second byte arrives inverted.
  if (d.corrupt && index == 1) byte ^= 0x08;
  return byte;
}

void LatchConversion(Device& d) {
  const int i = EtsIndex(d);
  const int raw = static_cast<int>(std::lround(g_state->etsTenths[i] * 16.0 / 10.0));
  d.scratchpad[0] = static_cast<uint8_t>(raw & 0xFF);
  d.scratchpad[1] = static_cast<uint8_t>((raw >> 8) & 0xFF);
  d.scratchpad[5] = 0xFF;
  d.scratchpad[6] = 0x0C;
  d.scratchpad[7] = 0x10;
  d.scratchpad[8] = DeviceCrc(d.scratchpad, 8);
}

void StartReply(Device& d) {
  d.phase = Device::kTransmit;
  d.txIndex = 0;
  d.txBit = 0;
  uint32_t* faults = IsMac(d) ? &g_state->macCorruptReads : &g_state->etsCorruptReads[EtsIndex(d)];
  d.corrupt = *faults > 0;
  if (d.corrupt) --*faults;
  if (IsMac(d)) {
    ++g_state->macReads;
  } else {
    ++g_state->etsReads[EtsIndex(d)];
  }
}

void ByteReceived(Device& d, uint8_t byte) {
  switch (d.phase) {
    case Device::kRomCommand:
      d.phase = byte == 0xCC ? Device::kFunction : Device::kIdle;  // skip ROM only
      break;
    case Device::kFunction:
      d.command = byte;
      d.receivedCount = 0;
      if (IsMac(d) && byte == 0xF0) {
        d.receiveWanted = 2;  // target address, low byte first
        d.phase = Device::kReceive;
      } else if (!IsMac(d) && byte == 0x4E) {
        d.receiveWanted = 3;  // alarm high, alarm low, configuration
        d.phase = Device::kReceive;
      } else if (!IsMac(d) && byte == 0x44) {
        LatchConversion(d);
        d.phase = Device::kIdle;
      } else if (!IsMac(d) && byte == 0xBE) {
        StartReply(d);
      } else {
        d.phase = Device::kIdle;
      }
      break;
    case Device::kReceive:
      d.received[d.receivedCount++] = byte;
      if (d.receivedCount < d.receiveWanted) break;
      if (d.command == 0xF0) {
        d.address = static_cast<uint16_t>(d.received[0] | (d.received[1] << 8));
        StartReply(d);
      } else {
        d.scratchpad[2] = d.received[0];
        d.scratchpad[3] = d.received[1];
        d.scratchpad[4] = d.received[2];
        d.phase = Device::kIdle;
      }
      break;
    default: break;
  }
}

void Fall(Device& d, int64_t now) {
  d.fallNs = now;
  if (d.phase != Device::kTransmit || !Present(d)) return;
  const bool one = ((ReplyByte(d, d.txIndex) >> d.txBit) & 1) != 0;
  if (!one) {
    d.holdLowUntil = now + kSendZeroHoldNs;
    d.holdUntilDrivenHigh = true;
  }
  if (++d.txBit == 8) {
    d.txBit = 0;
    ++d.txIndex;
  }
}

void Rise(Device& d, int64_t now) {
  const int64_t low = now - d.fallNs;
  if (low >= kResetLowNs) {
    ++g_state->oneWireResets;
    d.phase = Device::kRomCommand;
    d.bitsIn = 0;
    d.byteIn = 0;
    d.holdLowUntil = 0;
    d.holdUntilDrivenHigh = false;
    if (Present(d)) {
      d.presenceFrom = now + kPresenceWaitNs;
      d.presenceUntil = d.presenceFrom + kPresenceLowNs;
    }
    return;
  }
  if (!Present(d)) return;
  if (d.phase != Device::kRomCommand && d.phase != Device::kFunction &&
      d.phase != Device::kReceive) {
    return;
  }
  const uint8_t bit = low < kWriteOneLowNs ? 1 : 0;
  d.byteIn = static_cast<uint8_t>(d.byteIn | (bit << d.bitsIn));
  if (++d.bitsIn == 8) {
    const uint8_t byte = d.byteIn;
    d.bitsIn = 0;
    d.byteIn = 0;
    ByteReceived(d, byte);
  }
}

bool MasterLow(const Hardware_Map* map, const Device& d) {
  const uint32_t enabled = PioRead(map, d.controller, kPioOSR);
  const uint32_t data = PioRead(map, d.controller, kPioODSR);
  return (enabled & d.pin) != 0 && (data & d.pin) == 0;
}

void Follow(const Hardware_Map* map, Device& d, int64_t now) {
  const bool low = MasterLow(map, d);
  if (low == d.masterLow) return;
  d.masterLow = low;
  if (low) {
    Fall(d, now);
  } else {
    Rise(d, now);
  }
}

// The level the device leaves on its line now (the master's own drive aside).
bool DeviceHoldsLow(const Device& d, int64_t now) {
  if (!Present(d)) return false;
  return (now >= d.presenceFrom && now < d.presenceUntil) || now < d.holdLowUntil ||
         d.holdUntilDrivenHigh;
}

void SetPins(const Hardware_Map* map, uint32_t controller, uint32_t mask, uint32_t levels) {
  uint32_t* pins = const_cast<uint32_t*>(HardwareRegister(map, controller + kPioPDSR));
  uint32_t old = __atomic_load_n(pins, __ATOMIC_SEQ_CST);
  uint32_t wanted;
  do {
    wanted = (old & ~mask) | (levels & mask);
  } while (!__atomic_compare_exchange_n(pins, &old, wanted, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
}

bool LineLevel(const Hardware_Map* map, const Device& d, int64_t now) {
  return !MasterLow(map, d) && !DeviceHoldsLow(d, now);
}

}  // namespace

void SimBoardMacMemory(const uint8_t (&mac)[6], uint8_t (&memory)[8]) {
  uint16_t sum = 0;
  for (int i = 0; i < 6; ++i) {
    memory[i] = mac[5 - i];
    sum = static_cast<uint16_t>(sum + memory[i]);
  }
  memory[6] = static_cast<uint8_t>(sum & 0xFF);
  memory[7] = static_cast<uint8_t>(sum >> 8);
}

void SimBoardDefaults(SimBoardState* state) {
  std::memset(state, 0, sizeof *state);
  state->acTransformer = 1;
  state->boardSensorPresent = 1;
  state->boardTemperature = 25;
  state->lineVoltsRms = 120;
  state->currentTenthsRms = 15;
  state->etsTenths[0] = state->etsTenths[1] = 250;
  state->macPresent = 1;
  SimBoardMacMemory(kSimBoardMac, state->macMemory);
  state->magic = kSimBoardMagic;
}

SimBoardState* SimBoard() {
  if (g_state != nullptr && std::strcmp(g_stateRoot, SiteRoot()) == 0) return g_state;
  if (g_state != nullptr) {
    munmap(g_state, sizeof(SimBoardState));
    g_state = nullptr;
  }
  if (SiteRoot()[0] == '\0') return nullptr;
  char path[512];
  if (!SitePath(kSimBoardPath, path)) return nullptr;
  char directory[512];
  std::snprintf(directory, sizeof directory, "%s", path);
  if (char* slash = std::strrchr(directory, '/')) *slash = '\0';
  MakeDirectories(directory);
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(sizeof(SimBoardState)) &&
       ftruncate(fd, sizeof(SimBoardState)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* block = mmap(nullptr, sizeof(SimBoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (block == MAP_FAILED) return nullptr;
  g_state = static_cast<SimBoardState*>(block);
  std::snprintf(g_stateRoot, sizeof g_stateRoot, "%s", SiteRoot());
  if (g_state->magic != kSimBoardMagic) SimBoardDefaults(g_state);
  return g_state;
}

bool ReadSimBoardOutputs(SimBoardOutputs* outputs) {
  Hardware_Map pio = {-1, 0, nullptr, 0, 0, -1};
  if (OpenPioPage(&pio) != 0) return false;
  outputs->relayEnergised[0] = RelayEnergisedOn(&pio, 0);
  outputs->relayEnergised[1] = RelayEnergisedOn(&pio, 1);
  outputs->alarmLed = LedColourOf(&pio, BoardLed::alarm);
  outputs->usbLed = LedColourOf(&pio, BoardLed::usb);
  outputs->pbusLed = LedColourOf(&pio, BoardLed::pbus);
  CloseHardwareMap(&pio);
  return true;
}

void SimBoardObserveWrite(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask) {
  Device* devices[] = {&g_mac, &g_ets[0], &g_ets[1]};
  for (Device* d : devices) {
    if (d->controller != controller || (mask & d->pin) == 0) continue;
    if (SimBoard() == nullptr) return;
    if (reg == kPioSODR) d->holdUntilDrivenHigh = false;
    Follow(map, *d, NowNs());
  }
}

void SimBoardSample(const Hardware_Map* map, uint32_t controller, uint32_t mask) {
  SimBoardState* s = SimBoard();
  if (s == nullptr) return;
  const int64_t now = NowNs();
  uint32_t levels = mask;  // pulled up unless something holds a line low
  if (controller == kPioControllerA) {
    if ((mask & kPinMacMemory) && !LineLevel(map, g_mac, now)) levels &= ~kPinMacMemory;
  } else if (controller == kPioControllerB) {
    if (!s->usbDrivePresent) levels &= ~kPinUsbDrive;
    if (!s->acTransformer) levels &= ~kPinAcTransformer;
  } else if (controller == kPioControllerC) {
    if (mask & kPinButton) {
      if (s->buttonSamples > 0) {
        levels &= ~kPinButton;
        __atomic_sub_fetch(&s->buttonSamples, 1, __ATOMIC_SEQ_CST);
      }
    }
    const uint32_t inputs[2] = {kPinInput1, kPinInput2};
    for (int i = 0; i < 2; ++i) {
      if ((mask & inputs[i]) == 0) continue;
      // A sensor on the input makes it a 1-Wire line; else it is the contact.
      const bool high = s->etsPresent[i] ? LineLevel(map, g_ets[i], now) : !s->inputClosed[i];
      if (!high) levels &= ~inputs[i];
    }
    if (s->moistureWet) levels &= ~kPinMoisture;
  }
  SetPins(map, controller, mask, levels);
}

int SimBoardTwoWireRead(uint8_t device, uint8_t internalAddress, uint8_t* buffer, int count) {
  SimBoardState* s = SimBoard();
  if (s == nullptr || device != kBoardSensorAddress || !s->boardSensorPresent) return -1;
  // Register 0: whole degrees, then the fraction in the top bits.
  for (int i = 0; i < count; ++i) {
    buffer[i] = internalAddress == 0 && i == 0 ? static_cast<uint8_t>(s->boardTemperature)
                : internalAddress == 0 && i == 1 ? 0x80
                                                 : 0;
  }
  return 0;
}

int SimBoardAdcRead(int channel) {
  SimBoardState* s = SimBoard();
  if (s == nullptr) return -1;
  // A 60 Hz sine sampled every 83.333 us: the phase moves on by a fixed step per
  // conversion, so a busy machine does not bend the wave.
  static double phase[2] = {0, 0};
  if (channel != 0 && channel != 1) return 0;
  constexpr double kPi = 3.14159265358979323846;
  const double step = 2 * kPi * 60 * 83.333e-6;
  const double angle = phase[channel];
  phase[channel] = std::fmod(angle + step, 2 * kPi);
  double centre, rmsCounts;
  if (channel == 1) {
    centre = 512;
    rmsCounts = s->acTransformer ? s->lineVoltsRms * 10000.0 / 3780.0 : 0;
  } else {
    centre = 510;
    rmsCounts = s->currentTenthsRms * 100.0 / 418.0;
  }
  const long value = std::lround(centre + rmsCounts * std::sqrt(2.0) * std::sin(angle));
  return static_cast<int>(value < 0 ? 0 : value > 4095 ? 4095 : value);
}

void SimBoardWatchdog(uint32_t mode, bool kick) {
  SimBoardState* s = SimBoard();
  if (s == nullptr) return;
  if (kick) {
    __atomic_add_fetch(&s->watchdogKicks, 1, __ATOMIC_SEQ_CST);
  } else {
    s->watchdogMode = mode;
  }
}

}  // namespace platform
