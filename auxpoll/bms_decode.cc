/*
 * Turns fetched Modbus answers from two makers' battery packs into PackValues. Each decode first
 * copies its registers into a local array through GetRegister and returns false if any is missing.
 * A small at() lambda then maps absolute register numbers onto that array by subtracting the
 * request's first register. Values are converted and the matching has* flags raised. The Delta
 * blocks are decoded one call each into the same PackValues, each filling its own fields.
 */
#include "auxpoll/bms_decode.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "auxpoll/mbi_frame.h"

namespace {

// Temperature registers feed cells 1, 5, 9 and 13; the other cells carry no sensor.
constexpr int kTemperatureCells[] = {1, 5, 9, 13};

// Every cell is marked set with kPackNoValue, so cells without a sensor report no value rather
// than a stale one.
void NoSensorTemperatures(PackValues* out) {
  for (int c = 0; c < kMaxPackCells; ++c) {
    out->cellTemperatureSet[c] = true;
    out->cellTemperature[c] = static_cast<int16_t>(kPackNoValue);
  }
}

// Registers k..k+n-1 of the answer, or false.
bool Registers(const uint8_t* reply, size_t length, uint32_t k, uint32_t n, uint16_t* values) {
  // Stops at the first missing register; the values before it are already written.
  for (uint32_t i = 0; i < n; ++i) {
    if (!GetRegister(reply, length, k + i, &values[i])) return false;
  }
  return true;
}

// registers must hold kMaxPackCells values. 3312 gives cellVoltage 331 (integer tenths) and
// cellVoltageHiRes 3312.
void CellVoltages(const uint16_t* registers, PackValues* out) {
  out->hasCellVoltages = true;
  for (int c = 0; c < kMaxPackCells; ++c) {
    out->cellVoltage[c] = static_cast<uint16_t>(registers[c] / 10);
    out->cellVoltageHiRes[c] = registers[c];
  }
}

void Temperatures(const uint16_t* registers, int16_t (*convert)(uint16_t), PackValues* out) {
  NoSensorTemperatures(out);
  // The four readings land at indexes 0, 4, 8 and 12.
  for (int i = 0; i < 4; ++i) out->cellTemperature[kTemperatureCells[i] - 1] = convert(registers[i]);
}

// Two register bytes as characters, stopping at the first zero.
void RegisterText(const uint16_t* registers, int count, char* text, size_t size) {
  // Each register gives its high byte, then its low byte; unprintable bytes become '?', and the
  // text is cut short and terminated when size runs out.
  size_t at = 0;
  for (int i = 0; i < count && at + 1 < size; ++i) {
    const char pair[2] = {static_cast<char>(registers[i] >> 8), static_cast<char>(registers[i] & 0xFF)};
    for (char ch : pair) {
      if (ch == 0 || at + 1 >= size) {
        text[at] = 0;
        return;
      }
      text[at++] = (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    }
  }
  text[at] = 0;
}

}  // namespace

int16_t NaradaCurrent(uint16_t raw) {
  // Raw 10005 gives 500; raw 10400 gives 40000, which wraps to -25536 in 16 bits.
  return static_cast<int16_t>(static_cast<uint16_t>((static_cast<int32_t>(raw) - 10000) * 100));
}

int16_t NaradaDischargeCurrent(uint16_t raw) {
  const int32_t c = static_cast<int32_t>(raw) - 10000;
  // Division truncates, and a remainder of 5 or more rounds up: raw 10015 gives c 15, q 2, result
  // -2; raw 10014 gives -1.
  int32_t q = c / 10;
  if (c % 10 >= 5) ++q;
  return static_cast<int16_t>(-q);
}

int16_t NaradaTemperature(uint16_t raw) {
  // Truncated tenths: raw 650 gives 25; raw 0 gives -40, which is out of range and becomes
  // kPackNoValue.
  const int32_t t = (static_cast<int32_t>(raw) - 400) / 10;
  return (t >= -39 && t < 125) ? static_cast<int16_t>(t) : static_cast<int16_t>(kPackNoValue);
}

int16_t DeltaCurrent(uint16_t raw) {
  // Raw 30050 gives 500. Anything outside int16 becomes 32767, even for negatives: raw 0 gives
  // -300000, which becomes 32767.
  const int32_t c = (static_cast<int32_t>(raw) - 30000) * 10;
  return (c > 32767 || c < -32768) ? static_cast<int16_t>(32767) : static_cast<int16_t>(c);
}

int16_t DeltaDischargeCurrent(uint16_t raw) {
  const int32_t c = static_cast<int32_t>(raw) - 30000;
  // Remainders above 49 round up: raw 30150 gives c 150, q 1, remainder 50, so the result is -2.
  int32_t q = c / 100;
  if (c % 100 > 49) ++q;
  return static_cast<int16_t>(-q);
}

int16_t DeltaTemperature(uint16_t raw) {
  // Only an upper bound applies: raw 75 gives 25, raw 175 gives kPackNoValue, and raw 0 stays -50.
  const int32_t t = static_cast<int32_t>(raw) - 50;
  return t < 125 ? static_cast<int16_t>(t) : static_cast<int16_t>(kPackNoValue);
}

bool NaradaDecode04(const uint8_t* reply, size_t length, PackValues* out) {
  uint16_t r[kNaradaRegisters];
  if (!Registers(reply, length, 0, kNaradaRegisters, r)) return false;
  // at(4095) is r[0]; the highest register read, 4129, is r[34], inside the 46 copied.
  auto at = [&](int reg) { return r[reg - kNaradaFirstRegister]; };
  out->hasPack = true;
  out->voltage = static_cast<uint16_t>(at(4095) / 10);
  out->current = NaradaCurrent(at(4096));
  out->dischargeCurrent = NaradaDischargeCurrent(at(4096));
  out->capacity = at(4097);
  out->stateOfCharge = static_cast<uint16_t>(at(4103) / 100);
  out->stateOfHealth = kPackNoHealth;
  out->hasStatus = true;
  // The flag is bit 1 of register 4102's high byte, which is bit 9 of the register.
  out->deviceStatusBit = ((at(4102) >> 8) & 0x02) != 0;
  out->cellCount = at(4108);
  // Cell voltages start at register 4109, which is r[14].
  CellVoltages(&r[4109 - kNaradaFirstRegister], out);
  const uint16_t temperatures[4] = {at(4126), at(4127), at(4128), at(4129)};
  Temperatures(temperatures, NaradaTemperature, out);
  return true;
}

// Seven answer bytes: two form the software version and five the hardware version (bytes 1, 2 give
// "V1.2"); model and serial are emptied.
bool NaradaDecode11(const uint8_t* reply, size_t length, PackValues* out) {
  uint8_t b[7];
  for (uint32_t i = 0; i < 7; ++i) {
    if (!GetAnswerByte(reply, length, i, &b[i])) return false;
  }
  out->hasIdentity = true;
  std::snprintf(out->software, sizeof out->software, "V%d.%d", b[0], b[1]);
  std::snprintf(out->hardware, sizeof out->hardware, "V%d.%d.%d.%d.%d", b[2], b[3], b[4], b[5], b[6]);
  std::snprintf(out->model, sizeof out->model, "%s", "");
  out->serial[0] = 0;
  return true;
}

bool DeltaDecode03(const uint8_t* reply, size_t length, PackValues* out) {
  uint16_t r[kDeltaInfoCount];
  if (!Registers(reply, length, 0, kDeltaInfoCount, r)) return false;
  // kDeltaInfoFirst is 1, so at(1) is r[0] and at(25) is r[24].
  auto at = [&](int reg) { return r[reg - kDeltaInfoFirst]; };
  out->cellCount = at(1);
  out->hasIdentity = true;
  // The low nibble of the high byte, then the low byte, in hex: 0x0312 gives "V3.12".
  std::snprintf(out->software, sizeof out->software, "V%1X.%02X", (at(9) >> 8) & 0xF, at(9) & 0xFF);
  std::snprintf(out->hardware, sizeof out->hardware, "VW%4X", at(10));
  std::snprintf(out->model, sizeof out->model, "VT48%04X%04X", at(11), at(12));
  // The serial is read from registers 13 to 22, up to 20 characters.
  RegisterText(&r[13 - kDeltaInfoFirst], 10, out->serial, sizeof out->serial);
  struct tm date = {};
  date.tm_year = static_cast<int>(at(23)) - 1900;
  date.tm_mon = static_cast<int>(at(24)) - 1;
  date.tm_mday = static_cast<int>(at(25));
  date.tm_isdst = -1;
  // Only plausible dates reach mktime, which works in local time, decides daylight saving itself
  // (tm_isdst -1) and normalises a day past a month's end, so 31 February becomes early March.
  if (at(23) >= 1970 && at(23) < 2100 && at(24) >= 1 && at(24) <= 12 && at(25) >= 1 && at(25) <= 31) {
    const time_t seconds = mktime(&date);
    if (seconds != static_cast<time_t>(-1)) {
      out->hasManufactureDate = true;
      out->manufactureDate = static_cast<uint32_t>(seconds);
    }
  }
  return true;
}

bool DeltaDecodeA(const uint8_t* reply, size_t length, PackValues* out) {
  uint16_t r[kDeltaBlockACount];
  // All 16 registers of block A are passed on; CellVoltages reads kMaxPackCells of them.
  if (!Registers(reply, length, 0, kDeltaBlockACount, r)) return false;
  CellVoltages(r, out);
  return true;
}

bool DeltaDecodeB(const uint8_t* reply, size_t length, PackValues* out) {
  uint16_t r[4];
  // Only the first four registers of block B are needed, for the four sensors.
  if (!Registers(reply, length, 0, 4, r)) return false;
  Temperatures(r, DeltaTemperature, out);
  return true;
}

bool DeltaDecodeD(const uint8_t* reply, size_t length, PackValues* out) {
  uint16_t r[kDeltaBlockDCount];
  if (!Registers(reply, length, 0, kDeltaBlockDCount, r)) return false;
  auto at = [&](int reg) { return r[reg - kDeltaBlockDFirst]; };
  out->hasPack = true;
  out->voltage = static_cast<uint16_t>(at(151) / 10);
  out->current = DeltaCurrent(at(152));
  out->dischargeCurrent = DeltaDischargeCurrent(at(152));
  out->stateOfCharge = at(155);
  out->stateOfHealth = static_cast<uint8_t>(at(156) & 0xFF);
  out->capacity = static_cast<uint16_t>(at(173) / 10);
  out->hasDischargeEvents = true;
  out->dischargeEvents = at(161);
  const uint16_t status = at(164);
  // Status 1 leaves hasStatus as it was, 2 sets deviceStatusBit, and any other value clears it.
  if (status != 1) {
    out->hasStatus = true;
    out->deviceStatusBit = status == 2;
  }
  out->hasAlarms = true;
  out->alarms = at(165);
  return true;
}
