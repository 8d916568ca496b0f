// Applying accepted setup-file settings to the model: the controller, strings 1 and 2,
// their jars and, in split mode, their split virtual strings.
#include <cstdio>
#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/remote_units.h"
#include "common/model/thermal_groups.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/status_codes.h"
#include "common/util/date_time.h"
#include "common/db/volatile_memory.h"
#include "config/setup_loader.h"

namespace {

constexpr const char* kTag = "LoadSetupFile()";
constexpr int kControllerEntity = 1;
// Slots (valid values) of the alarm enables the file sets.
constexpr int kStringAlarmSlot = 1;  // the second value: discharging, com fault, ...
// Matched by position with the status array in ApplyController: the first of the three enables
// goes to value slot 0 of the controller status property, the third to slot 2.
constexpr int kControllerStatusSlots[3] = {0, 1, 2};  // discharge, major, minor
// Electrolyte level: value 3 "Electrolyte Level Low" sits in slot 2, value 4
// "Electrolyte Level Warning" in slot 3.
constexpr int kElectrolyteLowSlot = 2;
constexpr int kElectrolyteWarningSlot = 3;
// Nominal jar voltage of the two voltage classes (1 cells by position, 2 jars by serial).
constexpr int kCellVolts = 2;
constexpr int kJarVolts = 12;

// Copies the given limits into an initialised (published) record. False when the
// record is not there: the object has no such property.
bool ApplyAnalog(AnalogProperties* array, uint16_t row, const SetupLimits& limits) {
  // Nothing is written unless the segment is attached and the row exists. The string and split
  // code use a false result to tell whether the current properties have been published yet.
  if (!SegmentAttached(array) || row == kNoRow) return false;
  AnalogProperties& p = array[row];
  if (p.usInitialized != kAnalogPropertyReady) return false;
  // Each limit is copied only when the file gave it, so a block with only HI set leaves HIHI, LO,
  // LOLO, deadband and enable as they were.
  const SetupNumber* v = limits.slot;
  if (v[kLimitHihi].Given()) p.intHIHI = v[kLimitHihi].value;
  if (v[kLimitHi].Given()) p.intHI = v[kLimitHi].value;
  if (v[kLimitLo].Given()) p.intLO = v[kLimitLo].value;
  if (v[kLimitLolo].Given()) p.intLOLO = v[kLimitLolo].value;
  if (v[kLimitDeadband].Given()) p.intDeadband = v[kLimitDeadband].value;
  if (v[kLimitEnable].Given())
    p.enumAnalogAlarmEnable = static_cast<AnalogEnable>(v[kLimitEnable].value);
  // The record is counted as changed even when no slot was given.
  ++p.usUpdateRequired;
  return true;
}

// An enable the file did not give counts as success, so callers that report on false only report
// values that were given and could not be stored. False when the segment, row or ready record is
// missing, or when `slot` is not below the record's count of values.
bool ApplyDiscrete(DiscreteProperties* array, uint16_t row, int slot, const SetupNumber& enable) {
  if (!enable.Given()) return true;
  if (!SegmentAttached(array) || row == kNoRow) return false;
  DiscreteProperties& p = array[row];
  if (p.usInitialized != kDiscretePropertyReady || slot >= p.charDiscreteValues) return false;
  p.dvValues[slot].enumDiscreteAlarmEnable = static_cast<DiscreteAlarmEnable>(enable.value);
  ++p.usUpdateRequired;
  return true;
}

// Line of the first given slot, for problem reports; 0 when none of the six slots was given.
int FirstLine(const SetupLimits& limits) {
  for (const SetupNumber& number : limits.slot) {
    if (number.Given()) return number.line;
  }
  return 0;
}

// Only given values are written: the alias goes to the controller's entity, the location, interval
// and virtual string mode go to the agent record, and the three status enables go to the
// controller status property.
void ApplyController(const SetupControllerSettings& in, SetupReport* report) {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, kControllerEntity);
  // The alias is dropped without a report when the controller entity has no row or the entity
  // segment is not attached; snprintf cuts a longer alias to the field's size.
  if (in.alias.given && entityRow < kMaxEntities && SegmentAttached(ptrEntityPhyObjects)) {
    EntityPhyDefinations& entity = ptrEntityPhyObjects[entityRow];
    std::snprintf(entity.entPhysicalAlias, sizeof(entity.entPhysicalAlias), "%s", in.alias.text);
    entity.userSetAlias = 1;
    ++entity.usEntPhysicalUpdateRequired;
  }
  if (in.location.given) {
    std::snprintf(agent->cZulBatLocation, sizeof(agent->cZulBatLocation), "%s", in.location.text);
  }
  if (in.measurementInterval.Given()) {
    agent->usZulBatMeasurementInterval = static_cast<uint16_t>(in.measurementInterval.value);
    std::printf("%s Admittance Interval %d\n\r", kTag, agent->usZulBatMeasurementInterval);
  }
  // The service switches are only logged here; no record is changed by them.
  for (int i = 0; i < kSetupServices; ++i) {
    if (in.services[i].Given()) {
      std::printf("%s %s %d\n\r", kTag, kSetupServiceKeys[i], in.services[i].value);
    }
  }
  // Any mode other than combined or split is stored as disabled; ApplySetupSettings reads this
  // field afterwards to decide whether split strings are applied.
  if (in.virtualStringMode.Given()) {
    const int mode = in.virtualStringMode.value;
    agent->ucZulBatEnableVirtualStrings =
        mode == virtualStringsCombined || mode == virtualStringsSplit
            ? static_cast<uint8_t>(mode)
            : static_cast<uint8_t>(virtualStringsDisabled);
    agent->ucZulBatEnablePhysicalStringDisplay = 2;
  }
  // Parallel arrays with kControllerStatusSlots; a given enable that cannot be stored in row 0 is
  // reported with its key and line.
  const SetupNumber* status[3] = {&in.statusDischarge, &in.statusMajor, &in.statusMinor};
  const char* statusKeys[3] = {"#csdis,", "#csmaj,", "#csmin,"};
  for (int i = 0; i < 3; ++i) {
    if (!ApplyDiscrete(ptrZulBatControllerStatusDP, 0, kControllerStatusSlots[i], *status[i])) {
      report->Add(SetupProblemKind::kNotApplied, statusKeys[i], status[i]->line,
                  "the controller status property is not registered; %d not applied",
                  status[i]->value);
    }
  }
}

// Every jar of the string gets the same jar settings; `jars` and `nominalVolts` are already
// settled by ApplyString.
void ApplyJars(int s, int jars, int nominalVolts, const SetupJarSettings& in, SetupReport* report) {
  const SetupLimits& v = in.limits[kJarVoltageLimits];
  const SetupLimits& t = in.limits[kJarTemperatureLimits];
  const SetupLimits& a = in.limits[kJarAdmittanceLimits];
  std::printf("SetupJars() volt HIHI %d, HI %d, LO %d, LOLO %d, DB %d, E %d\n\r", v.slot[0].value,
              v.slot[1].value, v.slot[2].value, v.slot[3].value, v.slot[4].value, v.slot[5].value);
  std::printf("SetupJars() temp HIHI %d, HI %d, LO %d, LOLO %d, DB %d, E %d\n\r", t.slot[0].value,
              t.slot[1].value, t.slot[2].value, t.slot[3].value, t.slot[4].value, t.slot[5].value);
  std::printf("SetupJars() admit HIHI %d, HI %d, LO %d, LOLO %d, DB %d, E %d\n\r", a.slot[0].value,
              a.slot[1].value, a.slot[2].value, a.slot[3].value, a.slot[4].value, a.slot[5].value);
  for (int j = 1; j <= jars; ++j) {
    const uint16_t row = CreateBattery(s, j, nominalVolts);
    if (row == kNoRow) {
      report->Add(SetupProblemKind::kNotApplied, "#jars", 0,
                  "jar %d of string %d could not be created; jars from it on are skipped", j, s);
      return;
    }
    // The results are ignored: a jar without one of these properties simply gets no limits there,
    // and nothing is reported.
    ApplyAnalog(ptrZulBatBatteryVoltageAP, row, v);
    ApplyAnalog(ptrZulBatBatteryTemperatureAP, row, t);
    ApplyAnalog(ptrZulBatBatteryCellCondChangeAP, row, a);
    ApplyDiscrete(ptrZulBatBatteryElectrolyteLevelDP, row, kElectrolyteWarningSlot,
                  in.electrolyteWarning);
    ApplyDiscrete(ptrZulBatBatteryElectrolyteLevelDP, row, kElectrolyteLowSlot, in.electrolyteLow);
    ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[row];
    if (in.initialAdmittance.Given()) {
      jar.usZulBatJarCellInitialAdmittance = static_cast<uint16_t>(in.initialAdmittance.value);
      uint8_t now[kEncodedDateAndTimeLength];
      EncodeDateAndTime(now, nullptr);
      // The field is zeroed and the encoded bytes are then copied to its start, so any room past
      // kEncodedDateAndTimeLength holds zeros; the field must be at least that long.
      std::memset(jar.cZulBatJarInitialAdmittanceTime, 0,
                  sizeof(jar.cZulBatJarInitialAdmittanceTime));
      std::memcpy(jar.cZulBatJarInitialAdmittanceTime, now, sizeof(now));
    }
    ++jar.usZulBatJarUpdateRequired;
  }
}

// Float and ripple current properties exist only for a string with a float-current
// sensor unit; without one their limits have no record to go to.
void ReportCurrentLimits(const SetupLimits* limits, const char* what, SetupReport* report) {
  const int blocks[2] = {kStringFloatCurrentLimits, kStringRippleLimits};
  const char* keys[2] = {"#SF,", "#SR,"};
  for (int i = 0; i < 2; ++i) {
    const SetupLimits& block = limits[blocks[i]];
    // One problem per block that has at least one given slot, at the line of its first given
    // value.
    if (!block.AnyGiven()) continue;
    report->Add(SetupProblemKind::kNotApplied, keys[i], FirstLine(block),
                "%s has no float-current sensor; these limits are not applied", what);
  }
}

// The float-current sensor unit of string `s` (#SCC): created (or refreshed, keeping
// what the operator set), and marked to be stored. A non-zero setting is the alarm
// enable of its communication fault, and the unit counts as not communicating until
// auxpoll finds it on the bus. A description, when given, names the unit's entity.
// True when the unit exists afterwards.
bool ApplyFloatSensor(int s, const SetupNumber& sensor, const char* description, const char* what,
                      SetupReport* report) {
  if (!sensor.Given()) return false;
  // The string number plus kFcsEntityOffset selects the remote unit, the FCS record and the entity
  // row used below.
  const int entity = s + kFcsEntityOffset;
  const uint16_t unitRow = CreateFCS(entity);
  ZulRaUnitTableDefinations* unit = RemoteUnitOf(entity);
  // A failed create and a missing unit record are treated alike; the caller then reports the
  // current limits through ReportCurrentLimits.
  if (unitRow >= kMaxRemoteUnits || unit == nullptr) {
    report->Add(SetupProblemKind::kNotApplied, "#SCC", sensor.line,
                "the float-current sensor unit of %s could not be created", what);
    return false;
  }
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
  if (description != nullptr && entityRow < kMaxEntities && SegmentAttached(ptrEntityPhyObjects)) {
    EntityPhyDefinations& e = ptrEntityPhyObjects[entityRow];
    std::snprintf(e.entPhysicalDescr, sizeof(e.entPhysicalDescr), "%s", description);
    ++e.usEntPhysicalUpdateRequired;
  }
  // A setting of 0 creates the unit with no fault status and no alarm enable. A setting of 1 to 3
  // also marks it as faulted and stores the value as the communication alarm enable of its entity.
  if (sensor.value != 0) {
    SetRemoteUnitComStatus(entity, kComFault);
    if (entityRow < kMaxEntities) {
      ApplyDiscrete(ptrZulEntityComStatusDP, entityRow, kStringAlarmSlot, sensor);
    }
  }
  ++unit->usZulRaUnitUpdateRequired;
  if (ZulRaFcsTableDefinations* fcs = RemoteFcsOf(entity)) ++fcs->usZulRaFcsUpdateRequired;
  return true;
}

// Order matters here: jar count, nominal voltage, removal of surplus jars, the string record and
// its properties, the float sensor, and the jars last. The string's settings are in
// settings.strings[s - 1].
void ApplyString(int s, const SetupSettings& settings, SetupReport* report) {
  const SetupStringSettings& in = settings.strings[s - 1];
  Cvm()->ucSetupState = static_cast<uint8_t>(10 + s);
  std::printf("%s string %d, jars %d, type %d, voltage %d\n\r", kTag, s, in.jars.value,
              in.type.value, in.voltageClass.value);
  const uint16_t existingRow = StringRowOf(s);
  const ZulBatStringDefinations* existing =
      existingRow == kNoRow ? nullptr : &ptrZulBatStringObjects[existingRow];
  int jars = in.jars.value;
  // A count of 0, or no count, keeps the existing string's count: #jars 0 for a string that
  // already has 12 jars gives 12.
  if ((jars == 0 || !in.jars.Given()) && existing != nullptr) jars = existing->usZulBatStringJars;
  // A #jars value read from the file is always within 0..kSetupJarsMax, so this branch only
  // handles a count that did not come from the file.
  if (jars < 0 || jars > kSetupJarsMax) {
    // No count and no string: the only string the file can make is a current-only
    // string for thermal monitoring, the float and ripple current of its group.
    const SetupLimits* limits = in.limits;
    // Needs #cmena 1 and a given value in both the float and ripple blocks; otherwise the function
    // returns without creating anything or reporting.
    if (settings.controller.thermalMonitoring.value == 1 &&
        limits[kStringFloatCurrentLimits].AnyGiven() && limits[kStringRippleLimits].AnyGiven()) {
      const uint16_t row = CreateString(s);
      if (row == kNoRow) {
        report->Add(SetupProblemKind::kNotApplied, "#cmena,",
                    settings.controller.thermalMonitoring.line,
                    "current-only string %d could not be created", s);
        return;
      }
      ApplyAnalog(ptrZulBatStringCurrentAP, row, limits[kStringFloatCurrentLimits]);
      ApplyAnalog(ptrZulBatStringRippleCurrentAP, row, limits[kStringRippleLimits]);
      ++ptrZulBatStringObjects[row].usZulBatStringUpdateRequired;
    }
    return;
  }
  // A low-voltage class gives kCellVolts, and any other given class gives kJarVolts. Without a
  // class, an existing low-voltage string keeps kCellVolts, and everything else gets kJarVolts.
  int nominal = kJarVolts;
  if (in.voltageClass.Given()) {
    nominal = in.voltageClass.value == kStringTypeLowVoltage ? kCellVolts : kJarVolts;
  } else if (existing != nullptr && existing->usZulBatStringType == kStringTypeLowVoltage) {
    nominal = kCellVolts;
  }
  // A smaller count re-creates the string without its last jars.
  if (existing != nullptr) {
    // This runs before CreateBatteryString so the string is built with no jar rows past the new
    // count. Shrinking a 24-jar string to 12 erases each of jars 13 to kMaxJarsPerString that
    // still has a row, keyed as s * kJarKeyStringFactor + j.
    for (int j = jars + 1; j <= kMaxJarsPerString; ++j) {
      if (JarRowOf(s, j) != kNoRow) EraseJar(s * kJarKeyStringFactor + j);
    }
  }
  // A failed build skips the whole string, its jars included, and is reported at the #jars line.
  const uint16_t row = CreateBatteryString(s, jars, nominal);
  if (row == kNoRow) {
    report->Add(SetupProblemKind::kNotApplied, "#jars", in.jars.line,
                "string %d could not be created; skipped", s);
    return;
  }
  ZulBatStringDefinations& r = ptrZulBatStringObjects[row];
  if (in.name.given)
    std::snprintf(r.zulBatStringName, sizeof(r.zulBatStringName), "%s", in.name.text);
  // Polarity is changed only for a count of 24 with #type 2 and the low-voltage class; in every
  // other case it is left as it is.
  if (jars == 24 && in.type.value == 2 && in.voltageClass.value == kStringTypeLowVoltage) {
    r.ucZulBatStringPolarityControl = kPolarityReversed;
  }
  r.usZulBatStringJars = static_cast<uint16_t>(jars);
  r.ucZulBatStringDiscovery = 1;
  if (in.dischargeThreshold.Given()) {
    r.usZulBatStringDischargeThreshold = static_cast<uint16_t>(in.dischargeThreshold.value);
  }
  if (in.equalize.Given()) r.ucZulBatStringEqualizationControl = in.equalize.value == 1 ? 1 : 2;
  if (in.voltageClass.Given()) r.usZulBatStringType = static_cast<uint16_t>(in.voltageClass.value);
  ApplyAnalog(ptrZulBatStringVoltageAP, row, in.limits[kStringVoltageLimits]);
  ApplyAnalog(ptrZulBatStringJarVoltageDeltaAP, row, in.limits[kStringDeltaLimits]);
  ApplyAnalog(ptrZulBatStringDischargeCurrentAP, row, in.limits[kStringDischargeCurrentLimits]);
  // This result doubles as the test of whether the string's current properties exist: false means
  // they are not published yet or the row has none.
  bool floatSensor =
      ApplyAnalog(ptrZulBatStringCurrentAP, row, in.limits[kStringFloatCurrentLimits]);
  ApplyAnalog(ptrZulBatStringRippleCurrentAP, row, in.limits[kStringRippleLimits]);
  char what[24];
  std::snprintf(what, sizeof(what), "string %d", s);
  ApplyDiscrete(ptrZulBatStringDischargeStatusDP, row, kStringAlarmSlot,
                in.discrete[kStringDischargeEnable]);
  ApplyDiscrete(ptrZulBatStringSensorComStatusDP, row, kStringAlarmSlot,
                in.discrete[kStringSensorComEnable]);
  ApplyDiscrete(ptrZulBatStringAggregateAdmitStatusDP, row, kStringAlarmSlot,
                in.discrete[kStringAggregateEnable]);
  if (in.blockThreshold.Given()) {
    r.ucZulBatStringAggregateBlockThreshold = static_cast<uint8_t>(in.blockThreshold.value);
  }
  if (in.admittanceThreshold.Given())
    r.sZulBatStringAggregateAdmittanceThreshold = in.admittanceThreshold.value;
  // The retry happens only when the unit exists and the first attempt failed; the string's other
  // properties are already applied by then.
  if (ApplyFloatSensor(s, in.floatSensor, nullptr, what, report) && !floatSensor) {
    // The string's float and ripple current exist only with its sensor unit: now that
    // the unit is there they are published, and the file's limits go to them.
    CreateString(s);
    // This second attempt decides floatSensor; if the property is still not ready, the float and
    // ripple blocks are reported below.
    floatSensor = ApplyAnalog(ptrZulBatStringCurrentAP, row, in.limits[kStringFloatCurrentLimits]);
    ApplyAnalog(ptrZulBatStringRippleCurrentAP, row, in.limits[kStringRippleLimits]);
  }
  if (!floatSensor) ReportCurrentLimits(in.limits, what, report);
  ++r.usZulBatStringUpdateRequired;
  ApplyJars(s, jars, nominal, settings.jars[s - 1], report);
}

// Handles three cases. With a zero or missing count it clears the split. When the split needs more
// jars than the parent has, it refuses it. Otherwise it stores the split, builds the virtual
// strings and applies the split settings to each of them.
void ApplySplit(int p, const SetupSplitSettings& in, SetupReport* report) {
  Cvm()->ucSetupState = static_cast<uint8_t>(20 + p);
  const uint16_t parentRow = StringRowOf(p);
  // Without a parent, the problem is reported only when #jss or #sss was given; other split keys
  // given for it are not reported.
  if (parentRow == kNoRow) {
    if (in.substrings.Given() || in.jarsPerSubstring.Given()) {
      report->Add(SetupProblemKind::kNotApplied, "#sss", in.substrings.line,
                  "string %d does not exist; its split strings are not configured", p);
    }
    return;
  }
  ZulBatStringDefinations& parent = ptrZulBatStringObjects[parentRow];
  const int k = in.jarsPerSubstring.Given() ? in.jarsPerSubstring.value : 0;
  const int n = in.substrings.Given() ? in.substrings.value : 0;
  // A missing count is treated as 0, so a file without #jss or #sss for an existing parent removes
  // its split.
  if (k == 0 || n == 0) {
    parent.ucZulBatStringJarsPerSubString = 0;
    parent.ucZulBatStringSubStringsPerString = 0;
    ++parent.usZulBatStringUpdateRequired;
    // No split any more: its substrings and their jar mapping go too.
    DeleteSubstrings(p, 0);
    RemoveJarsFromNonexistantSubstrings(p);
    return;
  }
  // Example: #sss 3 with #jss 8 needs 24 jars, so a 20-jar parent refuses it and keeps its present
  // split.
  if (k * n > parent.usZulBatStringJars) {
    report->Add(SetupProblemKind::kValueRefused, "#sss", in.substrings.line,
                "%d substrings of %d jars need %d jars, string %d has %d; split not changed", n, k,
                k * n, p, parent.usZulBatStringJars);
    return;
  }
  // The counts are stored on the parent before the split strings are built, and equalization
  // control is set to 2 whenever a split is stored.
  parent.ucZulBatStringJarsPerSubString = static_cast<uint8_t>(k);
  parent.ucZulBatStringSubStringsPerString = static_cast<uint8_t>(n);
  parent.ucZulBatStringEqualizationControl = 2;
  if (CreateSplitVirtualStrings(p) == kNoRow) {
    report->Add(SetupProblemKind::kNotApplied, "#sss", in.substrings.line,
                "the split strings of string %d could not be built", p);
    return;
  }
  ++parent.usZulBatStringUpdateRequired;
  bool floatSensor = false;
  for (int sub = 1; sub <= n; ++sub) {
    // Parent 2, substring 3 gives 2 * kSubstringIdFactor + 3; a substring with no row is skipped
    // without a report.
    const int entity = p * kSubstringIdFactor + sub;
    const uint16_t row = FindIndexedRow(ptrZulBatVirtualStringIndex, entity);
    if (row >= kMaxVirtualStrings) continue;
    ZulBatVirtualStringDefinations& vs = ptrZulBatVirtualStringObjects[row];
    if (in.dischargeThreshold.Given()) {
      vs.usZulBatVirtualStringDischargeThreshold =
          static_cast<uint16_t>(in.dischargeThreshold.value);
    }
    ApplyAnalog(ptrZulBatVirtualStringVoltageAP, row, in.limits[kStringVoltageLimits]);
    ApplyAnalog(ptrZulBatVirtualStringJarVoltageDeltaAP, row, in.limits[kStringDeltaLimits]);
    ApplyAnalog(ptrZulBatVirtualStringDischargeCurrentAP, row,
                in.limits[kStringDischargeCurrentLimits]);
    // True when any substring's current property took the limits; every substring gets the same
    // blocks.
    floatSensor |=
        ApplyAnalog(ptrZulBatVirtualStringCurrentAP, row, in.limits[kStringFloatCurrentLimits]);
    ApplyAnalog(ptrZulBatVirtualStringRippleCurrentAP, row, in.limits[kStringRippleLimits]);
    ApplyDiscrete(ptrZulBatVirtualStringDischargeStatusDP, row, kStringAlarmSlot,
                  in.discrete[kStringDischargeEnable]);
    ApplyDiscrete(ptrZulBatVirtualStringSensorComStatusDP, row, kStringAlarmSlot,
                  in.discrete[kStringSensorComEnable]);
    ApplyDiscrete(ptrZulBatVirtualStringAggregateAdmitStatusDP, row, kStringAlarmSlot,
                  in.discrete[kStringAggregateEnable]);
    if (in.blockThreshold.Given()) {
      vs.ucZulBatVirtualStringAggregateBlockThreshold =
          static_cast<uint8_t>(in.blockThreshold.value);
    }
    if (in.admittanceThreshold.Given()) {
      vs.sZulBatVirtualStringAggregateAdmittanceThreshold = in.admittanceThreshold.value;
    }
    ++vs.usZulBatVirtualStringUpdateRequired;
  }
  char what[32];
  std::snprintf(what, sizeof(what), "split string %d.1", p);
  // The first substring reports the currents of the parent's sensor unit; creating the
  // unit publishes them (the split is built by now), and the file's limits go to them.
  char description[32];
  std::snprintf(description, sizeof(description), "Float Current, String %d.1", p);
  // The unit belongs to parent number `p` and carries substring 1's name; only substring 1's
  // current limits are retried once it exists.
  if (ApplyFloatSensor(p, in.floatSensor, description, what, report) && !floatSensor) {
    const uint16_t first = FindIndexedRow(ptrZulBatVirtualStringIndex, p * kSubstringIdFactor + 1);
    if (first < kMaxVirtualStrings) {
      floatSensor =
          ApplyAnalog(ptrZulBatVirtualStringCurrentAP, first, in.limits[kStringFloatCurrentLimits]);
      ApplyAnalog(ptrZulBatVirtualStringRippleCurrentAP, first, in.limits[kStringRippleLimits]);
    }
  }
  if (!floatSensor) ReportCurrentLimits(in.limits, what, report);
}

// The thermal keys' discrete enables: 1 disabled, 2 minor, 3 major.
SetupNumber ThermalEnable(const SetupNumber& setting) {
  // Values 2 and 3 become the minor and major enable; any other value, and the rest of the number,
  // is copied unchanged.
  SetupNumber converted = setting;
  if (setting.value == 2) converted.value = discreteEnableMinor;
  if (setting.value == 3) converted.value = discreteEnableMajor;
  return converted;
}

// Slot of the alarm value of a two-valued thermal status (value 2: active, failed).
constexpr int kThermalAlarmSlot = 1;

void ApplyThermalDiscrete(DiscreteProperties* array, uint16_t row, const SetupNumber& setting) {
  ApplyDiscrete(array, row, kThermalAlarmSlot, ThermalEnable(setting));
}

// The communication alarm of a remote unit's entity, when the unit is there.
void ApplyUnitComAlarm(int entity, const SetupNumber& setting) {
  // When the entity has no row, nothing is done and nothing is reported.
  const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
  if (row >= kMaxEntities) return;
  ApplyThermalDiscrete(ptrZulEntityComStatusDP, row, setting);
}

template <typename T>
void SetIfGiven(T* field, const SetupNumber& number) {
  // The value is cast to the field's type; the range it was read with is the only check.
  if (number.Given()) *field = static_cast<T>(number.value);
}

bool InRange(const SetupNumber& number, int low, int high) {
  return number.Given() && number.value >= low && number.value <= high;
}

// `k` holds group g's own column values, and `c` holds the common values that every group shares.
// After the group record, the function sets the alarm enables of the remote units the group uses,
// then builds its probes.
void ApplyThermalGroup(int g, const SetupThermalSettings& in) {
  const SetupNumber* k = in.group[g - 1];
  const SetupNumber* c = in.common;
  const int rim = k[kThermalAmbientRim].Given() ? k[kThermalAmbientRim].value : 0;
  const int input = k[kThermalAmbientInput].Given() ? k[kThermalAmbientInput].value : 1;
  const uint16_t row = CreateThermalinkGroup(g, rim, input);
  ZulThermalinkGroupDefinations* group = ThermalGroupOf(g);
  // A group that cannot be created is skipped whole, without a report.
  if (row == kNoValue || group == nullptr) return;
  SetIfGiven(&group->sZulThermalinkGroupCriticalEventTemperature, c[kThermalCeTemperature]);
  SetIfGiven(&group->sZulThermalinkGroupCriticalEventCurrent, c[kThermalCeCurrent]);
  SetIfGiven(&group->uiZulThermalinkGroupThermalRunawayTime, c[kThermalTrTime]);
  SetIfGiven(&group->sZulThermalinkGroupThermalRunawayTemperature, c[kThermalTrTemperature]);
  SetIfGiven(&group->sZulThermalinkGroupThermalRunawayCurrent, c[kThermalTrCurrent]);
  SetIfGiven(&group->uiZulThermalinkGroupBatteryAgingTime, c[kThermalBaTime]);
  SetIfGiven(&group->sZulThermalinkGroupBatteryAgingTemperature, c[kThermalBaTemperature]);
  SetIfGiven(&group->sZulThermalinkGroupBatteryAgingCurrent, c[kThermalBaCurrent]);
  // A given baseline current also stamps the baseline time as month/day/year, two zero-padded
  // digits each, with the year taken modulo 100.
  if (c[kThermalBaBaseline].Given()) {
    group->sZulThermalinkGroupFloatBaselineCurrent = c[kThermalBaBaseline].value;
    DateAndTime now{};
    GetLocalDateAndTime(&now);
    std::snprintf(group->cZulThermalinkGroupFloatBaselineTime,
                  sizeof(group->cZulThermalinkGroupFloatBaselineTime), "%02u/%02u/%02u",
                  static_cast<unsigned>(now.intMonth) % 100u,
                  static_cast<unsigned>(now.intDay) % 100u,
                  static_cast<unsigned>(now.intYear) % 100u);
  }
  ApplyThermalDiscrete(ptrZulThermalinkGroupCriticalEventStatusDP, row, c[kThermalCeAlarm]);
  ApplyThermalDiscrete(ptrZulThermalinkGroupThermalRunawayStatusDP, row, c[kThermalTrAlarm]);
  ApplyThermalDiscrete(ptrZulThermalinkGroupBatteryAgingStatusDP, row, c[kThermalBaAlarm]);
  // Stored only when given and within 1 to 4; otherwise the stored values stay.
  if (InRange(k[kThermalBreakerRom], 1, 4)) {
    group->ucZulThermalinkGroupBreakerRomNumber = static_cast<uint8_t>(k[kThermalBreakerRom].value);
  }
  if (InRange(k[kThermalBreakerOutput], 1, 4)) {
    group->ucZulThermalinkGroupBreakerRomOutput =
        static_cast<uint8_t>(k[kThermalBreakerOutput].value);
  }
  ApplyThermalDiscrete(ptrZulThermalinkGroupAmbientSensorStatusDP, row, c[kThermalSensorAlarm]);
  SetIfGiven(&group->ucZulThermalinkGroupEnableBatterySensorDelta, k[kThermalBatteryDelta]);
  SetIfGiven(&group->ucZulThermalinkGroupEnable, k[kThermalGroupEnable]);
  // This entity comes from the RIM number stored in the group record, not from the file value read
  // above.
  ApplyUnitComAlarm(kRimEntityBase + group->ucZulThermalinkGroupAmbientRimNumber,
                    c[kThermalRimComAlarm]);
  if (InRange(k[kThermalProbeRim], 1, 4)) {
    ApplyUnitComAlarm(kRimEntityBase + k[kThermalProbeRim].value, c[kThermalRimComAlarm]);
  }
  if (InRange(k[kThermalBreakerRom], 1, 4)) {
    ApplyUnitComAlarm(kRomEntityBase + k[kThermalBreakerRom].value, c[kThermalRomComAlarm]);
  }
  // The group's FCS is entity kFcsEntityBase + g; its float sensor status is set only when the
  // remote FCS record exists.
  ApplyUnitComAlarm(kFcsEntityBase + g, c[kThermalFcsComAlarm]);
  const uint16_t fcsRow = RemoteFcsRowOf(kFcsEntityBase + g);
  if (fcsRow != kNoRow)
    ApplyThermalDiscrete(ptrZulRaFcsFloatSensorStatusDP, fcsRow, c[kThermalFcsSensorAlarm]);
  ApplyAnalog(ptrZulThermalinkGroupAmbientTemperatureAP, row, in.limits[kThermalAmbientLimits]);
  // Probes are built only when the probe RIM is 1 to 4. Probe m is skipped when its input is
  // outside 1 to 6 or it cannot be created. All probes share the same limit blocks and sensor
  // alarm.
  if (InRange(k[kThermalProbeRim], 1, 4)) {
    std::printf("%s Configure temperature probes, group %d\n\r", kTag, g);
    for (int m = 1; m <= kThermalProbes; ++m) {
      const SetupNumber& probeInput = k[kThermalProbeInput1 + m - 1];
      if (!InRange(probeInput, 1, 6)) continue;
      const uint16_t probe = CreateTemp(g, m, k[kThermalProbeRim].value, probeInput.value);
      if (probe == kNoValue) continue;
      ApplyAnalog(ptrZulThermalinkTemperatureAP, probe, in.limits[kThermalProbeLimits]);
      ApplyAnalog(ptrZulThermalinkTemperatureDeltaAP, probe, in.limits[kThermalDeltaLimits]);
      ApplyThermalDiscrete(ptrZulThermalinkTemperatureSensorStatusDP, probe,
                           c[kThermalSensorAlarm]);
    }
  }
  ++group->usZulThermalinkGroupUpdateRequired;
}

// #cmena is applied first. The system record and every group are applied only when some thermal
// key was given and a thermal system record exists.
void ApplyThermal(const SetupSettings& settings) {
  const SetupNumber& enable = settings.controller.thermalMonitoring;
  if (enable.Given()) {
    // The activation is stored and a nonvolatile write is requested even when no other thermal key
    // follows.
    ptrCommonNonvolatileMemory->usThermalinkActivated =
        enable.value == 1 ? kThermalinkActivated : 0;
    ++Cvm()->writeNonvolatileDataFile;
  }
  const SetupThermalSettings& in = settings.thermal;
  if (!in.AnyGiven()) return;
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  if (system == nullptr) return;
  // Published first when attached but not ready, because ApplyDiscrete refuses a record that is
  // not ready.
  if (SegmentAttached(ptrZulThermalinkSystemStatusDP) &&
      ptrZulThermalinkSystemStatusDP->usInitialized != kDiscretePropertyReady) {
    PublishThermalSystemStatus();
  }
  for (int c = 0; c < kSetupThermalStatusEnables; ++c) {
    // #CMSSA column c + 1 goes to value slot c + 1, so column 1 sets slot 1.
    ApplyDiscrete(ptrZulThermalinkSystemStatusDP, 0, c + 1, ThermalEnable(in.statusEnable[c]));
  }
  SetIfGiven(&system->ucZulThermalinkAlarmAnnunciator, in.common[kThermalAnnunciator]);
  SetIfGiven(&system->usZulThermalinkSystemControl, in.common[kThermalSystemControl]);
  // Configured now: the first start of monitoring keeps these instead of its defaults.
  system->usInitialized = kThermalSystemReady;
  ++system->usZulThermalinkUpdateRequired;
  for (int g = 1; g <= kSetupThermalGroups; ++g) ApplyThermalGroup(g, in);
}

}  // namespace

// The controller comes first because the virtual string mode it sets decides the split step. All
// strings come before any split, because a split needs its parent's row and jar count. Thermal
// comes last. Problems go to `report`, and nothing stops the run.
void ApplySetupSettings(const SetupSettings& settings, SetupReport* report) {
  CommonVolatileMemory* cvm = Cvm();
  // Progress marker: 2 for the controller, 3 for the strings; the callees then set 11 and up for
  // each string and 21 and up for each split.
  cvm->ucSetupState = 2;
  ApplyController(settings.controller, report);
  cvm->ucSetupState = 3;
  for (int s = 1; s <= kSetupStrings; ++s) ApplyString(s, settings, report);
  // In combined mode the file sets the mode only.
  if (ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings == virtualStringsSplit) {
    // Runs after every string is applied, so each split finds its parent's final jar count.
    for (int p = 1; p <= kSetupStrings; ++p) ApplySplit(p, settings.splits[p - 1], report);
  }
  // Runs in every mode; it reads #cmena, which ApplyString has already used for current-only
  // strings.
  ApplyThermal(settings);
}
