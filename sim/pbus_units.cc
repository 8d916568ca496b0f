/*
 * Plays the P-Bus remote units. Request bytes go through PbusRequestAssembler::Push until a whole
 * frame passes its length and sum checks. AnswerPbusFrame then hands type-5 frames to the Modbus
 * interface units and builds every other reply from the addressed PbusUnit, turning its
 * engineering values into the counts the unit sends. Replies are sealed with the same sum rule the
 * assembler checks, and a unit's injected fault is applied only after sealing. Answering changes
 * the shared PbusUnits state: request counters, relay positions and pulses, and the latched ripple
 * measurement. SetPbusUnitField sets values from text and ShowPbusUnits prints them.
 */
#include "sim/pbus_units.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

using namespace pbus;

// Rounds to the nearest count and saturates at 0 and 65535 instead of wrapping.
uint16_t Clamp16(double value) {
  if (value < 0) return 0;
  if (value > 65535) return 65535;
  return static_cast<uint16_t>(std::lround(value));
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value & 0xFF);
}

uint16_t Sum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

// The unit's converters, as its firmware counts: temperature 330 degC per 1024 counts
// from -50; AC 0.91 V per count; inputs 2.4 counts per 0.01 V from -12.14 V (or 4.776
// per count on the second scale); poles 2.904 per count from -1469; bus 0.645 V per count.
uint16_t TemperatureCount(double celsius) { return Clamp16((celsius + 50.0) * 1024.0 / 330.0); }
// A negative value means no AC input and is sent as 65535; 120 V gives 120000 / 910 = 131.9, sent
// as 132.
uint16_t AcCount(double volts) { return volts < 0 ? 65535 : Clamp16(volts * 1000.0 / 910.0); }
// 12 V on the first scale is (1200 + 1214) × 100 / 240 = 1005.8, sent as 1006; on the second scale
// it is 1200 × 1000 / 4776 = 251.3, sent as 251.
uint16_t InputCount(double volts, bool secondScale) {
  const double hundredths = volts * 100.0;
  return secondScale ? Clamp16(hundredths * 1000.0 / 4776.0)
                     : Clamp16((hundredths + 1214.0) * 100.0 / 240.0);
}
// 27 V gives 1496 × 1000 / 2904 = 515.2, sent as 515; -27 V gives 496.6, sent as 497.
uint16_t PoleCount(double volts) { return Clamp16((volts + 1469.0) * 1000.0 / 2904.0); }

// The humidity sensor's count for a relative humidity: the sensor's curve is the
// quadratic the controller inverts, rising up to about 7200 counts.
uint16_t HumidityCount(double percent) {
  // A negative value means no humidity sensor and is sent as 65535.
  if (percent < 0) return 65535;
  const long target = std::lround(percent);
  // Walks the counts upward and returns the first whose integer curve value reaches the rounded
  // target; division truncates toward zero, so 0 % is first reached at h = 75 (inner value -98,
  // /100 = 0), while h = 74 gives -102 / 100 = -1. The loop stops at the curve's top, and 7231 is
  // also returned when no count reaches the target.
  for (long h = 1; h < 7232; ++h) {
    const long rh = (h * 405 / 100 - (h * h / 1000) * 28 / 100 - 400) / 100;
    if (rh >= target) return static_cast<uint16_t>(h);
  }
  return 7231;
}

// Trailer behind a body of `body` bytes: checksum at body and body+1, end byte at body+2. The
// length byte is written first so the sum covers it, and the sum adds the end byte, the same rule
// PbusRequestAssembler::Push checks on requests.
void Seal(PbusReply* reply, size_t body) {
  reply->length = body + 3;
  reply->bytes[kAtLength] = static_cast<uint8_t>(reply->length - 2);
  reply->bytes[body + 2] = kReplyEnd;
  Put16(&reply->bytes[body], static_cast<uint16_t>(Sum(reply->bytes, body) + kReplyEnd));
}

// Accepts only a word that strtod reads completely, finite and inside [low, high]; errno is
// cleared first so an earlier error cannot fail it.
bool Number(const char* word, double low, double high, double* value) {
  if (word == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(word, &end);
  if (end == word || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

const char* PbusTypeName(int type) {
  static const char* const kNames[] = {"?", "rim", "rom", "fcs", "ugm"};
  return type >= 1 && type <= kTypes ? kNames[type] : kNames[0];
}

int PbusTypeByName(const char* name) {
  for (int t = 1; t <= kTypes; ++t) {
    if (name != nullptr && std::strcmp(name, PbusTypeName(t)) == 0) return t;
  }
  return 0;
}

PbusUnit* FindPbusUnit(PbusUnits* bus, int type, int slot) {
  if (type < 1 || type > kTypes || slot < 1 || slot > kSlotsOf[type]) return nullptr;
  return &bus->units[type - 1][slot - 1];
}

void InitPbusUnit(PbusUnit* unit, int type) {
  std::memset(unit, 0, sizeof *unit);
  unit->installed = true;
  unit->firmware = 17;
  unit->hardware = 10;
  unit->celsius = 25.0;
  unit->humidity = type == kCurrentUnit ? -1 : 40.0;
  unit->acVolts = type == kInputUnit || type == kGroundUnit ? 120.0 : -1;
  unit->amps = 0.5;          // float charge
  unit->rippleAmps = 1.2;
  unit->busVolts = 54.0;
  unit->negativeVolts = -27.0;
  unit->positiveVolts = 27.0;
  unit->v3Volts = 54.0;
  unit->faultRemaining = -1;
}

void DefaultPbusUnits(PbusUnits* bus, int strings) {
  // Clears the whole bus, Modbus interface units and counters included, so anything not set up
  // below stays unplugged.
  std::memset(bus, 0, sizeof *bus);
  InitPbusUnit(&bus->units[kInputUnit - 1][0], kInputUnit);
  InitPbusUnit(&bus->units[kInputUnit - 1][1], kInputUnit);
  InitPbusUnit(&bus->units[kOutputUnit - 1][0], kOutputUnit);
  // One current unit per string, never more than the current unit's slots.
  for (int s = 0; s < strings && s < kSlotsOf[kCurrentUnit]; ++s) {
    InitPbusUnit(&bus->units[kCurrentUnit - 1][s], kCurrentUnit);
  }
  InitPbusUnit(&bus->units[kGroundUnit - 1][0], kGroundUnit);
}

bool SetPbusUnitField(PbusUnit* unit, int type, const char* field, const char* value,
                      char* error, size_t errorSize) {
  double v = 0;
  auto fail = [&](const char* what) {
    std::snprintf(error, errorSize, "%s", what);
    return false;
  };
  // Most branches also test the unit type, so a known field on the wrong type falls through to the
  // "no field" error.
  if (std::strcmp(field, "temp") == 0) {
    if (!Number(value, -50, 280, &v)) return fail("temp must be -50..280");
    unit->celsius = v;
  } else if (std::strcmp(field, "humidity") == 0) {
    if (!Number(value, -1, 100, &v)) return fail("humidity must be 0..100 (-1: no sensor)");
    unit->humidity = v;
  } else if (std::strcmp(field, "ac") == 0) {
    if (!Number(value, -1, 500, &v)) return fail("ac must be 0..500 (-1: none)");
    unit->acVolts = v;
  } else if (std::strncmp(field, "in", 2) == 0 && field[2] >= '1' && field[2] <= '6' &&
             field[3] == '\0' && type == kInputUnit) {
    if (!Number(value, -12, 140, &v)) return fail("inputs must be -12..140 V");
    unit->inputs[field[2] - '1'] = v;
  } else if (std::strcmp(field, "relays") == 0 && type == kOutputUnit) {
    if (!Number(value, 0, 15, &v) || v != std::floor(v)) return fail("relays must be 0..15");
    unit->relays = static_cast<uint8_t>(v);
  } else if (std::strcmp(field, "current") == 0 && type == kCurrentUnit) {
    if (!Number(value, -500, 500, &v)) return fail("current must be -500..500 A");
    unit->amps = v;
  } else if (std::strcmp(field, "ripple") == 0 && type == kCurrentUnit) {
    if (!Number(value, 0, 500, &v)) return fail("ripple must be 0..500 A");
    unit->rippleAmps = v;
  } else if (std::strcmp(field, "bus") == 0 && type == kCurrentUnit) {
    if (!Number(value, 0, 600, &v)) return fail("bus must be 0..600 V");
    unit->busVolts = v;
  } else if ((std::strcmp(field, "negative") == 0 || std::strcmp(field, "positive") == 0 ||
              std::strcmp(field, "v3") == 0) && type == kGroundUnit) {
    if (!Number(value, -1400, 1400, &v)) return fail("pole voltages must be -1400..1400 V");
    // Only the first letter tells the three pole fields apart, which the strcmp test above already
    // limited to these names.
    double* target = field[0] == 'n' ? &unit->negativeVolts
                     : field[0] == 'p' ? &unit->positiveVolts : &unit->v3Volts;
    *target = v;
  } else if (std::strcmp(field, "fw") == 0 || std::strcmp(field, "hw") == 0) {
    if (!Number(value, 0, 255, &v) || v != std::floor(v)) return fail("fw and hw must be 0..255 (revision x 10)");
    (field[0] == 'f' ? unit->firmware : unit->hardware) = static_cast<uint8_t>(v);
  } else if ((std::strcmp(field, "nocurrent") == 0 || std::strcmp(field, "failed") == 0) &&
             type == kCurrentUnit) {
    if (!Number(value, 0, 1, &v) || v != std::floor(v)) return fail("nocurrent and failed are 0 or 1");
    (field[0] == 'n' ? unit->currentMissing : unit->sensorFailed) = v != 0;
  } else if (std::strcmp(field, "silent") == 0) {
    // Setting silent also resets faultRemaining to -1, and setting it to 0 clears whatever fault
    // the unit had, not only silence.
    if (!Number(value, 0, 1, &v) || v != std::floor(v)) return fail("silent is 0 or 1");
    unit->fault = v != 0 ? UnitFault::kSilent : UnitFault::kNone;
    unit->faultRemaining = -1;
  } else {
    char text[96];
    // The field is cut to 24 characters so the message fits the 96-byte buffer.
    std::snprintf(text, sizeof text, "no field '%.24s' on a %s", field, PbusTypeName(type));
    return fail(text);
  }
  return true;
}

void AnswerPbusFrame(PbusUnits* bus, const uint8_t* frame, size_t length, PbusReply* reply) {
  reply->length = 0;
  // Counted before any check, so short and unanswered frames are included.
  bus->frames++;
  if (length < pbus::kAtData + 4) return;
  const int type = frame[kAtType];
  // Modbus interface unit frames are answered before any PbusUnit lookup and never touch its
  // counters or faults.
  if (type == mbi::kType) {
    reply->length = AnswerMbiFrame(&bus->mbi, frame, length, reply->bytes);
    return;
  }
  const int slot = frame[kAtAddress];
  PbusUnit* unit = FindPbusUnit(bus, type, slot);
  // Requests are counted only for a plugged-in unit, and a silent unit still counts the request it
  // ignores.
  if (unit == nullptr || !unit->installed) return;
  unit->requests++;
  // A silent fault returns before the countdown at the end, so faultRemaining never runs it down.
  if (unit->fault == UnitFault::kSilent) return;
  const uint8_t command = frame[pbus::kAtCommand];
  const uint8_t data = frame[pbus::kAtData];

  uint8_t* b = reply->bytes;
  // Bytes the body leaves unwritten are sent as zeros.
  std::memset(b, 0, sizeof reply->bytes);
  b[0] = kReplyStart;
  b[kAtType] = static_cast<uint8_t>(type);
  b[kAtAddress] = static_cast<uint8_t>(slot);
  b[4] = unit->firmware;
  b[5] = unit->hardware;
  size_t body = 0;
  switch (type) {
    case kInputUnit:
      Put16(&b[7], TemperatureCount(unit->celsius));
      Put16(&b[9], HumidityCount(unit->humidity));
      for (int i = 0; i < 6; ++i) {
        // A command bit asks for the input's second scale.
        Put16(&b[11 + 2 * i], InputCount(unit->inputs[i], (command >> i) & 1));
      }
      Put16(&b[23], AcCount(unit->acVolts));
      body = kInputUnitBody;
      break;
    case kOutputUnit:
      // A pulse is counted only for an off-to-on change: with relays 0b0001 and command 0b0011,
      // driven & ~relays is 0b0010, so only relay 2 gets a pulse. Any other data byte just reports
      // the relays.
      if (data == kDriveRelays) {
        const uint8_t driven = command & 0x0F;
        for (int r = 0; r < 4; ++r) {
          if ((driven & ~unit->relays) & (1u << r)) ++unit->relayPulses[r];
        }
        unit->relays = driven;
      }
      b[6] = unit->relays;
      Put16(&b[7], TemperatureCount(unit->celsius));
      Put16(&b[9], HumidityCount(unit->humidity));
      body = kOutputUnitBody;
      break;
    case kCurrentUnit: {
      // A ripple command latches the present ripple; every reply reports the latched value, which
      // is 0 until the first such command.
      for (uint8_t ripple : kRippleCommands) {
        if (command == ripple) {
          unit->measuredRipple = unit->rippleAmps;
          unit->rippleRequests++;
        }
      }
      uint8_t status = unit->sensorFailed ? 0 : kSensorGood;
      if (unit->currentMissing) status |= kNoCurrent;
      // The discharging bit needs at least 1 A of discharge, while the two counts below already
      // differ for any negative current.
      if (unit->amps <= -1.0) status |= kDischarging;
      b[6] = status;
      // Two half-sensor counts around mid-scale; their difference is the current at
      // 5.686 counts per 0.01 A, A above B while discharging.
      const double base = 20000.0;
      // At -2 A the difference is 2 × 100 × 5.686 = 1137.2, so A reads 21137 and B 20000; at +0.5
      // A, A reads 20000 and B 20284.
      const double difference = std::fabs(unit->amps) * 100.0 * 5.686;
      const bool discharging = unit->amps < 0;
      Put16(&b[7], Clamp16(discharging ? base + difference : base));
      Put16(&b[9], Clamp16(discharging ? base : base + difference));
      // The default 1.2 A of ripple is sent as 1.2 × 10 × 1105 / 1000 = 13.3, rounded to 13; 54 V
      // on the bus gives 54000 / 645 = 83.7, sent as 84.
      Put16(&b[13], Clamp16(unit->measuredRipple * 10.0 * 1105.0 / 1000.0));
      Put16(&b[17], Clamp16(unit->busVolts * 1000.0 / 645.0));
      body = kCurrentUnitBody;
      break;
    }
    case kGroundUnit:
      Put16(&b[7], TemperatureCount(unit->celsius));
      Put16(&b[9], HumidityCount(unit->humidity));
      Put16(&b[11], PoleCount(unit->v3Volts));
      Put16(&b[13], PoleCount(unit->negativeVolts));
      Put16(&b[15], PoleCount(unit->positiveVolts));
      Put16(&b[17], AcCount(unit->acVolts));
      body = kGroundUnitBody;
      break;
    default:
      return;
  }
  Seal(reply, body);

  // Faults alter the sealed reply; only the wrong-slot fault seals again, so it alone keeps a
  // matching checksum.
  if (unit->fault == UnitFault::kNone) return;
  switch (unit->fault) {
    // Flips bits in the checksum's low byte; length - 1 is the end byte.
    case UnitFault::kBadChecksum: b[reply->length - 2] ^= 0x5A; break;
    // Cutting four bytes drops the three trailer bytes and the last body byte.
    case UnitFault::kShort: reply->length -= 4; break;
    case UnitFault::kLong:
      b[reply->length] = 0x00;
      b[reply->length + 1] = 0xFF;
      reply->length += 2;
      break;
    case UnitFault::kWrongSlot: {
      // Names the next slot of the same type, wrapping from the last back to 1 (slot 4 of 4
      // becomes 1).
      b[kAtAddress] = static_cast<uint8_t>(slot % kSlotsOf[type] + 1);
      Seal(reply, body);
      break;
    }
    default: break;
  }
  // A count of -1 keeps the fault until it is changed; a positive count is spent one per reply
  // that reaches this point.
  if (unit->faultRemaining > 0 && --unit->faultRemaining == 0) unit->fault = UnitFault::kNone;
}

bool PbusRequestAssembler::Push(uint8_t byte) {
  // Bytes before a start byte are dropped one at a time, each counted as rejected.
  if (have_ == 0 && byte != kRequestStart) {
    ++rejected_;
    return false;
  }
  buffer_[have_++] = byte;
  if (have_ == 2) {
    // The length byte counts the bytes after the first two, so the frame is byte + 2 long; a bad
    // length drops the frame started so far.
    length_ = static_cast<size_t>(byte) + 2;
    if (length_ < pbus::kAtData + 4 || length_ > kMaxFrame) {
      ++rejected_;
      have_ = 0;
      return false;
    }
  }
  if (have_ < 2 || have_ < length_) return false;
  // The frame is complete here, so the next byte starts a new frame whatever the check below
  // decides; frame() keeps this one until more bytes arrive.
  have_ = 0;
  // Sum of everything before the checksum plus the end byte, against the big-endian checksum, the
  // same rule Seal uses.
  const uint16_t sum = static_cast<uint16_t>(Sum(buffer_, length_ - 3) + buffer_[length_ - 1]);
  const uint16_t stated = static_cast<uint16_t>((buffer_[length_ - 3] << 8) | buffer_[length_ - 2]);
  if (sum != stated) {
    ++rejected_;
    return false;
  }
  return true;
}

size_t ShowPbusUnits(const PbusUnits& bus, char* out, size_t size) {
  size_t used = 0;
  // Appends formatted text, cutting it at the buffer's end; used is kept below size so snprintf's
  // terminator stays in the buffer.
  auto add = [&](const char* format, auto... args) {
    if (used >= size) return;
    int n = std::snprintf(out + used, size - used, format, args...);
    if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  static const char* const kFaults[] = {"", " silent", " badsum", " short", " long", " wrongslot"};
  for (int t = 1; t <= kTypes; ++t) {
    for (int s = 1; s <= kSlotsOf[t]; ++s) {
      const PbusUnit& u = bus.units[t - 1][s - 1];
      // A unit is skipped only when it is unplugged, never asked and has firmware 0, as a unit
      // nobody set up is after the bus was cleared.
      if (!u.installed && u.requests == 0 && u.firmware == 0) continue;
      add("%s %d%s%s requests %u temp %.1f", PbusTypeName(t), s, u.installed ? "" : " unplugged",
          kFaults[static_cast<int>(u.fault)], u.requests, u.celsius);
      if (t == kInputUnit) {
        add("%s", " inputs");
        for (double v : u.inputs) add(" %.2f", v);
      } else if (t == kOutputUnit) {
        add(" relays 0x%X pulses %u,%u,%u,%u", u.relays, u.relayPulses[0], u.relayPulses[1],
            u.relayPulses[2], u.relayPulses[3]);
      } else if (t == kCurrentUnit) {
        add(" current %.2f ripple %.2f measured %.2f ripple-requests %u", u.amps, u.rippleAmps,
            u.measuredRipple, u.rippleRequests);
      } else {
        add(" negative %.1f positive %.1f v3 %.1f", u.negativeVolts, u.positiveVolts, u.v3Volts);
      }
      add("%s", "\n");
    }
  }
  // The Modbus interface units follow in the space left.
  used += ShowMbiUnits(bus.mbi, out + used, size - used);
  return used;
}

}  // namespace sim
