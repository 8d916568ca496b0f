/*
 * Turns one sensor's decoded measurement reply into jar and string values in the shared-memory
 * records, and derives the jar and string status codes. UpdateBatteryData finds the string and jar
 * rows and skips jars that take no readings. It then scales the jar voltage from tables keyed on
 * jar type and sensor hardware version, derives ripple voltage, string voltage and temperature,
 * and hands on to electrolyte and admittance handling. GetTheStringStatus combines string property
 * alarms, each jar's sensor status and jar alarms into one ranked code, and stores the port's com
 * status. The electrolyte pass stamp and due check use 16-bit seconds of the tick clock.
 */
#include "cellpoll/readings.h"

#include <cstdlib>

#include "common/records/property_records.h"
#include "cellpoll/admittance.h"
#include "cellpoll/equalize.h"
#include "cellpoll/port_units.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/platform/board.h"
#include "common/records/battery_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

namespace {

// Both ends count, so InRange(h, 114, 117) holds for 114, 115, 116 and 117.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// When the common nonvolatile segment is not attached, this is not test fixture mode; of the
// stored values, only 1 turns it on.
bool TestFixtureMode() {
  return SegmentAttached(ptrCommonNonvolatileMemory) && ptrCommonNonvolatileMemory->testFixture == 1;
}

bool FloatCurrentUnitExists(int stringNumber) {
  // A float current unit is keyed by the string number plus kFcsEntityOffset in the unit index,
  // and kNoRow means the string has none.
  return FindIndexedRow(ptrZulRaUnitIndex, stringNumber + kFcsEntityOffset, 1) != kNoRow;
}

// A property segment that is not attached counts as no alarm, so callers need no check of their
// own. The row indexes the property array with the same row number as the object.
bool AnalogAlarm(const AnalogProperties* properties, uint16_t row) {
  return SegmentAttached(properties) && AnalogStateInAlarm(properties[row].enumCurrentAlarmState);
}
bool DiscreteAlarm(const DiscreteProperties* properties, uint16_t row) {
  return SegmentAttached(properties) &&
         DiscreteStateInAlarm(properties[row].enumDiscreteAlarmState);
}

// The voltage, jar-voltage delta, discharge status and aggregate admittance properties count
// whenever their segments are attached. The current properties count only in the case checked
// next.
bool StringPropertiesInAlarm(int stringNumber, uint16_t row) {
  if (AnalogAlarm(ptrZulBatStringVoltageAP, row) ||
      AnalogAlarm(ptrZulBatStringJarVoltageDeltaAP, row) ||
      DiscreteAlarm(ptrZulBatStringDischargeStatusDP, row) ||
      DiscreteAlarm(ptrZulBatStringAggregateAdmitStatusDP, row))
    return true;
  // With no float current unit, or a current property that is not yet ready, the string's current,
  // discharge current and ripple current alarms are ignored and the answer is false.
  if (!FloatCurrentUnitExists(stringNumber) || !SegmentAttached(ptrZulBatStringCurrentAP) ||
      ptrZulBatStringCurrentAP[row].usInitialized != kAnalogPropertyReady)
    return false;
  return AnalogAlarm(ptrZulBatStringCurrentAP, row) ||
         AnalogAlarm(ptrZulBatStringDischargeCurrentAP, row) ||
         AnalogAlarm(ptrZulBatStringRippleCurrentAP, row);
}

// One alarm among the jar's voltage, temperature, cell condition change or electrolyte level is
// enough.
bool JarPropertiesInAlarm(uint16_t jarRow) {
  return AnalogAlarm(ptrZulBatBatteryVoltageAP, jarRow) ||
         AnalogAlarm(ptrZulBatBatteryTemperatureAP, jarRow) ||
         AnalogAlarm(ptrZulBatBatteryCellCondChangeAP, jarRow) ||
         DiscreteAlarm(ptrZulBatBatteryElectrolyteLevelDP, jarRow);
}

// An event like the polling's own sensor faults and recoveries: the event log must
// hold the fault that a later "recovered" ends.
void ReportDisconnectedJar(uint16_t jarRow) {
  // The index row holds the string number in sRowIndex[0] and the jar number in sRowIndex[1],
  // which is the order of the message.
  const IndexRow& row = ptrZulBatBatteryIndex->Row(jarRow);
  LogEventf("tq7cellpoll, string %d jar %d Battery sensor fault because port was disconnected",
            row.sRowIndex[0], row.sRowIndex[1]);
}

// Half-up rounding of value / divisor for non-negative values.
uint32_t DivideRounded(uint32_t value, uint32_t divisor) {
  // For example, DivideRounded(26938, 100) gives (26938 + 50) / 100 = 269, and
  // DivideRounded(13438, 10) gives 1344.
  return (value + divisor / 2) / divisor;
}

bool CooledDown(int32_t stoppedTime, int32_t cooldownMs) {
  // A stopped time of 0 means no stop was recorded, so there is no cooldown to wait for.
  if (stoppedTime == 0) return true;
  // The difference is taken unsigned and then read as signed, so a tick wrap still gives the
  // elapsed time. A stop at 4294967000 and a clock at 1000 give 1296. The wait is over only when
  // the elapsed time is strictly greater than the cooldown.
  return static_cast<int32_t>(get_ticks() - static_cast<uint32_t>(stoppedTime)) > cooldownMs;
}

void StampTemperatureTime(ZulBatJarDefinations& jar) {
  // The buffer is zeroed and sized to the record field; the encoded octets are copied byte by byte
  // into the char field.
  uint8_t octets[sizeof jar.cZulBatJarTemperatureMeasurementTime] = {};
  EncodeDateAndTime(octets, nullptr);
  for (size_t i = 0; i < sizeof octets; ++i)
    jar.cZulBatJarTemperatureMeasurementTime[i] = static_cast<char>(octets[i]);
}

void ConvertTemperature(ZulBatJarDefinations& jar, const ZulBatStringDefinations& string,
                        const MeasurementReply& reply, int jarType, int hardware) {
  // During a discharge both cooldowns are ignored, and the temperature is converted at once.
  if (string.usZulBatStringDischargeStatus != kDischarging) {
    int32_t equalizeCooldown = ptrCommonNonvolatileMemory->equalizerCooldownTime;
    int32_t admittanceCooldown = ptrCommonNonvolatileMemory->admittanceCooldownTime;
    if (!CooledDown(jar.iZulBatJarEqualizeStoppedTime, equalizeCooldown) ||
        !CooledDown(jar.iZulBatJarAdmittanceStoppedTime, admittanceCooldown)) {
      jar.ucZulBatJarTemperatureMeasurementStatus = 2;  // delayed
      jar.ucZulBatJarTemperatureCount = 0;
      return;
    }
  }
  TemperatureScale scale = TemperatureScaleFor(jarType, hardware);
  // The result is raw × fullScale / divisor + offset. With {500, 1024, -50} and raw 512 that is
  // 250 - 50 = 200.
  ScaleReading(reply.rawTemperature, scale.fullScale, scale.divisor, scale.offset, 0, 1,
               &jar.sZulBatJarTemperature);
  // The count stops at 255 instead of wrapping back to 0.
  if (jar.ucZulBatJarTemperatureCount < 255) ++jar.ucZulBatJarTemperatureCount;
  // The measure time is refreshed only once more than ten readings in a row have been taken
  // without a delay.
  if (jar.ucZulBatJarTemperatureCount > 10)
    jar.iZulBatJarTemperatureMeasureTime = static_cast<int32_t>(get_ticks());
  jar.ucZulBatJarTemperatureMeasurementStatus = 1;
  StampTemperatureTime(jar);
}

void ConvertStringVoltage(ZulBatStringDefinations& string, int stringNumber, int jarNumber,
                          const MeasurementReply& reply, int jarType, int hardware,
                          int32_t jarFullScale) {
  const uint16_t raw = reply.rawStringVoltage;
  // A test fixture ignores the jar type, the hardware and the measured-voltage setting, and uses
  // the fixed scale 6802 / 10240 plus 5.
  if (TestFixtureMode()) {
    ScaleReading(raw, 6802, 10240, 5, 0, 1, &string.usZulBatStringVoltage);
    return;
  }
  // The string voltage is measured by the end sensor only when the setting is exactly 1 and the
  // string is not of the high-voltage type. Otherwise it is the sum of the jar voltages.
  bool measured = ptrCommonNonvolatileMemory->useMeasuredStringVoltage == 1 &&
                  string.usZulBatStringType != kStringTypeHighVoltage;
  if (!measured) {
    // This runs on every jar's reply, after the caller has stored that jar's new high-resolution
    // voltage, so the sum includes it.
    string.usZulBatStringVoltage = ComputeTheStringVoltage(stringNumber);
    return;
  }
  // The end sensor is the last jar when the polarity is reversed, and jar 1 otherwise.
  int endJar = string.ucZulBatStringPolarityControl == kPolarityReversed
                   ? string.usZulBatStringJars
                   : 1;
  // Replies from the other jars leave the measured string voltage as it was.
  if (jarNumber != endJar) return;
  int32_t fullScale = StringVoltageFullScaleFor(jarType, hardware);
  // A -1 from the table means the string voltage uses the same full scale as the jar voltage.
  if (fullScale < 0) fullScale = jarFullScale;
  ScaleReading(raw, fullScale, 10240, 5, 0, 1, &string.usZulBatStringVoltage);
}

}  // namespace

// Looks up the jar type first, then the hardware version. A full scale of 0 marks an unknown
// combination, and its readings scale to 0. The step is passed on to ScaleReading, except during a
// discharge, when UpdateBatteryData passes 0.
JarVoltageScale JarVoltageScaleFor(int t, int h) {
  switch (t) {
    case 2:
      // The listed versions are tested before the ranges. Any other version above 63 gets 0, so
      // hardware 70 reads 0 while hardware 66 reads with 3000.
      if (h == 96 || h == 97 || h == 112 || h == 113 || h == 66 || h == 67) return {3000, 1};
      if (h <= 16) return {3100, 1};
      if (h <= 63) return {3300, 1};
      return {0, 1};
    case 12:
      // Of 128 to 130, all three get 16000 here, but TemperatureScaleFor singles out 129 and 130.
      if (h == 98 || h == 99 || InRange(h, 114, 117) || InRange(h, 128, 130) || h == 64 ||
          h == 65 || h == 80)
        return {16000, 0};
      if (h <= 16) return {14700, 0};
      if (h <= 63) return {15648, 0};
      return {0, 0};
    case 6:
      // Types 6, 16 and 1 each have one known hardware version; any other version gets a full
      // scale of 1.
      return {h == 101 ? 8400 : 1, 3};
    case 16:
      return {h == 118 ? 21500 : 1, 0};
    case 1:
      return {h == 145 ? 3000 : 1, 1};
    case 3:
      return {3000, 1};
    case 4:
      return {5045, 0};
    default:
      return {0, 0};
  }
}

// -1: the jar-voltage full scale applies.
int32_t StringVoltageFullScaleFor(int t, int h) {
  // Version 66 shares the jar-voltage scale of 67, 96 and 97, but here it falls through to 6802.
  if (t == 2) {
    if (h <= 16) return 6389;
    if (h <= 63) return 6801;
    if (h == 67 || h == 96 || h == 97 || h == 112 || h == 113) return 6900;
    return 6802;
  }
  if (t == 12) {
    if (h <= 16) return 6389;
    if (h <= 63) return 6801;
    return 6700;
  }
  if (t == 3 || t == 4) return 6900;
  return -1;
}

TemperatureScale TemperatureScaleFor(int t, int h) {
  if (t == 2 || t == 12) {
    // Versions up to 15 and version 16 have different temperature scales, although the voltage
    // tables treat all versions up to 16 alike.
    if (h <= 15) return {100, 217, -117};
    if (h == 16) return {1000, 3303, -50};
    if (h <= 63) return {330, 1024, -50};
    if (t == 2) return {300, 1024, -50};
    // Only type 12 gets here. Versions 129 and 130 use {1, 1, 0}, so the reading is the raw count;
    // version 128 uses {500, 1024, -50}.
    if (h == 129 || h == 130) return {1, 1, 0};
    return {500, 1024, -50};
  }
  if (t == 16) return {500, 1024, -50};
  if (t == 1 || t == 3 || t == 4 || t == 6) return {300, 1024, -50};
  // An unknown jar type gives {0, 0, 0}.
  return {0, 0, 0};
}

uint16_t ComputeTheStringVoltage(int stringNumber) {
  uint16_t stringRow = StringRowOf(stringNumber);
  // A string that does not exist gives 0, the same as a string whose jars hold no values.
  if (stringRow == kNoRow) return 0;
  uint32_t total = 0;
  int jars = ptrZulBatStringObjects[stringRow].usZulBatStringJars;
  // At most 40 jars are summed. Missing jar rows and jars still at kNoReading add nothing, so
  // 13500 + 13438 = 26938 gives 269.
  for (int jar = 1; jar <= jars && jar <= 40; ++jar) {
    uint16_t row = JarRowOf(stringNumber, jar);
    if (row == kNoRow) continue;
    uint16_t hiRes = ptrZulBatBatteryObjects[row].usZulBatJarVoltageHiRes;
    if (hiRes != kNoReading) total += hiRes;
  }
  return static_cast<uint16_t>(DivideRounded(total, 100));
}

uint16_t UpdateBatteryData(int stringNumber, int jarNumber, const MeasurementReply& reply) {
  uint16_t stringRow = StringRowOf(stringNumber);
  uint16_t jarRow = JarRowOf(stringNumber, jarNumber);
  if (stringRow == kNoRow || jarRow == kNoRow) return kNoRow;
  ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  uint16_t status = jar.usZulBatJarSensorStatus;
  // These jars return kNoRow before any field is written, so their stored readings stay as they
  // were.
  if (status == kJarSensorFault || status == kJarSensorDisabled || status == kJarNotInstalled ||
      jar.usZulBatBatterySensorHardwareVersion == 0)
    return kNoRow;

  int jarType = reply.jarType;
  int hardware = jar.usZulBatBatterySensorHardwareVersion;
  // The type and the firmware version are stored before conversion; firmware 3 is stored as 48.
  jar.ucZulBatJarType = static_cast<uint8_t>(jarType);
  jar.usZulBatJarSensorVersion = static_cast<uint16_t>(reply.firmwareVersion * 16);

  JarVoltageScale scale = JarVoltageScaleFor(jarType, hardware);
  // During a discharge the step is forced to 0, whatever the table gives.
  int32_t step = string.usZulBatStringDischargeStatus == kDischarging ? 0 : scale.step;
  ScaleReading(reply.rawJarVoltage, scale.fullScale, 1024, 0, 0, step,
               &jar.usZulBatJarVoltageHiRes);
  // The jar voltage is the high-resolution value / 10 rounded half up: 13438 gives 1344.
  jar.usZulBatJarVoltage = static_cast<uint16_t>(DivideRounded(jar.usZulBatJarVoltageHiRes, 10));

  uint16_t ripple = string.usZulBatStringRippleCurrentHiRes;
  uint16_t admittance = jar.usZulBatJarAdmittance;
  // The ripple voltage is (1000000 / admittance) × ripple / 100, with integer division at each
  // step. Admittance 2000 and ripple 150 give 500 × 150 / 100 = 750. A zero admittance or a
  // missing value gives kNoReading instead of dividing.
  if (ripple != kNoReading && admittance != kNoReading && admittance != 0)
    jar.usZulBatJarRippleVoltage =
        static_cast<uint16_t>((1000000u / admittance) * ripple / 100u);
  else
    jar.usZulBatJarRippleVoltage = kNoReading;

  ConvertStringVoltage(string, stringNumber, jarNumber, reply, jarType, hardware, scale.fullScale);
  ConvertTemperature(jar, string, reply, jarType, hardware);

  // During an electrolyte pass every jar's reading is handled. When the string's last jar is
  // reached, the ready flag is cleared and the pass time is stamped, so the next pass waits for
  // ElectrolytePassDue.
  if (string.ucZulBatStringElectrolyteReady) {
    HandleElectrolyteSensor(stringNumber, jarNumber, jarRow, reply.electrolyte);
    if (jarNumber >= string.usZulBatStringJars) {
      string.ucZulBatStringElectrolyteReady = 0;
      string.uiZulBatStringElectrolyteTime = ElectrolytePassStamp();
    }
  }
  HandleAdmittanceMeasurements(stringNumber, stringRow, jarNumber, jarRow);
  return 0;
}

// The order of precedence runs: string disabled, sensor disabled, string disconnected, not
// installed, admittance failed, exchange error, normal. So an admittance failure outranks a failed
// exchange.
uint16_t GetTheSensorStatus(uint16_t stringRow, uint16_t jarRow, int exchangeError) {
  const ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  const ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  if (string.zulBatStringControl == kStringControlDisabled) return kJarStringDisabled;
  if (jar.usZulBatJarSensorControl == kJarSensorControlDisabled) return kJarSensorDisabled;
  if (string.usZulBatStringStatus == kStringDisconnected) {
    // The event is logged only when the stored status is not already a fault. The status is
    // returned but not stored here, so a caller that does not store it logs again on the next
    // call.
    if (jar.usZulBatJarSensorStatus != kJarSensorFault) ReportDisconnectedJar(jarRow);
    return kJarSensorFault;
  }
  if (jar.usZulBatJarSensorStatus == kJarNotInstalled) return kJarNotInstalled;
  if (jar.usZulBatJarSensorStatus == kJarAdmittanceFailed) return kJarAdmittanceFailed;
  if (exchangeError != 0) return kJarSensorFault;
  return kJarNormal;
}

uint16_t GetTheStringStatus(int stringNumber) {
  uint16_t row = StringRowOf(stringNumber);
  if (row == kNoRow) return kNoRow;
  ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
  uint16_t present = string.usZulBatStringStatus;
  // An empty string reports empty even when its control is disabled, and disabled outranks
  // shorted.
  if (present == kStringEmpty) return kStringEmpty;
  if (string.zulBatStringControl == kStringControlDisabled) return kStringDisabled;
  if (present == kStringShorted) return kStringShorted;

  bool disconnected = present == kStringDisconnected;
  // The starting status is disconnected, else a string property alarm, else normal. The jar loop
  // can only raise it, and never raises a disconnected one.
  uint16_t status = disconnected ? kStringDisconnected
                    : StringPropertiesInAlarm(stringNumber, row) ? kStringAlarm
                                                                 : kStringNormal;
  // Later entries win over earlier ones only when stronger.
  auto lower = [&](uint16_t s) {
    if (!disconnected && JarTroubleRank(s) > JarTroubleRank(status)) status = s;
  };

  uint16_t comStatus = kComNormal;
  int silent = 0;
  // Jars beyond 40 are neither checked nor counted.
  int jars = string.usZulBatStringJars > 40 ? 40 : string.usZulBatStringJars;
  for (int jarNumber = 1; jarNumber <= jars; ++jarNumber) {
    uint16_t jarRow = JarRowOf(stringNumber, jarNumber);
    if (jarRow == kNoRow) continue;
    ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
    // On a disconnected string each jar is stored as a sensor fault and logged once, on the
    // change. Every jar counts as silent, so the rediscovery step below also runs.
    if (disconnected) {
      if (jar.usZulBatJarSensorStatus != kJarSensorFault) {
        ReportDisconnectedJar(jarRow);
        jar.usZulBatJarSensorStatus = kJarSensorFault;
      }
      comStatus = kComFault;
      ++silent;
      continue;
    }
    uint16_t jarStatus = jar.usZulBatJarSensorStatus;
    // Any one faulted jar marks the whole string's com status as a fault.
    if (jarStatus == kJarSensorFault) comStatus = kComFault;
    if (jarStatus == kJarSensorFault || jarStatus == kJarSensorDisabled ||
        jarStatus == kJarNotInstalled)
      ++silent;
    if (jarStatus == kJarSensorDisabled) lower(kStringSensorDisabled);
    else if (jarStatus == kJarNotInstalled) lower(kStringSensorNotInstalled);
    else if (jarStatus == kJarSensorFault) lower(kStringSensorFault);
    else if (JarPropertiesInAlarm(jarRow)) lower(kStringAlarm);
  }
  // Jars without a row count neither way, so they keep this equal test from passing. A string with
  // 0 jars passes it and reports that no sensor is answering.
  if (silent == jars) {
    if (!disconnected) status = kStringNoSensorAnswering;
    CommonVolatileMemory* common = ptrCommonVolatileMemory;
    // The counter is raised to threshold - 10 if it is lower: a threshold of 20 and a counter of 0
    // give 10. Thresholds under 10 leave it alone.
    if (SegmentAttached(common) && common->reDiscoverThreshold >= 10 &&
        common->reDiscoverCounter < common->reDiscoverThreshold - 10)
      common->reDiscoverCounter = static_cast<uint16_t>(common->reDiscoverThreshold - 10);
  }
  // Only the com status is stored on the string; the string status is returned for the caller.
  string.usZulBatStringSensorComStatus = comStatus;
  return status;
}

// The pass stamp is the 16-bit seconds count of the tick clock: the spacing of a
// minute is measured with wrapping 16-bit arithmetic, good for 18 hours.
uint16_t ElectrolytePassStamp() { return static_cast<uint16_t>(get_ticks() / 1000); }

// The minute between passes is a wait like the others: a simulated site shortens it.
bool ElectrolytePassDue(uint16_t stamp) {
  // A wait scale of 1 gives 60 seconds, and the product is cut to 16 bits.
  const uint16_t spacing = static_cast<uint16_t>(60 * platform::WaitScale());
  // The subtraction is done in 16 bits, so a stamp taken just before the seconds count wraps still
  // compares correctly. The pass is due only when strictly more than the spacing has gone by.
  return static_cast<uint16_t>(ElectrolytePassStamp() - stamp) > spacing;
}
