/*
 * Parses the simulator's text control commands and applies them to a Plant. HandleControlLine
 * splits a line into at most eight words and sends the `unit`, `mbi` and `pack` verbs to their own
 * helpers. It handles `show`, `identify` and `wiretime` itself, because they need no port. Every
 * other verb needs a port number as its second word. Each path writes one reply line through Say,
 * either "ok" or "error: ...", and returns whether the command was accepted. kControlVerbs
 * supplies the usage text for a known verb given without a valid port.
 */
#include "sim/control.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

// Rows for `unit` and `pack` repeat a name. The usage lookup in HandleControlLine stops at the
// first match, so a bare `unit` shows the `set` form.
const ControlVerb kControlVerbs[] = {
    {"set", "set PORT JAR FIELD VALUE",
     "change a reading: FIELD voltage (V), temperature (degC), admittance (S), electrolyte, hw, fw"},
    {"fault", "fault PORT KIND [COUNT] [MS]",
     "inject on PORT's replies: none, noreply, badsum, partial, late (MS), garbage, long; "
     "COUNT replies (default: until 'fault PORT none')"},
    {"short", "short PORT on|off", "short the port (fault line low while selected, no replies)"},
    {"disconnect", "disconnect PORT", "unplug the string (present line high)"},
    {"connect", "connect PORT", "plug the string back in"},
    {"remove", "remove PORT JAR", "take a sensor off the string"},
    {"add", "add PORT [SERIAL]", "add a sensor at the end of the string (or put a removed one back)"},
    {"silent", "silent PORT JAR on|off", "a sensor that never answers"},
    {"identify", "identify ordered|random|collide",
     "order in which unaddressed sensors answer the identify request"},
    {"wiretime", "wiretime on|off [TURNAROUND_MS]", "replies take their 2400-baud wire time"},
    {"unit", "unit TYPE SLOT set FIELD VALUE",
     "P-Bus unit (TYPE rim 1-4, rom 1-4, fcs 1-6, ugm 1-2): FIELD temp, humidity, ac, fw, hw; "
     "rim in1..in6 (V); rom relays (0..15, as the unit drives them); fcs current (A, negative "
     "discharging), ripple (A), bus (V), nocurrent, failed; ugm negative, positive, v3 (V)"},
    {"unit", "unit TYPE SLOT fault KIND [COUNT]",
     "on the unit's replies: none, silent, badsum, short, long, wrongslot; COUNT replies "
     "(default: until 'fault none')"},
    {"unit", "unit TYPE SLOT unplug|plug", "take the unit off the bus, or put it (back) on"},
    {"mbi", "mbi SLOT plug|unplug", "a Modbus interface unit (slot 1-4) on the P-Bus, or off it"},
    {"pack", "pack SLOT DEVICE set FIELD VALUE",
     "lithium pack behind MBI SLOT at Modbus device 1-8: FIELD volts, current (A, negative "
     "discharging), soc, soh (%), capacity (Ah), cells, cell1..cell16 (V), temp1..temp4 (degC), "
     "alarms, events, fault (none, silent, exception, crc), maker (narada, delta)"},
    {"pack", "pack SLOT DEVICE add narada|delta | remove",
     "connect a pack of that maker (or reconnect a removed one), or take it off the line"},
    {"show", "show [PORT|units]", "print the plant (or only the P-Bus units)"},
};
// Derived from the array size, so adding a row needs no other change.
const int kControlVerbCount = static_cast<int>(sizeof kControlVerbs / sizeof kControlVerbs[0]);

namespace {

// Formats `format` with `detail` as its only argument and hands back `ok`, so callers can return
// in one statement. A format without %s ignores `detail`.
bool Say(char* reply, size_t size, bool ok, const char* format, const char* detail = "") {
  std::snprintf(reply, size, format, detail);
  return ok;
}

// Base 0 accepts hex and octal: "0x4A1001" parses, and "010" reads as 8. Trailing text, overflow
// (errno) and out-of-range values are rejected. `*value` is left untouched on failure, so callers'
// defaults survive.
bool Int(const char* word, long low, long high, long* value) {
  if (word == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(word, &end, 0);
  if (end == word || *end != '\0' || errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// Same checks as Int, and also rejects infinities and NaN, so the stored reading is always a
// finite number within [low, high].
bool Real(const char* word, double low, double high, double* value) {
  if (word == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(word, &end);
  if (end == word || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

// Only the exact lowercase words "on" and "off" are accepted.
bool OnOff(const char* word, bool* value) {
  if (word == nullptr) return false;
  if (std::strcmp(word, "on") == 0) *value = true;
  else if (std::strcmp(word, "off") == 0) *value = false;
  else return false;
  return true;
}

// `p` is 1-based and the caller must keep it within 1..kPorts. Returns the characters written, not
// counting the terminating NUL.
size_t ShowPort(const Plant& plant, int p, char* out, size_t size) {
  const Port& port = plant.ports[p - 1];
  const PortFaults& fault = plant.faults[p - 1];
  size_t used = 0;
  auto add = [&](const char* format, auto... args) {
    if (used >= size) return;
    int n = std::snprintf(out + used, size - used, format, args...);
    // On truncation `used` stops at the NUL: with 10 bytes left and a 25-character line, `used`
    // grows by 9. Further calls then write nothing useful.
    if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  // The fault kind is printed as the enum's numeric value.
  add("port %d %s %d sensors%s%s fault %d\n", p,
      port.family == Family::kHighVoltage ? "hv" : "lv", port.sensorCount,
      port.present ? "" : " disconnected", port.shorted ? " shorted" : "",
      static_cast<int>(fault.kind));
  for (int i = 0; i < port.sensorCount; ++i) {
    const Sensor& s = port.sensors[i];
    add(" %2d #%-2u %06X %6.3fV %5.1fC %6.0fS%s%s el %u eq %u cur %u val %u starts %u stops %u"
        " adm %u/%u elcal %u\n",
        i + 1, s.number, s.serial, s.volts, s.celsius, s.siemens, s.installed ? "" : " removed",
        s.silent ? " silent" : "", s.electrolyte, s.equalizeStatus, s.equalizeCurrent,
        s.equalizeValue, s.equalizeStarts, s.equalizeStops, s.admittanceStarts,
        s.admittanceFetches, s.electrolyteCalibrations);
  }
  return used;
}

// unit TYPE SLOT set FIELD VALUE | fault KIND [COUNT] | unplug | plug
bool UnitCommand(Plant* plant, char** words, int count, char* reply, size_t size) {
  // Requiring four words first keeps `words[3]` valid below. A type of 0 means the name was not
  // recognised.
  const int type = count >= 4 ? PbusTypeByName(words[1]) : 0;
  long slot = 0;
  PbusUnit* unit = nullptr;
  // Any failure here (bad type, bad slot, or no unit from FindPbusUnit) ends in the single usage
  // error below.
  if (type != 0 && Int(words[2], 1, pbus::kMaxSlots, &slot)) {
    unit = FindPbusUnit(&plant->pbus, type, static_cast<int>(slot));
  }
  if (unit == nullptr) {
    return Say(reply, size, false, "error: unit rim|rom 1..4 | fcs 1..6 | ugm 1..2 set|fault|unplug|plug ...\n");
  }
  const char* action = words[3];
  // `set` needs exactly six words. The reason from SetPbusUnitField is passed through in the
  // reply.
  if (std::strcmp(action, "set") == 0 && count == 6) {
    char why[128];
    if (!SetPbusUnitField(unit, type, words[4], words[5], why, sizeof why)) {
      std::snprintf(reply, size, "error: %s\n", why);
      return false;
    }
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(action, "fault") == 0 && (count == 5 || count == 6)) {
    static const struct { const char* name; UnitFault fault; } kKinds[] = {
        {"none", UnitFault::kNone}, {"silent", UnitFault::kSilent},
        {"badsum", UnitFault::kBadChecksum}, {"short", UnitFault::kShort},
        {"long", UnitFault::kLong}, {"wrongslot", UnitFault::kWrongSlot}};
    // -1 is what the reply count gets when COUNT is left out.
    long replies = -1;
    for (const auto& k : kKinds) {
      if (std::strcmp(words[4], k.name) != 0) continue;
      // A bad COUNT breaks out to the usage error without touching the unit's current fault.
      if (count == 6 && !Int(words[5], 1, 1000000, &replies)) break;
      unit->fault = k.fault;
      unit->faultRemaining = static_cast<int32_t>(replies);
      return Say(reply, size, true, "ok\n");
    }
    return Say(reply, size, false, "error: fault none|silent|badsum|short|long|wrongslot [COUNT]\n");
  }
  // Unplugging keeps the unit's settings and counters, so `plug` brings it back as it was.
  if (std::strcmp(action, "unplug") == 0 && count == 4) {
    unit->installed = false;
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(action, "plug") == 0 && count == 4) {
    // A unit never set up comes with its defaults.
    if (unit->firmware == 0 && unit->requests == 0) InitPbusUnit(unit, type);
    unit->installed = true;
    return Say(reply, size, true, "ok\n");
  }
  return Say(reply, size, false, "error: unit TYPE SLOT set FIELD VALUE | fault KIND [COUNT] | unplug | plug\n");
}

// mbi SLOT plug|unplug
bool MbiCommand(Plant* plant, char** words, int count, char* reply, size_t size) {
  long slot = 0;
  // Needs exactly three words, so `words[2]` exists on every path below.
  SimMbi* unit = count == 3 && Int(words[1], 1, mbi::kSlots, &slot)
                     ? FindSimMbi(&plant->pbus.mbi, static_cast<int>(slot)) : nullptr;
  if (unit == nullptr) return Say(reply, size, false, "error: mbi SLOT plug|unplug\n");
  if (std::strcmp(words[2], "plug") == 0) {
    // Firmware 0 marks a slot never set up. InitSimMbi zeroes the whole unit, including its packs,
    // so a unit that already has firmware is re-plugged with its packs intact.
    if (unit->firmware == 0) InitSimMbi(unit);
    unit->installed = true;
  } else if (std::strcmp(words[2], "unplug") == 0) {
    unit->installed = false;
  } else {
    return Say(reply, size, false, "error: mbi SLOT plug|unplug\n");
  }
  return Say(reply, size, true, "ok\n");
}

// pack SLOT DEVICE set FIELD VALUE | add MAKER | remove
bool PackCommand(Plant* plant, char** words, int count, char* reply, size_t size) {
  long slot = 0, device = 0;
  // The short-circuit leaves `pack` null unless there are at least four words, which keeps
  // `words[3]` valid below.
  SimPack* pack = count >= 4 && Int(words[1], 1, mbi::kSlots, &slot) && Int(words[2], 1, mbi::kDevices, &device)
                      ? FindSimPack(&plant->pbus.mbi, static_cast<int>(slot), static_cast<int>(device))
                      : nullptr;
  const char* usage = "error: pack SLOT DEVICE set FIELD VALUE | add narada|delta | remove\n";
  if (pack == nullptr) return Say(reply, size, false, usage);
  if (std::strcmp(words[3], "set") == 0 && count == 6) {
    char why[128];
    if (!SetSimPackField(pack, words[4], words[5], why, sizeof why)) {
      std::snprintf(reply, size, "error: %s\n", why);
      return false;
    }
    return Say(reply, size, true, "ok\n");
  }
  // Only a default; PackMakerByName overwrites it when the name is known.
  PackMaker maker = PackMaker::kNarada;
  // A pack that is put back under a different maker is reset as well, to that maker's defaults.
  if (std::strcmp(words[3], "add") == 0 && count == 5 && PackMakerByName(words[4], &maker)) {
    // A pack put back keeps what it was set to; a new one comes with its defaults.
    if (pack->cells == 0 || pack->maker != maker) InitSimPack(pack, maker);
    pack->installed = true;
    return Say(reply, size, true, "ok\n");
  }
  // Removal only clears `installed`, so a later `add` with the same maker restores the pack's
  // values.
  if (std::strcmp(words[3], "remove") == 0 && count == 4) {
    pack->installed = false;
    return Say(reply, size, true, "ok\n");
  }
  return Say(reply, size, false, usage);
}

}  // namespace

// With a zero-size reply buffer nothing is written and the command is refused.
bool HandleControlLine(Plant* plant, const char* line, char* reply, size_t size) {
  if (size == 0) return false;
  reply[0] = '\0';
  char buffer[256];
  // strtok_r writes into its input, so the line is copied first. Text past 255 characters is cut
  // off.
  std::snprintf(buffer, sizeof buffer, "%s", line == nullptr ? "" : line);
  char* words[8] = {};
  int count = 0;
  char* save = nullptr;
  // Words after the eighth are dropped, so an over-long line is checked as if it had eight words.
  for (char* w = strtok_r(buffer, " \t\r\n", &save); w != nullptr && count < 8;
       w = strtok_r(nullptr, " \t\r\n", &save)) {
    words[count++] = w;
  }
  if (count == 0) return Say(reply, size, false, "error: empty command\n");
  const char* verb = words[0];
  long port = 0, jar = 0;

  // These verbs address the P-Bus and the plant, not a sensor port, so they are dispatched before
  // any port is parsed.
  if (std::strcmp(verb, "unit") == 0) return UnitCommand(plant, words, count, reply, size);
  if (std::strcmp(verb, "mbi") == 0) return MbiCommand(plant, words, count, reply, size);
  if (std::strcmp(verb, "pack") == 0) return PackCommand(plant, words, count, reply, size);
  if (std::strcmp(verb, "show") == 0 && count == 2 && std::strcmp(words[1], "units") == 0) {
    ShowPbusUnits(plant->pbus, reply, size);
    return true;
  }
  // A bare `show` prints every port and then the P-Bus units. `show 3` prints only port 3. An
  // argument that is not a valid port matches no port, leaves `used` at 0 and gets "no such port".
  if (std::strcmp(verb, "show") == 0) {
    size_t used = 0;
    for (int p = 1; p <= kPorts; ++p) {
      if (count > 1 && (!Int(words[1], 1, kPorts, &port) || port != p)) continue;
      used += ShowPort(*plant, p, reply + used, size - used);
    }
    if (used == 0) return Say(reply, size, false, "error: no such port\n");
    if (count == 1) ShowPbusUnits(plant->pbus, reply + used, size - used);
    return true;
  }
  if (std::strcmp(verb, "identify") == 0 && count == 2) {
    if (std::strcmp(words[1], "ordered") == 0) plant->identifyOrder = IdentifyOrder::kOrdered;
    else if (std::strcmp(words[1], "random") == 0) plant->identifyOrder = IdentifyOrder::kRandom;
    else if (std::strcmp(words[1], "collide") == 0) plant->identifyOrder = IdentifyOrder::kCollide;
    else return Say(reply, size, false, "error: identify ordered|random|collide\n");
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(verb, "wiretime") == 0 && (count == 2 || count == 3)) {
    bool on = false;
    // Starts from the current value, so `wiretime on` without a number keeps the previous
    // turnaround.
    long turnaround = plant->turnaroundMs;
    if (!OnOff(words[1], &on) || (count == 3 && !Int(words[2], 0, 10000, &turnaround))) {
      return Say(reply, size, false, "error: wiretime on|off [TURNAROUND_MS]\n");
    }
    plant->wireTime = on;
    plant->turnaroundMs = static_cast<uint32_t>(turnaround);
    return Say(reply, size, true, "ok\n");
  }
  // Every remaining verb needs a port as its second word. If it is missing or invalid, a known
  // verb gets its usage line from the table and anything else gets "unknown command".
  if (count < 2 || !Int(words[1], 1, kPorts, &port)) {
    for (int i = 0; i < kControlVerbCount; ++i) {
      if (std::strcmp(verb, kControlVerbs[i].name) == 0) {
        return Say(reply, size, false, "error: usage: %s\n", kControlVerbs[i].usage);
      }
    }
    return Say(reply, size, false, "error: unknown command '%s' (simctl --help)\n", verb);
  }
  Port& target = plant->ports[port - 1];

  // The jar is range-checked first and then looked up. A null from FindSensor gives the same "no
  // such jar" reply.
  if (std::strcmp(verb, "set") == 0 && count == 5) {
    if (!Int(words[2], 1, kMaxSensorsPerPort, &jar)) return Say(reply, size, false, "error: no such jar\n");
    Sensor* s = FindSensor(plant, static_cast<int>(port), static_cast<int>(jar));
    if (s == nullptr) return Say(reply, size, false, "error: no such jar\n");
    const char* field = words[3];
    double value = 0;
    long whole = 0;
    // A field matches only if its value also parses within range, so "voltage 31" falls through to
    // the shared error and leaves the sensor unchanged.
    if (std::strcmp(field, "voltage") == 0 && Real(words[4], 0, 30, &value)) s->volts = value;
    else if (std::strcmp(field, "temperature") == 0 && Real(words[4], -40, 125, &value)) s->celsius = value;
    else if (std::strcmp(field, "admittance") == 0 && Real(words[4], 0, 100000, &value)) s->siemens = value;
    else if (std::strcmp(field, "electrolyte") == 0 && Int(words[4], 0, 255, &whole)) s->electrolyte = static_cast<uint8_t>(whole);
    else if (std::strcmp(field, "hw") == 0 && Int(words[4], 0, 255, &whole)) s->hardwareVersion = static_cast<uint8_t>(whole);
    else if (std::strcmp(field, "fw") == 0 && Int(words[4], 0, 255, &whole)) s->firmwareVersion = static_cast<uint8_t>(whole);
    else return Say(reply, size, false, "error: FIELD voltage 0..30 | temperature -40..125 | admittance 0..100000 | electrolyte|hw|fw 0..255\n");
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(verb, "fault") == 0 && count >= 3 && count <= 5) {
    static const struct { const char* name; FaultKind kind; } kKinds[] = {
        {"none", FaultKind::kNone}, {"noreply", FaultKind::kNoReply},
        {"badsum", FaultKind::kBadChecksum}, {"partial", FaultKind::kPartial},
        {"late", FaultKind::kLate}, {"garbage", FaultKind::kGarbage}, {"long", FaultKind::kLong}};
    PortFaults fault = {FaultKind::kNone, -1, 0};
    bool known = false;
    // Every table entry is compared, with no early exit. Names are distinct, so at most one
    // matches.
    for (const auto& k : kKinds) {
      if (std::strcmp(words[2], k.name) == 0) {
        fault.kind = k.kind;
        known = true;
      }
    }
    // Defaults when omitted: COUNT -1 and MS 500. "fault 2 late 3 250" stores late, 3 replies, 250
    // ms. "fault 2 noreply" stores noreply, -1 and 500. MS is stored whatever the kind.
    long replies = -1, ms = 500;
    if (!known || (count >= 4 && !Int(words[3], 1, 1000000, &replies)) ||
        (count == 5 && !Int(words[4], 0, 60000, &ms))) {
      return Say(reply, size, false, "error: fault PORT none|noreply|badsum|partial|late|garbage|long [COUNT] [MS]\n");
    }
    fault.remaining = static_cast<int32_t>(replies);
    fault.lateMs = static_cast<uint32_t>(ms);
    // The whole entry is replaced, so a count or delay left over from an earlier fault is
    // discarded.
    plant->faults[port - 1] = fault;
    return Say(reply, size, true, "ok\n");
  }
  bool on = false;
  // `short` with a word other than on or off falls through to the final bad-arguments error.
  if (std::strcmp(verb, "short") == 0 && count == 3 && OnOff(words[2], &on)) {
    target.shorted = on;
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(verb, "disconnect") == 0 && count == 2) {
    target.present = false;
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(verb, "connect") == 0 && count == 2) {
    target.present = true;
    return Say(reply, size, true, "ok\n");
  }
  // `remove` and `silent` share the jar lookup. The first letter of the verb then picks the
  // action.
  if ((std::strcmp(verb, "remove") == 0 && count == 3) ||
      (std::strcmp(verb, "silent") == 0 && count == 4 && OnOff(words[3], &on))) {
    if (!Int(words[2], 1, kMaxSensorsPerPort, &jar)) return Say(reply, size, false, "error: no such jar\n");
    Sensor* s = FindSensor(plant, static_cast<int>(port), static_cast<int>(jar));
    if (s == nullptr) return Say(reply, size, false, "error: no such jar\n");
    if (verb[0] == 'r') {
      s->installed = false;
      // The sensor's number is cleared here and again when `add` brings it back.
      s->number = 0;
    } else {
      s->silent = on;
    }
    return Say(reply, size, true, "ok\n");
  }
  if (std::strcmp(verb, "add") == 0 && (count == 2 || count == 3)) {
    long serial = -1;
    if (count == 3 && !Int(words[2], 0, 0xFFFFFF, &serial)) return Say(reply, size, false, "error: SERIAL 0..0xFFFFFF\n");
    // Without SERIAL the first removed sensor in string order returns. With SERIAL only a removed
    // sensor with that serial does, and otherwise a new one is appended.
    for (int i = 0; i < target.sensorCount; ++i) {  // a removed sensor comes back first
      Sensor& s = target.sensors[i];
      if (!s.installed && (serial < 0 || s.serial == static_cast<uint32_t>(serial))) {
        s.installed = true;
        s.number = 0;
        return Say(reply, size, true, "ok\n");
      }
    }
    if (target.sensorCount >= kMaxSensorsPerPort) return Say(reply, size, false, "error: port full\n");
    Sensor& added = target.sensors[target.sensorCount];
    const Sensor& model = target.sensors[target.sensorCount > 0 ? target.sensorCount - 1 : 0];
    // A new sensor copies the type and volts of the last sensor. On an empty port, type 12 (high
    // voltage) gives 12 × 1.125 = 13.5 V, and type 2 gives 2.25 V.
    uint8_t type = target.sensorCount > 0 ? model.jarType : (target.family == Family::kHighVoltage ? 12 : 2);
    double volts = target.sensorCount > 0 ? model.volts : type * 1.125;
    // The serial is the given one, or the last sensor's serial + 7, or 0x4A1001 on an empty port.
    // Only high-voltage ports keep it; other ports pass 0.
    uint32_t newSerial = serial >= 0 ? static_cast<uint32_t>(serial)
                                     : (target.sensorCount > 0 ? model.serial + 7 : 0x4A1001);
    InitSensor(&added, type, volts, target.family == Family::kHighVoltage ? newSerial : 0);
    target.sensorCount++;
    return Say(reply, size, true, "ok\n");
  }
  // Reached when a port-based verb has the wrong word count or an unrecognised argument.
  return Say(reply, size, false, "error: bad arguments for '%s' (simctl --help)\n", verb);
}

}  // namespace sim
