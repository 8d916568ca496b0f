/*
 * Decides, jar by jar, whether a cell sensor should equalize, drives the sensor through status,
 * start and stop exchanges, and keeps each jar's equalized seconds and electrolyte level. Equalize
 * checks the site, discovery, discharge, virtual-string, temperature and control state, and then
 * queries the sensor. It sets the string's target to the midpoint of its lowest and highest jar
 * voltages and lets DecideEqualize choose to start, stop or leave the sensor.
 * EqualizeParametersFor, DecideEqualize, RollEqualizeHour and NextElectrolyteState work on plain
 * values only. Bus traffic goes through g_bus and the hour through g_hour, and the test setters
 * can swap both. Run lengths come from ms stamps held both in the jar record and in g_runStart.
 */
#include "cellpoll/equalize.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "cellpoll/sensor_commands.h"
#include "cellpoll/sensor_frame.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/model/battery_model.h"
#include "common/model/virtual_strings.h"
#include "common/platform/board.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

namespace {

// Equalize runs only when usSiteControllerInitComplete equals kSiteReady. A jar whose hardware
// version is below kOldestEqualizingHardware switches its string's equalize control to disabled.
constexpr uint16_t kSiteReady = 55;
constexpr uint8_t kEqualizeControlEnabled = 1;
constexpr uint8_t kEqualizeControlDisabled = 2;
constexpr int kOldestEqualizingHardware = 48;

// Counts every failed start, stop or query exchange, held at 65535. It is read by
// TotalEqualizeComErrorCount.
uint16_t g_equalizeComErrors = 0;

// Start stamps of the runs this process saw begin, by jar row. Every rediscovery's
// CreateBattery clears the record's stamp (a stamp read back from a data file belongs
// to an earlier boot), while the sensor keeps equalizing through the discovery; the
// run is counted from its real start with this copy, which no file can bring back.
uint32_t g_runStart[kMaxJars];


// A reply that does not decode is reported as kBsNoReply, so callers treat it like silence.
int StatusOf(const Message& message, uint8_t* status) {
  EqualizeReply reply;
  if (!DecodeEqualizeReply(message, &reply)) return kBsNoReply;
  *status = reply.equalizationStatus;
  return 0;
}
// Each bus call returns the transport error unchanged when there is one; otherwise the decoded
// equalization status is returned through the pointer.
int RealQuery(int s, int j, uint8_t* status) {
  Message message;
  int error = QuerySensorEqualizeStatus(static_cast<uint8_t>(s), static_cast<uint8_t>(j), &message);
  return error != 0 ? error : StatusOf(message, status);
}
int RealStart(int s, int j, uint8_t code, uint16_t value, uint8_t* status) {
  Message message;
  int error = StartSensorEqualize(static_cast<uint8_t>(s), static_cast<uint8_t>(j), code, value,
                                  &message);
  return error != 0 ? error : StatusOf(message, status);
}
int RealStop(int s, int j, uint8_t* status) {
  Message message;
  int error = StopSensorEqualize(static_cast<uint8_t>(s), static_cast<uint8_t>(j), &message);
  return error != 0 ? error : StatusOf(message, status);
}
int RealCalibrate(int s, int j) {
  Message message;
  return CalibrateSensorElectrolyte(static_cast<uint8_t>(s), static_cast<uint8_t>(j), &message);
}
void RealWait(uint32_t ms) { platform::SleepMs(ms); }

// The default bus. SetEqualizeBusForTest replaces it, and passing nullptr restores it.
const EqualizeBus kSensorBus = {RealQuery, RealStart, RealStop, RealCalibrate, RealWait};
const EqualizeBus* g_bus = &kSensorBus;

int RealHour() { return GetPresentHour(); }
EqualizeHourSource g_hour = RealHour;

void CountComError() {
  if (g_equalizeComErrors < 65535) ++g_equalizeComErrors;
}

// A ms stamp that is never 0, which stands for "none recorded".
int32_t StampNow() {
  const uint32_t now = get_ms();
  return static_cast<int32_t>(now == 0 ? 1 : now);
}

struct JarAt {
  ZulBatStringDefinations* string;
  ZulBatJarDefinations* jar;
  uint16_t row;
};
// Both the string row and the jar row must exist. The returned row indexes g_runStart, and the
// pointers index the shared tables directly.
JarAt Find(int s, int j) {
  const uint16_t stringRow = StringRowOf(s);
  const uint16_t jarRow = JarRowOf(s, j);
  if (stringRow == kNoRow || jarRow == kNoRow) return {nullptr, nullptr, kNoRow};
  return {&ptrZulBatStringObjects[stringRow], &ptrZulBatBatteryObjects[jarRow], jarRow};
}

// The stamp is written to the record and to g_runStart together, so a rediscovery that clears the
// record leaves the copy behind.
void StampRunStart(const JarAt& at) {
  at.jar->uiZulBatJarDischargeStartTime = static_cast<uint32_t>(StampNow());
  g_runStart[at.row] = at.jar->uiZulBatJarDischargeStartTime;
}

// A record stamp cleared under a run this process started: the run goes on from its
// own start. A jar whose stored status is not equalizing (a new record in a reused
// row, a stopped run) has no run to resume.
void ResumeRunStart(const JarAt& at) {
  uint32_t& kept = g_runStart[at.row];
  if (!SensorEqualizing(at.jar->zulBatJarEqualizationStatus)) {
    kept = 0;
    return;
  }
  // Restores a cleared record stamp from the copy. If the copy is also 0, the stamp stays 0, and
  // Equalize later stamps the run from the time it sees the sensor equalizing.
  if (at.jar->uiZulBatJarDischargeStartTime == 0) at.jar->uiZulBatJarDischargeStartTime = kept;
}

ZulBatVirtualStringDefinations* VirtualString(int entityId) {
  if (!SegmentAttached(ptrZulBatVirtualStringIndex) || !SegmentAttached(ptrZulBatVirtualStringObjects))
    return nullptr;
  const uint16_t row = FindIndexedRow(ptrZulBatVirtualStringIndex, entityId);
  // A lookup result at or past kMaxVirtualStrings is treated as no virtual string.
  return row < kMaxVirtualStrings ? &ptrZulBatVirtualStringObjects[row] : nullptr;
}

// Stops the sensor when it may be equalizing or the reason is new, and stores the
// reason; a jar held for the same reason cycle after cycle costs no exchange.
void StopFor(int s, int j, ZulBatJarDefinations& jar, uint8_t status) {
  // Example: a jar already stored as kEqNoTemperature whose sensor is idle gets no stop on later
  // cycles. A change to kEqDisabled, or a jar stored as equalizing, sends one stop.
  if (jar.zulBatJarEqualizationStatus != status || SensorEqualizing(jar.zulBatJarEqualizationStatus))
    StopEqualizing(s, j);
  jar.zulBatJarEqualizationStatus = status;
}

}  // namespace

// Returns 0 when the jar type and hardware version allow equalizing, otherwise kEqCannotEqualize.
// Types 1, 16 and 12 still fill the parameters when refused, and unknown types get zeros. Worked
// values: type 2 gives 2150 × 100 / 293 = 733; type 12 gives 806, or 826 for hardware 0 to 63;
// type 16 gives 800.
int EqualizeParametersFor(int t, int hw, EqualizeParameters* p) {
  switch (t) {
    case 2: *p = {2000, 2400, 5, 4, 30, 2150 * 100 / 293, 6, 29}; return 0;
    case 3: *p = {1800, 3200, 9, 4, 50, 2150 * 100 / 293, 6, 29}; return 0;
    case 4: *p = {2700, 4800, 9, 4, 50, 2150 * 100 / 293, 6, 29}; return 0;
    case 6: *p = {6000, 7500, 9, 4, 50, 6300 * 100 / 820, 2, 9}; return 0;
    case 1:
      *p = {1300, 1500, 5, 4, 30, 1400 * 100 / 293, 2, 11};
      return hw == 145 ? 0 : kEqCannotEqualize;
    case 16:
      // 16800 x 100 / 21 does not fit the 16-bit value: the scale of the other types.
      *p = {16000, 20000, 40, 30, 100, 16800 * 100 / 2100, 4, 14};
      return hw == 118 ? 0 : kEqCannotEqualize;
    case 12: {
      *p = {12000, 15000, 40, 30, 100, 12600 * 100 / 1563, 0, 0};
      if (hw == 98 || hw == 114) {
        p->lowCode = 23, p->highCode = 70;
      } else if (hw == 99 || hw == 115 || hw == 116 || hw == 117 || hw == 128 || hw == 129 ||
                 hw == 130 || hw == 64 || hw == 80) {
        p->lowCode = 2, p->highCode = (hw == 64 || hw == 80) ? 9 : 5;
      } else if (hw == 65) {
        p->lowCode = 23, p->highCode = 114;
      } else if (hw >= 0 && hw <= 63) {
        p->value = 12600 * 100 / 1525, p->lowCode = 16, p->highCode = 64;
      } else {
        return kEqCannotEqualize;
      }
      return 0;
    }
    default:
      *p = {};
      return kEqCannotEqualize;
  }
}

EqualizeDecision DecideEqualize(const EqualizeInputs& in) {
  EqualizeParameters p;
  // The window check runs only with usable parameters, so a refused type reports kEqCannotEqualize
  // rather than an out-of-window target.
  const int refused = EqualizeParametersFor(in.jarType, in.hardwareVersion, &p);
  if (refused == 0 && (in.target < p.windowLow || in.target > p.windowHigh))
    return {EqualizeAction::kStop, kEqTargetOutsideWindow, 0, 0, 0};
  if (refused != 0) return {EqualizeAction::kStop, kEqCannotEqualize, 0, 0, 0};
  if (in.sensorStatus != kJarNormal) return {EqualizeAction::kStop, kEqSensorNotNormal, 0, 0, 0};
  if (in.stringStatus != kStringNormal && in.stringStatus != kStringAlarm)
    return {EqualizeAction::kStop, kEqStringNotNormal, 0, 0, 0};
  // Temperature at or above kEqHotCelsius stops equalizing, except when it equals kNoReading,
  // which lets the jar through.
  if (in.temperature >= kEqHotCelsius && in.temperature != static_cast<int16_t>(kNoReading))
    return {EqualizeAction::kStop, kEqTooHot, 0, 0, 0};
  // A spread at or above currentThreshold selects current 2 with highCode; a smaller spread
  // selects current 1 with lowCode.
  const bool high = in.spread >= p.currentThreshold;
  EqualizeDecision d{EqualizeAction::kLeave, 0, static_cast<uint8_t>(high ? 2 : 1),
                     high ? p.highCode : p.lowCode, p.value};
  // Example with a step of 5 and a target of 2200, spread at least minSpread: a jar at 2206 gets a
  // start, a jar at 2203 is left as it is with current and code set, and a jar at 2200 is stopped
  // as not needed.
  if (in.jarVoltage > in.target && in.spread >= p.minSpread) {
    if (in.jarVoltage > in.target + p.step) d.action = EqualizeAction::kStart;
    return d;
  }
  return {EqualizeAction::kStop, kEqNotNeeded, 0, 0, 0};
}

// On a new hour, the seconds counted move to secondsPerHour and counting restarts. For example,
// hour 3 with 1200 seconds, then hour 4, gives a secondsPerHour of 1200, a seconds count of 0 and
// a recorded hour of 4.
void RollEqualizeHour(EqualizeHour* c, int hour) {
  if (c->hourRecorded == hour) return;
  // While blockUpdate is set and no hour is recorded, the first change only records the hour. The
  // next change clears the block and rolls as usual.
  if (c->blockUpdate != 0) {
    if (c->hourRecorded == kEqHourNotRecorded) {
      c->hourRecorded = static_cast<uint8_t>(hour);
      return;
    }
    c->blockUpdate = 0;
  }
  c->secondsPerHour = c->seconds;
  c->seconds = 0;
  c->hourRecorded = static_cast<uint8_t>(hour);
}

ElectrolyteState NextElectrolyteState(ElectrolyteState state, int hardwareVersion,
                                      uint8_t reading) {
  // Hardware versions outside 96 to 111 report level 1 and keep the fault count unchanged.
  if (hardwareVersion < 96 || hardwareVersion > 111) return {1, state.faultCount};
  // Readings in a row under one tag: the tag with the repeat nibble (first = 0).
  auto count = [&](uint8_t tag) {
    // Example: a faultCount of 0x35 and another reading under tag 0x30 gives 0x36 and returns 7. A
    // reading under a different tag starts over at that tag with a return of 1.
    if ((state.faultCount & 0xF0) != tag) {
      state.faultCount = tag;
    } else if ((state.faultCount & 0x0F) < 15) {
      ++state.faultCount;
    }
    return (state.faultCount & 0x0F) + 1;
  };
  switch (reading & 7) {
    case 1:
      state.level = 2;
      state.faultCount = 0;
      break;
    case 2:
      // Ten reading-2 results in a row reach level 3, and ten reading-3 results reach level 4.
      // Until then the level keeps its previous value.
      if (count(0x30) > 9) state.level = 3;
      break;
    case 3:
      if (count(0x40) > 9) state.level = 4;
      break;
    case 0:
      if (state.level == 1) {
        state.faultCount = 0;
        break;
      }
      // Readings 0 (at any level but 1) and 6 share tag 0x60, so any mix of five such readings in
      // a row reaches level 5.
      if (count(0x60) > 4) state.level = 5;
      break;
    case 6:
      if (count(0x60) > 4) state.level = 5;
      break;
    default:
      state.faultCount = 0;
      break;
  }
  return state;
}

// Returns the bus in use so a test can put it back. Passing nullptr restores the real sensor bus.
const EqualizeBus* SetEqualizeBusForTest(const EqualizeBus* bus) {
  const EqualizeBus* previous = g_bus;
  g_bus = bus != nullptr ? bus : &kSensorBus;
  return previous;
}
EqualizeHourSource SetEqualizeHourForTest(EqualizeHourSource source) {
  EqualizeHourSource previous = g_hour;
  g_hour = source != nullptr ? source : RealHour;
  return previous;
}
uint16_t TotalEqualizeComErrorCount() { return g_equalizeComErrors; }

// Adds the run that ended to the jar's equalized seconds. Counted where the stop is
// confirmed as well as where a query finds it over: a stop for a stale temperature
// returns before any query and would otherwise lose the run.
namespace {
// g_runStart is cleared even when the record holds no stamp. Example: a start stamp of 10000 and
// now 70500 add 60 s, with the total held at 65535.
void CountEqualizedSeconds(const JarAt& at, uint32_t now) {
  ZulBatJarDefinations& jar = *at.jar;
  g_runStart[at.row] = 0;
  if (jar.uiZulBatJarDischargeStartTime == 0) return;
  const uint32_t seconds = (now - jar.uiZulBatJarDischargeStartTime) / 1000;
  const uint32_t total = jar.usZulBatJarEqualizeSeconds + seconds;
  jar.usZulBatJarEqualizeSeconds = static_cast<uint16_t>(total > 65535 ? 65535 : total);
  jar.uiZulBatJarDischargeStartTime = 0;
}
}  // namespace

// iZulBatJarEqualizeStoppedTime is stamped before any try. The run start is stamped only when the
// reply reports equalizing and the stored status did not. Returns -1 when the jar is missing or
// all kEqTries fail.
int StartEqualizing(int s, int j, uint16_t value, uint8_t code) {
  JarAt at = Find(s, j);
  if (at.jar == nullptr) return -1;
  ZulBatJarDefinations& jar = *at.jar;
  jar.iZulBatJarEqualizeStoppedTime = StampNow();
  for (int i = 0; i < kEqTries; ++i) {
    if (i > 0) g_bus->wait(kEqTryPauseMs);
    uint8_t status = 0;
    if (g_bus->start(s, j, code, value, &status) != 0) {
      CountComError();
      continue;
    }
    if (SensorEqualizing(status) && !SensorEqualizing(jar.zulBatJarEqualizationStatus))
      StampRunStart(at);
    jar.zulBatJarEqualizationStatus = status;
    return 0;
  }
  return -1;
}

// A confirmed non-equalizing reply closes the run's seconds before the new status is stored.
// Returns -1 when the jar is missing or every try fails.
int StopEqualizing(int s, int j) {
  JarAt at = Find(s, j);
  if (at.jar == nullptr) return -1;
  ZulBatJarDefinations& jar = *at.jar;
  for (int i = 0; i < kEqTries; ++i) {
    uint8_t status = 0;
    const int error = g_bus->stop(s, j, &status);
    if (error == 0) {
      jar.ucZulBatJarEqualizationCurrent = 0;
      if (!SensorEqualizing(status)) CountEqualizedSeconds(at, get_ms());
      jar.zulBatJarEqualizationStatus = status;
      return 0;
    }
    CountComError();
    // A plain time-out has already waited its turn.
    if (error != kBsNoReply && i + 1 < kEqTries) g_bus->wait(kEqTryPauseMs);
  }
  return -1;
}

void Equalize(int s, int j) {
  if (!SegmentAttached(ptrCommonVolatileMemory) || !SegmentAttached(ptrZulBatStringObjects) ||
      !SegmentAttached(ptrZulBatBatteryObjects) || !SegmentAttached(ptrZulBatAgentObjects))
    return;
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  // Nothing is done until the site reports kSiteReady, or while a discovery is running.
  if (common.usSiteControllerInitComplete != kSiteReady || common.discovering != 0) return;
  JarAt at = Find(s, j);
  if (at.jar == nullptr) return;
  // Runs before any early return, so a record stamp cleared by rediscovery is restored even on
  // cycles that stop the sensor.
  ResumeRunStart(at);
  ZulBatStringDefinations& string = *at.string;
  ZulBatJarDefinations& jar = *at.jar;
  const uint8_t option = ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings;

  // During discharge each jar is stopped once. The stored status then prevents further exchanges
  // until the discharge ends.
  if (common.cDischarge != 0) {
    if (jar.zulBatJarEqualizationStatus != kEqDischargeOrNoVirtualString)
      StopFor(s, j, jar, kEqDischargeOrNoVirtualString);
    return;
  }
  // The string's virtual-string id takes precedence over the jar's. An id with no virtual-string
  // record sets a status without any stop.
  const int entity = string.ucZulBatStringVirtualString != 0 ? string.ucZulBatStringVirtualString
                                                              : jar.uiZulBatJarVirtualStringEntityID;
  ZulBatVirtualStringDefinations* virtualString = nullptr;
  if (entity != 0) {
    virtualString = VirtualString(entity);
    if (virtualString == nullptr) {
      jar.zulBatJarEqualizationStatus = kEqDischargeOrNoVirtualString;
      return;
    }
  }
  if (jar.usZulBatBatterySensorHardwareVersion < kOldestEqualizingHardware)
    string.ucZulBatStringEqualizationControl = kEqualizeControlDisabled;
  if (string.usZulBatStringJars < 2 ||
      (virtualString != nullptr && virtualString->usZulBatVirtualStringJars < 2)) {
    jar.zulBatJarEqualizationStatus = kEqTooFewJars;
    return;
  }

  // The hour bookkeeping is copied out of the record, rolled, and copied back, so RollEqualizeHour
  // stays free of shared memory.
  EqualizeHour hour{jar.usZulBatJarEqualizeSeconds, jar.usZulBatJarEqualizeSecondsPerHour,
                    jar.ucZulBatJarDischargeHourRecorded, jar.ucZulBatJarDischargeBlockUpdate};
  RollEqualizeHour(&hour, g_hour());
  jar.usZulBatJarEqualizeSeconds = hour.seconds;
  jar.usZulBatJarEqualizeSecondsPerHour = hour.secondsPerHour;
  jar.ucZulBatJarDischargeHourRecorded = hour.hourRecorded;
  jar.ucZulBatJarDischargeBlockUpdate = hour.blockUpdate;

  const uint32_t now = get_ms();
  const uint32_t maxAge = SegmentAttached(ptrCommonNonvolatileMemory)
                              ? ptrCommonNonvolatileMemory->maximumTemperatureMeasurementInterval
                              : 3600000u;
  // Signed age: a stamp taken a moment after `now` is fresh, not 49 days old.
  const int32_t age = static_cast<int32_t>(now - static_cast<uint32_t>(jar.iZulBatJarTemperatureMeasureTime));
  // No temperature stamp, or one older than the configured maximum interval (3600000 ms when the
  // settings segment is detached), stops equalizing.
  if (jar.iZulBatJarTemperatureMeasureTime == 0 || age > static_cast<int32_t>(maxAge)) {
    StopFor(s, j, jar, kEqNoTemperature);
    return;
  }
  if (virtualString == nullptr && string.ucZulBatStringEqualizationControl != kEqualizeControlEnabled) {
    string.ucZulBatStringEqualizationControl = kEqualizeControlDisabled;
    StopFor(s, j, jar, kEqDisabled);
    return;
  }
  // Virtual-string control is checked only for option values 2 and 3. Under other options, a jar
  // in a virtual string skips both control checks.
  if (virtualString != nullptr && (option == 3 || option == 2) &&
      virtualString->ucZulBatVirtualStringEqualizationControl != kEqualizeControlEnabled) {
    virtualString->ucZulBatVirtualStringEqualizationControl = kEqualizeControlDisabled;
    StopFor(s, j, jar, kEqDisabled);
    return;
  }
  // A silent sensor is neither asked nor started: its tries would only hold the bus.
  if (jar.usZulBatJarSensorStatus == kJarSensorFault || string.usZulBatStringStatus == kStringDisconnected) {
    jar.zulBatJarEqualizationStatus = kEqSensorNotNormal;
    return;
  }

  uint8_t answered = 0;
  bool answer = false;
  // Up to kEqTries queries with a pause between them. When all fail, only the status is set, and
  // no stop is tried.
  for (int i = 0; i < kEqTries && !answer; ++i) {
    if (i > 0) g_bus->wait(kEqTryPauseMs);
    answer = g_bus->query(s, j, &answered) == 0;
    if (!answer) CountComError();
  }
  if (!answer) {
    jar.zulBatJarEqualizationStatus = kEqNoAnswer;
    return;
  }
  // A run nobody saw start (this process restarted under it): count from here on.
  if (SensorEqualizing(answered) && jar.uiZulBatJarDischargeStartTime == 0) StampRunStart(at);
  // A sensor found idle closes any open run. iZulBatJarEqualizeStoppedTime is stamped only when
  // the stored status still said equalizing.
  if (!SensorEqualizing(answered)) {
    if (SensorEqualizing(jar.zulBatJarEqualizationStatus)) jar.iZulBatJarEqualizeStoppedTime = StampNow();
    CountEqualizedSeconds(at, now);
  }
  jar.zulBatJarEqualizationStatus = answered;

  // The string's own statistics: a virtual-string record carries no lowest, highest
  // or sensor count of its jars.
  const int count = string.ucZulBatStringSensorCount;
  if (count == 0) {
    ConsoleTrace("Equalize() Attempt to Divide By Zero! String %d, vString %d, SumCount %d\n\r", s,
          entity, count);
    return;
  }
  const int32_t lowest = string.usZulBatStringJarVoltageLowestHiRes;
  const int32_t highest = string.usZulBatStringJarVoltageHighestHiRes;
  // Example: lowest 2180 and highest 2240 give a target of 2210, stored as the string's nominal
  // voltage and, for options 2 and 3, as the virtual string's.
  const int32_t target = (lowest + highest) / 2;
  string.zulBatStringNominalVoltage = static_cast<uint16_t>(target);
  if (virtualString != nullptr && (option == 2 || option == 3))
    virtualString->usZulBatVirtualStringNominalVoltage = static_cast<uint16_t>(target);

  EqualizeInputs in{jar.ucZulBatJarType,        jar.usZulBatBatterySensorHardwareVersion,
                    jar.usZulBatJarVoltageHiRes, target,
                    string.usZulBatStringJarVoltageDeltaHiRes,
                    jar.usZulBatJarSensorStatus, string.usZulBatStringStatus,
                    jar.sZulBatJarTemperature};
  const EqualizeDecision d = DecideEqualize(in);
  switch (d.action) {
    case EqualizeAction::kStart:
      jar.ucZulBatJarEqualizationCurrent = d.current;
      StartEqualizing(s, j, d.value, d.code);
      break;
    case EqualizeAction::kStop:
      // The sensor has just said whether it equalizes: an idle one needs no stop.
      if (SensorEqualizing(answered)) StopEqualizing(s, j);
      jar.zulBatJarEqualizationStatus = d.status;
      break;
    case EqualizeAction::kLeave:
      jar.ucZulBatJarEqualizationCurrent = d.current;
      break;
  }
}

// The port and jar arguments are not used. The state is read from the jar row and written back
// after one reading.
void HandleElectrolyteSensor(int, int, uint16_t jarRow, uint8_t reading) {
  if (!SegmentAttached(ptrZulBatBatteryObjects) || jarRow >= kMaxJars) return;
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  ElectrolyteState next = NextElectrolyteState(
      {jar.usZulBatJarElectrolyteLevel, jar.ucZulBatJarElectrolyteFaultCount},
      jar.usZulBatBatterySensorHardwareVersion, reading);
  jar.usZulBatJarElectrolyteLevel = next.level;
  jar.ucZulBatJarElectrolyteFaultCount = next.faultCount;
}

void CalibrateElectrolyteLevel(int s, int j, uint16_t jarRow) {
  if (!SegmentAttached(ptrZulBatBatteryObjects) || jarRow >= kMaxJars) return;
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  // A faulty sensor is not asked. The calibration control is set to 1 only when the bus call
  // returns 0.
  if (jar.usZulBatJarSensorStatus == kJarSensorFault) return;
  if (g_bus->calibrateElectrolyte(s, j) == 0) jar.ucZulBatJarElectrolyteCalibrationControl = 1;
}
