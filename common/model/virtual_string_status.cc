/*
 * UpdateSubstring is the per-pass entry for one substring id e, which splits into parent string p
 * = e / kSubstringIdFactor and substring number s = e % kSubstringIdFactor. It fills the
 * substring's currents from the parent or from a RIM input, then calls GetTheSplitStringStatus for
 * the status; that call also rewrites jar sensor statuses and the substring's sensor com status.
 * UpdateSubstring then folds the jars' voltages and alarm states into totals and into the caller's
 * WorkingAlarmStatus. The last two functions each set or clear one bit of a substring summary (the
 * polling one also sets the agent's arrow), driven by a single jar.
 */
#include "common/model/virtual_strings.h"

#include <cstdio>
#include <cstring>

#include "common/property/alarm_summary.h"
#include "common/property/properties.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/handle_error.h"
#include "common/model/discharge.h"
#include "common/model/model_hooks.h"
#include "common/model/model_rows.h"
#include "common/model/string_rules.h"
#include "common/records/battery_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/util/date_time.h"

// The status roll-up of the substrings, each cellpoll pass: values, status and alarm
// summary of a substring from its jars, and the admittance status and polling arrow
// of the substring a jar belongs to.

namespace {

// Substring type whose sensor com status and type this file leaves unwritten.
constexpr uint16_t kTypeModbusPack = 4;
// Input mode that must be set before a RIM input's value is taken as discharge current.
constexpr uint16_t kRimAnalogMode = 2;

// Substring status codes in the order of importance MergeStringStatus keeps.
// (5 has no string meaning of its own; it keeps its place in the order.)
constexpr uint16_t kStatusPrecedence[] = {kStringShorted,
                                          kStringDisconnected,
                                          kStringNoSensorAnswering,
                                          kStringDiscovering,
                                          kStringAlarm,
                                          kStringSensorFault,
                                          kStringDisabled,
                                          kStringSensorNotInstalled,
                                          5,
                                          kStringSensorDisabled};

// Replaces the status only when the candidate's JarTroubleRank is strictly higher, so a tie keeps
// the status already held and repeated calls end at the highest-ranked candidate seen.
void Lower(uint16_t* state, uint16_t candidate) {
  if (JarTroubleRank(candidate) > JarTroubleRank(*state)) *state = candidate;
}

}  // namespace

uint16_t GetTheSplitStringStatus(int e) {
  const int p = e / kSubstringIdFactor;
  const int s = e % kSubstringIdFactor;
  const uint16_t parentRow = StringRowOf(p);
  const uint16_t row = VirtualStringRowOf(e);
  ZulBatStringDefinations* parent = RecordAt(ptrZulBatStringObjects, parentRow, kMaxStrings);
  ZulBatVirtualStringDefinations* v =
      RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings);
  // A missing parent or substring record returns kNoRow instead of a status code.
  if (parent == nullptr || v == nullptr) return kNoRow;
  // A disabled substring and a stored shorted status are returned before any jar is read, so
  // nothing later overrides them.
  if (v->usZulBatVirtualStringControl == kStringControlDisabled) return kStringDisabled;
  if (v->usZulBatVirtualStringStatus == kStringShorted) return kStringShorted;

  uint16_t state = kStringNormal;
  // Base state: a disconnected parent wins over the substring's own voltage, delta and discharge
  // alarms; the parent's current alarms count only for substring 1, only when the entity p +
  // kFcsEntityOffset exists and the parent's current property is ready.
  if (parent->usZulBatStringStatus == kStringDisconnected) {
    state = kStringDisconnected;
  } else if (AnalogStateInAlarm(AnalogState(&ptrZulBatVirtualStringVoltageAP, row)) ||
             AnalogStateInAlarm(AnalogState(&ptrZulBatVirtualStringJarVoltageDeltaAP, row)) ||
             DiscreteStateInAlarm(DiscreteState(&ptrZulBatVirtualStringDischargeStatusDP, row))) {
    state = kStringAlarm;
  } else if (s == 1 && (EntityRowOf(p + kFcsEntityOffset) != kNoRow)) {
    const AnalogProperties* current = RecordAt(ptrZulBatStringCurrentAP, parentRow, kMaxStrings);
    if (current != nullptr && current->usInitialized == kAnalogPropertyReady &&
        (AnalogStateInAlarm(current->enumCurrentAlarmState) ||
         AnalogStateInAlarm(AnalogState(&ptrZulBatStringDischargeCurrentAP, parentRow)) ||
         AnalogStateInAlarm(AnalogState(&ptrZulBatStringRippleCurrentAP, parentRow)))) {
      state = kStringAlarm;
    }
  }

  uint16_t com = kComNormal;
  int notCommunicating = 0;
  const int jars = v->usZulBatVirtualStringJars;
  for (int k = 1; k <= jars; ++k) {
    const uint16_t jarRow = VirtualJarRowOf(e, k);
    ZulBatJarDefinations* jarRecord = RecordAt(ptrZulBatBatteryObjects, jarRow, kMaxJars);
    if (jarRecord == nullptr) continue;
    // For a battery-system parent each jar's sensor status is forced to normal before it is read;
    // for a disconnected parent each jar is forced to sensor fault and skipped, so it adds nothing
    // to notCommunicating.
    if (parent->ucZulBatStringCommunicationsOption == kCommunicationsBatterySystem) {
      jarRecord->usZulBatJarSensorStatus = kJarNormal;
    } else if (parent->usZulBatStringStatus == kStringDisconnected) {
      jarRecord->usZulBatJarSensorStatus = kJarSensorFault;
      com = kComFault;
      continue;
    }
    const uint16_t status = jarRecord->usZulBatJarSensorStatus;
    // Faulted, disabled and not-installed jars count as not communicating, and each may raise the
    // state through Lower; a jar in voltage, temperature or conductance-change alarm raises it to
    // kStringAlarm only where that ranks higher.
    if (status == kJarSensorFault) com = kComFault;
    if (status == kJarSensorFault || status == kJarSensorDisabled || status == kJarNotInstalled)
      ++notCommunicating;
    if (status == kJarSensorDisabled) Lower(&state, kStringSensorDisabled);
    if (status == kJarNotInstalled) Lower(&state, kStringSensorNotInstalled);
    if (status == kJarSensorFault) Lower(&state, kStringSensorFault);
    if (AnalogStateInAlarm(AnalogState(&ptrZulBatBatteryVoltageAP, jarRow)) ||
        AnalogStateInAlarm(AnalogState(&ptrZulBatBatteryTemperatureAP, jarRow)) ||
        AnalogStateInAlarm(AnalogState(&ptrZulBatBatteryCellCondChangeAP, jarRow))) {
      Lower(&state, kStringAlarm);
    }
  }
  // Overrides whatever state was reached, Alarm included; with zero jars 0 == 0 also yields
  // kStringNoSensorAnswering, while a skipped missing record or a disconnected parent keeps the
  // count below jars.
  if (notCommunicating == jars) state = kStringNoSensorAnswering;
  // The com status written here is read back by UpdateSubstring right after its call.
  if (v->usZulBatVirtualStringType != kTypeModbusPack)
    v->usZulBatVirtualStringSensorComStatus = com;
  return state;
}

uint16_t MergeStringStatus(uint16_t status, uint16_t newStatus) {
  // Walks the precedence list from the front and returns the first code either argument holds;
  // when neither holds a listed code, newStatus is returned. Example: merging kStringAlarm with
  // kStringDisconnected gives kStringDisconnected, which sits earlier.
  for (uint16_t code : kStatusPrecedence) {
    if (status == code || newStatus == code) return code;
  }
  return newStatus;
}

void UpdateSubstring(int e, WorkingAlarmStatus* w) {
  // The working summary is required; it is zeroed below and every ProcessSummary call adds into
  // it.
  if (w == nullptr) return;
  const int p = e / kSubstringIdFactor;
  const int s = e % kSubstringIdFactor;
  const uint16_t parentRow = StringRowOf(p);
  const uint16_t row = VirtualStringRowOf(e);
  ZulBatStringDefinations* parent = RecordAt(ptrZulBatStringObjects, parentRow, kMaxStrings);
  ZulBatVirtualStringDefinations* v =
      RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings);
  if (parent == nullptr || v == nullptr) return;

  v->usZulBatVirtualStringEntityID = static_cast<uint16_t>(e);
  uint32_t total = 0;
  // lowest starts at the largest 16-bit value so the first valid reading replaces it.
  uint16_t lowest = 65535;
  uint16_t highest = 0;
  bool anyReading = false;
  uint16_t com = kComNormal;
  w->workingStringSummaryStatus = 0;
  uint8_t extra = 0;

  // Only UGM numbers 1 and 2 are linked, and the voltage passed is the previous pass's value,
  // since it is recomputed further down.
  if (v->ucZulBatVirtualStringUGM == 1 || v->ucZulBatVirtualStringUGM == 2) {
    LinkUgmToSubstring(v->ucZulBatVirtualStringUGM, row, v->usZulBatVirtualStringVoltage);
  }
  // Substring 1 claims its parent's number as current sensor whenever the remote unit p +
  // kFcsEntityOffset exists.
  if (s == 1 && (RemoteUnitRowOf(p + kFcsEntityOffset) != kNoRow)) {
    v->ucZulBatVirtualStringCurrentSensor = static_cast<uint8_t>(p);
  }
  // Parent currents are copied when the parent is not a battery-system string and the sensor
  // number is at most kMaxFcs, which includes 0.
  if (parent->ucZulBatStringCommunicationsOption != kCommunicationsBatterySystem &&
      v->ucZulBatVirtualStringCurrentSensor <= kMaxFcs) {
    v->sZulBatVirtualStringCurrent = parent->sZulBatStringFloatCurrent;
    v->sZulBatVirtualStringDischargeCurrent = parent->sZulBatStringDischargeCurrent;
    v->usZulBatVirtualStringRippleCurrent = parent->usZulBatStringRippleCurrent;
    v->ucZulBatVirtualStringCurrentSensorDischarge = parent->ucZulBatStringCurrentSensorDischarge;
    std::memcpy(v->ucZulBatVirtualStringRippleCurrentTime, parent->cZulBatStringRippleCurrentTime,
                sizeof(v->ucZulBatVirtualStringRippleCurrentTime));
  }

  // Discharge current measured by a RIM analog input.
  uint16_t rimEntityRow = kNoRow;
  const int rim = v->ucZulBatVirtualStringDischargeCurrentRim;
  // A RIM numbered 1..kMaxRim can override the discharge current copied above. rimEntityRow is
  // kept as soon as the entity row is found, even when the input check then fails, so the FCS com
  // alarm further down still counts.
  if (rim >= 1 && rim <= kMaxRim) {
    const int rimEntity = rim + kRimEntityBase;
    const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, rimEntity);
    if (entityRow < kMaxEntities && SegmentAttached(ptrZulEntityStatusTableObjects)) {
      rimEntityRow = entityRow;
      const uint16_t inputRow = FindIndexedRow(ptrZulRaInputIndex, rimEntity,
                                               v->ucZulBatVirtualStringDischargeCurrentInput);
      // The input is used only when the RIM communicates, has a remote-unit record, and the input
      // row exists and is in analog mode.
      if (ptrZulEntityStatusTableObjects[entityRow].zulEntityComStatus == kComNormal &&
          (RemoteUnitRowOf(rimEntity) != kNoRow) && inputRow < kMaxRemoteInputs &&
          SegmentAttached(ptrZulRaInputTableObjects) &&
          ptrZulRaInputTableObjects[inputRow].usZulRaInputMode == kRimAnalogMode) {
        // Integer division by ten truncates toward zero: 1234 becomes 123, or -123 with reversed
        // polarity.
        int current = ptrZulRaInputTableObjects[inputRow].zulRaInputAnalogValue / 10;
        if (v->ucZulBatVirtualStringDischargeCurrentPolarity == kCurrentPolarityReversed) {
          current = -current;
        }
        v->sZulBatVirtualStringDischargeCurrent = static_cast<int16_t>(current);
      }
    }
  }

  // Must come before the next line, because this call rewrites the sensor com status that line
  // reads.
  const uint16_t status = GetTheSplitStringStatus(e);
  if (v->usZulBatVirtualStringSensorComStatus != kComNormal) com = kComFault;

  int count = 0;
  int belowThreshold = 0;
  for (int k = 1; k <= v->usZulBatVirtualStringJars; ++k) {
    const uint16_t jarRow = VirtualJarRowOf(e, k);
    ZulBatJarDefinations* jarRecord = RecordAt(ptrZulBatBatteryObjects, jarRow, kMaxJars);
    if (jarRecord == nullptr) continue;
    ++count;
    // Sensor control 2 on the substring is pushed to every jar and reset to 1 after the loop, so
    // it acts for one pass.
    if (v->ucZulBatVirtualStringSensorControl == 2) jarRecord->usZulBatJarSensorControl = 2;
    const uint16_t sensor = jarRecord->usZulBatJarSensorStatus;
    if (sensor == kJarAdmittanceSet) extra |= kSummaryMinorBit;
    const uint16_t volts = jarRecord->usZulBatJarVoltageHiRes;
    // A missing reading is no voltage: it must not be added into the total.
    if (volts != kNoReading) total += volts;
    // The total takes every present reading whatever the sensor status, but highest and lowest
    // only those of normal sensors.
    if (sensor == kJarNormal && volts != kNoReading) {
      anyReading = true;
      if (volts > highest) highest = volts;
      if (volts < lowest) lowest = volts;
    }
    EqualizeSubstringJar(p, jarRecord->usZulBatJarPhysicalJarNumber);
    if (SensorEqualizing(jarRecord->zulBatJarEqualizationStatus)) {
      extra |= kSummaryEqualizingBit;
    }
    // Counts jars whose admittance change is below the substring's threshold, for the aggregate
    // check after the loop.
    if (jarRecord->sZulBatJarCellAdmittanceChange <
        v->sZulBatVirtualStringAggregateAdmittanceThreshold) {
      ++belowThreshold;
    }
    // Jar alarms reach the summary only for normal sensors and the two admittance statuses.
    if (sensor == kJarNormal || sensor == kJarAdmittanceSet || sensor == kJarAdmittanceFailed) {
      ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatBatteryVoltageAP, jarRow),
                                      kSumJarVoltage, w);
      ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatBatteryCellCondChangeAP, jarRow),
                                      kSumJarConductanceChange, w);
      ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatBatteryTemperatureAP, jarRow),
                                      kSumJarTemperature, w);
      ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulBatBatteryElectrolyteLevelDP, jarRow),
                                        kSumJarElectrolyte, w);
    }
  }
  // With no valid reading there is no spread: 0 - 65535 would wrap into a bogus delta.
  if (!anyReading) lowest = highest = 0;

  // Hundredths round half up: a total of 5450 gives 54 + 1 = 55, and 5449 gives 54; the result is
  // cut to 16 bits.
  v->usZulBatVirtualStringVoltage = static_cast<uint16_t>(total / 100 + (total % 100 > 49 ? 1 : 0));
  v->usZulBatVirtualStringStatus = status;
  // With no valid reading both ends are 0 here, so the delta is 0.
  v->usZulBatVirtualStringJarVoltageDeltaHiRes = static_cast<uint16_t>(highest - lowest);
  v->usZulBatVirtualStringJarVoltageHighestHiRes = highest;
  v->usZulBatVirtualStringJarVoltageLowestHiRes = lowest;
  v->uiZulBatVirtualStringJarVoltageTotalHiRes = total;
  v->ucZulBatVirtualStringSensorCount = static_cast<uint8_t>(count);

  const int threshold = v->ucZulBatVirtualStringAggregateBlockThreshold;
  // The aggregate check runs only with a nonzero block threshold and a negative admittance
  // threshold; the defaults 1 and -40 qualify.
  if (threshold != 0 && v->sZulBatVirtualStringAggregateAdmittanceThreshold < 0) {
    v->usZulBatVirtualStringAggregateAdmitStatus = AggregateAdmittanceStatus(
        v->usZulBatVirtualStringAggregateAdmitStatus, belowThreshold, threshold);
  } else {
    // Check switched off: no aggregate alarm may stay behind.
    v->usZulBatVirtualStringAggregateAdmitStatus = kAggregateAdmitNormal;
  }

  if (v->usZulBatVirtualStringType != kTypeModbusPack) {
    // Only substrings of parents 1 and 2 copy the parent's type; a Modbus-pack substring keeps
    // both its type and its com status.
    if (p == 1 || p == 2) v->usZulBatVirtualStringType = parent->usZulBatStringType;
    v->usZulBatVirtualStringSensorComStatus = com;
  }
  if (v->ucZulBatVirtualStringSensorControl == 2) v->ucZulBatVirtualStringSensorControl = 1;

  HandleVirtualStringDischarge(v, row, parentRow);

  // String-level alarms count only for these statuses; a disconnected, discovering, shorted,
  // disabled or no-answer substring contributes just its sensor com alarm and the extra bits.
  if (status == kStringNormal || status == kStringSensorNotInstalled || status == 5 ||
      status == kStringSensorFault || status == kStringAlarm || status == kStringSensorDisabled) {
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatVirtualStringVoltageAP, row),
                                    kSumStringVoltage, w);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatVirtualStringCurrentAP, row),
                                    kSumStringFloatCurrent, w);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatVirtualStringDischargeCurrentAP, row),
                                    kSumStringDischargeCurrent, w);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatVirtualStringRippleCurrentAP, row),
                                    kSumStringRippleCurrent, w);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulBatVirtualStringJarVoltageDeltaAP, row),
                                    kSumStringJarVoltageDelta, w);
    ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulBatVirtualStringDischargeStatusDP, row),
                                      kSumStringDischarge, w);
    ProcessSummaryAlarmStatusDiscrete(
        DiscreteState(&ptrZulBatVirtualStringAggregateAdmitStatusDP, row),
        kSumStringAggregateAdmittance, w);
    ProcessSummaryAlarmStatusDiscrete(
        DiscreteState(&ptrZulBatVirtualStringBatteryPackAlarmStatusDP, row), kSumBatteryPackAlarm,
        w);
    if (rimEntityRow != kNoRow) {
      ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulEntityComStatusDP, rimEntityRow),
                                        kSumFcsCommunication, w);
    }
  }
  ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulBatVirtualStringSensorComStatusDP, row),
                                    kSumStringSensorCom, w);
  // The final summary is the working bits ORed with the locally collected minor, equalizing and
  // sensor-trouble bits.
  if (com == kComFault) extra |= kSummarySensorTroubleBit;
  v->ucZulBatVirtualStringSummaryStatus =
      static_cast<uint8_t>(w->workingStringSummaryStatus | extra);
}

int UpdateTheVirtualStringAdmittanceStatus(int stringNumber, int jarNumber) {
  // Accepts only physical strings 1 and 2 and jars 1..kMaxJarsPerString; every miss returns -1.
  if (stringNumber < 1 || stringNumber > 2 || jarNumber < 1 || jarNumber > kMaxJarsPerString) {
    return -1;
  }
  const ZulBatJarDefinations* jarRecord =
      RecordAt(ptrZulBatBatteryObjects, JarRowOf(stringNumber, jarNumber), kMaxJars);
  if (jarRecord == nullptr) return -1;
  const int e = jarRecord->uiZulBatJarVirtualStringEntityID;
  if (e < 1 || e > kMaxSubstringEntityId) return -1;
  ZulBatVirtualStringDefinations* v =
      RecordAt(ptrZulBatVirtualStringObjects, VirtualStringRowOf(e), kMaxVirtualStrings);
  if (v == nullptr) return -1;
  // The bit follows this one jar: it is set when the jar's sensor reports admittance set and
  // cleared otherwise, whatever the substring's other jars show.
  if (jarRecord->usZulBatJarSensorStatus == kJarAdmittanceSet) {
    v->ucZulBatVirtualStringSummaryStatus |= kSummaryAdmittanceBit;
  } else {
    v->ucZulBatVirtualStringSummaryStatus &= static_cast<uint8_t>(~kSummaryAdmittanceBit);
  }
  return 0;
}

int UpdateTheVirtualStringPollingArrow(uint16_t jarRow, int) {
  ZulBatAgentDefinations* agent = RecordAt(ptrZulBatAgentObjects, 0, 1);
  // Acts only in split mode; the agent record sits at row 0.
  if (agent == nullptr || agent->ucZulBatEnableVirtualStrings != virtualStringsSplit) return -1;
  const ZulBatJarDefinations* jarRecord = RecordAt(ptrZulBatBatteryObjects, jarRow, kMaxJars);
  if (jarRecord == nullptr) return -1;
  const int e = jarRecord->uiZulBatJarVirtualStringEntityID;
  // A jar with no valid substring id sets the arrow to 0 and leaves every summary bit as it was.
  const uint16_t row = (e >= 1 && e <= kMaxSubstringEntityId) ? VirtualStringRowOf(e) : kNoRow;
  if (RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings) == nullptr) {
    agent->ucZulBatVirtualStringArrow = 0;
    return 0;
  }
  // The arrow stores row + 1, keeping 0 apart from row 0; the polling bit is then set on that
  // substring alone and cleared on every other row.
  agent->ucZulBatVirtualStringArrow = static_cast<uint8_t>(row + 1);
  for (uint16_t r = 0; r < kMaxVirtualStrings; ++r) {
    ZulBatVirtualStringDefinations* v =
        RecordAt(ptrZulBatVirtualStringObjects, r, kMaxVirtualStrings);
    if (r == row) {
      v->ucZulBatVirtualStringSummaryStatus |= kSummaryPollingArrowBit;
    } else {
      v->ucZulBatVirtualStringSummaryStatus &= static_cast<uint8_t>(~kSummaryPollingArrowBit);
    }
  }
  return 0;
}
