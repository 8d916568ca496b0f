// Words and units that operators read (the tools, the web pages, the metrics): what a
// status number means, what an alarm state is called, and which object, in which unit,
// an alarm OID of the controller names. Table-driven, so all of them and their tests
// share one source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/oid.h"

// The word of value `value` of the status field `field` (a record field name such as
// "usZulBatStringStatus"), or nullptr when the field has no words or the value none.
const char* StatusWord(const char* field, long value);

// "nominal", "HIHI", "HI", "LO", "LOLO", "major", "minor"; "?" for anything else.
const char* AlarmStateWord(int state);

// How a reading is shown: divided by `divisor`, with that many decimals, then `unit`.
struct ReadingUnit {
  int divisor;  // 1, 10, 100 or 1000
  const char* unit;
};
constexpr ReadingUnit kHundredthsVolt{100, "V"};
constexpr ReadingUnit kMillivolt{1000, "V"};
constexpr ReadingUnit kTenthsVolt{10, "V"};
constexpr ReadingUnit kTenthsDegree{10, "degC"};
constexpr ReadingUnit kDegree{1, "degC"};
constexpr ReadingUnit kSiemens{1, "S"};
constexpr ReadingUnit kPercent{1, "%"};
constexpr ReadingUnit kPlain{1, ""};

// Writes a scaled reading ("13.62 V", "-4.5 degC", "1850 S"); the no-reading markers
// 32100 and 32766 give "-". Returns `out`.
const char* FormatReading(long value, const ReadingUnit& unit, char* out, size_t size);

// The object an alarm OID of the battery agent names, taken apart.
struct AlarmObject {
  const char* table;  // "string", "substring" or "controller string"
  int number;         // string or substring number
  int jar;            // 0: the string's own alarm
  const char* what;   // "voltage", "temperature", "admittance change", ...
  ReadingUnit unit;
};
// False for an OID outside the tables known.
bool ParseAlarmOid(const OID& oid, AlarmObject* object);

// What an alarm OID names: "string 1 jar 3 voltage" and the unit of its values. False
// (with the OID's numbers in `name` and plain units) for an OID outside the tables known.
bool DescribeAlarmOid(const OID& oid, char* name, size_t size, ReadingUnit* unit);
