/*
 * Evaluates one thermal group per call. It reads the ambient and up to kThermalProbes probe
 * temperatures from RIM inputs, folds their alarm states, and takes the hottest delta over
 * ambient, the string's jar sensors included. From the delta, the probe HIHI alarms, the string's
 * float current and the FCS status it then decides critical event, high-temperature disconnect,
 * thermal runaway and battery aging. Disconnect and runaway open a configured breaker by pulsing a
 * ROM output through DriveBreaker, with log and pulse bits in the group's breaker flags so each
 * episode logs once and pulses once. Group results accumulate in g_system, which is cleared on the
 * first group and written to the system status on the last, so groups must be processed first to
 * last.
 */
#include "cellpoll/thermal_processing.h"

#include <cstdio>
#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/model/discharge.h"
#include "common/model/remote_units.h"
#include "common/model/thermal_groups.h"
#include "common/platform/board.h"
#include "common/platform/platform.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"
#include "common/model/model_rows.h"
#include "common/util/text.h"

namespace {

// A RIM input's raw reading at or above this is no temperature (open or shorted probe,
// or no reading at all).
constexpr int16_t kRawTemperatureLimit = 1001;
// Below this the input is shorted or pulled to the low rail, not cold: a count of 0
// reads raw -1214 (2.4 raw a count, about -40.0 C on the probe scaling of 0.052 C a
// raw step from 23.1 C), and a short sits within a few counts of it. -1150 is about
// -36.7 C, colder than any battery room the probes watch; taken as a good reading a
// shorted ambient would make every delta some 65 C and trip the runaway falsely.
constexpr int16_t kRawTemperatureFloor = -1150;
// Marks that no delta has been found; ProcessEnabledGroup stores kNoReading in its place.
constexpr int16_t kNoDeltaYet = -1000;
// Ceiling for the good and error counters, which stop there instead of wrapping.
constexpr uint16_t kCounterMax = 65534;
constexpr uint16_t kRimNotPresent = 3;
constexpr uint16_t kOutputOff = 1;
constexpr uint16_t kOutputOn = 2;
// FCS status byte: bit 2 and bit 3 tell of current the averaged reading may not show yet.
constexpr uint8_t kFcsStatusBit2 = 0x04;
constexpr uint8_t kFcsStatusBit3 = 0x08;
constexpr int kMaxRimNumber = 8;

enum CheckResult : int { kCheckOk = 0, kCheckFault = -1, kCheckWarning = -2 };

// What one group pass found, and the system-wide accumulation over groups 1-6.
struct Accumulator {
  // Fold keeps the maximum, so one major anywhere makes the whole result major.
  int alarm = 0;  // 2 major, 1 minor
  bool fault = false;
  bool warning = false;
  // kCheckOk changes nothing; fault and warning stick once set.
  void Take(int result) {
    if (result == kCheckFault) fault = true;
    if (result == kCheckWarning) warning = true;
  }
  void Fold(int bits) {
    if (bits > alarm) alarm = bits;
  }
};

// Result of one sweep of groups: cleared on kThermalGroupFirst and read on kThermalGroupLast.
Accumulator g_system;

// Built fresh for each call in ProcessThermalinkGroup; its pointers are filled step by step, so
// later checks rely on earlier ones having run.
struct GroupPass {
  int number;
  ZulThermalinkGroupDefinations* group;
  uint16_t row;
  ZulBatStringDefinations* string;
  ZulRaFcsTableDefinations* fcs;
  ZulRaOutputTableDefinations* breaker;  // null without a configured breaker
  // Zero holds off critical event and aging, and holds off runaway unless the battery-sensor delta
  // is enabled.
  int goodTemperatures = 0;
  // Set from any probe's temperature alarm state being HIHI; feeds the high-temperature
  // disconnect.
  bool anyHiHi = false;
  Accumulator result;
};

// The entity's communication status, kRimNotPresent when the entity is absent.
uint16_t ComStatusOf(int entity) {
  const uint16_t row = EntityRowOf(entity);
  // A missing entity row and a detached status segment both read as not present.
  if (row == kNoRow || !SegmentAttached(ptrZulEntityStatusTableObjects)) return kRimNotPresent;
  return ptrZulEntityStatusTableObjects[row].zulEntityComStatus;
}

// Hundredths of a degree to tenths, rounding halves up.
int16_t Tenths(int16_t hundredths) {
  // Adds 5 then floors by 10: 2345 gives 235, -2345 gives -2340 then -234, and -2346 gives -235,
  // so halves always round toward the higher value.
  const int v = hundredths + 5;
  return static_cast<int16_t>(v >= 0 ? v / 10 : -((-v + 9) / 10));
}

bool RawIsTemperature(int16_t raw) {
  return raw >= kRawTemperatureFloor && raw < kRawTemperatureLimit;
}

bool ValidTemperature(int16_t t) {
  // Rejects both the no-reading and the no-value markers.
  return t != static_cast<int16_t>(kNoReading) && t != static_cast<int16_t>(kNoValue);
}

uint8_t FcsStatusByte(const GroupPass& p) {
  return p.fcs != nullptr ? p.fcs->ucZulRaFcsSensorStatus : 0;
}

bool FcsSensorGood(const GroupPass& p) {
  // Only a float sensor status of exactly 1 counts as good.
  return p.fcs != nullptr && p.fcs->usZulRaFcsFloatSensorStatus == 1;
}

int16_t FloatCurrent(const GroupPass& p) {
  return p.string != nullptr ? p.string->sZulBatStringFloatCurrent
                             : static_cast<int16_t>(kNoReading);
}

// A float current that is a reading (32100 marks none) above the limit.
bool CurrentAbove(const GroupPass& p, int32_t limit) {
  const int16_t current = FloatCurrent(p);
  return current != static_cast<int16_t>(kNoReading) && current > limit;
}

// A maximum delta that is a reading (32100 marks none).
bool DeltaAbove(const GroupPass& p, int16_t limit) {
  const int16_t d = p.group->sZulThermalinkGroupMaximumDeltaTemp;
  return d != static_cast<int16_t>(kNoReading) && d > limit;
}

int BreakerRom(const GroupPass& p) { return p.group->ucZulThermalinkGroupBreakerRomNumber; }
int BreakerOutput(const GroupPass& p) { return p.group->ucZulThermalinkGroupBreakerRomOutput; }

bool RomCommunicating(const GroupPass& p) {
  return ComStatusOf(kRomEntityBase + BreakerRom(p)) == kComNormal;
}

const char* EpisodeName(uint8_t flag) {
  return flag == kBreakerLoggedRunaway ? "Thermal Runaway" : "High Temperature Disconnect";
}

// Logs the episode once per log bit, and requests the relay on only when it is not already
// requested, so the update counter rises once per change rather than once per pass.
void StartCircuitBreakerPulse(GroupPass& p, uint8_t flag) {
  if (p.breaker == nullptr) return;
  if ((p.group->ucZulThermalinkGroupBreakerLogFlags & flag) == 0) {
    p.group->ucZulThermalinkGroupBreakerLogFlags |= flag;
    LogEventf("System,Open Circuit Breaker - %s, Group %d, ROM %d, Output %d", EpisodeName(flag),
              p.number, BreakerRom(p), BreakerOutput(p));
  }
  if (p.breaker->usZulRaOutputRequestedState != kOutputOn) {
    p.breaker->usZulRaOutputRequestedState = kOutputOn;
    ++p.breaker->usZulRaOutputUpdateRequired;
  }
}

void EndCircuitBreakerPulse(GroupPass& p) {
  // With no breaker, or a relay already requested off, the update counter is left alone.
  if (p.breaker == nullptr || p.breaker->usZulRaOutputRequestedState == kOutputOff) return;
  p.breaker->usZulRaOutputRequestedState = kOutputOff;
  ++p.breaker->usZulRaOutputUpdateRequired;
}

void LogCircuitBreakerError(GroupPass& p, uint8_t flag) {
  if ((p.group->ucZulThermalinkGroupBreakerLogFlags & flag) != 0) return;
  p.group->ucZulThermalinkGroupBreakerLogFlags |= flag;
  LogEventf("System,Error Opening Circuit Breaker - %s, Group %d, ROM %d, Output %d",
            EpisodeName(flag), p.number, BreakerRom(p), BreakerOutput(p));
}

// The breaker while a condition holds: opened for kBreakerPulseMs from the breaker
// start; a silent ROM restarts the breaker time, so the pulse comes whole once it answers.
// Once the pulse has run, the episode opens the breaker no more: neither a ROM that
// misses a poll later nor the millisecond clock wrapping starts a second one.
int DriveBreaker(GroupPass& p, uint8_t flag, uint32_t now) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // The delivered bit is the flag shifted up one; it is set once the pulse has run its full time.
  const uint8_t pulsed = static_cast<uint8_t>(flag << 1);
  const bool delivered = (g.ucZulThermalinkGroupBreakerLogFlags & pulsed) != 0;
  if (!RomCommunicating(p)) {
    LogCircuitBreakerError(p, flag);
    // While the ROM is silent the start keeps moving to now, so the kBreakerPulseMs window begins
    // only once the ROM answers.
    if (!delivered) g.uiZulThermalinkCircuitBreakerStartTime = now;
    return kCheckFault;
  }
  // Delivered: the relay is the other episode's, if any.
  if (delivered) return kCheckOk;
  // Unsigned subtraction stays right across a clock wrap: a start of 0xFFFFFF00 and now of 0x100
  // give 0x200 ms elapsed.
  if (now - g.uiZulThermalinkCircuitBreakerStartTime < kBreakerPulseMs) {
    StartCircuitBreakerPulse(p, flag);
  } else {
    EndCircuitBreakerPulse(p);
    // Marking delivered after the off request makes later passes return early, so this episode
    // never pulses again.
    g.ucZulThermalinkGroupBreakerLogFlags |= pulsed;
  }
  return kCheckOk;
}

// A pulse no condition holds any more ends after kBreakerPulseEndMs, unless a
// high-temperature disconnect still owns it (its pulse runs the whole kBreakerPulseMs).
void EndStalePulse(GroupPass& p, uint32_t now) {
  if (p.group->ucZulThermalinkGroupHighTempStatus == kThermalConditionActive) return;
  // Strictly more than kBreakerPulseEndMs since the breaker start.
  if (now - p.group->uiZulThermalinkCircuitBreakerStartTime > kBreakerPulseEndMs) {
    EndCircuitBreakerPulse(p);
  }
}

int GetTheAmbientTemperature(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  const int rim = g.ucZulThermalinkGroupAmbientRimNumber;
  // RIM numbers run from 1 to kMaxRimNumber; any other number, or a RIM with no unit table, means
  // not configured and is a fault.
  if (rim < 1 || rim > kMaxRimNumber || RemoteUnitOf(kRimEntityBase + rim) == nullptr) {
    g.usZulThermalinkGroupRimComStatus = kRimNotPresent;
    g.usZulThermalinkGroupAmbientSensorStatus = kThermalSensorNotConfigured;
    return kCheckFault;
  }
  const int entity = kRimEntityBase + rim;
  g.usZulThermalinkGroupRimComStatus = ComStatusOf(entity);
  // A silent RIM fails the sensor but leaves the last ambient value in place.
  if (g.usZulThermalinkGroupRimComStatus != kComNormal) {
    g.usZulThermalinkGroupAmbientSensorStatus = kThermalSensorFailed;
    return kCheckFault;
  }
  const ZulRaInputTableDefinations* in =
      RemoteInputOf(entity, g.ucZulThermalinkGroupAmbientRimInput);
  // The raw value decides whether this is a temperature, while the scaled hundredths give the
  // reading.
  if (in != nullptr && RawIsTemperature(in->zulRaInputAnalogRawValue)) {
    if (g.usZulThermalinkGroupAmbientTempSensorGood < kCounterMax)
      ++g.usZulThermalinkGroupAmbientTempSensorGood;
    g.sZulThermalinkGroupAmbientTemperature = Tenths(in->zulRaInputAnalogValue);
    g.usZulThermalinkGroupAmbientSensorStatus = kThermalSensorGood;
    return kCheckOk;
  }
  if (g.usZulThermalinkGroupAmbientTempSensorErrors < kCounterMax)
    ++g.usZulThermalinkGroupAmbientTempSensorErrors;
  // The unit exists, as the first check proved; its own temperature times 10 stands in for the
  // ambient, but the failed status still holds off every check needing a good ambient.
  const ZulRaUnitTableDefinations* unit = RemoteUnitOf(entity);
  g.sZulThermalinkGroupAmbientTemperature = static_cast<int16_t>(unit->sZulRaUnitTemperature * 10);
  g.usZulThermalinkGroupAmbientSensorStatus = kThermalSensorFailed;
  return kCheckWarning;
}

// Reads probes 1-5; returns the largest probe-to-ambient delta, kNoDeltaYet for none.
int16_t GetTheTemperatureReadings(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // Read once here, which relies on GetTheAmbientTemperature having run earlier this pass.
  const bool ambientGood = g.usZulThermalinkGroupAmbientSensorStatus == kThermalSensorGood;
  int16_t maxDelta = kNoDeltaYet;
  // Starts good and drops to failed on any probe whose input gives no temperature; unconfigured
  // and silent probes leave it unchanged.
  g.usZulThermalinkGroupSummaryTempSensorStatus = kThermalSensorGood;
  for (int m = 1; m <= kThermalProbes; ++m) {
    const uint16_t row = ThermalTemperatureRowOf(p.number, m);
    if (row == kNoRow) continue;
    ZulThermalinkTemperatureDefinations& t = ptrZulThermalinkTemperatureObjects[row];
    SetupTemperatureSensor(row);
    // Alarm states are folded before the probe's configuration is checked, so a probe counts
    // toward the alarm level even when it is not read.
    p.result.Fold(
        CheckDiscreteAlarmStatus(DiscreteState(&ptrZulThermalinkTemperatureSensorStatusDP, row)));
    const int32_t temperatureState = AnalogState(&ptrZulThermalinkTemperatureAP, row);
    p.result.Fold(CheckAnalogAlarmStatus(temperatureState));
    p.result.Fold(CheckAnalogAlarmStatus(AnalogState(&ptrZulThermalinkTemperatureDeltaAP, row)));
    if (temperatureState == casHIHI) p.anyHiHi = true;

    const int rim = t.ucZulThermalinkTemperatureRimNumber;
    // A RIM of 0 or past the limit gives no reading, not configured, and a warning.
    if (rim == 0 || rim > kMaxRimNumber) {
      t.sZulThermalinkTemperature = static_cast<int16_t>(kNoReading);
      t.usZulThermalinkTemperatureSensorStatus = kThermalSensorNotConfigured;
      p.result.Take(kCheckWarning);
      continue;
    }
    const int entity = kRimEntityBase + rim;
    // A RIM number with no unit is not configured but, unlike the case above, raises no warning.
    if (RemoteUnitOf(entity) == nullptr) {
      t.usZulThermalinkTemperatureRimComStatus = kRimNotPresent;
      t.usZulThermalinkTemperatureSensorStatus = kThermalSensorNotConfigured;
      continue;
    }
    t.usZulThermalinkTemperatureRimComStatus = ComStatusOf(entity);
    // A silent RIM is a fault; the probe's temperature and delta keep their last values.
    if (t.usZulThermalinkTemperatureRimComStatus != kComNormal) {
      t.usZulThermalinkTemperatureSensorStatus = kThermalSensorFailed;
      p.result.Take(kCheckFault);
      continue;
    }
    const ZulRaInputTableDefinations* in =
        RemoteInputOf(entity, t.ucZulThermalinkTemperatureRimInput);
    if (in != nullptr && RawIsTemperature(in->zulRaInputAnalogRawValue)) {
      if (t.usZulThermalinkTemperatureSensorGood < kCounterMax)
        ++t.usZulThermalinkTemperatureSensorGood;
      t.sZulThermalinkTemperature = Tenths(in->zulRaInputAnalogValue);
      t.usZulThermalinkTemperatureSensorStatus = kThermalSensorGood;
      ++p.goodTemperatures;
      // Without a good ambient the delta is no reading and takes no part in the maximum.
      if (ambientGood) {
        t.sZulThermalinkTemperatureDelta = static_cast<int16_t>(
            t.sZulThermalinkTemperature - g.sZulThermalinkGroupAmbientTemperature);
        if (t.sZulThermalinkTemperatureDelta > maxDelta)
          maxDelta = t.sZulThermalinkTemperatureDelta;
      } else {
        t.sZulThermalinkTemperatureDelta = static_cast<int16_t>(kNoReading);
      }
      continue;
    }
    if (t.usZulThermalinkTemperatureSensorErrors < kCounterMax)
      ++t.usZulThermalinkTemperatureSensorErrors;
    // A bad raw reading fails both the probe and the group summary; the probe's last temperature
    // stays.
    t.usZulThermalinkTemperatureSensorStatus = kThermalSensorFailed;
    g.usZulThermalinkGroupSummaryTempSensorStatus = kThermalSensorFailed;
    p.result.Take(kCheckWarning);
  }
  return maxDelta;
}

// The jars' own sensors: the hottest jar against the ambient, when the string has them.
void BatterySensorDelta(GroupPass& p, int16_t* maxDelta) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // Cleared first, so every early return leaves no battery delta.
  g.sZulThermalinkMaximumBatterySensorDelta = static_cast<int16_t>(kNoReading);
  if (p.string == nullptr) return;
  if (p.string->usZulBatStringJars == 0) {
    // Writing 2 keeps the option off 1, which the computation below requires.
    g.ucZulThermalinkGroupEnableBatterySensorDelta = 2;
    return;
  }
  const uint16_t status = p.string->usZulBatStringStatus;
  const int16_t highest = p.string->sZulBatStringHighestTemperature;
  // Needs a valid highest temperature, a string that is normal, in sensor fault or in alarm, a
  // good ambient, and the option set to 1.
  if (!ValidTemperature(highest) ||
      (status != kStringNormal && status != kStringSensorFault && status != kStringAlarm) ||
      g.usZulThermalinkGroupAmbientSensorStatus != kThermalSensorGood ||
      g.ucZulThermalinkGroupEnableBatterySensorDelta != 1) {
    return;
  }
  // The string's highest temperature is scaled by 10 to the ambient's tenths: 30 against an
  // ambient of 255 gives 45.
  g.sZulThermalinkMaximumBatterySensorDelta =
      static_cast<int16_t>(highest * 10 - g.sZulThermalinkGroupAmbientTemperature);
  if (g.sZulThermalinkMaximumBatterySensorDelta > *maxDelta) {
    *maxDelta = g.sZulThermalinkMaximumBatterySensorDelta;
  }
}

int CheckTheCurrentSensorStatus(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // Fault when there is no FCS, no float current reading, or the FCS entity is not communicating;
  // status 2 records the failure.
  if (p.fcs == nullptr || FloatCurrent(p) == static_cast<int16_t>(kNoReading) ||
      ComStatusOf(kFcsEntityBase + p.number) != kComNormal) {
    g.usZulThermalinkGroupCurrentSensorStatus = 2;
    return kCheckFault;
  }
  // An unplugged float sensor is a fault, while the status keeps the value CheckGroupUnits gave
  // it.
  if (p.fcs->usZulRaFcsFloatSensorStatus == 2) {
    ConsoleTrace("CheckTheCurrentSensorStatus() Group %d Current Sensor Unplugged\n\r", p.number);
    return kCheckFault;
  }
  g.usZulThermalinkGroupCurrentSensorStatus = 1;
  return kCheckOk;
}

void StampLastDischarge(ZulThermalinkGroupDefinations& g, int64_t now) {
  g.uiZulThermalinkGroupLastDischargeTime = static_cast<uint32_t>(now);
  DateAndTime when{};
  // Written as month/day/year; each field is reduced modulo its width, so no field prints more
  // digits than its format.
  DateAndTimeFromPosix(now, true, &when);
  std::snprintf(
      g.cZulThermalinkGroupLastDischargeTime, sizeof(g.cZulThermalinkGroupLastDischargeTime),
      "%02u/%02u/%04u", static_cast<unsigned>(when.intMonth) % 100u,
      static_cast<unsigned>(when.intDay) % 100u, static_cast<unsigned>(when.intYear) % 10000u);
  ++g.usZulThermalinkGroupUpdateRequired;
}

void CalculateTimeSinceDischarge(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  const int64_t now = platform::ControllerWallSeconds();
  const bool discharging =
      p.string != nullptr && p.string->usZulBatStringDischargeStatus == kDischarging;
  // A stamp of 0 means never stamped, so the first pass stamps now; while discharging, the stamp
  // follows the clock on every pass.
  if (g.uiZulThermalinkGroupLastDischargeTime == 0 || discharging) {
    StampLastDischarge(g, now);
  } else if (now < static_cast<int64_t>(g.uiZulThermalinkGroupLastDischargeTime)) {
    // The clock went back past the stamp (lost RTC, clock set back): the time since
    // discharge would read 0 until the clock caught up, holding off the runaway check
    // maybe for ever. The recharge exclusion restarts from now instead.
    StampLastDischarge(g, now);
    LogEventf("System,Time Since Discharge Restarted - Clock Behind Last Discharge, Group %d",
              p.number);
  }
  if (discharging) {
    g.usZulThermalinkGroupTimeSinceDischarge = 0;
    return;
  }
  // Whole hours clamped to 0..65535: 7199 s gives 1 and 7200 s gives 2.
  const int64_t hours =
      (now - static_cast<int64_t>(g.uiZulThermalinkGroupLastDischargeTime)) / 3600;
  g.usZulThermalinkGroupTimeSinceDischarge = static_cast<uint16_t>(hours < 0       ? 0
                                                                   : hours > 65535 ? 65535
                                                                                   : hours);
}

void CheckForCriticalEvent(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // Without a good ambient, a good probe and a good float sensor, the status keeps its last value.
  if (g.usZulThermalinkGroupAmbientSensorStatus != kThermalSensorGood || p.goodTemperatures == 0 ||
      !FcsSensorGood(p)) {
    return;
  }
  // Active when the largest delta exceeds the critical temperature and either the float current
  // exceeds the critical current or FCS bit 2 or 3 is set.
  const bool active = DeltaAbove(p, g.sZulThermalinkGroupCriticalEventTemperature) &&
                      (CurrentAbove(p, g.sZulThermalinkGroupCriticalEventCurrent) ||
                       (FcsStatusByte(p) & (kFcsStatusBit2 | kFcsStatusBit3)) != 0);
  g.usZulThermalinkGroupCriticalEventStatus =
      active ? kThermalConditionActive : kThermalConditionNormal;
}

// The two minutes of HIHI must be continuous and watched: any pass that does not
// evaluate them (monitoring off, group disabled, no breaker) starts them afresh.
void ResetHighTemp(ZulThermalinkGroupDefinations& g) {
  g.ucZulThermalinkGroupHighTempStatus = kThermalConditionNormal;
  g.uiZulThermalinkGroupHiHiStartTime = 0;
  g.ucZulThermalinkGroupBreakerLogFlags &=
      static_cast<uint8_t>(~(kBreakerLoggedHighTemp | kBreakerPulsedHighTemp));
}

int CheckForHighTemperatureDisconnect(GroupPass& p, uint32_t now) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // With no breaker there is nothing to open, so the two minutes never start.
  if (p.breaker == nullptr || !p.anyHiHi) {
    ResetHighTemp(g);
    return kCheckOk;
  }
  // 0 marks "not started", so a start that falls on 0 is taken as 1.
  if (g.uiZulThermalinkGroupHiHiStartTime == 0)
    g.uiZulThermalinkGroupHiHiStartTime = now == 0 ? 1 : now;
  // The HIHI must outlast kHighTempConfirmMs, strictly, before anything opens.
  if (now - g.uiZulThermalinkGroupHiHiStartTime <= kHighTempConfirmMs) return kCheckOk;
  // The breaker time starts only on the move to active, so later passes continue the same pulse.
  if (g.ucZulThermalinkGroupHighTempStatus != kThermalConditionActive) {
    g.uiZulThermalinkCircuitBreakerStartTime = now;
    g.ucZulThermalinkGroupHighTempStatus = kThermalConditionActive;
  }
  return DriveBreaker(p, kBreakerLoggedHighTemp, now);
}

int CheckForThermalRunaway(GroupPass& p, uint32_t now) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // Runaway needs a good ambient and either a good probe or the battery-sensor delta enabled;
  // failing that, status and both runaway bits clear and any stale pulse is ended.
  if (g.usZulThermalinkGroupAmbientSensorStatus != kThermalSensorGood ||
      (g.ucZulThermalinkGroupEnableBatterySensorDelta != 1 && p.goodTemperatures == 0)) {
    g.usZulThermalinkGroupThermalRunawayStatus = kThermalConditionNormal;
    g.ucZulThermalinkGroupBreakerLogFlags &=
        static_cast<uint8_t>(~(kBreakerLoggedRunaway | kBreakerPulsedRunaway));
    EndStalePulse(p, now);
    return kCheckOk;
  }
  // Time since discharge, in hours, is compared with the runaway time; only FCS bit 2 counts here,
  // whereas the critical event also takes bit 3.
  const bool condition =
      g.usZulThermalinkGroupCurrentSensorStatus == 1 &&
      g.usZulThermalinkGroupTimeSinceDischarge >= g.uiZulThermalinkGroupThermalRunawayTime &&
      DeltaAbove(p, g.sZulThermalinkGroupThermalRunawayTemperature) &&
      (CurrentAbove(p, g.sZulThermalinkGroupThermalRunawayCurrent) ||
       (FcsStatusByte(p) & kFcsStatusBit2) != 0);
  if (condition) {
    // Start and breaker times are set only on becoming active.
    if (g.usZulThermalinkGroupThermalRunawayStatus != kThermalConditionActive) {
      g.usZulThermalinkGroupThermalRunawayStatus = kThermalConditionActive;
      g.uiZulThermalinkGroupThermalRunawayStartTime = now;
      g.uiZulThermalinkCircuitBreakerStartTime = now;
    }
    // With no breaker the status still goes active, but nothing is pulsed and no fault is raised.
    return p.breaker != nullptr ? DriveBreaker(p, kBreakerLoggedRunaway, now) : kCheckOk;
  }
  // Once active, the status holds until kRunawayHoldMs from its start, even after the condition
  // clears.
  if (g.usZulThermalinkGroupThermalRunawayStatus == kThermalConditionActive &&
      now - g.uiZulThermalinkGroupThermalRunawayStartTime >= kRunawayHoldMs) {
    g.usZulThermalinkGroupThermalRunawayStatus = kThermalConditionNormal;
    g.uiZulThermalinkGroupThermalRunawayStartTime = 0;
  }
  EndStalePulse(p, now);
  // Both runaway bits clear on any pass without the condition, so a later episode can log and
  // pulse anew.
  g.ucZulThermalinkGroupBreakerLogFlags &=
      static_cast<uint8_t>(~(kBreakerLoggedRunaway | kBreakerPulsedRunaway));
  return kCheckOk;
}

void CheckForBatteryAging(GroupPass& p, uint32_t now) {
  ZulThermalinkGroupDefinations& g = *p.group;
  if (g.usZulThermalinkGroupAmbientSensorStatus != kThermalSensorGood || p.goodTemperatures == 0 ||
      !FcsSensorGood(p) || g.usZulThermalinkGroupCurrentSensorStatus != 1) {
    // The 48 h must be continuous: a gap in what the check needs starts them afresh.
    g.uiZulThermalinkGroupBatteryAgingStartTime = 0;
    return;
  }
  // The aging current is a percent of the float baseline: 150 with a baseline of 40 gives a
  // threshold of 60.
  const int32_t threshold = static_cast<int32_t>(g.sZulThermalinkGroupBatteryAgingCurrent) *
                            g.sZulThermalinkGroupFloatBaselineCurrent / 100;
  const int16_t delta = g.sZulThermalinkGroupMaximumDeltaTemp;
  const bool condition =
      g.usZulThermalinkGroupTimeSinceDischarge >= g.uiZulThermalinkGroupBatteryAgingTime &&
      delta != static_cast<int16_t>(kNoReading) &&
      delta < g.sZulThermalinkGroupBatteryAgingTemperature && CurrentAbove(p, threshold);
  if (!condition) {
    g.usZulThermalinkGroupBatteryAgingStatus = kThermalConditionNormal;
    g.uiZulThermalinkGroupBatteryAgingStartTime = 0;
    return;
  }
  if (g.uiZulThermalinkGroupBatteryAgingStartTime == 0) {
    // 0 marks not started, so a start that falls on 0 is taken as 1.
    g.uiZulThermalinkGroupBatteryAgingStartTime = now == 0 ? 1 : now;
  }
  // Active only after more than kAgingConfirmMs of unbroken condition; the status clears only when
  // the condition or its inputs fail.
  if (now - g.uiZulThermalinkGroupBatteryAgingStartTime > kAgingConfirmMs) {
    g.usZulThermalinkGroupBatteryAgingStatus = kThermalConditionActive;
  }
}

// High-temperature and breaker bits are left to ResetHighTemp, which every caller pairs with this.
void SetConditionsNormal(ZulThermalinkGroupDefinations& g) {
  g.usZulThermalinkGroupCriticalEventStatus = kThermalConditionNormal;
  g.usZulThermalinkGroupThermalRunawayStatus = kThermalConditionNormal;
  g.usZulThermalinkGroupBatteryAgingStatus = kThermalConditionNormal;
  g.uiZulThermalinkGroupBatteryAgingStartTime = 0;
}

ZulRaOutputTableDefinations* BreakerOf(const ZulThermalinkGroupDefinations& g) {
  const int rom = g.ucZulThermalinkGroupBreakerRomNumber;
  const int output = g.ucZulThermalinkGroupBreakerRomOutput;
  // A ROM outside 1..kRomUnits or an output outside 1..kRomOutputs means no breaker.
  if (rom < 1 || rom > kRomUnits || output < 1 || output > kRomOutputs) return nullptr;
  return RemoteOutputOf(kRomEntityBase + rom, output);
}

// The remote units of an enabled group: its FCS and, with a breaker, its ROM output.
void CheckGroupUnits(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  const int fcsEntity = kFcsEntityBase + p.number;
  // An FCS without an entity row is treated as absent.
  p.fcs = EntityRowOf(fcsEntity) != kNoRow ? RemoteFcsOf(fcsEntity) : nullptr;
  if (p.fcs == nullptr) {
    g.usZulThermalinkGroupCurrentSensorStatus = 2;
    p.result.Take(kCheckFault);
  } else {
    // With an FCS the status is its communication status, which CheckTheCurrentSensorStatus may
    // later replace.
    g.usZulThermalinkGroupCurrentSensorStatus = ComStatusOf(fcsEntity);
  }
  const int rom = g.ucZulThermalinkGroupBreakerRomNumber;
  // No ROM configured leaves p.breaker null: the high-temperature check stays reset and runaway
  // opens nothing.
  if (rom < 1 || rom > kRomUnits) return;
  const int romEntity = kRomEntityBase + rom;
  const uint16_t romEntityRow = EntityRowOf(romEntity);
  if (romEntityRow == kNoRow || RemoteUnitOf(romEntity) == nullptr) {
    g.usZulThermalinkGroupRomComStatus = 2;
    p.result.Take(kCheckFault);
    return;
  }
  g.usZulThermalinkGroupRomComStatus =
      ptrZulEntityStatusTableObjects[romEntityRow].zulEntityComStatus;
  g.usZulThermalinkGroupRomComAlarmStatus =
      static_cast<uint16_t>(DiscreteState(&ptrZulEntityComStatusDP, romEntityRow));
  // A ROM communication status of 2 is only a warning.
  if (g.usZulThermalinkGroupRomComStatus == 2) p.result.Take(kCheckWarning);
  p.breaker = BreakerOf(g);
  if (p.breaker == nullptr) return;
  // The output's labels, type and mode are rewritten on every pass while the breaker is
  // configured.
  char text[kRemoteTextBytes];
  std::snprintf(text, sizeof text, "Group %d Circuit Breaker Control", p.number);
  CopyText(p.breaker->cZulRaOutputText, text);
  CopyText(p.breaker->cZulRaOutputState1Text, "Normal");
  CopyText(p.breaker->cZulRaOutputState2Text, "Open Breaker");
  p.breaker->usZulRaOutputType = 1;
  p.breaker->uiZulRaOutputMode = 0;
}

void ProcessEnabledGroup(GroupPass& p) {
  ZulThermalinkGroupDefinations& g = *p.group;
  // One time for every check in the pass, so the confirm and pulse windows all compare against the
  // same instant.
  const uint32_t now = ThermalClockMs();
  SetupAmbientTemperatureSensor(p.row);
  uint16_t stringRow = StringRowOf(p.number);
  // A group without a string gets one created; an out-of-range row still leaves p.string null.
  if (stringRow == kNoRow) stringRow = CreateString(p.number);
  p.string = stringRow < kMaxStrings && SegmentAttached(ptrZulBatStringObjects)
                 ? &ptrZulBatStringObjects[stringRow]
                 : nullptr;
  CheckForStringDischarge(p.number);
  // Order matters: the ambient comes before the probe deltas that need it, and the maximum delta
  // is stored before the checks read it. CheckGroupUnits sets p.fcs and p.breaker before the
  // current, disconnect and runaway checks, and time since discharge is refreshed before runaway
  // and aging.
  p.result.Take(GetTheAmbientTemperature(p));
  int16_t maxDelta = GetTheTemperatureReadings(p);
  BatterySensorDelta(p, &maxDelta);
  // kNoDeltaYet still in place means no source gave a delta; it is stored as kNoReading, which
  // DeltaAbove rejects.
  g.sZulThermalinkGroupMaximumDeltaTemp =
      maxDelta == kNoDeltaYet ? static_cast<int16_t>(kNoReading) : maxDelta;
  CheckGroupUnits(p);
  p.result.Take(CheckTheCurrentSensorStatus(p));
  CalculateTimeSinceDischarge(p);
  CheckForCriticalEvent(p);
  p.result.Take(CheckForHighTemperatureDisconnect(p, now));
  p.result.Take(CheckForThermalRunaway(p, now));
  CheckForBatteryAging(p, now);
}

void FoldGroupAlarms(GroupPass& p) {
  const uint16_t row = p.row;
  p.result.Fold(
      CheckDiscreteAlarmStatus(DiscreteState(&ptrZulThermalinkGroupAmbientSensorStatusDP, row)));
  p.result.Fold(
      CheckDiscreteAlarmStatus(DiscreteState(&ptrZulThermalinkGroupBatteryAgingStatusDP, row)));
  p.result.Fold(
      CheckDiscreteAlarmStatus(DiscreteState(&ptrZulThermalinkGroupThermalRunawayStatusDP, row)));
  p.result.Fold(
      CheckDiscreteAlarmStatus(DiscreteState(&ptrZulThermalinkGroupCriticalEventStatusDP, row)));
  p.result.Fold(
      CheckAnalogAlarmStatus(AnalogState(&ptrZulThermalinkGroupAmbientTemperatureAP, row)));
  const int rom = p.group->ucZulThermalinkGroupBreakerRomNumber;
  // The ROM's communication alarm counts only for a ROM in range with an entity row.
  if (rom >= 1 && rom <= kRomUnits) {
    const uint16_t romEntityRow = EntityRowOf(kRomEntityBase + rom);
    if (romEntityRow != kNoRow) {
      p.result.Fold(
          CheckDiscreteAlarmStatus(DiscreteState(&ptrZulEntityComStatusDP, romEntityRow)));
    }
  }
}

// Off outranks everything, then major, minor, fault and warning; normal only when nothing was
// found.
uint16_t StatusOf(const Accumulator& a, bool off) {
  if (off) return kThermalStatusOff;
  if (a.alarm == 2) return kThermalStatusMajor;
  if (a.alarm == 1) return kThermalStatusMinor;
  if (a.fault) return kThermalStatusFault;
  if (a.warning) return kThermalStatusWarning;
  return kThermalStatusNormal;
}

bool Ready() {
  if (!SegmentAttached(ptrCommonVolatileMemory)) return false;
  const CommonVolatileMemory& c = *ptrCommonVolatileMemory;
  // Groups are processed only after thermal, remote and string initialisation have all finished.
  return c.usThermalinkInitialized == kThermalinkInitDone && c.usRemInitialized == kRemInitDone &&
         c.usStringsInitialized == kStringsInitDone;
}

}  // namespace

int CheckAnalogAlarmStatus(int32_t state) {
  if (AnalogStateMajor(state)) return 2;
  if (AnalogStateMinor(state)) return 1;
  return 0;
}

int CheckDiscreteAlarmStatus(int32_t state) {
  if (state == dasDiscreteMajor) return 2;
  if (state == dasDiscreteMinor) return 1;
  return 0;
}

uint32_t ThermalClockMs() {
  const uint32_t ticks = get_ticks();
  const double scale = platform::CurrentPlatform().clockScale;
  // A scale that is not above 0 (NaN included) or exactly 1 gives raw ticks.
  if (!(scale > 0) || scale == 1) return ticks;
  // The origin is fixed on the first scaled call, and time after it runs at 1/scale: with scale 2,
  // 1000 ticks past the origin give origin + 500.
  static const uint32_t origin = ticks;
  return origin + static_cast<uint32_t>(static_cast<double>(ticks - origin) / scale);
}

void ProcessThermalinkGroup(int number) {
  if (!Ready() || number < kThermalGroupFirst || number > kThermalGroupLast) return;
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  if (system == nullptr) return;
  // A sweep begun past the first group writes a system status that covers only the groups it saw.
  if (number == kThermalGroupFirst) g_system = Accumulator{};
  const bool off = system->usZulThermalinkSystemControl == kThermalMonitoringOff;

  GroupPass p{};
  p.number = number;
  p.row = ThermalGroupRowOf(number);
  // A group with no row contributes nothing, but the last-group status write still happens.
  p.group = p.row != kNoRow ? &ptrZulThermalinkGroupObjects[p.row] : nullptr;
  if (p.group != nullptr) {
    ZulThermalinkGroupDefinations& g = *p.group;
    // Monitoring off clears every condition and releases the breaker before marking the group off.
    if (off) {
      SetConditionsNormal(g);
      ResetHighTemp(g);
      p.breaker = BreakerOf(g);
      EndCircuitBreakerPulse(p);
      g.usZulThermalinkGroupStatus = kThermalStatusOff;
    } else if (g.ucZulThermalinkGroupEnable != 1) {
      // A group disabled mid-pulse must not leave its breaker relay held.
      SetConditionsNormal(g);
      ResetHighTemp(g);
      p.breaker = BreakerOf(g);
      EndCircuitBreakerPulse(p);
      g.usZulThermalinkGroupStatus = kThermalStatusNormal;
    } else {
      ProcessEnabledGroup(p);
      FoldGroupAlarms(p);
      g.usZulThermalinkGroupStatus = StatusOf(p.result, false);
      // Only enabled groups feed the system result; off and disabled groups add nothing.
      g_system.Fold(p.result.alarm);
      if (p.result.fault) g_system.fault = true;
      if (p.result.warning) g_system.warning = true;
    }
  }
  // With monitoring off the system reads off, whatever the groups found.
  if (number == kThermalGroupLast) system->usZulThermalinkSystemStatus = StatusOf(g_system, off);
}
