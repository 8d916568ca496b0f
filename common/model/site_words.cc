/*
 * Turns stored codes into text for display: per-field status words, alarm-state names, scaled
 * readings with units, and alarm OIDs of the battery agent turned into an object name plus what is
 * measured. DescribeAlarmOid goes through ParseAlarmOid, which matches the OID against
 * kAlarmColumns, and falls back to the dotted OID when nothing matches. Every lookup scans
 * constant tables and keeps no state.
 */
#include "common/model/site_words.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/records/sentinels.h"

namespace {

struct Word {
  int value;
  const char* word;
};

struct FieldWords {
  const char* field;
  const Word* words;
  size_t count;
};

const Word kStringStatus[] = {
    {0, "empty"},
    {1, "normal"},
    {2, "disabled"},
    {3, "port shorted"},
    {4, "sensor not installed"},
    {6, "sensor fault"},
    {7, "alarm"},
    {8, "discovering"},
    {9, "sensor disabled"},
    {10, "port disconnected"},
    {11, "no sensor answering"},
};
const Word kJarStatus[] = {
    {0, "unknown"},  {1, "normal"},          {2, "sensor fault"},  {3, "measuring"},
    {4, "disabled"}, {5, "string disabled"}, {6, "not installed"}, {7, "admittance failed"},
};
const Word kComStatus[] = {{1, "normal"}, {2, "fault"}};
const Word kDischarge[] = {{1, "not discharging"}, {2, "discharging"}};
const Word kControllerStatus[] = {
    {1, "discharge"}, {2, "major alarm"}, {3, "minor alarm"}, {6, "normal"}};
const Word kEnable[] = {{1, "enabled"}, {2, "disabled"}};
const Word kOffOn[] = {{1, "off"}, {2, "on"}};
const Word kReady[] = {{0, "starting"}, {55, "ready"}};
const Word kTestTrap[] = {{0, "idle"}, {1, "requested"}, {2, "sent"}};
const Word kTestMail[] = {{0, "idle"}, {1, "requested"}, {2, "sent"}, {3, "failed"}};

#define WORDS(field, table) \
  { field, table, sizeof(table) / sizeof(table[0]) }
const FieldWords kFieldWords[] = {
    WORDS("usZulBatStringStatus", kStringStatus),
    WORDS("usZulBatVirtualStringStatus", kStringStatus),
    WORDS("usZulBatJarSensorStatus", kJarStatus),
    WORDS("usZulBatStringSensorComStatus", kComStatus),
    WORDS("usZulBatVirtualStringSensorComStatus", kComStatus),
    WORDS("usZulBatStringDischargeStatus", kDischarge),
    WORDS("usZulBatVirtualStringDischargeStatus", kDischarge),
    WORDS("usZulBatBankDischargeStatus", kDischarge),
    WORDS("usZulBatControllerStatus", kControllerStatus),
    WORDS("zulBatStringControl", kEnable),
    WORDS("ucZulBatMaintenanceMode", kOffOn),
    WORDS("usSiteControllerInitComplete", kReady),
    WORDS("uiTestTrapState", kTestTrap),
    WORDS("uiTestEmailState", kTestMail),
};
#undef WORDS

// Alarm OIDs of the maker's battery agent, 1.3.6.1.4.1.61937.1.1.1.<table>.<column>.<index>.
struct AlarmColumn {
  uint16_t group;  // 4: battery, 6: the controller's own inputs
  uint16_t table;  // 3 strings, 4 jars, 6 substrings, 7 substring jars, 2 controller jars
  uint16_t column;
  const char* what;
  ReadingUnit unit;
};
// No two rows share group, table and column, so the first match in ParseAlarmOid is the only one.
const AlarmColumn kAlarmColumns[] = {
    {4, 3, 6, "voltage", kTenthsVolt},
    {4, 3, 7, "float current", kPlain},
    {4, 3, 10, "jar voltage spread", kMillivolt},
    {4, 3, 11, "discharge current", kPlain},
    {4, 3, 12, "discharge", kPlain},
    {4, 3, 13, "ripple current", kPlain},
    {4, 3, 14, "sensor communication", kPlain},
    {4, 3, 34, "aggregate admittance", kPlain},
    {4, 4, 7, "voltage", kHundredthsVolt},
    {4, 4, 8, "temperature", kDegree},
    {4, 4, 9, "admittance", kSiemens},
    {4, 4, 13, "admittance change", kPercent},
    {4, 4, 15, "electrolyte", kPlain},
    {4, 4, 16, "voltage", kMillivolt},
    {4, 6, 6, "voltage", kTenthsVolt},
    {4, 6, 10, "jar voltage spread", kMillivolt},
    {4, 6, 12, "discharge", kPlain},
    {4, 6, 14, "sensor communication", kPlain},
    {4, 6, 37, "aggregate admittance", kPlain},
    {4, 7, 7, "voltage", kHundredthsVolt},
    {4, 7, 8, "temperature", kDegree},
    {4, 7, 13, "admittance change", kPercent},
    {6, 2, 3, "voltage", kHundredthsVolt},
};

// Jar tables take their parent's name because DescribeAlarmOid appends the jar number. Group 6
// gives "controller string" whatever the table, and no row of kAlarmColumns leads to "?".
const char* TableName(uint16_t group, uint16_t table) {
  if (group == 6) return "controller string";
  switch (table) {
    case 3: return "string";
    case 4: return "string";
    case 6: return "substring";
    case 7: return "substring";
    default: return "?";
  }
}

// out needs room for at least one byte, since it is terminated before the loop.
void WriteOid(const OID& oid, char* out, size_t size) {
  size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < oid.usOIDLength && i < kMaxOidComponents && used < size; ++i) {
    const int n = std::snprintf(out + used, size - used, i == 0 ? "%u" : ".%u",
                                static_cast<unsigned>(oid.usOIDValue[i]));
    if (n < 0) return;
    // snprintf returns the length it wanted, so after a truncated component used reaches size and
    // the loop ends with a terminated prefix. A 6-byte buffer, for example, keeps 1.3.6.
    used += static_cast<size_t>(n);
  }
}

}  // namespace

// Returns nullptr for a null field, an unlisted field or a value missing from that field's table,
// so a caller must handle a missing word.
const char* StatusWord(const char* field, long value) {
  if (field == nullptr) return nullptr;
  for (const FieldWords& entry : kFieldWords) {
    if (std::strcmp(entry.field, field) != 0) continue;
    for (size_t i = 0; i < entry.count; ++i) {
      if (entry.words[i].value == value) return entry.words[i].word;
    }
    return nullptr;
  }
  return nullptr;
}

const char* AlarmStateWord(int state) {
  static const char* const kWords[] = {"nominal", "HIHI", "HI", "LO", "LOLO", "major", "minor"};
  // States 1..7 index the words from 0, so state 2 gives HIHI; 0 and anything above 7 give "?".
  if (state < 1 || state > 7) return "?";
  return kWords[state - 1];
}

const char* FormatReading(long value, const ReadingUnit& unit, char* out, size_t size) {
  if (value == kNoReading || value == 32766) {
    std::snprintf(out, size, "-");
    return out;
  }
  const char* space = unit.unit[0] != '\0' ? " " : "";
  // A divisor of 1, 0 or below prints the value unscaled, which also avoids dividing by zero.
  if (unit.divisor <= 1) {
    std::snprintf(out, size, "%ld%s%s", value, space, unit.unit);
    return out;
  }
  // A divisor of 10 gives one decimal, 100 gives two, and any other divisor above 1 gives three.
  const int decimals = unit.divisor == 10 ? 1 : unit.divisor == 100 ? 2 : 3;
  // The sign is printed apart from the magnitude: with divisor 100, -5 would split into 0 and -5,
  // while its magnitude splits into 0 and 5 and prints -0.05.
  const long magnitude = std::labs(value);
  // -1234 with divisor 100 and unit V gives "-12.34 V"; the remainder is zero-padded, so 1205
  // gives 12.05.
  std::snprintf(out, size, "%s%ld.%0*ld%s%s", value < 0 ? "-" : "", magnitude / unit.divisor,
                decimals, magnitude % unit.divisor, space, unit.unit);
  return out;
}

// Accepts prefix.group.table.1.column followed by one index, or by two for the jar rows, and fills
// object only on success.
bool ParseAlarmOid(const OID& oid, AlarmObject* object) {
  static const uint16_t kAgent[] = {1, 3, 6, 1, 4, 1, 61937, 1, 1, 1};
  constexpr int kAgentLength = sizeof(kAgent) / sizeof(kAgent[0]);
  const int length = oid.usOIDLength;
  // At least four components must follow the ten-component prefix, and the one after the table
  // must be 1.
  if (length < kAgentLength + 4 || length > kMaxOidComponents ||
      std::memcmp(oid.usOIDValue, kAgent, sizeof(kAgent)) != 0 ||
      oid.usOIDValue[kAgentLength + 2] != 1) {
    return false;
  }
  const uint16_t group = oid.usOIDValue[kAgentLength];
  const uint16_t table = oid.usOIDValue[kAgentLength + 1];
  const uint16_t column = oid.usOIDValue[kAgentLength + 3];
  // prefix.4.4.1.7.2.5 has 16 components, which gives group 4, table 4, column 7 and two indexes,
  // string 2 and jar 5.
  const int indexes = length - (kAgentLength + 4);
  const uint16_t* index = oid.usOIDValue + kAgentLength + 4;
  for (const AlarmColumn& c : kAlarmColumns) {
    if (c.group != group || c.table != table || c.column != column) continue;
    // Jar rows (battery tables 4 and 7, and every group 6 row) need a string index and a jar
    // index; any other row needs exactly one.
    const bool jarTable = (group == 4 && (table == 4 || table == 7)) || group == 6;
    if (indexes != (jarTable ? 2 : 1)) return false;
    *object = {TableName(group, table), index[0], jarTable ? index[1] : 0, c.what, c.unit};
    return true;
  }
  return false;
}

bool DescribeAlarmOid(const OID& oid, char* name, size_t size, ReadingUnit* unit) {
  AlarmObject object{};
  if (!ParseAlarmOid(oid, &object)) {
    *unit = kPlain;
    WriteOid(oid, name, size);
    return false;
  }
  // A jar index of 0 prints the plain form, since 0 is also what non-jar rows carry; the example
  // above prints "string 2 jar 5 voltage".
  if (object.jar != 0) {
    std::snprintf(name, size, "%s %d jar %d %s", object.table, object.number, object.jar,
                  object.what);
  } else {
    std::snprintf(name, size, "%s %d %s", object.table, object.number, object.what);
  }
  *unit = object.unit;
  return true;
}
