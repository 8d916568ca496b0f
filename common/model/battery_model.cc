/*
 * Creates, refreshes and erases battery strings and their jars in shared-memory tables, keeping
 * each record, its index row and its published properties together. A string or jar row is found
 * or added through its index, and its record is repaired. It is reset only when its ready marker
 * is missing, and its properties are published under OIDs built from the column and the string and
 * jar numbers. CreateBatteryString builds a string and jars 1..n through CreateString and
 * CreateBattery, and a jar needs its string first. Erasing runs the other way: substrings, jar
 * rows, the string record, its properties and its index row, then the string count and dependent
 * units.
 */
#include "common/model/battery_model.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/property/properties.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/records/battery_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/model/property_publishing.h"
#include "common/model/model_hooks.h"
#include "common/model/remote_units.h"
#include "common/records/thermal_records.h"
#include "common/model/virtual_strings.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

namespace {

// Written into both discharge markers of a jar on every CreateBattery call, as their not-yet-set
// value.
constexpr uint8_t kDischargeMarkersUnset = 55;
// Value counts given to the discrete property descriptors: two for each string status, five for
// the electrolyte level.
constexpr int kStringDiscreteValues = 2;
constexpr int kElectrolyteValues = 5;
// Below this nominal voltage a jar is a single cell.
constexpr int kCellVoltageLimit = 4;

// Byte offsets of a field inside one string or jar record; the descriptors carry them so one
// publishing routine serves every field.
#define STRING_FIELD(f) offsetof(ZulBatStringDefinations, f)
#define JAR_FIELD(f) offsetof(ZulBatJarDefinations, f)

// Published in this order; the current pair only for a string with a float-current unit.
const AnalogPropertyDesc kStringVoltage = {kStringVoltageColumn,
                                           "String Voltage",
                                           kStringVoltageKey,
                                           &ptrZulBatStringVoltageAP,
                                           STRING_FIELD(usZulBatStringVoltage),
                                           disableAnalog,
                                           400,
                                           450,
                                           580,
                                           600,
                                           10};
const AnalogPropertyDesc kStringDelta = {kStringJarVoltageDeltaColumn,
                                         "Jar Voltage Delta",
                                         kStringJarVoltageDeltaKey,
                                         &ptrZulBatStringJarVoltageDeltaAP,
                                         STRING_FIELD(usZulBatStringJarVoltageDeltaHiRes),
                                         disableAnalog,
                                         0,
                                         0,
                                         100,
                                         200,
                                         10};
// Published only when the float-current unit's entity exists, together with ripple current;
// EraseString removes both regardless.
const AnalogPropertyDesc kStringFloatCurrent = {kStringFloatCurrentColumn,
                                                "Float Current",
                                                kStringFloatCurrentKey,
                                                &ptrZulBatStringCurrentAP,
                                                STRING_FIELD(sZulBatStringFloatCurrent),
                                                disableAnalog,
                                                -200,
                                                -100,
                                                100,
                                                200,
                                                10};
const AnalogPropertyDesc kStringRippleCurrent = {kStringRippleCurrentColumn,
                                                 "Ripple Current",
                                                 kStringRippleCurrentKey,
                                                 &ptrZulBatStringRippleCurrentAP,
                                                 STRING_FIELD(usZulBatStringRippleCurrent),
                                                 disableAnalog,
                                                 0,
                                                 0,
                                                 100,
                                                 200,
                                                 10};
// Discharge current is published for every string, after the optional current pair.
const AnalogPropertyDesc kStringDischargeCurrent = {kStringDischargeCurrentColumn,
                                                    "Discharge Current",
                                                    kStringDischargeCurrentKey,
                                                    &ptrZulBatStringDischargeCurrentAP,
                                                    STRING_FIELD(sZulBatStringDischargeCurrent),
                                                    disableAnalog,
                                                    0,
                                                    0,
                                                    100,
                                                    200,
                                                    10};
// EraseString walks this whole array when it removes a string, so a discrete property added here
// is removed there too.
const DiscretePropertyDesc kStringDiscrete[] = {
    {kStringDischargeStatusColumn, "Discharge", kStringDischargeStatusKey,
     &ptrZulBatStringDischargeStatusDP, STRING_FIELD(usZulBatStringDischargeStatus),
     kStringDiscreteValues},
    {kStringSensorComStatusColumn, "Sensor Com Fault", kStringSensorComStatusKey,
     &ptrZulBatStringSensorComStatusDP, STRING_FIELD(usZulBatStringSensorComStatus),
     kStringDiscreteValues},
    {kStringAggregateAdmitStatusColumn, "Aggregate Admittance", kStringAggregateAdmitStatusKey,
     &ptrZulBatStringAggregateAdmitStatusDP, STRING_FIELD(usZulBatStringAggregateAdmitStatus),
     kStringDiscreteValues},
};

// The three analog properties of a jar; only admittance change starts with its limits enabled
// (enableAll), the others with disableAnalog.
const AnalogPropertyDesc kJarAnalog[] = {
    {kJarVoltageColumn, "Battery Voltage", kJarVoltageKey, &ptrZulBatBatteryVoltageAP,
     JAR_FIELD(usZulBatJarVoltage), disableAnalog, 1000, 1100, 1500, 1600, 10},
    {kJarTemperatureColumn, "Battery Temperature", kJarTemperatureKey,
     &ptrZulBatBatteryTemperatureAP, JAR_FIELD(sZulBatJarTemperature), disableAnalog, 10, 15, 35,
     40, 4},
    {kJarAdmittanceChangeColumn, "Admittance Change", kJarAdmittanceChangeKey,
     &ptrZulBatBatteryCellCondChangeAP, JAR_FIELD(sZulBatJarCellAdmittanceChange), enableAll, -40,
     -20, 20, 40, 5},
};
// Five values; PublishJarProperties then attaches texts from kElectrolyteTexts to four of its
// value slots.
const DiscretePropertyDesc kJarElectrolyte = {kJarElectrolyteLevelColumn,
                                              "Electrolyte Level",
                                              kJarElectrolyteLevelKey,
                                              &ptrZulBatBatteryElectrolyteLevelDP,
                                              JAR_FIELD(usZulBatJarElectrolyteLevel),
                                              kElectrolyteValues};

// Value texts of the electrolyte property: value (slot + 1) -> constant text.
struct ValueText {
  // Index into the property's dvValues array: value v sits in slot v - 1.
  int slot;
  // Byte offset of the text within CommonConstantMemory, stored as the slot's trap text offset.
  size_t offset;
};
// Slot 1, which is value 2, gets no text from this table.
const ValueText kElectrolyteTexts[] = {
    {0, offsetof(CommonConstantMemory, electrolyteSensorText1)},
    {2, offsetof(CommonConstantMemory, electrolyteSensorText3)},
    {3, offsetof(CommonConstantMemory, electrolyteSensorText4)},
    {4, offsetof(CommonConstantMemory, electrolyteSensorText5)},
};

#undef STRING_FIELD
#undef JAR_FIELD

// String and jar numbers are 1-based, so 0 is rejected like any number past the maximum.
bool StringNumberValid(int s) { return s >= 1 && s <= kMaxStrings; }
bool JarNumberValid(int j) { return j >= 1 && j <= kMaxJarsPerString; }

// Returns null when the segment is not attached or the row is at or past kMaxStrings. Callers
// treat null as the failure of the lookup or add that produced the row.
ZulBatStringDefinations* StringRecord(uint16_t row) {
  if (!SegmentAttached(ptrZulBatStringObjects) || row >= kMaxStrings) return nullptr;
  return &ptrZulBatStringObjects[row];
}

// Same check for jar rows, bounded by kMaxJars.
ZulBatJarDefinations* JarRecord(uint16_t row) {
  if (!SegmentAttached(ptrZulBatBatteryObjects) || row >= kMaxJars) return nullptr;
  return &ptrZulBatBatteryObjects[row];
}

// True when the physical entity table holds a row with this index; it decides whether a string's
// current pair is published.
bool EntityExists(int entityIndex) {
  return FindIndexedRow(ptrEntPhysicalTableIndex, entityIndex) != kNoRow;
}

// Creating and erasing find their rows as the index's own changes do: not while
// another process holds the table for a structural change (readers use StringRowOf).
uint16_t FindStringToChange(int s) {
  const int16_t index[1] = {static_cast<int16_t>(s)};
  return EntityFind(ptrZulBatStringIndex, index);
}

// Jars are keyed by the pair (string number, jar number).
uint16_t FindJarToChange(int s, int j) {
  const int16_t index[2] = {static_cast<int16_t>(s), static_cast<int16_t>(j)};
  return EntityFind(ptrZulBatBatteryIndex, index);
}

// Copies the string index's row count into the agent record. If either segment is missing, the
// stored count is left as it was.
void UpdateStringCount() {
  if (SegmentAttached(ptrZulBatAgentObjects) && SegmentAttached(ptrZulBatStringIndex)) {
    ptrZulBatAgentObjects->usZulBatStrings = ptrZulBatStringIndex->intNumberOfRows;
  }
}

template <size_t N>
void Terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

// Applied on every CreateString, before and after a reset. It forces wired communications and a
// quality factor of 100, and drops a bank number above kMaxBanks to 0. It also moves a nonzero old
// 16-bit discharge total into the 32-bit field and clears the old one, so the move happens only
// once.
void RepairStringEveryTime(ZulBatStringDefinations* r) {
  Terminate(r->zulBatStringName);
  r->ucZulBatStringCommunicationsOption = kCommunicationsWired;
  r->ucZulBatStringQualityFactor = 100;
  if (r->ucZulBatStringBatteryBank > kMaxBanks) r->ucZulBatStringBatteryBank = 0;
  if (r->usZulBatStringOldDischargeSecondsTotal != 0) {
    r->uiZulBatStringDischargeSecondsTotal = r->usZulBatStringOldDischargeSecondsTotal;
    r->usZulBatStringOldDischargeSecondsTotal = 0;
  }
}

void ResetStringRunTime(ZulBatStringDefinations* r) {
  // Zeroes the whole record, name and configuration included; CreateString calls this only for a
  // string without its ready marker. The steps after it set run-time state and markers on top of
  // the zeroed fields.
  std::memset(static_cast<void*>(r), 0, sizeof(*r));
  r->usZulBatStringSensorComStatus = kComNormal;
  r->sZulBatStringFloatCurrent = -1;
  r->usZulBatStringDischargeStatus = kNotDischarging;
  r->uiZulBatStringDischargeSeconds = 0;
  r->usZulBatStringVoltage = 0;
  // kNoReading marks readings not yet taken; the signed discharge current stores it cast to
  // int16_t.
  r->usZulBatStringRippleCurrent = kNoReading;
  r->usZulBatStringRippleVoltage = kNoReading;
  r->sZulBatStringDischargeCurrent = static_cast<int16_t>(kNoReading);
  if (r->usZulBatStringDischargeThreshold == 65535) r->usZulBatStringDischargeThreshold = 0;
  r->ucZulBatStringDischargeControl = 1;
  r->ucZulBatStringCurrentSensorDischarge = 1;
  std::memset(r->cZulBatStringRippleCurrentTime, 0, sizeof(r->cZulBatStringRippleCurrentTime));
  r->ucZulBatStringSummaryStatus = 0;
  r->uiZulBatStringJarVoltageTotalHiRes = 0;
  r->ucZulBatStringSensorCount = 0;
  r->ucZulBatStringPolarityChangeInProcess = 0;
  if (r->ucZulBatStringVirtualString > 32) r->ucZulBatStringVirtualString = 0;
  // On the zeroed record the option is 0, so it becomes kCommunicationsWired here.
  if (r->ucZulBatStringCommunicationsOption == 0 || r->ucZulBatStringCommunicationsOption > 4) {
    r->ucZulBatStringCommunicationsOption = kCommunicationsWired;
  }
  if (r->ucZulBatStringPrimaryRadio > 3) r->ucZulBatStringPrimaryRadio = 0;
  if (r->ucZulBatStringRepeaterRadio > 4) r->ucZulBatStringRepeaterRadio = 0;
  if (r->ucZulBatStringRemoteRadio > 2) r->ucZulBatStringRemoteRadio = 0;
  if (r->ucZulBatStringRemoteRadioDriver > 3) r->ucZulBatStringRemoteRadioDriver = 0;
  if (r->ucWirelessEqControl == 255) r->ucWirelessEqControl = 0;
  if (r->ucZulBatStringJarsPerSubString == 255) r->ucZulBatStringJarsPerSubString = 0;
  if (r->ucZulBatStringSubStringsPerString == 255) r->ucZulBatStringSubStringsPerString = 0;
  r->uiZulBatStringPreviousVoltageTime = static_cast<uint32_t>(GetUTCseconds());
  r->uiZulBatStringVoltageSlope = 1;
  r->usZulBatStringPreviousStringVoltage = 0;
  r->usZulBatStringStatus = kStringNormal;
  r->usZulBatStringUpdateRequired = 0;
  r->usZulBatStringDeleteRequired = 0;
  // The tick counter is stored truncated to 16 bits.
  r->uiZulBatStringElectrolyteTime = static_cast<uint16_t>(get_ticks());
  r->ucZulBatStringElectrolyteReady = 0;
  r->usZulBatStringJarVoltageHighestHiRes = 0;
  r->usZulBatStringJarVoltageLowestHiRes = 0;
  r->usZulBatStringReconfigureSplitStrings = 0;
  r->ucZulBatStringDischargeDetectedBy = 0;
  r->ucZulBatStringDiscoveryCount = 0;
  r->uiZulBatStringLastAdmittanceMeasTime = 0;
  if (r->ucZulBatStringDischargeCurrentRim > 8) r->ucZulBatStringDischargeCurrentRim = 0;
  if (r->ucZulBatStringDischargeCurrentInput > 6) r->ucZulBatStringDischargeCurrentInput = 1;
  // On the zeroed record the polarity is 0, so it is set to 1 here.
  if (r->ucZulBatStringDischargeCurrentPolarity == 0 ||
      r->ucZulBatStringDischargeCurrentPolarity > 2) {
    r->ucZulBatStringDischargeCurrentPolarity = 1;
  }
  r->usZulBatStringAggregateAdmitStatus = kAggregateAdmitNormal;
}

// Gives a new string its configuration defaults: the name "String s", a jar count of 0, wired
// communications, and the default admittance and battery dates. Setting usZulBatStringInitialized
// to kStringReady makes later CreateString calls skip the reset, and the update counter is bumped
// so the change is picked up.
void SetStringDefaults(ZulBatStringDefinations* r, int s) {
  r->usZulBatStringJars = 0;
  r->zulBatStringControl = 1;
  std::snprintf(r->zulBatStringName, sizeof(r->zulBatStringName), "String %d", s);
  r->ulZulBatStringConnectionAdmittance = kDefaultConnectionAdmittance;
  r->usZulBatStringType = kStringTypeUnknown;
  r->ucZulBatStringEqualizationControl = 2;
  r->ucZulBatStringPolarityControl = kPolarityNormal;
  r->usZulBatStringDischargeEvents = 0;
  r->uiZulBatStringDischargeSecondsTotal = 0;
  r->zulBatStringPeriodicLoggingControl = 3;
  r->zulBatStringDischargeLoggingControl = 2;
  r->usZulBatStringDischargeThreshold = 0;
  r->usZulBatStringDischargeTimeout = 120;
  r->ucZulBatStringVirtualString = 0;
  r->ucZulBatStringCommunicationsOption = kCommunicationsWired;
  r->ucZulBatStringPrimaryRadio = 0;
  r->ucZulBatStringRepeaterRadio = 0;
  r->ucZulBatStringRemoteRadio = 0;
  r->ucZulBatStringRemoteRadioDriver = 0;
  r->ucWirelessEqControl = 0;
  r->ucZulBatStringJarsPerSubString = 0;
  r->ucZulBatStringSubStringsPerString = 0;
  std::memset(r->cZulBatStringBatteryModel, 0, sizeof(r->cZulBatStringBatteryModel));
  r->ubZulBatStringBatteryWarrantyPeriod = 1;
  r->uiZulBatStringBatteryInstallDate = kDefaultBatteryDate;
  r->uiZulBatStringBatteryManufactureDate = kDefaultBatteryDate;
  r->ucZulBatStringDiscovery = 1;
  r->ucZulBatStringDischargeCurrentRim = 0;
  r->ucZulBatStringDischargeCurrentInput = 1;
  r->ucZulBatStringDischargeCurrentPolarity = 1;
  r->uiZulBatStringLastDischargeTime = 0;
  r->usZulBatStringLastDischargeDuration = 0;
  r->ucZulBatStringAggregateBlockThreshold = 1;
  r->sZulBatStringAggregateAdmittanceThreshold = -40;
  r->uiZulBatStringRechargeStartTime = 0;
  r->usZulBatStringMaxRechargeLogTime = 0;
  r->usZulBatStringRechargeStatus = 1;
  r->usZulBatStringInitialized = kStringReady;
  ++r->usZulBatStringUpdateRequired;
}

// Publishes each string property under StringPropertyOid(column, s), passing the row and record
// size. The order is voltage, jar voltage delta and the three discrete statuses. Float and ripple
// current follow only when entity s + kFcsEntityOffset exists, and discharge current comes last.
void PublishStringProperties(uint16_t row, int s) {
  const size_t size = sizeof(ZulBatStringDefinations);
  const uint16_t n = static_cast<uint16_t>(s);
  InitAnalog(kStringVoltage, StringPropertyOid(kStringVoltage.column, n), row, size, refString);
  InitAnalog(kStringDelta, StringPropertyOid(kStringDelta.column, n), row, size, refString);
  for (const DiscretePropertyDesc& desc : kStringDiscrete) {
    InitDiscrete(desc, StringPropertyOid(desc.column, n), row, size, refString);
  }
  // A string whose float-current entity appears later gets the current pair on a later
  // CreateString call, since properties are published on every call.
  if (EntityExists(s + kFcsEntityOffset)) {
    InitAnalog(kStringFloatCurrent, StringPropertyOid(kStringFloatCurrent.column, n), row, size,
               refString);
    InitAnalog(kStringRippleCurrent, StringPropertyOid(kStringRippleCurrent.column, n), row, size,
               refString);
  }
  InitAnalog(kStringDischargeCurrent, StringPropertyOid(kStringDischargeCurrent.column, n), row,
             size, refString);
}

// Zeroes the jar record, sets the no-reading markers, then names the jar. A nominalVoltage below
// kCellVoltageLimit gives "String 3, Cell 5" for s=3, j=5; otherwise the name is "String 3, Jar
// 5". kJarReady is set last, so CreateBattery resets a jar only once.
void ResetJar(ZulBatJarDefinations* r, int s, int j, int nominalVoltage) {
  std::memset(static_cast<void*>(r), 0, sizeof(*r));
  r->usZulBatJarSensorStatus = kNoReading;
  r->usZulBatJarSensorControl = 1;
  r->usZulBatJarSensorLedControl = 1;
  r->usZulBatJarElectrolyteLevel = 0;
  r->usZulBatJarCellAdmittance = kNoReading;
  r->sZulBatJarCellAdmittanceChange = 0;
  r->ucZulBatJarEqualizationCurrent = 0;
  r->sZulBatJarTemperature = static_cast<int16_t>(kNoReading);
  r->ucZulBatJarTemperatureMeasurementStatus = 0;
  r->ucZulBatJarElectrolyteCalibrationControl = 1;
  r->usZulBatJarEqualizeSecondsPerHour = 0;
  r->usZulBatJarEqualizeSeconds = 0;
  r->uiZulBatJarVirtualStringEntityID = 0;
  if (r->ucZulBatJarWirelessAdmitMeasurementControl == 255) {
    r->ucZulBatJarWirelessAdmitMeasurementControl = 1;
  }
  r->ucZulBatJarElectrolyteFaultCount = 16;
  r->usZulBatJarRippleVoltage = kNoReading;
  std::snprintf(r->cZulBatJarName, sizeof(r->cZulBatJarName),
                nominalVoltage < kCellVoltageLimit ? "String %d, Cell %d" : "String %d, Jar %d", s,
                j);
  r->usZulBatBatteryInitialized = kJarReady;
}

// Publishes the three analog jar properties and the electrolyte level under JarPropertyOid(column,
// s, j). Then it points four of the row's electrolyte value slots at their texts in constant
// memory.
void PublishJarProperties(uint16_t row, int s, int j) {
  const size_t size = sizeof(ZulBatJarDefinations);
  const uint16_t sn = static_cast<uint16_t>(s);
  const uint16_t jn = static_cast<uint16_t>(j);
  for (const AnalogPropertyDesc& desc : kJarAnalog) {
    InitAnalog(desc, JarPropertyOid(desc.column, sn, jn), row, size, refJar);
  }
  InitDiscrete(kJarElectrolyte, JarPropertyOid(kJarElectrolyte.column, sn, jn), row, size, refJar);
  // Without the electrolyte segment there is no row to attach texts to.
  if (!SegmentAttached(*kJarElectrolyte.array)) return;
  DiscreteProperties* electrolyte = *kJarElectrolyte.array;
  for (const ValueText& text : kElectrolyteTexts) {
    ValidDiscreteValues& value = electrolyte[row].dvValues[text.slot];
    value.eTrapTextKey = rK_comConst;
    value.iTrapTextOffset = static_cast<int32_t>(text.offset);
  }
}

// Clears everything a jar row holds: record, birth certificate, properties, its place
// in a substring and the index row. Returns the index delete's answer.
uint16_t ClearJarRow(uint16_t row) {
  // A row out of range, or an unattached jar segment, returns kNoRow with nothing cleared.
  ZulBatJarDefinations* jarRecord = JarRecord(row);
  if (jarRecord == nullptr) return kNoRow;
  FreeVirtualJar(row);
  std::memset(static_cast<void*>(jarRecord), 0, sizeof(*jarRecord));
  if (SegmentAttached(ptrZulBatJarBirthCertificateObjects)) {
    std::memset(static_cast<void*>(&ptrZulBatJarBirthCertificateObjects[row]), 0,
                sizeof(ptrZulBatJarBirthCertificateObjects[row]));
  }
  // Removes the same four property rows that PublishJarProperties created for this row.
  for (const AnalogPropertyDesc& desc : kJarAnalog) RemoveAnalog(desc.array, row);
  RemoveDiscrete(kJarElectrolyte.array, row);
  // The index row goes last, after every table that this row number addresses has been cleared.
  return IndexRowDelete(ptrZulBatBatteryIndex, row);
}

}  // namespace

// The OID is a fixed prefix followed by the property column and the string number; JarPropertyOid
// appends the jar number after that.
OID StringPropertyOid(uint16_t column, uint16_t s) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 3, 1, column, s});
}

OID JarPropertyOid(uint16_t column, uint16_t s, uint16_t j) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, column, s, j});
}

// Validates s and needs both string segments plus room in the index, then adds the index entry for
// s and repairs the record. Only a record without its ready marker is reset and given defaults;
// one that has it keeps its configuration. Properties are published and the agent's string count
// refreshed on every call.
uint16_t CreateString(int s) {
  char detail[64];
  if (!StringNumberValid(s)) {
    std::snprintf(detail, sizeof(detail), "string %d outside 1..%d", s, kMaxStrings);
    HandleError(-1, "CreateString", detail, "CreateString()");
    return kNoRow;
  }
  // CheckMaximumRows returning kNoRow means the string index has no room left.
  if (!SegmentAttached(ptrZulBatStringIndex) || !SegmentAttached(ptrZulBatStringObjects) ||
      CheckMaximumRows(ptrZulBatStringIndex) == kNoRow) {
    return kNoRow;
  }
  const int16_t index[1] = {static_cast<int16_t>(s)};
  const uint16_t row = EntityAdd(ptrZulBatStringIndex, index, active);
  ZulBatStringDefinations* r = StringRecord(row);
  // A row outside the table after the add is reported as a full string table.
  if (r == nullptr) {
    std::snprintf(detail, sizeof(detail), "string %d, string table full", s);
    HandleError(-1, "CreateString", detail, "CreateString()");
    return kNoRow;
  }
  RepairStringEveryTime(r);
  // Read before ResetStringRunTime, which zeroes this marker along with everything else.
  const bool fresh = r->usZulBatStringInitialized != kStringReady;
  if (fresh) ResetStringRunTime(r);
  // Runs between the reset and the defaults, so for a fresh string the properties are set up over
  // a zeroed record.
  PublishStringProperties(row, s);
  if (fresh) {
    SetStringDefaults(r, s);
    // The clearing above also wiped the repairs that hold every time.
    RepairStringEveryTime(r);
  }
  UpdateStringCount();
  return row;
}

// Adds jar j to string s, which must already exist. A jar without its ready marker is reset and
// its owner's update counter bumped. On every call the flags are cleared, the physical numbers and
// discharge markers set, the birth certificate refreshed and the properties published. The owner's
// jar count is raised to j when lower: adding jar 7 to a string that counts 5 sets it to 7.
uint16_t CreateBattery(int s, int j, int nominalVoltage) {
  char detail[64];
  if (!StringNumberValid(s) || !JarNumberValid(j)) {
    std::snprintf(detail, sizeof(detail), "string %d jar %d outside 1..%d / 1..%d", s, j,
                  kMaxStrings, kMaxJarsPerString);
    HandleError(-1, "CreateBattery", detail, "CreateBattery()");
    return kNoRow;
  }
  if (!SegmentAttached(ptrZulBatBatteryIndex) || !SegmentAttached(ptrZulBatBatteryObjects)) {
    return kNoRow;
  }
  const uint16_t stringRow = FindStringToChange(s);
  ZulBatStringDefinations* owner = StringRecord(stringRow);
  if (owner == nullptr) {
    std::snprintf(detail, sizeof(detail), "string %d does not exist", s);
    HandleError(-1, "CreateBattery", detail, "CreateBattery()");
    return kNoRow;
  }
  const int16_t index[2] = {static_cast<int16_t>(s), static_cast<int16_t>(j)};
  // Index keys are int16_t; s and j are known to be in range after the checks above.
  const uint16_t row = EntityAdd(ptrZulBatBatteryIndex, index, active);
  ZulBatJarDefinations* r = JarRecord(row);
  if (r == nullptr) {
    std::snprintf(detail, sizeof(detail), "string %d jar %d, jar table full", s, j);
    HandleError(-1, "CreateBattery", detail, "CreateBattery()");
    return kNoRow;
  }
  // Cleared on every call, even for a jar that is not reset.
  r->usZulBatJarUpdateRequired = 0;
  r->usZulBatJarDeleteRequired = 0;
  if (r->usZulBatBatteryInitialized != kJarReady) {
    ResetJar(r, s, j, nominalVoltage);
    ++owner->usZulBatStringUpdateRequired;
  }
  // Only the low byte of each number is stored.
  r->usZulBatJarPhysicalStringNumber = static_cast<uint16_t>(s & 0xFF);
  r->usZulBatJarPhysicalJarNumber = static_cast<uint16_t>(j & 0xFF);
  r->uiZulBatJarDischargeStartTime = 0;
  r->ucZulBatJarDischargeHourRecorded = kDischargeMarkersUnset;
  r->ucZulBatJarDischargeBlockUpdate = kDischargeMarkersUnset;
  // An unset attempt time takes the last admittance time, so the two start out equal.
  if (r->uiZulBatJarAdmittanceAttemptPOSIXTime == 0) {
    r->uiZulBatJarAdmittanceAttemptPOSIXTime = r->uiZulBatJarAdmittancePOSIXTime;
  }
  InitJarBirthCertificate(row);
  PublishJarProperties(row, s, j);
  if (owner->usZulBatStringJars < j) owner->usZulBatStringJars = static_cast<uint16_t>(j);
  return row;
}

// Creates string s and its jars 1..n, where n is jarCount; when jarCount is 0, n is the count
// already stored in the record, so a stored 24 recreates jars 1..24. It stops at the first jar
// that fails and returns kNoRow, leaving the string and the earlier jars in place.
uint16_t CreateBatteryString(int s, int jarCount, int nominalVoltage) {
  char detail[64];
  if (jarCount < 0 || jarCount > kMaxJarsPerString) {
    std::snprintf(detail, sizeof(detail), "string %d, %d jars outside 0..%d", s, jarCount,
                  kMaxJarsPerString);
    HandleError(-1, "CreateBatteryString", detail, "CreateBatteryString()");
    return kNoRow;
  }
  // A stored count is checked before the string is touched, so that a refusal leaves
  // nothing behind.
  if (jarCount == 0 && StringNumberValid(s)) {
    const ZulBatStringDefinations* existing = StringRecord(StringRowOf(s));
    if (existing != nullptr && existing->usZulBatStringJars > kMaxJarsPerString) {
      std::snprintf(detail, sizeof(detail), "string %d counts %u jars, above %d", s,
                    existing->usZulBatStringJars, kMaxJarsPerString);
      HandleError(-1, "CreateBatteryString", detail, "CreateBatteryString()");
      return kNoRow;
    }
  }
  const uint16_t row = CreateString(s);
  ZulBatStringDefinations* r = StringRecord(row);
  if (r == nullptr) return kNoRow;
  // The count is read after CreateString, which sets it to 0 for a fresh string, so jarCount 0 on
  // a new string creates no jars.
  const int jars = jarCount == 0 ? r->usZulBatStringJars : jarCount;
  for (int j = 1; j <= jars; ++j) {
    if (CreateBattery(s, j, nominalVoltage) == kNoRow) return kNoRow;
  }
  return row;
}

// Splits the key into string s = jarKey / kJarKeyStringFactor and jar j = jarKey %
// kJarKeyStringFactor. The owning string must exist with a nonzero jar count and the jar row must
// exist; only then is the count lowered by one and the row cleared. Returns ClearJarRow's result,
// or kNoRow.
uint16_t EraseJar(int jarKey) {
  const int s = jarKey / kJarKeyStringFactor;
  const int j = jarKey % kJarKeyStringFactor;
  if (!StringNumberValid(s) || !JarNumberValid(j)) return kNoRow;
  ZulBatStringDefinations* owner = StringRecord(FindStringToChange(s));
  if (owner == nullptr || owner->usZulBatStringJars == 0) return kNoRow;
  const uint16_t row = FindJarToChange(s, j);
  // Only a jar that is really there lowers the count.
  if (JarRecord(row) == nullptr) return kNoRow;
  --owner->usZulBatStringJars;
  return ClearJarRow(row);
}

// Removes string s and everything that hangs off it. Returns kNoRow when the agent count is 0, s
// is out of range or the string is not found, and 0 otherwise.
int EraseString(int s) {
  if (!SegmentAttached(ptrZulBatAgentObjects) || ptrZulBatAgentObjects->usZulBatStrings == 0) {
    return kNoRow;
  }
  if (!StringNumberValid(s)) return kNoRow;
  const uint16_t row = FindStringToChange(s);
  ZulBatStringDefinations* r = StringRecord(row);
  if (r == nullptr) return kNoRow;
  // Substrings and their jar mapping go first: they refer to the jars erased below.
  DeleteSubstrings(s, 0);
  RemoveJarsFromNonexistantSubstrings(s);
  // Every jar row of the string, whatever the stored count says.
  for (int j = 1; j <= kMaxJarsPerString; ++j) {
    const uint16_t jarRow = FindJarToChange(s, j);
    if (jarRow != kNoRow) ClearJarRow(jarRow);
  }
  // Bumps the fcsToDelete counter for s; the sizeof check keeps s inside that array.
  if (SegmentAttached(ptrCommonVolatileMemory) &&
      s < static_cast<int>(sizeof(ptrCommonVolatileMemory->fcsToDelete))) {
    ++ptrCommonVolatileMemory->fcsToDelete[s];
  }
  std::memset(static_cast<void*>(r), 0, sizeof(*r));
  // All five analog string properties are removed, including the current pair that may never have
  // been published for this string.
  RemoveAnalog(kStringVoltage.array, row);
  RemoveAnalog(kStringDelta.array, row);
  RemoveAnalog(kStringFloatCurrent.array, row);
  RemoveAnalog(kStringRippleCurrent.array, row);
  RemoveAnalog(kStringDischargeCurrent.array, row);
  // All three discrete properties: a published row must never point at a free record.
  for (const DiscretePropertyDesc& desc : kStringDiscrete) RemoveDiscrete(desc.array, row);
  // The index row is deleted only after the record and every property row are gone; the agent
  // count is then recomputed from the index.
  IndexRowDelete(ptrZulBatStringIndex, row);
  UpdateStringCount();
  // The remote unit keyed s + kFcsEntityOffset, the same entity that decided whether the current
  // pair was published, is deleted when present.
  if (RemoteUnitRowOf(s + kFcsEntityOffset) != kNoRow) DeleteFCS(s + kFcsEntityOffset);
  if (SegmentAttached(ptrCommonVolatileMemory) &&
      s < static_cast<int>(sizeof(ptrCommonVolatileMemory->stringsToReset))) {
    // The reset counter for s is set to 10, not incremented.
    ptrCommonVolatileMemory->stringsToReset[s] = 10;
  }
  // Only once thermal setup has finished and both group segments are attached: the group keyed by
  // the string number gets its battery-sensor-delta setting set to 2 and its update counter
  // bumped. A group row at or above kMaxThermalGroups is skipped.
  if (SegmentAttached(ptrCommonVolatileMemory) &&
      ptrCommonVolatileMemory->usThermalinkInitialized == kThermalinkInitDone &&
      SegmentAttached(ptrZulThermalinkGroupIndex) &&
      SegmentAttached(ptrZulThermalinkGroupObjects)) {
    const uint16_t group = FindIndexedRow(ptrZulThermalinkGroupIndex, s);
    if (group < kMaxThermalGroups) {
      ptrZulThermalinkGroupObjects[group].ucZulThermalinkGroupEnableBatterySensorDelta = 2;
      ++ptrZulThermalinkGroupObjects[group].usZulThermalinkGroupUpdateRequired;
    }
  }
  return 0;
}

// Checks the segment and the row, returning HandleError's result on failure. It clears the update
// flag, and a certificate without its ready marker is zeroed, given version 1 and flagged for
// update. Every call that gets past the checks then overwrites the listed fields with fixed
// literal values and the current UTC time, and returns 0.
int InitJarBirthCertificate(uint16_t jarRow) {
  if (!SegmentAttached(ptrZulBatJarBirthCertificateObjects)) {
    return HandleError(-1, "Function", "ptrZulBatJarBirthCertificateObjects = Null",
                       "InitJarBirthCertificate()");
  }
  if (jarRow >= kMaxJars) {
    return HandleError(-1, "Function", "jarRow too big", "InitJarBirthCertificate()");
  }
  ZulBatJarBirthCertificateDefinations* b = &ptrZulBatJarBirthCertificateObjects[jarRow];
  b->usZulBatJarBirthCertUpdateRequired = 0;
  if (b->usZulBatJarBirthCertInitialized != kBirthCertificateReady) {
    std::memset(static_cast<void*>(b), 0, sizeof(*b));
    b->usZulBatJarBirthCertVersion = 1;
    b->usZulBatJarBirthCertInitialized = kBirthCertificateReady;
    ++b->usZulBatJarBirthCertUpdateRequired;
  }
  // One reading of the clock is used for every date set below, so they all hold the same second.
  const int64_t now = GetUTCseconds();
  std::snprintf(b->cZulBatJarSensorBirthModel, sizeof(b->cZulBatJarSensorBirthModel), "%s",
                "Test Model Number");
  b->llZulBatJarSensorBirthAddress = 1234567890;
  b->usZulBatJarBirthHWversion = 23;
  b->usZulBatJarBirthFWversion = 45;
  b->llZulBatJarBirthday = static_cast<uint64_t>(now);
  std::snprintf(b->cZulBatJarBirthLocation, sizeof(b->cZulBatJarBirthLocation), "%s",
                "Test Location");
  std::snprintf(b->cZulBatJarOperatorName, sizeof(b->cZulBatJarOperatorName), "%s",
                "Test operator Name");
  b->llZulBatJarDeviceMAC = 0x0000010203040506LL;
  std::snprintf(b->cZulBatJarDeviceVersion, sizeof(b->cZulBatJarDeviceVersion), "%s", "ver 0.01");
  std::snprintf(b->cZulBatJarSerialNumber, sizeof(b->cZulBatJarSerialNumber), "%s", "ABC-123-xyz");
  std::snprintf(b->cZulBatJarModelNumber, sizeof(b->cZulBatJarModelNumber), "%s",
                "some Battery Model");
  b->usZulBatJarBirthAdmittance = 6000;
  b->usZulBatJarBirthVoltage = 12500;
  b->usZulBatJarBirthTemperature = 20;
  std::snprintf(b->cZulBatJarBirthInfo, sizeof(b->cZulBatJarBirthInfo), "%s", "Birth Cert Info");
  std::snprintf(b->cZulBatJarBirthNotes, sizeof(b->cZulBatJarBirthNotes), "%s", "Birth Cert Notes");
  b->llZulBatJarInstallDate = now;
  b->llZulBatJarFirstControllerComDate = now;
  b->llZulBatJarLastControllerComDate = now;
  b->llZulBatJarLastFwUploadDate = now;
  b->llZulBatJarAdmittanceInterval = 86400;
  b->llZulBatJarVoltageInterval = 3600;
  b->usZulBatJarLowVoltageThreshold = 10500;
  b->usZulBatJarVoltageHystersis = 2;
  b->usZulBatJarTemperatureHystersis = 3;
  b->usZulBatJarAdmittanceHystersis = 200;
  std::snprintf(b->cZulBatJarRepairInfo, sizeof(b->cZulBatJarRepairInfo), "%s", "Repair Info");
  b->usZulBatJarMaxVoltage = 0;
  b->usZulBatJarMinVoltage = 16000;
  b->llZulBatJarMaxVoltageTime = now;
  b->llZulBatJarMinVoltageTime = now;
  b->llZulBatJarMaxVoltageDuration = 3600;
  b->llZulBatJarMinVoltageDuration = 3660;
  b->usZulBatJarMaxTemperature = 0;
  b->usZulBatJarMinTemperature = 16;
  b->llZulBatJarMaxTemperatureTime = now;
  b->llZulBatJarMinTemperatureTime = now;
  b->llZulBatJarMaxTemperatureDuration = 3600;
  b->llZulBatJarMinTemperatureDuration = 3660;
  b->usZulBatJarMinAdmittance = 15000;
  b->llZulBatJarMinAdmittanceTime = now;
  b->llZulBatJarMinAdmittanceDuration = 3660;
  b->llZulBatJarLoggingDataResetTime = 1;
  b->llZulBatJarLastLowVoltageEventTime = now;
  b->llZulBatJarTimeBelowLowVoltageThreshold = 360000;
  b->uiZulBatJarRepowerCycles = 0;
  b->llZulBatJarLastRepoweredTime = 0;
  return 0;
}
