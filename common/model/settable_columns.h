// The columns of the battery, controller and remote-unit tables that an SNMP SET may
// change, with their ranges. The agent's table handlers serve the columns from these
// tables and refuse a SET outside a range; main checks the values it loads from the
// data files against the same ranges, so a damaged file cannot bring in what no SET
// would have accepted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/local_io_records.h"
#include "common/records/property_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/thermal_records.h"

// How one column of a record is served. Columns are described as data; the few that
// are computed are handled by the table's own code before this is consulted.
enum class ColumnKind : uint8_t { kNone, kInt16, kInt32, kByte, kText, kDate, kOctets8 };

// Describes one column of a record for both the agent and the file check: its field's kind, byte
// offset and size, and the range a value must meet. Tables of these are indexed by column number,
// with entry 0 an unused NONE, so a column number selects its description directly.
struct SettableColumn {
  // kNone marks a column with no description here, because its table's code computes it or it is
  // unused; ColumnWritable reports it read-only and ColumnValue returns false for it.
  ColumnKind kind;
  // Byte offset of the field from the start of its record, taken from offsetof; ColumnValue adds
  // it to the record pointer. The macros brace-initialise this uint16_t from a constant, so an
  // offset that did not fit in 16 bits would fail to compile.
  uint16_t offset;
  // Every macro fills this with sizeof the field, numeric fields included; the hand-written analog
  // entries give 2 and 4 to match their kInt16 and kInt32 kinds.
  uint16_t bytes;  // field size (texts)
  // Stored before min, while the RW macros take the bounds as lo, hi and swap them in, so RW16(R,
  // f, 1, 2) gives max 2, min 1. A max below min marks a column that refuses every SET.
  int32_t max;     // max == min: read-only
  // The CLR macros put -1 here against a max of 0, which keeps the column writable while the range
  // -1..0 admits only 0 and -1.
  int32_t min;
  // A counter that a SET may only clear (range -1..0): any stored count is valid.
  bool counter;
};

// A column is writable when its kind is described and its bounds differ. The RO, DATE and OCTETS8
// macros store 0 and 0, so they are read-only. The CLR columns (max 0, min -1), the RWTXT texts
// (32, 0) and the refuse-all output mode (max -1, min 0) all count as writable.
inline bool ColumnWritable(const SettableColumn& c) {
  return c.kind != ColumnKind::kNone && c.max != c.min;
}

// A writable column whose range no value meets (maximum below minimum): every SET is
// refused with badValue, while the value itself belongs to a poller and may be
// anything a file holds.
inline bool ColumnRefusesEverySet(const SettableColumn& c) { return c.max < c.min; }

// sizeof(R::f) names a member without an object, which the language allows in an unevaluated
// operand.
#define RO16(R, f) {ColumnKind::kInt16, offsetof(R, f), sizeof(R::f), 0, 0, false}
// Bounds arrive as lo, hi and are stored as hi, lo to follow the field order max, min.
#define RW16(R, f, lo, hi) {ColumnKind::kInt16, offsetof(R, f), sizeof(R::f), hi, lo, false}
// A clear-only counter: max 0 and min -1 keep it writable, and counter true lets a loaded count of
// any size stand instead of being tested against -1..0.
#define CLR16(R, f) {ColumnKind::kInt16, offsetof(R, f), sizeof(R::f), 0, -1, true}
// ColumnValue reads these four bytes as int32_t, whatever the field's own type.
#define RO32(R, f) {ColumnKind::kInt32, offsetof(R, f), sizeof(R::f), 0, 0, false}
// Used where a range exceeds 16 bits, as with the sensor address 0..16777214 and the admittance
// 100..100000.
#define RW32(R, f, lo, hi) {ColumnKind::kInt32, offsetof(R, f), sizeof(R::f), hi, lo, false}
// The 32-bit form of CLR16, with the same -1..0 range and counter flag.
#define CLR32(R, f) {ColumnKind::kInt32, offsetof(R, f), sizeof(R::f), 0, -1, true}
// ColumnValue reads bytes unsigned, so any stored byte serves as 0..255.
#define RO8(R, f) {ColumnKind::kByte, offsetof(R, f), sizeof(R::f), 0, 0, false}
// Each RW8 range in this header lies within 0..255, for example 0..40 for the aggregate block
// threshold.
#define RW8(R, f, lo, hi) {ColumnKind::kByte, offsetof(R, f), sizeof(R::f), hi, lo, false}
// ColumnValue refuses text and the other non-numeric kinds, so their max and min only decide
// whether the column is writable.
#define ROTXT(R, f) {ColumnKind::kText, offsetof(R, f), sizeof(R::f), 0, 0, false}
// The pair 32 and 0 makes the text writable under ColumnWritable. The pair is the same for every
// text field, whatever size sizeof gives in bytes.
#define RWTXT(R, f) {ColumnKind::kText, offsetof(R, f), sizeof(R::f), 32, 0, false}
// Read-only, and ColumnValue refuses it as not a number.
#define DATE(R, f) {ColumnKind::kDate, offsetof(R, f), sizeof(R::f), 0, 0, false}
// Likewise read-only, and not numeric to ColumnValue.
#define OCTETS8(R, f) {ColumnKind::kOctets8, offsetof(R, f), sizeof(R::f), 0, 0, false}
// Fills index 0 and any column that its table's own code handles or that is left undescribed.
// Every field is zero, so the column is read-only and has no value.
#define NONE {ColumnKind::kNone, 0, 0, 0, 0, false}

// ----- strings (columns 19 and 35 belong to the float-current sensor) -----
inline constexpr SettableColumn kStringColumns[] = {
    NONE,
    NONE,
    RO16(ZulBatStringDefinations, usZulBatStringJars),
    RO16(ZulBatStringDefinations, usZulBatStringStatus),
    RW16(ZulBatStringDefinations, zulBatStringControl, 1, 2),
    RWTXT(ZulBatStringDefinations, zulBatStringName),
    RO16(ZulBatStringDefinations, usZulBatStringVoltage),
    RW16(ZulBatStringDefinations, sZulBatStringFloatCurrent, -1000, 100),
    RW32(ZulBatStringDefinations, ulZulBatStringConnectionAdmittance, 100, 100000),
    RW8(ZulBatStringDefinations, ucZulBatStringEqualizationControl, 1, 2),
    RO16(ZulBatStringDefinations, usZulBatStringJarVoltageDeltaHiRes),
    RO16(ZulBatStringDefinations, sZulBatStringDischargeCurrent),
    RO16(ZulBatStringDefinations, usZulBatStringDischargeStatus),
    RO16(ZulBatStringDefinations, usZulBatStringRippleCurrent),
    RO16(ZulBatStringDefinations, usZulBatStringSensorComStatus),
    CLR16(ZulBatStringDefinations, usZulBatStringDischargeEvents),
    RO32(ZulBatStringDefinations, uiZulBatStringDischargeSeconds),
    CLR32(ZulBatStringDefinations, uiZulBatStringDischargeSecondsTotal),
    RW16(ZulBatStringDefinations, usZulBatStringDischargeThreshold, 0, 7000),
    NONE,  // 19: float-current sensor status
    RWTXT(ZulBatStringDefinations, cZulBatStringBatteryModel),
    DATE(ZulBatStringDefinations, uiZulBatStringBatteryInstallDate),
    DATE(ZulBatStringDefinations, uiZulBatStringBatteryManufactureDate),
    RO8(ZulBatStringDefinations, ubZulBatStringBatteryWarrantyPeriod),
    RO8(ZulBatStringDefinations, ucZulBatStringVirtualString),
    RO8(ZulBatStringDefinations, ucZulBatStringJarsPerSubString),
    RO8(ZulBatStringDefinations, ucZulBatStringSubStringsPerString),
    RO8(ZulBatStringDefinations, ucZulBatStringPolarityControl),
    RW8(ZulBatStringDefinations, ucZulBatStringDischargeCurrentRim, 0, 8),
    RW8(ZulBatStringDefinations, ucZulBatStringDischargeCurrentInput, 1, 6),
    RWTXT(ZulBatStringDefinations, cZulBatStringBatteryManuf),
    RO8(ZulBatStringDefinations, ucZulBatStringBatteryBank),
    RW8(ZulBatStringDefinations, ucZulBatStringAggregateBlockThreshold, 0, 40),
    RW16(ZulBatStringDefinations, sZulBatStringAggregateAdmittanceThreshold, -100, 0),
    RO16(ZulBatStringDefinations, usZulBatStringAggregateAdmitStatus),
    NONE,  // 35: float-current sensor polarity
    RW8(ZulBatStringDefinations, ucZulBatStringDischargeCurrentPolarity, 1, 2),
    RW16(ZulBatStringDefinations, usZulBatStringMaxRechargeLogTime, 0, 5760),
};
// String column numbers run 1..37, so the array holds 38 entries with the placeholder at 0; the
// description of column n is kStringColumns[n].
constexpr uint16_t kStringColumnCount = 37;
// Adding or dropping a row without updating the count stops the build here, instead of shifting
// every later column onto the wrong field.
static_assert(sizeof(kStringColumns) / sizeof(kStringColumns[0]) == kStringColumnCount + 1,
              "one description per string column");

// ----- jars, physical and virtual (17 to 19 are computed) -----
inline constexpr SettableColumn kJarColumns[] = {
    NONE,
    NONE,
    NONE,
    RO16(ZulBatJarDefinations, usZulBatJarSensorStatus),
    RW16(ZulBatJarDefinations, usZulBatJarSensorControl, 1, 4),
    RW16(ZulBatJarDefinations, usZulBatJarSensorLedControl, 1, 6),
    RWTXT(ZulBatJarDefinations, cZulBatJarName),
    RO16(ZulBatJarDefinations, usZulBatJarVoltage),
    RO16(ZulBatJarDefinations, sZulBatJarTemperature),
    RO16(ZulBatJarDefinations, usZulBatJarCellAdmittance),
    OCTETS8(ZulBatJarDefinations, cZulBatJarAdmittanceTime),
    RW16(ZulBatJarDefinations, usZulBatJarCellInitialAdmittance, 0, 10000),
    OCTETS8(ZulBatJarDefinations, cZulBatJarInitialAdmittanceTime),
    RO16(ZulBatJarDefinations, sZulBatJarCellAdmittanceChange),
    RO16(ZulBatJarDefinations, usZulBatJarSensorVersion),
    RO16(ZulBatJarDefinations, usZulBatJarElectrolyteLevel),
    RO16(ZulBatJarDefinations, usZulBatJarVoltageHiRes),
    NONE,  // 17: string number
    NONE,  // 18: jar number
    NONE,  // 19: sensor hardware version text
    RW32(ZulBatJarDefinations, uiZulBatBatterySensorAddress, 0, 16777214),
    RO16(ZulBatJarDefinations, zulBatBatteryMeasuredCellAdmittance),
    RO16(ZulBatJarDefinations, zulBatBatterySpuriousResistance),
};
// Columns 1 and 2 carry no description either, so 22 columns take 23 entries. The sensor address
// at column 20 is 32-bit because its range reaches 16777214.
constexpr uint16_t kJarColumnCount = 22;
// The same compile-time guard as for the strings, over the jar table.
static_assert(sizeof(kJarColumns) / sizeof(kJarColumns[0]) == kJarColumnCount + 1,
              "one description per jar column");

// ----- virtual strings (19 and 41 belong to the float-current sensor) -----
inline constexpr SettableColumn kVirtualStringColumns[] = {
    NONE,
    NONE,
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringJars),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringStatus),
    RW16(ZulBatVirtualStringDefinations, usZulBatVirtualStringControl, 1, 2),
    RWTXT(ZulBatVirtualStringDefinations, ucZulBatVirtualStringName),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringVoltage),
    RW16(ZulBatVirtualStringDefinations, sZulBatVirtualStringCurrent, -1000, 100),
    NONE,
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringEqualizationControl, 1, 2),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringJarVoltageDeltaHiRes),
    RO16(ZulBatVirtualStringDefinations, sZulBatVirtualStringDischargeCurrent),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringDischargeStatus),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringRippleCurrent),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringSensorComStatus),
    CLR16(ZulBatVirtualStringDefinations, usZulBatVirtualStringDischargeEvents),
    RO32(ZulBatVirtualStringDefinations, uiZulBatVirtualStringDischargeSeconds),
    CLR32(ZulBatVirtualStringDefinations, uiZulBatVirtualStringDischargeSecondsTotal),
    RW16(ZulBatVirtualStringDefinations, usZulBatVirtualStringDischargeThreshold, 0, 7000),
    NONE,  // 19: float-current sensor status
    RWTXT(ZulBatVirtualStringDefinations, cZulBatVirtualStringBatteryModel),
    DATE(ZulBatVirtualStringDefinations, uiZulBatVirtualStringBatteryInstallDate),
    DATE(ZulBatVirtualStringDefinations, uiZulBatVirtualStringBatteryManufactureDate),
    RO8(ZulBatVirtualStringDefinations, ubZulBatVirtualStringBatteryWarrantyPeriod),
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringDischargeCurrentRim, 0, 8),
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringDischargeCurrentInput, 1, 6),
    ROTXT(ZulBatVirtualStringDefinations, cZulBatVirtualStringBatteryManuf),
    RO8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringBatteryBank),
    ROTXT(ZulBatVirtualStringDefinations, cZulBatVirtualStringSerialNumber),
    ROTXT(ZulBatVirtualStringDefinations, cZulBatVirtualStringSoftwareVersion),
    ROTXT(ZulBatVirtualStringDefinations, cZulBatVirtualStringHardwareVersion),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringRemaingCapacity),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringStateOfCharge),
    RO8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringStateOfHealth),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringBatteryPackAlarms),
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringAggregateBlockThreshold, 0, 40),
    RW16(ZulBatVirtualStringDefinations, sZulBatVirtualStringAggregateAdmittanceThreshold, -100, 0),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringAggregateAdmitStatus),
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringCurrentSensor, 0, 6),
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringUGM, 0, 6),
    RO16(ZulBatVirtualStringDefinations, usZulBatVirtualStringBatteryPackAlarmStatus),
    NONE,  // 41: float-current sensor polarity
    RW8(ZulBatVirtualStringDefinations, ucZulBatVirtualStringDischargeCurrentPolarity, 1, 2),
    RW16(ZulBatVirtualStringDefinations, usZulBatVirtualStringMaxRechargeLogTime, 0, 5760),
};
// 43 columns in 44 entries. Column 8 is NONE here, unlike the admittance at column 8 of the string
// table, so ColumnWritable reports it read-only.
constexpr uint16_t kVirtualStringColumnCount = 43;
// Keeps the count and the rows in step, as for strings.
static_assert(sizeof(kVirtualStringColumns) / sizeof(kVirtualStringColumns[0]) ==
                  kVirtualStringColumnCount + 1,
              "one description per virtual string column");

// ----- banks (9 is computed) -----
inline constexpr SettableColumn kBankColumns[] = {
    NONE,
    NONE,
    RO16(ZulBatBankDefinations, usZulBatBankStrings),
    RW16(ZulBatBankDefinations, usZulBatBankEstimatedLoad, 0, 10000),
    RO16(ZulBatBankDefinations, usZulBatBankVoltage),
    RO16(ZulBatBankDefinations, sZulBatBankMeasuredDischargeCurrent),
    RO16(ZulBatBankDefinations, usZulBatBankDischargeStatus),
    RO16(ZulBatBankDefinations, usZulBatBankTotalAmpHours),
    RO16(ZulBatBankDefinations, usZulBatBankTotalAdjustedAmpHours),
    NONE,  // 9: estimated run time, low 16 bits
    RO16(ZulBatBankDefinations, usZulBatBankAdjustedEstimatedRuntime),
    RO16(ZulBatBankDefinations, usZulBatBankRemainingRuntime),
    RO16(ZulBatBankDefinations, usZulBatBankDischargeTime),
};
// 12 columns in 13 entries; of these only the estimated load at column 3 is writable.
constexpr uint16_t kBankColumnCount = 12;
// Checked the same way at compile time.
static_assert(sizeof(kBankColumns) / sizeof(kBankColumns[0]) == kBankColumnCount + 1,
              "one description per bank column");

// ----- the small controller's inputs and outputs -----
inline constexpr SettableColumn kDranelInputColumns[] = {
    NONE,
    NONE,
    RO16(ZulDranelInputDefinations, usZulDranelInputState),
    RWTXT(ZulDranelInputDefinations, cZulDranelInputText),
    RWTXT(ZulDranelInputDefinations, cZulDranelInputLowText),
    RWTXT(ZulDranelInputDefinations, cZulDranelInputHighText),
    RW8(ZulDranelInputDefinations, ucZulDranelInputMode, 1, 4),
    RO16(ZulDranelInputDefinations, usZulDranelInputEts),
    RO8(ZulDranelInputDefinations, ucZulDranelInputEtsStatus),
    RO16(ZulDranelInputDefinations, usZulDranelInputPolls),
    RO16(ZulDranelInputDefinations, usZulDranelInputErrors),
};

// Of the output's seven columns, the requested state (column 3, 1 or 2) and the three texts are
// writable; the mode and present state are read-only.
inline constexpr SettableColumn kDranelOutputColumns[] = {
    NONE,
    NONE,
    RO16(ZulDranelOutputDefinations, usZulDranelOutputMode),
    RW16(ZulDranelOutputDefinations, usZulDranelOutputRequestedState, 1, 2),
    RO16(ZulDranelOutputDefinations, usZulDranelOutputPresentState),
    RWTXT(ZulDranelOutputDefinations, cZulDranelOutputText),
    RWTXT(ZulDranelOutputDefinations, cZulDranelOutputState1Text),
    RWTXT(ZulDranelOutputDefinations, cZulDranelOutputState2Text),
};

// ----- remote units: the units, relay inputs and outputs, ground monitors, float-current
// sensors and Modbus devices -----
inline constexpr SettableColumn kRemoteUnitColumns[] = {
    NONE,
    RO16(ZulRaUnitTableDefinations, usZulRaUnitStatus),
    RW16(ZulRaUnitTableDefinations, usZulRaUnitControl, 0, 8),
    RO16(ZulRaUnitTableDefinations, sZulRaUnitTemperature),
    RO16(ZulRaUnitTableDefinations, usZulRaUnitHumidity),
    RO16(ZulRaUnitTableDefinations, usZulRaUnitAcVoltage),
    RO16(ZulRaUnitTableDefinations, usZulRaUnitBusVoltage),
    RO32(ZulRaUnitTableDefinations, uiZulRaUnitPolls),
    RO32(ZulRaUnitTableDefinations, uiZulRaUnitErrors),
};

// Both denominators have a minimum of 1, so neither an accepted SET nor a file value that passes
// the check can make one 0 or negative, while numerators span -32000..32000.
inline constexpr SettableColumn kRemoteInputColumns[] = {
    NONE,
    NONE,
    RW16(ZulRaInputTableDefinations, usZulRaInputMode, 0, 3),
    RW16(ZulRaInputTableDefinations, sZulRaInputDigitalThreshold, 0, 1000),
    RO16(ZulRaInputTableDefinations, usZulRaInputDigitalState),
    RWTXT(ZulRaInputTableDefinations, cZulRaInputText),
    RWTXT(ZulRaInputTableDefinations, cZulRaInputLowText),
    RWTXT(ZulRaInputTableDefinations, cZulRaInputHighText),
    RO16(ZulRaInputTableDefinations, zulRaInputAnalogRawValue),
    RO16(ZulRaInputTableDefinations, zulRaInputAnalogValue),
    RW16(ZulRaInputTableDefinations, sZulRaInputAnalogSlopeNumerator, -32000, 32000),
    RW16(ZulRaInputTableDefinations, sZulRaInputAnalogSlopeDenominator, 1, 32000),
    RW16(ZulRaInputTableDefinations, sZulRaInputAnalogOffsetNumerator, -32000, 32000),
    RW16(ZulRaInputTableDefinations, sZulRaInputAnalogOffsetDenominator, 1, 32000),
    RWTXT(ZulRaInputTableDefinations, cZulRaInputAnalogUnits),
    RW16(ZulRaInputTableDefinations, sZulRaInputAnalogDecimalPlaces, 0, 2),
};

// Position of usZulRaOutputRequestedState in kRemoteOutputColumns: entries 0 and 1 are
// placeholders, then come the type, the mode and three texts, which puts it at 7. This constant
// must move with the row.
constexpr uint16_t kRemoteOutputRequestedStateColumn = 7;
inline constexpr SettableColumn kRemoteOutputColumns[] = {
    NONE,
    NONE,
    RO16(ZulRaOutputTableDefinations, usZulRaOutputType),
    // The mode is the poller's to interpret: writable, but every SET is refused.
    RW32(ZulRaOutputTableDefinations, uiZulRaOutputMode, 0, -1),
    RWTXT(ZulRaOutputTableDefinations, cZulRaOutputText),
    RWTXT(ZulRaOutputTableDefinations, cZulRaOutputState1Text),
    RWTXT(ZulRaOutputTableDefinations, cZulRaOutputState2Text),
    RW16(ZulRaOutputTableDefinations, usZulRaOutputRequestedState, 1, 2),
    RO16(ZulRaOutputTableDefinations, usZulRaOutputPresentState),
    ROTXT(ZulRaOutputTableDefinations, cZulRaOutputPresentStateText),
};

// Every column is read-only, and only entry 0 is a placeholder, so column 1 is already a field;
// ColumnCount gives 7.
inline constexpr SettableColumn kRemoteUgmColumns[] = {
    NONE,
    RO16(ZulRaUgmTableDefinations, sZulRaUgmDifferentialVoltage),
    RO16(ZulRaUgmTableDefinations, sZulRaUgmCommonModeVoltage),
    RO16(ZulRaUgmTableDefinations, sZulRaUgmReferenceError),
    RO16(ZulRaUgmTableDefinations, usZulRaUgmTroubleAlarm),
    RO16(ZulRaUgmTableDefinations, sZulRaUgmNegativeBatteryVoltage),
    RO16(ZulRaUgmTableDefinations, sZulRaUgmPositiveBatteryVoltage),
    RO16(ZulRaUgmTableDefinations, usZulRaUgmTroubleHints),
};

// Only the status is described here; the writable polarity of the same record is reached through
// kFcsPolarityColumn from the string tables.
inline constexpr SettableColumn kRemoteFcsColumns[] = {
    NONE,
    RO16(ZulRaFcsTableDefinations, usZulRaFcsFloatSensorStatus),
};

// Only the device name at column 3 is writable; the type and state are bytes read unsigned.
inline constexpr SettableColumn kRemoteDeviceColumns[] = {
    NONE,
    NONE,
    RO8(ZulRaDeviceTableDefinations, ucZulRaMbiDeviceType),
    RWTXT(ZulRaDeviceTableDefinations, cZulRaDeviceName),
    RO8(ZulRaDeviceTableDefinations, ucZulRaMbiDeviceState),
    RO32(ZulRaDeviceTableDefinations, uiZulRaMbiDevicePolls),
    RO32(ZulRaDeviceTableDefinations, uiZulRaMbiDeviceErrors),
    RO16(ZulRaDeviceTableDefinations, usZulRaMbiDeviceComStatus),
};

// ----- thermal groups: the group entry (column 1 is the group number) and the
// temperature entry (columns 1 and 2 are the group and measurement numbers) -----
inline constexpr SettableColumn kThermalGroupColumns[] = {
    NONE,
    NONE,
    RW8(ZulThermalinkGroupDefinations, ucZulThermalinkGroupAmbientRimNumber, 0, 6),
    RW8(ZulThermalinkGroupDefinations, ucZulThermalinkGroupAmbientRimInput, 1, 6),
    RO16(ZulThermalinkGroupDefinations, sZulThermalinkGroupAmbientTemperature),
    RO16(ZulThermalinkGroupDefinations, usZulThermalinkGroupAmbientSensorStatus),
    RO16(ZulThermalinkGroupDefinations, usZulThermalinkGroupTimeSinceDischarge),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupCriticalEventTemperature, -400, 1000),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupCriticalEventCurrent, 0, 10000),
    RO16(ZulThermalinkGroupDefinations, usZulThermalinkGroupCriticalEventStatus),
    RW32(ZulThermalinkGroupDefinations, uiZulThermalinkGroupThermalRunawayTime, 0, 1000),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupThermalRunawayTemperature, -400, 1000),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupThermalRunawayCurrent, 0, 10000),
    RO16(ZulThermalinkGroupDefinations, usZulThermalinkGroupThermalRunawayStatus),
    RW32(ZulThermalinkGroupDefinations, uiZulThermalinkGroupBatteryAgingTime, 0, 1000),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupBatteryAgingTemperature, -400, 1000),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupBatteryAgingCurrent, 0, 10000),
    RO16(ZulThermalinkGroupDefinations, usZulThermalinkGroupBatteryAgingStatus),
    RW16(ZulThermalinkGroupDefinations, sZulThermalinkGroupFloatBaselineCurrent, -9999, 9999),
    ROTXT(ZulThermalinkGroupDefinations, cZulThermalinkGroupFloatBaselineTime),
    ROTXT(ZulThermalinkGroupDefinations, cZulThermalinkGroupLastDischargeTime),
    RO8(ZulThermalinkGroupDefinations, ucZulThermalinkGroupBreakerRomNumber),
    RO8(ZulThermalinkGroupDefinations, ucZulThermalinkGroupBreakerRomOutput),
};

// The RIM number and input ranges, 0..6 and 1..6, match the group's ambient RIM columns.
inline constexpr SettableColumn kThermalTemperatureColumns[] = {
    NONE,
    NONE,
    NONE,
    RWTXT(ZulThermalinkTemperatureDefinations, cZulThermalinkTemperatureName),
    RW8(ZulThermalinkTemperatureDefinations, ucZulThermalinkTemperatureRimNumber, 0, 6),
    RW8(ZulThermalinkTemperatureDefinations, ucZulThermalinkTemperatureRimInput, 1, 6),
    RO16(ZulThermalinkTemperatureDefinations, sZulThermalinkTemperature),
    RO16(ZulThermalinkTemperatureDefinations, usZulThermalinkTemperatureSensorStatus),
    RO16(ZulThermalinkTemperatureDefinations, sZulThermalinkTemperatureDelta),
};

// The thermal system scalars: the roll-up status and monitoring on (1) or off (2).
inline constexpr SettableColumn kThermalSystemStatusColumn =
    RO16(ZulThermalinkSystemDefinations, usZulThermalinkSystemStatus);
// The range 1..2 shuts out any other value, from a SET or from a file.
inline constexpr SettableColumn kThermalSystemControlColumn =
    RW16(ZulThermalinkSystemDefinations, usZulThermalinkSystemControl, 1, 2);

// The float-current polarity of a sensor record, served through the string tables
// (string column 35, virtual-string column 41).
inline constexpr SettableColumn kFcsPolarityColumn =
    RW8(ZulRaFcsTableDefinations, ucZulRaFcsFloatCurrentPolarity, 1, 2);

// The columns of a table: one description per column, index 0 unused.
template <size_t N>
constexpr uint16_t ColumnCount(const SettableColumn (&)[N]) {
  // N counts the placeholder at index 0, so an array of 9 descriptions has 8 columns. Because the
  // function is constexpr, the result can serve the static_asserts below.
  return static_cast<uint16_t>(N - 1);
}
// Fixes the column count of each remote-unit table at compile time, so a row added or removed by
// mistake stops the build.
static_assert(ColumnCount(kRemoteUnitColumns) == 8 && ColumnCount(kRemoteInputColumns) == 15 &&
                  ColumnCount(kRemoteOutputColumns) == 9 && ColumnCount(kRemoteUgmColumns) == 7 &&
                  ColumnCount(kRemoteFcsColumns) == 1 && ColumnCount(kRemoteDeviceColumns) == 7,
              "the columns of each remote-unit entry");
// The same check for the thermal entries: 23 and 9 entries, placeholders included.
static_assert(ColumnCount(kThermalGroupColumns) == 22 && ColumnCount(kThermalTemperatureColumns) == 8,
              "the columns of the thermal group and temperature entries");

// ----- scalars of the controller -----
inline constexpr SettableColumn kMeasurementIntervalColumn =
    RW16(ZulBatAgentDefinations, usZulBatMeasurementInterval, 0, 32000);
// A 32-bit column because the maximum 99999 exceeds the 32767 that an int16_t can hold.
inline constexpr SettableColumn kMinimumAlarmTimeColumn =
    RW32(CommonNonvolatileMemory, minimumAlarmTime, 0, 99999);
// Only 1, 2 and 3 pass, from a SET or from a loaded file.
inline constexpr SettableColumn kAlarmDetectionControlColumn =
    RW16(CommonNonvolatileMemory, alarmDetectionControl, 1, 3);
// The site's location (battery agent) and name (entity 1's alias).
inline constexpr SettableColumn kLocationColumn = RWTXT(ZulBatAgentDefinations, cZulBatLocation);
// The alias lives in an entity record rather than the battery agent; both texts are writable under
// the shared 32/0 pair.
inline constexpr SettableColumn kEntityAliasColumn = RWTXT(EntityPhyDefinations, entPhysicalAlias);

#undef RO16
#undef RW16
#undef CLR16
#undef RO32
#undef RW32
#undef CLR32
#undef RO8
#undef RW8
#undef ROTXT
#undef RWTXT
#undef DATE
#undef OCTETS8
#undef NONE

// Limits of the analog property table (HIHI, HI, LO, LOLO), its deadband, and the
// enable byte (the AnalogEnable bits); the enable of a discrete property's value.
constexpr int32_t kAnalogLimitMin = -32000;
// The limits are symmetric and stay inside the int16_t range of the kInt16 limit fields below.
constexpr int32_t kAnalogLimitMax = 32000;
// The deadband cannot go negative.
constexpr int32_t kAnalogDeadbandMin = 0;
constexpr int32_t kAnalogDeadbandMax = 1000;
constexpr int32_t kAnalogEnableMin = 0;
// 15 admits any combination of the low four bits and none above them.
constexpr int32_t kAnalogEnableMax = 15;
constexpr int32_t kDiscreteEnableMin = 1;
// Discrete enables take 1..3, so 0 is refused here, unlike with the analog enable.
constexpr int32_t kDiscreteEnableMax = 3;

// The value of a column as the agent serves it (16-bit and 32-bit signed, bytes
// unsigned); false for a column that is not a number.
bool ColumnValue(const SettableColumn& column, const void* record, int32_t* value);

// The settable fields of an analog property (LOLO, LO, HI, HIHI, deadband, enable)
// and the enable of one discrete value, in the form of the columns above.
inline constexpr SettableColumn kAnalogPropertyColumns[] = {
    {ColumnKind::kInt16, offsetof(AnalogProperties, intLOLO), 2, kAnalogLimitMax, kAnalogLimitMin, false},
    {ColumnKind::kInt16, offsetof(AnalogProperties, intLO), 2, kAnalogLimitMax, kAnalogLimitMin, false},
    {ColumnKind::kInt16, offsetof(AnalogProperties, intHI), 2, kAnalogLimitMax, kAnalogLimitMin, false},
    {ColumnKind::kInt16, offsetof(AnalogProperties, intHIHI), 2, kAnalogLimitMax, kAnalogLimitMin, false},
    {ColumnKind::kInt16, offsetof(AnalogProperties, intDeadband), 2, kAnalogDeadbandMax,
     kAnalogDeadbandMin, false},
    {ColumnKind::kInt32, offsetof(AnalogProperties, enumAnalogAlarmEnable), 4, kAnalogEnableMax,
     kAnalogEnableMin, false},
};
// Built by hand like the analog entries: a 32-bit field given 4 bytes, with the discrete range
// 1..3 stored max first.
inline constexpr SettableColumn kDiscreteValueEnableColumn = {
    ColumnKind::kInt32, offsetof(ValidDiscreteValues, enumDiscreteAlarmEnable), 4,
    kDiscreteEnableMax, kDiscreteEnableMin, false};
