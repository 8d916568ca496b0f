/*
 * Creates, initializes and deletes Thermalink group rows and temperature-probe rows in
 * shared-memory tables, and publishes their properties. Descriptor tables tie each property column
 * to its key, property array and record field offset. Creating a row adds an index entry, runs
 * power-up setup and publishes properties only while a ready marker is unset, points a RIM input
 * at the sensor, then applies first-time defaults. Deleting a row fills the record with 0xFF,
 * removes its properties, bumps an update word and frees the index row.
 */
#include "common/model/thermal_groups.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/model/property_publishing.h"
#include "common/model/remote_units.h"
#include "common/records/catalogue.h"
#include "common/records/sentinels.h"
#include "common/util/ticks.h"
#include "common/util/text.h"

namespace {

// The value count given to the group and probe discretes; the system status uses 5.
constexpr int kDiscreteTwoValues = 2;

// The byte offset of a field in its record. A descriptor carries it, and the record size is passed
// alongside to InitAnalog and InitDiscrete.
#define GROUP_FIELD(f) offsetof(ZulThermalinkGroupDefinations, f)
#define TEMP_FIELD(f) offsetof(ZulThermalinkTemperatureDefinations, f)

// The first number is the OID column used with ThermalGroupPropertyOid. The numbers after
// disableAnalog go to InitAnalog as they stand.
const AnalogPropertyDesc kAmbientTemperature = {4,
                                                "Ambient Temperature",
                                                kThermalAmbientTemperatureKey,
                                                &ptrZulThermalinkGroupAmbientTemperatureAP,
                                                GROUP_FIELD(sZulThermalinkGroupAmbientTemperature),
                                                disableAnalog,
                                                -500,
                                                -200,
                                                200,
                                                500,
                                                20};
// Columns 5, 9, 13 and 17. Each is published per group row by PublishGroupProperties and removed
// in the same loop by DeleteGroup.
const DiscretePropertyDesc kGroupDiscretes[] = {
    {5, "Ambient Sensor Status", kThermalAmbientSensorStatusKey,
     &ptrZulThermalinkGroupAmbientSensorStatusDP,
     GROUP_FIELD(usZulThermalinkGroupAmbientSensorStatus), kDiscreteTwoValues},
    {9, "Critical Event", kThermalCriticalEventKey, &ptrZulThermalinkGroupCriticalEventStatusDP,
     GROUP_FIELD(usZulThermalinkGroupCriticalEventStatus), kDiscreteTwoValues},
    {13, "Thermal Runaway", kThermalRunawayKey, &ptrZulThermalinkGroupThermalRunawayStatusDP,
     GROUP_FIELD(usZulThermalinkGroupThermalRunawayStatus), kDiscreteTwoValues},
    {17, "Battery Aging", kThermalBatteryAgingKey, &ptrZulThermalinkGroupBatteryAgingStatusDP,
     GROUP_FIELD(usZulThermalinkGroupBatteryAgingStatus), kDiscreteTwoValues},
};
// Columns 6 and 8. PublishTemperatureProperties refers to them by position, so their order
// matters.
const AnalogPropertyDesc kTemperatureAnalogs[] = {
    {6, "Temperature", kThermalTemperatureKey, &ptrZulThermalinkTemperatureAP,
     TEMP_FIELD(sZulThermalinkTemperature), disableAnalog, 0, 100, 450, 650, 20},
    {8, "Delta Temperature", kThermalTemperatureDeltaKey, &ptrZulThermalinkTemperatureDeltaAP,
     TEMP_FIELD(sZulThermalinkTemperatureDelta), disableAnalog, -50, -20, 20, 50, 2},
};
// Column 7. It is published between the two analogs of a probe row.
const DiscretePropertyDesc kTemperatureSensorStatus = {
    7,
    "Temp Sensor Status",
    kThermalTemperatureSensorStatusKey,
    &ptrZulThermalinkTemperatureSensorStatusDP,
    TEMP_FIELD(usZulThermalinkTemperatureSensorStatus),
    kDiscreteTwoValues};
// Published at row 0 under an OID ending in 0, with five values.
const DiscretePropertyDesc kSystemStatus = {
    1,
    "Thermalink System Status",
    kThermalSystemStatusKey,
    &ptrZulThermalinkSystemStatusDP,
    offsetof(ZulThermalinkSystemDefinations, usZulThermalinkSystemStatus),
    5};

#undef GROUP_FIELD
#undef TEMP_FIELD

// The configuration a RIM input gets when it carries a temperature sensor.
constexpr uint16_t kTemperatureInputMode = 2;
// Slope and offset are numerator and denominator pairs. They are compared and written as pairs in
// SetupRimInputForTemperatureSensor.
constexpr int16_t kTemperatureSlope[2] = {5200, 1000};
constexpr int16_t kTemperatureOffset[2] = {23100, 1000};
constexpr int16_t kTemperatureDecimals = 2;
constexpr const char* kTemperatureText = "Temperature";
constexpr const char* kTemperatureUnits = "C";

// Groups run kThermalGroupFirst..kThermalGroupLast, RIMs 1..kRimUnits and inputs 1..kRimInputs,
// all inclusive.
bool ValidGroup(int g) { return g >= kThermalGroupFirst && g <= kThermalGroupLast; }
bool ValidRim(int r) { return r >= 1 && r <= kRimUnits; }
bool ValidInput(int i) { return i >= 1 && i <= kRimInputs; }

// Both the index and the objects segment must be attached before any group row is looked up or
// added.
bool TablesPresent() {
  return SegmentAttached(ptrZulThermalinkGroupIndex) &&
         SegmentAttached(ptrZulThermalinkGroupObjects);
}

bool TemperatureTablesPresent() {
  return SegmentAttached(ptrZulThermalinkTemperatureIndex) &&
         SegmentAttached(ptrZulThermalinkTemperatureObjects);
}

// Publishes the ambient analog and the four discretes of group g at record row `row`. Each OID
// ends in column.group.
void PublishGroupProperties(int g, uint16_t row) {
  const size_t size = sizeof(ZulThermalinkGroupDefinations);
  const uint16_t group = static_cast<uint16_t>(g);
  InitAnalog(kAmbientTemperature, ThermalGroupPropertyOid(kAmbientTemperature.column, group), row,
             size, rk_tkGroup);
  for (const DiscretePropertyDesc& d : kGroupDiscretes) {
    InitDiscrete(d, ThermalGroupPropertyOid(d.column, group), row, size, rk_tkGroup);
  }
}

// Publishes in the order temperature, sensor status, delta. Each OID ends in
// column.group.measurement.
void PublishTemperatureProperties(int g, int m, uint16_t row) {
  const size_t size = sizeof(ZulThermalinkTemperatureDefinations);
  const uint16_t group = static_cast<uint16_t>(g);
  const uint16_t measurement = static_cast<uint16_t>(m);
  InitAnalog(kTemperatureAnalogs[0],
             ThermalTemperaturePropertyOid(kTemperatureAnalogs[0].column, group, measurement), row,
             size, rk_tkTemp);
  InitDiscrete(kTemperatureSensorStatus,
               ThermalTemperaturePropertyOid(kTemperatureSensorStatus.column, group, measurement),
               row, size, rk_tkTemp);
  InitAnalog(kTemperatureAnalogs[1],
             ThermalTemperaturePropertyOid(kTemperatureAnalogs[1].column, group, measurement), row,
             size, rk_tkTemp);
}

// Run-time part of a group, once per power cycle.
void InitGroupPowerUp(ZulThermalinkGroupDefinations* g) {
  // Readings start at kNoReading and conditions at normal. The discharge end time takes the
  // current tick count.
  g->sZulThermalinkGroupAmbientTemperature = static_cast<int16_t>(kNoReading);
  g->usZulThermalinkGroupAmbientSensorStatus = kNoReading;
  g->uiZulThermalinkGroupDischargeEndTime = get_ticks();
  g->usZulThermalinkGroupTimeSinceDischarge = 0;
  g->usZulThermalinkGroupCriticalEventStatus = kThermalConditionNormal;
  g->usZulThermalinkGroupThermalRunawayStatus = kThermalConditionNormal;
  g->usZulThermalinkGroupBatteryAgingStatus = kThermalConditionNormal;
  g->usZulThermalinkGroupRimComStatus = 3;
  g->usZulThermalinkGroupSummaryTempSensorStatus = 1;
  g->usZulThermalinkGroupCurrentSensorStatus = 1;
  g->usZulThermalinkGroupStatus = kThermalStatusNormal;
  g->uiZulThermalinkCircuitBreakerStartTime = 0;
  g->usZulThermalinkGroupRomComStatus = 0;
  g->ucZulThermalinkGroupHighTempStatus = kThermalConditionNormal;
  g->ucZulThermalinkGroupBreakerLogFlags = 0;
  g->uiZulThermalinkGroupThermalRunawayStartTime = 0;
  g->uiZulThermalinkGroupBatteryAgingStartTime = 0;
  g->usZulThermalinkGroupRimComAlarmStatus = 1;
  g->usZulThermalinkGroupRomComAlarmStatus = 1;
  g->ucZulThermalinkGroupLogNowControl = 1;
  // A configured nonzero logging control is kept; only zero becomes 3.
  if (g->ucZulThermalinkGroupPeriodicLoggingControl == 0) {
    g->ucZulThermalinkGroupPeriodicLoggingControl = 3;
  }
  // Written last, so the marker is set only after every field above is filled.
  g->usPwrUpInitialized = kThermalGroupReady;
}

// Defaults of a group configured for the first time.
void InitGroupConfiguration(ZulThermalinkGroupDefinations* g, int rim, int input) {
  // Only an invalid pair is reset, to rim 0 input 1. A valid ambient pair already set by
  // CreateThermalinkGroup is kept.
  if (!ValidRim(rim) || !ValidInput(input)) {
    g->ucZulThermalinkGroupAmbientRimNumber = 0;
    g->ucZulThermalinkGroupAmbientRimInput = 1;
  }
  g->sZulThermalinkGroupCriticalEventTemperature = 300;
  g->sZulThermalinkGroupCriticalEventCurrent = 5000;
  g->uiZulThermalinkGroupThermalRunawayTime = 72;
  g->sZulThermalinkGroupThermalRunawayTemperature = 200;
  g->sZulThermalinkGroupThermalRunawayCurrent = 6000;
  g->uiZulThermalinkGroupBatteryAgingTime = 48;
  g->sZulThermalinkGroupBatteryAgingTemperature = 200;
  g->sZulThermalinkGroupBatteryAgingCurrent = 700;
  g->sZulThermalinkGroupFloatBaselineCurrent = 50;
  std::memset(g->cZulThermalinkGroupFloatBaselineTime, 0,
              sizeof(g->cZulThermalinkGroupFloatBaselineTime));
  g->uiZulThermalinkGroupLastDischargeTime = 0;
  std::memset(g->cZulThermalinkGroupLastDischargeTime, 0,
              sizeof(g->cZulThermalinkGroupLastDischargeTime));
  g->ucZulThermalinkGroupBreakerRomNumber = 0;
  g->ucZulThermalinkGroupBreakerRomOutput = 1;
  g->ucZulThermalinkGroupEnable = 1;
  g->ucZulThermalinkGroupEnableBatterySensorDelta = 1;
  g->ucZulThermalinkGroupPeriodicLoggingControl = 3;
  // The breaker output is looked up from the rim and output numbers just set, ROM 0 output 1. If
  // it exists, its requested state becomes 1 and its update counter is bumped.
  ZulRaOutputTableDefinations* out =
      RemoteOutputOf(kRomEntityBase + g->ucZulThermalinkGroupBreakerRomNumber,
                     g->ucZulThermalinkGroupBreakerRomOutput);
  if (out != nullptr) {
    ConsoleTrace("CreateThermalinkGroup() Init Rom Output, was %d\n\r",
                 out->usZulRaOutputRequestedState);
    out->usZulRaOutputRequestedState = 1;
    ++out->usZulRaOutputUpdateRequired;
  }
  // Marked ready after all defaults are written. The update word is bumped to flag the new
  // configuration.
  g->usInitialized = kThermalGroupReady;
  ++g->usZulThermalinkGroupUpdateRequired;
}

// The RIM input under (rim, input) when both are valid and exist.
uint16_t SensorInputRow(int rim, int input) {
  // Returns kNoRow when the rim or input is out of range, or when no remote unit exists at
  // kRimEntityBase + rim.
  if (!ValidRim(rim) || !ValidInput(input)) return kNoRow;
  if (RemoteUnitOf(kRimEntityBase + rim) == nullptr) return kNoRow;
  return RemoteInputRowOf(kRimEntityBase + rim, input);
}

// Compares at most N characters, so a field filled to its end without a terminator still compares
// by its full length.
template <size_t N>
bool SameText(const char (&field)[N], const char* text) {
  return std::strncmp(field, text, N) == 0;
}

}  // namespace

OID ThermalGroupPropertyOid(uint16_t column, uint16_t group) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 3, 1, column, group});
}

OID ThermalTemperaturePropertyOid(uint16_t column, uint16_t group, uint16_t measurement) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 4, 1, column, group, measurement});
}

// A row at or beyond kMaxThermalGroups counts as not found.
uint16_t ThermalGroupRowOf(int group) {
  if (!TablesPresent() || !ValidGroup(group)) return kNoRow;
  const uint16_t row = FindIndexedRow(ptrZulThermalinkGroupIndex, group);
  return row < kMaxThermalGroups ? row : kNoRow;
}

uint16_t ThermalTemperatureRowOf(int group, int measurement) {
  if (!TemperatureTablesPresent() || !ValidGroup(group)) return kNoRow;
  if (measurement < 1 || measurement > kThermalProbes) return kNoRow;
  const uint16_t row = FindIndexedRow(ptrZulThermalinkTemperatureIndex, group, measurement);
  return row < kMaxThermalTemperatures ? row : kNoRow;
}

ZulThermalinkGroupDefinations* ThermalGroupOf(int group) {
  return RecordAt(ptrZulThermalinkGroupObjects, ThermalGroupRowOf(group), kMaxThermalGroups);
}

ZulThermalinkTemperatureDefinations* ThermalTemperatureOf(int group, int measurement) {
  return RecordAt(ptrZulThermalinkTemperatureObjects, ThermalTemperatureRowOf(group, measurement),
                  kMaxThermalTemperatures);
}

// nullptr while the system segment is not attached.
ZulThermalinkSystemDefinations* ThermalSystem() {
  return SegmentAttached(ptrZulThermalinkSystemObjects) ? ptrZulThermalinkSystemObjects : nullptr;
}

void PublishThermalSystemStatus() {
  InitDiscrete(kSystemStatus, MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 1, 0}), 0,
               sizeof(ZulThermalinkSystemDefinations), rk_tkSys);
}

// Returns kNoValue when the tables are absent, the group is out of range, or CheckMaximumRows
// reports no room. Otherwise returns the group's row.
uint16_t CreateThermalinkGroup(int g, int r, int i) {
  if (!TablesPresent() || !ValidGroup(g) ||
      CheckMaximumRows(ptrZulThermalinkGroupIndex) == kNoRow) {
    return kNoValue;
  }
  ConsoleTrace("CreateThermalinkGroup() START group %d, rim %d, input %d\n\r", g, r, i);
  // Only values above the range are clamped, to the same rim 0 and input 1 defaults. A zero or
  // negative value stays and fails ValidRim or ValidInput below.
  if (r > kRimUnits) r = 0;
  if (i > kRimInputs) i = 1;
  const int16_t index[2] = {static_cast<int16_t>(g), 0};
  // The key is {g, 0}. The record at the returned row is then brought up to date in guarded steps,
  // so a repeated call changes only what differs.
  const uint16_t row = EntityAdd(ptrZulThermalinkGroupIndex, index, active);
  ZulThermalinkGroupDefinations* group =
      RecordAt(ptrZulThermalinkGroupObjects, row, kMaxThermalGroups);
  if (group == nullptr) return kNoValue;
  group->ucZulThermalinkGroupNumber = static_cast<uint8_t>(g);
  ConsoleTrace("CreateThermalinkGroup() group %d, groupRow %d, initialized %04X \n\r", g, row,
               group->usInitialized);
  // Power-up setup and publishing run only while usPwrUpInitialized is not kThermalGroupReady, so
  // properties are published once per marker.
  if (group->usPwrUpInitialized != kThermalGroupReady) {
    ConsoleTrace("CreateThermalinkGroup() Initialize group %d, groupRow %d, rim %d, input %d \n\r",
                 g, row, r, i);
    InitGroupPowerUp(group);
    PublishGroupProperties(g, row);
  }
  // The ambient input moves only for a valid pair that differs from the stored one, and the update
  // word is bumped only then. For example, r=2, i=3 over a stored 2/3 changes nothing.
  if (ValidRim(r) && ValidInput(i) &&
      (group->ucZulThermalinkGroupAmbientRimNumber != r ||
       group->ucZulThermalinkGroupAmbientRimInput != i)) {
    ConsoleTrace("CreateThermalinkGroup() Initialize group %d ambient on rim %d, input %d \n\r", g,
                 r, i);
    group->ucZulThermalinkGroupAmbientRimNumber = static_cast<uint8_t>(r);
    group->ucZulThermalinkGroupAmbientRimInput = static_cast<uint8_t>(i);
    ++group->usZulThermalinkGroupUpdateRequired;
  }
  // Runs on every call, after any move above, so whichever input the record now names is set up as
  // a temperature input.
  SetupAmbientTemperatureSensor(row);
  // Runs after sensor setup and gets r and i. For example, r=0, i=1 on a group never configured
  // leaves the ambient at rim 0 input 1.
  if (group->usInitialized != kThermalGroupReady) {
    ConsoleTrace(
        "CreateThermalinkGroup() Initialize group %d Default ambient on rim %d, input %d \n\r", g,
        r, i);
    InitGroupConfiguration(group, r, i);
  }
  ConsoleTrace("CreateThermalinkGroup() END   groupRow %d, rim %d, input %d\n\r", row, r, i);
  return row;
}

uint16_t DeleteGroup(int g) {
  const uint16_t row = ThermalGroupRowOf(g);
  if (row == kNoRow) return kNoValue;
  ZulThermalinkGroupDefinations* group = &ptrZulThermalinkGroupObjects[row];
  // Saved because the 0xFF fill overwrites it.
  const uint16_t updates = group->usZulThermalinkGroupUpdateRequired;
  std::memset(static_cast<void*>(group), 0xFF, sizeof(*group));
  RemoveAnalog(&ptrZulThermalinkGroupAmbientTemperatureAP, row);
  for (const DiscretePropertyDesc& d : kGroupDiscretes) RemoveDiscrete(d.array, row);
  // Runs before IndexRowDelete so ThermalGroupOf still finds this row. The bumps DeleteTemp makes
  // land on the filled record and are overwritten below. Probes that do not exist return kNoValue
  // and are skipped.
  for (int m = 1; m <= kThermalProbes; ++m) DeleteTemp(g, m);
  // The update word survives the fill, so main sees the change and removes the file.
  group->usZulThermalinkGroupUpdateRequired = static_cast<uint16_t>(updates + 1);
  // Returns what IndexRowDelete returns for the freed row.
  return IndexRowDelete(ptrZulThermalinkGroupIndex, row);
}

// Returns kNoValue for absent tables, an invalid group, a measurement outside 1..kThermalProbes,
// or a full index. Otherwise returns the probe's row, keyed {g, m}.
uint16_t CreateTemp(int g, int m, int r, int i) {
  if (!TemperatureTablesPresent() || !ValidGroup(g) || m < 1 || m > kThermalProbes ||
      CheckMaximumRows(ptrZulThermalinkTemperatureIndex) == kNoRow) {
    return kNoValue;
  }
  const int16_t index[2] = {static_cast<int16_t>(g), static_cast<int16_t>(m)};
  const uint16_t row = EntityAdd(ptrZulThermalinkTemperatureIndex, index, active);
  ZulThermalinkTemperatureDefinations* t =
      RecordAt(ptrZulThermalinkTemperatureObjects, row, kMaxThermalTemperatures);
  if (t == nullptr) return kNoValue;
  t->ucZulThermalinkTemperatureGroupNumber = static_cast<uint8_t>(g);
  t->ucZulThermalinkTemperatureNumber = static_cast<uint8_t>(m);
  // Readings and sensor counters are reset, and properties published, only until the record is
  // marked ready at the end of this call.
  if (t->usInitialized != kThermalTemperatureReady) {
    t->sZulThermalinkTemperature = 0;
    t->sZulThermalinkTemperatureDelta = 0;
    t->usZulThermalinkTemperatureSensorStatus = kThermalSensorGood;
    t->usZulThermalinkTemperatureSensorErrors = 0;
    t->usZulThermalinkTemperatureSensorGood = 0;
    PublishTemperatureProperties(g, m, row);
  }
  // As for groups, a valid pair that differs is stored and the update word bumped once.
  if (ValidRim(r) && ValidInput(i) &&
      (t->ucZulThermalinkTemperatureRimNumber != r || t->ucZulThermalinkTemperatureRimInput != i)) {
    t->ucZulThermalinkTemperatureRimNumber = static_cast<uint8_t>(r);
    t->ucZulThermalinkTemperatureRimInput = static_cast<uint8_t>(i);
    ++t->usZulThermalinkTemperatureUpdateRequired;
  }
  SetupTemperatureSensor(row);
  // For a new record, the pair is written again: the given pair if valid, otherwise rim 0 input 1.
  // For example, CreateTemp(1, 2, 0, 5) stores rim 0 input 1 and names the probe "Group 1,
  // Measurement 2".
  if (t->usInitialized != kThermalTemperatureReady) {
    const bool valid = ValidRim(r) && ValidInput(i);
    t->ucZulThermalinkTemperatureRimNumber = static_cast<uint8_t>(valid ? r : 0);
    t->ucZulThermalinkTemperatureRimInput = static_cast<uint8_t>(valid ? i : 1);
    std::snprintf(t->cZulThermalinkTemperatureName, sizeof(t->cZulThermalinkTemperatureName),
                  "Group %d, Measurement %d", g, m);
    t->usInitialized = kThermalTemperatureReady;
    ++t->usZulThermalinkTemperatureUpdateRequired;
  }
  return row;
}

// Fills the record with 0xFF, removes its two analogs and its discrete, and frees the index row.
// Returns kNoValue when no such probe exists.
uint16_t DeleteTemp(int g, int m) {
  const uint16_t row = ThermalTemperatureRowOf(g, m);
  if (row == kNoRow) return kNoValue;
  std::memset(static_cast<void*>(&ptrZulThermalinkTemperatureObjects[row]), 0xFF,
              sizeof(ZulThermalinkTemperatureDefinations));
  RemoveAnalog(&ptrZulThermalinkTemperatureAP, row);
  RemoveAnalog(&ptrZulThermalinkTemperatureDeltaAP, row);
  RemoveDiscrete(&ptrZulThermalinkTemperatureSensorStatusDP, row);
  // The owning group's update word is bumped so the probe's removal shows as a group change.
  ZulThermalinkGroupDefinations* group = ThermalGroupOf(g);
  if (group != nullptr) ++group->usZulThermalinkGroupUpdateRequired;
  return IndexRowDelete(ptrZulThermalinkTemperatureIndex, row);
}

// Sets up the RIM input named by the group's ambient rim and input. Does nothing when the group
// row, the pair or the remote unit is missing.
void SetupAmbientTemperatureSensor(uint16_t groupRow) {
  const ZulThermalinkGroupDefinations* g =
      RecordAt(ptrZulThermalinkGroupObjects, groupRow, kMaxThermalGroups);
  if (g == nullptr) return;
  const uint16_t input = SensorInputRow(g->ucZulThermalinkGroupAmbientRimNumber,
                                        g->ucZulThermalinkGroupAmbientRimInput);
  if (input != kNoRow) SetupRimInputForTemperatureSensor(input);
}

// Same as the ambient case, using the probe's own rim and input.
void SetupTemperatureSensor(uint16_t temperatureRow) {
  const ZulThermalinkTemperatureDefinations* t =
      RecordAt(ptrZulThermalinkTemperatureObjects, temperatureRow, kMaxThermalTemperatures);
  if (t == nullptr) return;
  const uint16_t input =
      SensorInputRow(t->ucZulThermalinkTemperatureRimNumber, t->ucZulThermalinkTemperatureRimInput);
  if (input != kNoRow) SetupRimInputForTemperatureSensor(input);
}

void SetupRimInputForTemperatureSensor(uint16_t inputRow) {
  ZulRaInputTableDefinations* in = RecordAt(ptrZulRaInputTableObjects, inputRow, kMaxRemoteInputs);
  if (in == nullptr) return;
  // When all eight settings already match, it returns without writing, so repeated setup calls
  // leave usZulRaInputUpdateRequired unchanged.
  if (in->usZulRaInputMode == kTemperatureInputMode &&
      in->sZulRaInputAnalogSlopeNumerator == kTemperatureSlope[0] &&
      in->sZulRaInputAnalogSlopeDenominator == kTemperatureSlope[1] &&
      in->sZulRaInputAnalogOffsetNumerator == kTemperatureOffset[0] &&
      in->sZulRaInputAnalogOffsetDenominator == kTemperatureOffset[1] &&
      in->sZulRaInputAnalogDecimalPlaces == kTemperatureDecimals &&
      SameText(in->cZulRaInputText, kTemperatureText) &&
      SameText(in->cZulRaInputAnalogUnits, kTemperatureUnits)) {
    return;
  }
  // Otherwise all eight settings are rewritten and the update word is bumped once.
  CopyText(in->cZulRaInputText, kTemperatureText);
  in->usZulRaInputMode = kTemperatureInputMode;
  in->sZulRaInputAnalogSlopeNumerator = kTemperatureSlope[0];
  in->sZulRaInputAnalogSlopeDenominator = kTemperatureSlope[1];
  in->sZulRaInputAnalogOffsetNumerator = kTemperatureOffset[0];
  in->sZulRaInputAnalogOffsetDenominator = kTemperatureOffset[1];
  in->sZulRaInputAnalogDecimalPlaces = kTemperatureDecimals;
  CopyText(in->cZulRaInputAnalogUnits, kTemperatureUnits);
  ++in->usZulRaInputUpdateRequired;
}
