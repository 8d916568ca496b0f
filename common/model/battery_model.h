// Battery strings and jars: creating and erasing them together with their index rows,
// birth certificates and published properties (OIDs, default limits, trap texts).
// Every daemon links this; main builds the model, cellpoll fills in the readings.
#pragma once

#include <cstdint>

#include "common/records/index_records.h"
#include "common/records/layout.h"
#include "common/records/oid.h"
#include "common/model/model_rows.h"
#include "common/model/string_rules.h"

// Database segment keys of the string and jar index tables.
constexpr SegmentKey kStringIndexKey = 911143;
constexpr SegmentKey kJarIndexKey = 911144;

// Segment keys of the property arrays (stored with each property record).
constexpr SegmentKey kStringVoltageKey = 111316;
constexpr SegmentKey kStringJarVoltageDeltaKey = 1113110;
constexpr SegmentKey kStringDischargeStatusKey = 11131612;
constexpr SegmentKey kStringSensorComStatusKey = 11131614;
constexpr SegmentKey kStringAggregateAdmitStatusKey = 1113199;
constexpr SegmentKey kStringFloatCurrentKey = 111317;
constexpr SegmentKey kStringRippleCurrentKey = 11131613;
constexpr SegmentKey kStringDischargeCurrentKey = 1113111;
constexpr SegmentKey kJarVoltageKey = 111447;
constexpr SegmentKey kJarTemperatureKey = 111448;
constexpr SegmentKey kJarAdmittanceChangeKey = 1114413;
constexpr SegmentKey kJarElectrolyteLevelKey = 1114415;

// OID columns of the string and jar tables.
constexpr uint16_t kStringVoltageColumn = 6;
constexpr uint16_t kStringFloatCurrentColumn = 7;
constexpr uint16_t kStringJarVoltageDeltaColumn = 10;
constexpr uint16_t kStringDischargeCurrentColumn = 11;
constexpr uint16_t kStringDischargeStatusColumn = 12;
constexpr uint16_t kStringRippleCurrentColumn = 13;
constexpr uint16_t kStringSensorComStatusColumn = 14;
constexpr uint16_t kStringAggregateAdmitStatusColumn = 34;
constexpr uint16_t kJarVoltageColumn = 7;
constexpr uint16_t kJarTemperatureColumn = 8;
constexpr uint16_t kJarAdmittanceChangeColumn = 13;
constexpr uint16_t kJarElectrolyteLevelColumn = 15;

// A jar is addressed by EraseJar as string * 256 + jar.
constexpr int kJarKeyStringFactor = 256;

// 1.3.6.1.4.1.61937.1.1.1.4.3.1.column.string
OID StringPropertyOid(uint16_t column, uint16_t stringNumber);
// 1.3.6.1.4.1.61937.1.1.1.4.4.1.column.string.jar
OID JarPropertyOid(uint16_t column, uint16_t stringNumber, uint16_t jarNumber);

// Creates string s (1..18) or refreshes it when it exists; publishes its properties.
// Returns the string row, or kNoRow (refused or table full; the reason is reported).
uint16_t CreateString(int stringNumber);
// Creates jar j (1..40) of existing string s or refreshes it. Nominal jar voltage in
// volts (below 4 names the jar a cell). Returns the jar row, or kNoRow.
uint16_t CreateBattery(int stringNumber, int jarNumber, int nominalVoltage);
// Creates string s with jars 1..jarCount (0: as many as the record already counts).
// A count above 40 is refused before anything is created. Returns the string row, or
// kNoRow at the first failure.
uint16_t CreateBatteryString(int stringNumber, int jarCount, int nominalVoltage);
// Erases the jar keyed string * 256 + jar. Returns the jar-index delete's result
// (the freed row), or kNoRow when there was nothing to erase.
uint16_t EraseJar(int jarKey);
// Erases every jar of string s and the string itself. Returns 0, or kNoRow when the
// string does not exist.
int EraseString(int stringNumber);
// Fills the birth certificate of jar row `jarRow`. Returns 0, or -1 (reported) for an
// absent table or a row beyond the jar capacity.
int InitJarBirthCertificate(uint16_t jarRow);
