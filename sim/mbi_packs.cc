/*
 * Simulates Modbus interface units sitting on the P-Bus, each with up to mbi::kDevices lithium
 * packs behind it. AnswerMbiFrame answers a P-Bus frame addressed to one unit. A send command
 * passes the embedded Modbus request to the pack whose address matches, and PackAnswer runs a
 * libmodbus RTU server over a socket pair to build that pack's answer from its current values. The
 * answer is kept in the unit until a fetch returns it or a clear discards it, so a send must come
 * before its fetch. The Init, Find and Set functions back the control commands, and ShowMbiUnits
 * prints the state.
 */
#include "sim/mbi_packs.h"

#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/wire.h"

namespace sim {
namespace {

using namespace pbus;

// Register maps of the two makers, as their documents number them.
constexpr int kNaradaAddressOffset = 38;
// Both register tables get this many entries. Every index FillRegisters writes must stay below it.
constexpr int kRegisterSpace = 4200;  // covers both makers' registers

// The unit's reply: 0x55, length, type, slot, command, option, status, Modbus length,
// firmware, then for a fetch the hardware revision and the Modbus answer; the byte sum
// and a last byte. The other commands' replies are 12 bytes in all.
constexpr size_t kAckHeader = 9;
// The fetch header adds the hardware byte at index 9. Acknowledgements seal after 9 bytes, so Seal
// overwrites that byte with the checksum's high byte.
constexpr size_t kReplyHeader = 10;
// Status byte value in a fetch reply when no answer is stored.
constexpr uint8_t kNoAnswer = 1;

// Rounds to the nearest integer and saturates: 3.3 V × 1000 gives 3300, and a negative value gives
// 0.
uint16_t Clamp16(double value) {
  if (value < 0) return 0;
  if (value > 65535) return 65535;
  return static_cast<uint16_t>(std::lround(value));
}

// A plain byte sum kept to 16 bits, so it wraps on long frames.
uint16_t Sum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

// Sets the length byte to `body` + 1, appends the 16-bit sum high byte first, then the end byte.
// The sum covers the body and the end byte. For `body` = 9 the reply is 12 bytes: sum at 9 and 10,
// end at 11.
size_t Seal(uint8_t* reply, size_t body) {
  const size_t length = body + 3;
  reply[pbus::kAtLength] = static_cast<uint8_t>(length - 2);
  reply[body + 2] = kReplyEnd;
  const uint16_t sum = static_cast<uint16_t>(Sum(reply, body) + kReplyEnd);
  reply[body] = static_cast<uint8_t>(sum >> 8);
  reply[body + 1] = static_cast<uint8_t>(sum & 0xFF);
  return length;
}

// One maker's packs answer at device + 38 (device 3 at 41); the other maker's answer at the device
// number itself.
int ModbusAddressOf(const SimPack& pack, int device) {
  return pack.maker == PackMaker::kNarada ? device + kNaradaAddressOffset : device;
}

// The pack's registers in libmodbus's mapping.
void FillRegisters(const SimPack& p, modbus_mapping_t* map) {
  uint16_t* in = map->tab_input_registers;
  uint16_t* hold = map->tab_registers;
  // Zero current counts as not charging.
  const bool charging = p.amps > 0;
  if (p.maker == PackMaker::kNarada) {
    in[4095] = Clamp16(p.volts * 100.0);
    // 1.5 A becomes 10000 + 15 = 10015, and -2 A becomes 9980.
    in[4096] = Clamp16(10000.0 + p.amps * 10.0);
    in[4097] = Clamp16(p.capacityAh);
    in[4102] = charging ? 0x0200 : 0;
    in[4103] = Clamp16(p.stateOfCharge * 100.0);
    in[4108] = static_cast<uint16_t>(p.cells);
    for (int c = 0; c < mbi::kCells; ++c) in[4109 + c] = c < p.cells ? Clamp16(p.cellVolts[c] * 1000.0) : 0;
    in[4125] = 0x000F;
    // 25 °C becomes 250 + 400 = 650.
    for (int t = 0; t < mbi::kTemperatures; ++t) in[4126 + t] = Clamp16(p.cellCelsius[t] * 10.0 + 400.0);
    return;
  }
  hold[1] = static_cast<uint16_t>(p.cells);
  hold[9] = 0x0102;
  hold[10] = 0x0310;
  hold[11] = 0x4831;
  hold[12] = 0x0001;
  // Packed two characters per register, high byte first, across ten registers. Registers past the
  // string's end are zero-filled.
  const char serial[] = "DLT-SIM-000001";
  for (int k = 0; k < 10; ++k) {
    const size_t i = static_cast<size_t>(2 * k);
    const uint8_t high = i < sizeof serial - 1 ? static_cast<uint8_t>(serial[i]) : 0;
    const uint8_t low = i + 1 < sizeof serial - 1 ? static_cast<uint8_t>(serial[i + 1]) : 0;
    hold[13 + k] = static_cast<uint16_t>(high << 8 | low);
  }
  hold[23] = 2022;
  hold[24] = 3;
  hold[25] = 14;
  for (int c = 0; c < mbi::kCells; ++c) in[1 + c] = c < p.cells ? Clamp16(p.cellVolts[c] * 1000.0) : 0;
  for (int t = 0; t < mbi::kTemperatures; ++t) in[51 + t] = Clamp16(p.cellCelsius[t] + 50.0);
  in[151] = Clamp16(p.volts * 100.0);
  in[152] = Clamp16(30000.0 + p.amps * 100.0);
  in[155] = Clamp16(p.stateOfCharge);
  in[156] = Clamp16(p.stateOfHealth);
  in[161] = p.dischargeEvents;
  in[164] = charging ? 2 : 3;
  in[165] = p.alarms;
  in[173] = Clamp16(p.capacityAh * 10.0);
}

// Hands the request to the pack's libmodbus server and takes its reply off the line.
// Returns the answer's length; 0 when the pack stays quiet.
size_t PackAnswer(SimPack* pack, int device, const uint8_t* request, size_t length, uint8_t* answer) {
  int line[2];
  // The request is written into one end, and the libmodbus context reads the other end as its
  // socket. The context is never connected, so the device path given to it is never opened.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0) return 0;
  size_t answered = 0;
  modbus_t* ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
  modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisterSpace, kRegisterSpace);
  if (ctx != nullptr && map != nullptr && write(line[0], request, length) == static_cast<ssize_t>(length)) {
    modbus_set_slave(ctx, ModbusAddressOf(*pack, device));
    modbus_set_socket(ctx, line[1]);
    // Bounds the wait: 20 ms between bytes and 100 ms for the whole request. An incomplete request
    // then fails instead of blocking.
    modbus_set_byte_timeout(ctx, 0, 20000);
    modbus_set_indication_timeout(ctx, 0, 100000);
    uint8_t indication[MODBUS_RTU_MAX_ADU_LENGTH];
    const int got = modbus_receive(ctx, indication);
    // A request with a bad CRC is counted and gets no answer.
    if (got < 0 && errno == EMBBADCRC) ++pack->crcErrors;
    if (got > 0) {
      ++pack->requests;
      FillRegisters(*pack, map);
      const int sent = pack->fault == PackFault::kException
                           ? modbus_reply_exception(ctx, indication, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE)
                           : modbus_reply(ctx, indication, got, map);
      if (sent > 0) {
        // The reply is already queued on the socket, so a non-blocking read takes it without
        // waiting.
        fcntl(line[0], F_SETFL, O_NONBLOCK);
        const ssize_t n = read(line[0], answer, mbi::kMaxAnswer);
        answered = n > 0 ? static_cast<size_t>(n) : 0;
      }
    }
  }
  if (map != nullptr) modbus_mapping_free(map);
  if (ctx != nullptr) modbus_free(ctx);
  close(line[0]);
  close(line[1]);
  // The crc fault damages a valid reply's last byte after the fact, so its CRC no longer matches.
  if (answered >= 2 && pack->fault == PackFault::kBadCrc) answer[answered - 1] ^= 0x5A;
  return answered;
}

// Accepts only a whole, finite number within [low, high]. Trailing text fails.
bool Number(const char* word, double low, double high, double* value) {
  if (word == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(word, &end);
  if (end == word || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

// The memset also clears counters, alarms, events and the fault before the defaults are set.
void InitSimPack(SimPack* pack, PackMaker maker) {
  std::memset(pack, 0, sizeof *pack);
  pack->installed = true;
  pack->maker = maker;
  pack->cells = mbi::kCells;
  for (double& v : pack->cellVolts) v = 3.3;
  for (double& t : pack->cellCelsius) t = 25.0;
  pack->volts = 52.8;
  pack->amps = 1.5;
  pack->stateOfCharge = 80.0;
  pack->stateOfHealth = 97.0;
  pack->capacityAh = 80.0;
}

// Zeroing the unit also leaves all its packs uninstalled, with 0 cells.
void InitSimMbi(SimMbi* unit) {
  std::memset(unit, 0, sizeof *unit);
  unit->installed = true;
  unit->firmware = 12;
  unit->hardware = 10;
}

SimMbi* FindSimMbi(MbiUnits* units, int slot) {
  if (slot < 1 || slot > mbi::kSlots) return nullptr;
  return &units->units[slot - 1];
}

// Slot and device are both 1-based. Either out of range gives null.
SimPack* FindSimPack(MbiUnits* units, int slot, int device) {
  SimMbi* unit = FindSimMbi(units, slot);
  if (unit == nullptr || device < 1 || device > mbi::kDevices) return nullptr;
  return &unit->packs[device - 1];
}

bool PackMakerByName(const char* name, PackMaker* maker) {
  if (name != nullptr && std::strcmp(name, "narada") == 0) {
    *maker = PackMaker::kNarada;
  } else if (name != nullptr && std::strcmp(name, "delta") == 0) {
    *maker = PackMaker::kDelta;
  } else {
    return false;
  }
  return true;
}

// `error` is written only when false is returned.
bool SetSimPackField(SimPack* pack, const char* field, const char* value, char* error, size_t errorSize) {
  double v = 0;
  auto fail = [&](const char* what) {
    std::snprintf(error, errorSize, "%s", what);
    return false;
  };
  const size_t n = std::strlen(field);
  if (std::strcmp(field, "volts") == 0) {
    if (!Number(value, 0, 600, &v)) return fail("volts must be 0..600");
    pack->volts = v;
  } else if (std::strcmp(field, "current") == 0) {
    if (!Number(value, -300, 300, &v)) return fail("current must be -300..300 A");
    pack->amps = v;
  } else if (std::strcmp(field, "soc") == 0 || std::strcmp(field, "soh") == 0) {
    // "soc" and "soh" differ only at their third character, which picks the target.
    if (!Number(value, 0, 100, &v)) return fail("soc and soh must be 0..100 %");
    (field[2] == 'c' ? pack->stateOfCharge : pack->stateOfHealth) = v;
  } else if (std::strcmp(field, "capacity") == 0) {
    if (!Number(value, 0, 6000, &v)) return fail("capacity must be 0..6000 Ah");
    pack->capacityAh = v;
  } else if (std::strcmp(field, "cells") == 0) {
    if (!Number(value, 1, mbi::kCells, &v) || v != std::floor(v)) return fail("cells must be 1..16");
    pack->cells = static_cast<int>(v);
  } else if (n > 4 && std::strncmp(field, "cell", 4) == 0) {
    double cell = 0;
    if (!Number(field + 4, 1, mbi::kCells, &cell) || cell != std::floor(cell)) return fail("cellN: N is 1..16");
    if (!Number(value, 0, 6, &v)) return fail("cell volts must be 0..6");
    pack->cellVolts[static_cast<int>(cell) - 1] = v;
  } else if (n > 4 && std::strncmp(field, "temp", 4) == 0) {
    double t = 0;
    if (!Number(field + 4, 1, mbi::kTemperatures, &t) || t != std::floor(t)) return fail("tempN: N is 1..4");
    if (!Number(value, -40, 200, &v)) return fail("temperatures must be -40..200 degC");
    pack->cellCelsius[static_cast<int>(t) - 1] = v;
  } else if (std::strcmp(field, "alarms") == 0 || std::strcmp(field, "events") == 0) {
    if (!Number(value, 0, 65535, &v) || v != std::floor(v)) return fail("alarms and events are 0..65535");
    (field[0] == 'a' ? pack->alarms : pack->dischargeEvents) = static_cast<uint16_t>(v);
  } else if (std::strcmp(field, "fault") == 0) {
    static const struct { const char* name; PackFault fault; } kFaults[] = {
        {"none", PackFault::kNone}, {"silent", PackFault::kSilent},
        {"exception", PackFault::kException}, {"crc", PackFault::kBadCrc}};
    // Returns as soon as a name matches.
    for (const auto& f : kFaults) {
      if (std::strcmp(value, f.name) == 0) {
        pack->fault = f.fault;
        return true;
      }
    }
    return fail("fault is none|silent|exception|crc");
  } else if (std::strcmp(field, "maker") == 0) {
    // Unlike `pack ... add`, changing the maker here keeps every other value.
    if (!PackMakerByName(value, &pack->maker)) return fail("maker is narada|delta");
  } else if (std::strcmp(field, "installed") == 0) {
    if (!Number(value, 0, 1, &v) || v != std::floor(v)) return fail("installed is 0 or 1");
    pack->installed = v != 0;
  } else {
    char text[96];
    // The field name is cut to 24 characters in the message.
    std::snprintf(text, sizeof text, "no field '%.24s' on a pack", field);
    return fail(text);
  }
  return true;
}

// Returns 0, meaning no reply, for a short frame, an unknown or unplugged slot, or an unknown
// command. Requests are counted before the command is checked.
size_t AnswerMbiFrame(MbiUnits* units, const uint8_t* frame, size_t length, uint8_t* reply) {
  if (length < pbus::kAtData + 4) return 0;
  SimMbi* unit = FindSimMbi(units, frame[pbus::kAtAddress]);
  if (unit == nullptr || !unit->installed) return 0;
  ++unit->requests;
  const uint8_t command = frame[pbus::kAtCommand];
  std::memset(reply, 0, kReplyHeader);
  reply[0] = kReplyStart;
  reply[kAtType] = mbi::kType;
  reply[pbus::kAtAddress] = frame[pbus::kAtAddress];
  reply[4] = command;
  // The option byte of the request is echoed back.
  reply[5] = frame[pbus::kAtData];
  reply[8] = unit->firmware;
  reply[9] = unit->hardware;
  switch (command) {
    case mbi::kProbe:
      return Seal(reply, kAckHeader);
    case mbi::kSend: {
      // Byte 6 counts the Modbus bytes that follow; the pack hears only those.
      const size_t modbus = frame[6];
      unit->answerLength = 0;
      // A Modbus request under 4 bytes, or a frame too short to hold it and 3 trailing bytes, is
      // still acknowledged but leaves no answer. An 8-byte request needs a frame of at least 18
      // bytes.
      if (modbus < 4 || 7 + modbus + 3 > length) return Seal(reply, kAckHeader);
      const uint8_t* request = &frame[7];
      // Only the first installed, non-silent pack with a matching address answers. A silent pack
      // leaves the stored answer empty.
      for (int d = 1; d <= mbi::kDevices; ++d) {
        SimPack& pack = unit->packs[d - 1];
        if (!pack.installed || pack.fault == PackFault::kSilent) continue;
        if (ModbusAddressOf(pack, d) != request[0]) continue;
        unit->answerLength = PackAnswer(&pack, d, request, modbus, unit->answer);
        break;
      }
      return Seal(reply, kAckHeader);
    }
    case mbi::kFetch: {
      const size_t answer = unit->answerLength;
      // Fetching does not discard the answer, so repeated fetches return it again until clear or
      // the next send.
      reply[6] = answer == 0 ? kNoAnswer : 0;
      reply[7] = static_cast<uint8_t>(answer);
      std::memcpy(&reply[kReplyHeader], unit->answer, answer);
      return Seal(reply, kReplyHeader + answer);
    }
    case mbi::kClear:
      unit->answerLength = 0;
      return Seal(reply, kAckHeader);
    default:
      return 0;
  }
}

// Units never plugged in and never queried are skipped, and packs likewise.
size_t ShowMbiUnits(const MbiUnits& units, char* out, size_t size) {
  size_t used = 0;
  auto add = [&](const char* format, auto... args) {
    if (used >= size) return;
    const int n = std::snprintf(out + used, size - used, format, args...);
    if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  // Indexed by the fault's numeric value.
  static const char* const kFaults[] = {"", " silent", " exception", " crc"};
  for (int s = 1; s <= mbi::kSlots; ++s) {
    const SimMbi& u = units.units[s - 1];
    if (!u.installed && u.requests == 0) continue;
    add("mbi %d%s requests %u\n", s, u.installed ? "" : " unplugged", u.requests);
    for (int d = 1; d <= mbi::kDevices; ++d) {
      const SimPack& p = u.packs[d - 1];
      if (!p.installed && p.requests == 0) continue;
      add("pack %d %d %s%s%s volts %.2f current %.2f soc %.1f cells %d requests %u crc-errors %u\n", s, d,
          p.maker == PackMaker::kNarada ? "narada" : "delta", p.installed ? "" : " removed",
          kFaults[static_cast<int>(p.fault)], p.volts, p.amps, p.stateOfCharge, p.cells, p.requests,
          p.crcErrors);
    }
  }
  return used;
}

}  // namespace sim
