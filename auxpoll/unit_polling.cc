/*
 * Polls the remote P-Bus units and carries their replies into the shared-memory tables.
 * PBusSystemTask runs one pass over the slots, and each per-type poll builds its command from
 * table state. Exchange then decides whether the slot is polled, probed for discovery or skipped,
 * the reply is decoded, and Account updates the slot's link state and counters and raises
 * communication events. Only after a good reply are the values written and the unit's alarms
 * folded. Per-slot state lives in `links` and lasts across passes until ResetPbusPolling, and the
 * model is reached through `hooks`, where a null hook is skipped.
 */
#include "auxpoll/unit_polling.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "auxpoll/mbi_polling.h"
#include "auxpoll/pbus_link.h"
#include "auxpoll/unit_values.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/model/discharge.h"
#include "common/model/model_rows.h"
#include "common/platform/board.h"
#include "common/records/battery_records.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/sentinels.h"
#include "common/records/thermal_records.h"
#include "common/records/status_codes.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

namespace {

// The entity index is the type's base plus the slot, so type 1, slot 2 gives 112. Index 0 is
// unused so that types index the table directly.
constexpr uint16_t kEntityBase[kPbusUnitTypes + 1] = {0, 110, 120, 130, 140, 150};
constexpr uint32_t kProbeOddsLimit = 0x0CCCCCCD;  // one draw in ten of a 31-bit range
constexpr uint32_t kRippleIntervalMs = 3600000;
constexpr uint32_t kTooEarlyWaitMs = 10;
constexpr uint32_t kStringsWaitMs = 10000;
constexpr uint16_t kRequestedOff = 1, kRequestedOn = 2;
constexpr uint32_t kModeControllerStatus = 1u << 30;
constexpr uint32_t kModeMajor = 1u << 28, kModeMinor = 1u << 29;
constexpr uint32_t kModeAlarmBits = 0x00FFFFFF;

RemoteUnitHooks hooks = {};
// Row and column 0 are never used; types and slots index the array directly from 1.
PbusUnitLink links[kPbusUnitTypes + 1][kPbusMaxSlots + 1];
bool probeEveryPass = false;
// 0 means not yet seeded; Random31 seeds it from the clock on first use.
uint32_t randomState = 0;

// The records of one unit reached through the tables (null where a table has no row).
struct UnitRecords {
  uint16_t entity;
  ZulRaUnitTableDefinations* unit;
  EntityPhyDefinations* phy;
  ZulEntityStatusTableDefinations* status;
};

bool FindUnit(uint16_t entity, UnitRecords* out) {
  // The record is cleared first so that a table without a row leaves its pointer null. A unit
  // counts as found only with both its unit and status records, while phy may still be null.
  std::memset(out, 0, sizeof *out);
  out->entity = entity;
  out->unit = RemoteUnitOf(entity);
  const uint16_t entityRow = EntityRowOf(entity);
  out->phy = RecordAt(ptrEntityPhyObjects, entityRow, kMaxEntities);
  out->status = RecordAt(ptrZulEntityStatusTableObjects, entityRow, kMaxEntities);
  return out->unit != nullptr && out->status != nullptr;
}

ZulBatStringDefinations* StringOf(int number) {
  const uint16_t row = StringRowOf(number);
  // Returns null when the slot has no string row or the segment is not attached.
  if (row >= kMaxStrings || !SegmentAttached(ptrZulBatStringObjects)) return nullptr;
  return &ptrZulBatStringObjects[row];
}

// A float-current unit without a string serves the thermal group of its slot; while
// that group exists but is not enabled (1) the unit is left alone.
bool ServesADisabledGroup(uint8_t slot) {
  // Only a slot without a string can serve a thermal group. With no group row, or with the group
  // tables not attached, the unit is polled as usual.
  if (StringOf(slot) != nullptr || !SegmentAttached(ptrZulThermalinkGroupIndex) ||
      !SegmentAttached(ptrZulThermalinkGroupObjects)) {
    return false;
  }
  const uint16_t row = FindIndexedRow(ptrZulThermalinkGroupIndex, slot);
  if (row == kNoRow || row >= ptrZulThermalinkGroupIndex->usMaximumNumberOfRows) return false;
  return ptrZulThermalinkGroupObjects[row].ucZulThermalinkGroupEnable != 1;
}

CommonVolatileMemory* Common() {
  return SegmentAttached(ptrCommonVolatileMemory) ? ptrCommonVolatileMemory : nullptr;
}

uint32_t Random31() {
  // The seed comes from the clock and is forced odd, so the state is not 0 at the first step. The
  // result drops the lowest bit and keeps 31 bits.
  if (randomState == 0) randomState = get_ms() | 1;
  randomState = randomState * 1103515245u + 12345u;
  return (randomState >> 1) & 0x7FFFFFFF;
}

void Saturating(uint32_t* counter, uint32_t limit = 0xFFFFFFFFu) {
  if (*counter < limit) ++*counter;
}

void RevisionTexts(const UnitRecords& r, const PbusRevision& revision) {
  if (r.phy == nullptr) return;
  // Revision 17 is shown as "1.7", with the tens before the point and the units after it.
  std::snprintf(r.phy->entPhysicalFirmwareRev, sizeof r.phy->entPhysicalFirmwareRev, "%d.%d",
                revision.firmware / 10, revision.firmware % 10);
  std::snprintf(r.phy->entPhysicalHardwareRev, sizeof r.phy->entPhysicalHardwareRev, "%d.%d",
                revision.hardware / 10, revision.hardware % 10);
}

UnitAlarmFold Fold(uint16_t entity) {
  // Without a fold hook, a unit counts as normal with no summary alarm.
  if (hooks.fold != nullptr) return hooks.fold(entity);
  return UnitAlarmFold{0, true};
}

// Readings of a unit that stopped answering: no reading, as for a sensor the unit does
// not have, so that nothing old is served as fresh and the alarms on them end (the
// unit's communication alarm tells the fault).
void ClearUnitReadings(uint8_t type, uint8_t slot, const UnitRecords& r) {
  if (r.unit != nullptr) {
    r.unit->sZulRaUnitTemperature = static_cast<int16_t>(kNoReading);
    r.unit->usZulRaUnitHumidity = kNoReading;
    r.unit->usZulRaUnitAcVoltage = kNoReading;
    r.unit->usZulRaUnitBusVoltage = kNoReading;
  }
  if (type == kPbusRim) {
    for (int n = 1; n <= static_cast<int>(kRimReplyInputs); ++n) {
      ZulRaInputTableDefinations* in = RemoteInputOf(r.entity, n);
      if (in == nullptr) continue;
      in->zulRaInputAnalogRawValue = static_cast<int16_t>(kNoReading);
      in->zulRaInputAnalogValue = static_cast<int16_t>(kNoReading);
      in->usZulRaInputDigitalState = kNoReading;
    }
  } else if (type == kPbusFcs) {
    if (ZulRaFcsTableDefinations* fcs = RemoteFcsOf(r.entity)) {
      fcs->sZulRaFcsFloatCurrent = static_cast<int16_t>(kNoReading);
      fcs->usZulRaFcsRippleCurrent = static_cast<int16_t>(kNoReading);
      // The discharge flags go back to 1, the same value FcsPoll sets for a good reading that is
      // not discharging.
      fcs->ucZulFcsCurrentSensorDischarge = 1;
    }
    if (ZulBatStringDefinations* string = StringOf(slot)) {
      string->sZulBatStringFloatCurrent = static_cast<int16_t>(kNoReading);
      string->usZulBatStringRippleCurrent = kNoReading;
      string->ucZulBatStringCurrentSensorDischarge = 1;
    }
  } else if (type == kPbusUgm) {
    if (ZulRaUgmTableDefinations* ugm = RemoteUgmOf(r.entity)) {
      const int16_t none = static_cast<int16_t>(kNoReading);
      ugm->sZulRaUgmNegativeBatteryVoltage = none;
      ugm->sZulRaUgmPositiveBatteryVoltage = none;
      ugm->sZulRaUgmV3Voltage = none;
      ugm->sZulRaUgmCommonModeVoltage = none;
      ugm->sZulRaUgmDifferentialVoltage = none;
      ugm->sZulRaUgmReferenceError = none;
    }
  }
}

// One change of a unit's communication: printed and queued as an event unless the unit
// flaps, when it is counted for the summary instead.
void LinkEvent(uint8_t type, uint8_t slot, PbusUnitLink* link, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LinkEvent(uint8_t type, uint8_t slot, PbusUnitLink* link, const char* format, ...) {
  // TransitionReportNow decides for each slot whether this change is reported now or only counted
  // for LinkSummary. The text is cut to fit the 96-byte line.
  if (!TransitionReportNow(&link->events, get_ms())) return;
  char line[96];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::printf("auxpoll() P-Bus %s %d %s\n\r", PbusUnitName(type), slot, line);
  LogEventf("System,P-Bus %s %d %s", PbusUnitName(type), slot, line);
}

void LinkSummary(uint8_t type, uint8_t slot, PbusUnitLink* link) {
  uint16_t total = 0;
  // Prints and logs only when a flapping summary is due, giving the number of changes in the
  // window and whether the link is now failed.
  if (TransitionSummaryDue(&link->events, get_ms(), &total) == 0) return;
  std::printf("auxpoll() P-Bus %s %d communication flapped %u times in the last %u minutes\n\r",
              PbusUnitName(type), slot, total, kTransitionWindowMinutes);
  LogEventf("System,P-Bus %s %d communication flapped %u times in the last %u minutes, now %s",
            PbusUnitName(type), slot, total, kTransitionWindowMinutes,
            link->failed ? "failed" : "normal");
}

// Counts one exchange of a slot; on error runs the failure rule (one event when the run
// is over) and answers false.
bool Account(uint8_t type, uint8_t slot, int32_t error, UnitRecords* records) {
  PbusUnitLink& link = links[type][slot];
  CommonVolatileMemory* common = Common();
  const uint32_t now = get_ms();
  // The summary is checked on every exchange, before this exchange changes the link.
  LinkSummary(type, slot, &link);
  Saturating(&link.polls);
  if (common != nullptr) Saturating(&common->totalRemPolls);
  // The unit's own poll counter stops at 0xFFFFFF, while the link's counter and the common
  // counters stop at 0xFFFFFFFF.
  if (records->unit != nullptr) Saturating(&records->unit->uiZulRaUnitPolls, 0xFFFFFF);
  link.lastError = error;
  if (error == kPbusOk) {
    link.present = true;
    link.lastAnswerMs = now;
    link.readingsCleared = false;
    if (link.failed) {
      link.failed = false;
      LinkEvent(type, slot, &link, "communication restored");
    } else if (link.sequentialErrors > 0) {
      // Back before its run of errors was over: a short loss, reported all the same.
      LinkEvent(type, slot, &link, "communication interrupted, %d polls missed",
                link.sequentialErrors);
    }
    link.sequentialErrors = 0;
    if (records->status != nullptr) {
      records->status->sequentialErrors = 0;
      records->status->zulEntityComStatus = kComNormal;
    }
    return true;
  }
  // Any error lights the error LED, whether or not the exchange reported it.
  ControlPbusLED(kPbusLedError);
  Saturating(&link.errors);
  if (common != nullptr) Saturating(&common->totalRemErrors);
  if (records->unit != nullptr) Saturating(&records->unit->uiZulRaUnitErrors);
  // A slot that has already failed adds nothing more to its run; the run only counts towards the
  // failure.
  if (!link.failed) {
    ++link.sequentialErrors;
    if (records->status != nullptr) records->status->sequentialErrors = link.sequentialErrors;
    // The run must exceed the type's limit: with a limit of 3, the fourth error in a row fails the
    // link and raises one event.
    if (link.sequentialErrors > kPbusErrorRun[type]) {
      link.failed = true;
      std::printf("auxpoll() %s Com Fault, Address %d, Error %d\n\r", PbusUnitName(type), slot,
                  static_cast<int>(error));
      LinkEvent(type, slot, &link, "communication failed, error %d", static_cast<int>(error));
    }
  }
  // A slot that never answered is stale at once. The unsigned difference keeps the age right
  // across a wrap of the 32-bit clock.
  const bool stale = !link.present || now - link.lastAnswerMs >= kUnitReadingStaleMs;
  // Readings are cleared once per loss rather than on every error; readingsCleared is reset on the
  // next good answer.
  if (!link.readingsCleared && (link.failed || stale)) {
    link.readingsCleared = true;
    ClearUnitReadings(type, slot, *records);
  }
  if (link.failed && records->status != nullptr) records->status->zulEntityComStatus = kComFault;
  return false;
}

// The exchange of one poll. A unit that has answered before (or that the tables hold)
// is polled with `command` and `data` once its interval has passed; an unknown slot is
// probed on discovery passes only (one time in ten), and an answer creates the unit.
// Null when the slot is not polled this time; *discovered tells a probe's answer.
Message* Exchange(uint8_t type, uint8_t slot, UnitRecords* r, uint8_t command, uint8_t data,
                  bool waitWhenEarly, bool* discovered) {
  *discovered = false;
  const CommonVolatileMemory* common = Common();
  // A stop request, or a slot outside 1 to kPbusSlots[type], gives no exchange.
  if ((common != nullptr && common->exitAllLoops != 0) || slot < 1 || slot > kPbusSlots[type]) {
    return nullptr;
  }
  const uint16_t entity = PbusEntityIndex(type, slot);
  PbusUnitLink& link = links[type][slot];
  const bool inTables = FindUnit(entity, r);
  // An unknown slot is only probed. It is never probed while discovery is skipped, and otherwise
  // only on about one pass in ten unless probeEveryPass is set.
  if (!inTables && !link.present) {
    if (common != nullptr && common->skipRemDiscovery != 0) return nullptr;
    if (!probeEveryPass && Random31() >= kProbeOddsLimit) return nullptr;
    Message* m = TxToAndRxFromRemote(kPbusPort, slot, type, kPbusProbe, 0, false, true);
    // A failed probe returns null, so Account never runs for it and silent unknown slots collect
    // no errors.
    if (m->error != kPbusOk) return nullptr;
    std::printf("auxpoll() %s %d found\n\r", PbusUnitName(type), slot);
    LogEventf("System,P-Bus %s %d found", PbusUnitName(type), slot);
    // The poll interval is measured from the probe, so the unit is not polled again at once.
    link.lastPollMs = get_ms();
    if (hooks.create != nullptr) hooks.create(entity);
    // The records are looked up again because the create hook may have just made them.
    FindUnit(entity, r);
    if (r->unit != nullptr) r->unit->uiZulRaUnitPollTimeMs = link.lastPollMs;
    *discovered = true;
    return m;
  }
  const uint32_t now = get_ms();
  // lastPollMs of 0 means never polled, which always passes. Otherwise the slot waits out its
  // type's interval, and callers that pass waitWhenEarly sleep 10 ms before getting null.
  if (link.lastPollMs != 0 && now - link.lastPollMs < kPbusPollIntervalMs[type]) {
    if (waitWhenEarly) platform::SleepMs(kTooEarlyWaitMs);
    return nullptr;
  }
  // A unit that answered before but has no records yet is created again before the poll.
  if (!inTables && hooks.create != nullptr && hooks.create(entity)) FindUnit(entity, r);
  // Unlike a probe, a regular poll reports its errors.
  Message* m = TxToAndRxFromRemote(kPbusPort, slot, type, command, data, true, true);
  link.lastPollMs = get_ms();
  if (r->unit != nullptr) r->unit->uiZulRaUnitPollTimeMs = link.lastPollMs;
  return m;
}

bool HasRecords(const UnitRecords& r) { return r.unit != nullptr && r.status != nullptr; }

void CommonUnitValues(const UnitRecords& r, const PbusRevision& revision, uint16_t temperature,
                      uint16_t humidity) {
  RevisionTexts(r, revision);
  r.unit->sZulRaUnitTemperature = UnitTemperature(temperature, r.unit->sZulRaUnitTemperature);
  r.unit->usZulRaUnitHumidity = UnitHumidity(humidity);
}

// Builds the ROM command from the output table, where output n sets bit n-1; outputs 1 and 3
// energised give 0x05. Mode 0 follows the operator's request, and the controller-status bit
// follows the hook. Any other mode energises an output when its major or minor bit is set and the
// matching summary shares one of the mode's low 24 bits.
uint8_t RelayMask(uint16_t entity) {
  const CommonVolatileMemory* common = Common();
  uint8_t mask = 0;
  for (int n = 1; n <= static_cast<int>(kRomReplyRelays); ++n) {
    ZulRaOutputTableDefinations* out = RemoteOutputOf(entity, n);
    if (out == nullptr) continue;
    const uint32_t mode = out->uiZulRaOutputMode;
    bool energise = false;
    if (mode == 0) {
      energise = out->usZulRaOutputRequestedState == kRequestedOn;
    } else if (mode & kModeControllerStatus) {
      // Without the hook, a controller-status output is not energised.
      energise = hooks.controllerStatusAlarm != nullptr && hooks.controllerStatusAlarm(mode) == 1;
    } else {
      const uint32_t major = common != nullptr ? common->summaryMajorAlarmStatus : 0;
      const uint32_t minor = common != nullptr ? common->summaryMinorAlarmStatus : 0;
      // For example, a mode of kModeMajor | 0x04 with summaryMajorAlarmStatus 0x06 gives 0x06 &
      // 0x04, which is non-zero, so the relay is energised.
      energise = ((mode & kModeMajor) && (major & mode & kModeAlarmBits)) ||
                 ((mode & kModeMinor) && (minor & mode & kModeAlarmBits));
      // Only alarm-driven outputs are written off when not energised; manual and controller-status
      // outputs keep their request.
      if (!energise) out->usZulRaOutputRequestedState = kRequestedOff;
    }
    if (energise) {
      out->usZulRaOutputRequestedState = kRequestedOn;
      mask = static_cast<uint8_t>(mask | (1u << (n - 1)));
    }
  }
  return mask;
}

}  // namespace

uint16_t PbusEntityIndex(uint8_t type, uint8_t slot) {
  // The slot is not range-checked here.
  if (type < 1 || type > kPbusUnitTypes) return 0;
  return static_cast<uint16_t>(kEntityBase[type] + slot);
}

void SetRemoteUnitHooks(const RemoteUnitHooks& newHooks) { hooks = newHooks; }
void SetProbeEveryPass(bool every) { probeEveryPass = every; }
// Clears every slot's link state, including its counters, failure flag and poll times.
void ResetPbusPolling() { std::memset(links, 0, sizeof links); }
// Makes every slot due at once on its next poll.
void ForgetPollTimesForTest() {
  for (auto& type : links) {
    for (PbusUnitLink& link : type) link.lastPollMs = 0;
  }
}

const PbusUnitLink& PbusLinkOf(uint8_t type, uint8_t slot) {
  static const PbusUnitLink kNone = {};
  // An out-of-range type or slot gets a shared all-zero link instead of a read outside `links`.
  if (type < 1 || type > kPbusUnitTypes || slot < 1 || slot > kPbusSlots[type]) return kNone;
  return links[type][slot];
}

// Inputs in mode 3 are requested on their second scale, with input n setting bit n-1 of the
// command; inputs 1 and 3 give 0x05.
int32_t RimPoll(uint8_t slot) {
  const uint16_t entity = PbusEntityIndex(kPbusRim, slot);
  uint8_t secondScale = 0;
  for (int n = 1; n <= static_cast<int>(kRimReplyInputs); ++n) {
    const ZulRaInputTableDefinations* in = RemoteInputOf(entity, n);
    if (in != nullptr && in->usZulRaInputMode == 3)
      secondScale = static_cast<uint8_t>(secondScale | (1u << (n - 1)));
  }
  UnitRecords r;
  bool discovered = false;
  Message* m = Exchange(kPbusRim, slot, &r, secondScale, 0, false, &discovered);
  // -1 means the slot was not polled this pass and no exchange took place.
  if (m == nullptr) return -1;
  RimReply reply;
  // A good frame that is too short for a RIM reply is counted as kPbusTooShort, so it goes through
  // the failure rule like any other error.
  const int32_t error =
      m->error == kPbusOk && !DecodeRimReply(m->rxBuffer, m->actualRxLength, &reply) ? kPbusTooShort
                                                                                     : m->error;
  // A good answer from a slot without records returns kPbusOk with nothing written.
  if (!Account(kPbusRim, slot, error, &r) || !HasRecords(r)) return error;
  if (hooks.enable != nullptr) hooks.enable(entity);
  CommonUnitValues(r, reply.revision, reply.temperature, reply.humidity);
  r.unit->usZulRaUnitAcVoltage = UnitAcVoltage(reply.ac, r.unit->usZulRaUnitAcVoltage);
  for (int n = 1; n <= static_cast<int>(kRimReplyInputs); ++n) {
    ZulRaInputTableDefinations* in = RemoteInputOf(entity, n);
    if (in == nullptr) continue;
    // The mode is passed to the model hook on every poll, before the raw value is converted.
    if (hooks.inputMode != nullptr) hooks.inputMode(entity, n, in->usZulRaInputMode);
    // Each conversion also receives the field's previous value.
    const int16_t raw =
        RimInputRaw(reply.inputs[n - 1], in->usZulRaInputMode, in->zulRaInputAnalogRawValue);
    in->zulRaInputAnalogRawValue = raw;
    in->usZulRaInputDigitalState =
        RimContactState(raw, in->sZulRaInputDigitalThreshold, in->usZulRaInputDigitalState);
    in->zulRaInputAnalogValue =
        RimAnalogValue(raw, in->sZulRaInputAnalogSlopeNumerator,
                       in->sZulRaInputAnalogSlopeDenominator, in->sZulRaInputAnalogOffsetNumerator,
                       in->sZulRaInputAnalogOffsetDenominator, in->zulRaInputAnalogValue);
  }
  const UnitAlarmFold fold = Fold(entity);
  // A composite status of 1 means normal, and 2 means not normal.
  r.status->zulEntityCompositeStatus = fold.normal ? 1 : 2;
  r.unit->ucZulRaSummaryAlarmStatus = fold.summary;
  return kPbusOk;
}

// The command is the relay mask the tables ask for. Like FCS, a ROM polled too early sleeps 10 ms.
int32_t RomPoll(uint8_t slot) {
  const uint16_t entity = PbusEntityIndex(kPbusRom, slot);
  UnitRecords r;
  bool discovered = false;
  Message* m =
      Exchange(kPbusRom, slot, &r, RelayMask(entity), kPbusRomDriveData, true, &discovered);
  if (m == nullptr) return -1;
  RomReply reply;
  const int32_t error =
      m->error == kPbusOk && !DecodeRomReply(m->rxBuffer, m->actualRxLength, &reply) ? kPbusTooShort
                                                                                     : m->error;
  if (!Account(kPbusRom, slot, error, &r) || !HasRecords(r)) return error;
  if (hooks.enable != nullptr) hooks.enable(entity);
  CommonUnitValues(r, reply.revision, reply.temperature, reply.humidity);
  for (int n = 1; n <= static_cast<int>(kRomReplyRelays); ++n) {
    ZulRaOutputTableDefinations* out = RemoteOutputOf(entity, n);
    if (out == nullptr) continue;
    const bool on = (reply.relays >> (n - 1)) & 1;
    // The present state uses the same 1/2 coding as the requests. The text is the state 2 text
    // when the relay is on and the state 1 text when it is off.
    out->usZulRaOutputPresentState = on ? kRequestedOn : kRequestedOff;
    std::snprintf(out->cZulRaOutputPresentStateText, sizeof out->cZulRaOutputPresentStateText, "%s",
                  on ? out->cZulRaOutputState2Text : out->cZulRaOutputState1Text);
    // A unit found again keeps the relays it drives: they become the requests.
    if (discovered) out->usZulRaOutputRequestedState = on ? kRequestedOn : kRequestedOff;
  }
  const UnitAlarmFold fold = Fold(entity);
  r.status->zulEntityCompositeStatus = fold.normal ? 1 : 2;
  r.unit->ucZulRaSummaryAlarmStatus = fold.summary;
  return kPbusOk;
}

int32_t FcsPoll(uint8_t slot) {
  const uint16_t entity = PbusEntityIndex(kPbusFcs, slot);
  // Returns -1 without an exchange while the slot's thermal group is disabled.
  if (ServesADisabledGroup(slot)) return -1;
  ZulRaFcsTableDefinations* fcs = RemoteFcsOf(entity);
  uint8_t sent = 0, data = 0;
  if (fcs != nullptr) {
    // Ripple scheduling: due once an hour while nothing discharges.
    if (fcs->ucZulRaFcsRippleMeasurementControl == kPbusFcsRipple) {
      // A ripple request still pending from an earlier pass restarts the float current average.
      fcs->uiZulRaFcsSampleCount = 0;
      fcs->iZulRaFcsSampleTotal = 0;
      fcs->sZulRaFcsAverage = 0;
    }
    // A ripple measurement is requested when more than an hour has passed since the last one,
    // nothing is discharging, the link has not failed and no other measurement is pending. The
    // link index falls back to 0 for a slot beyond kPbusMaxSlots.
    if (get_ms() - fcs->uiZulRaFcsRippleTime > kRippleIntervalMs && CheckForAnyDischarge() == 0 &&
        !links[kPbusFcs][slot <= kPbusMaxSlots ? slot : 0].failed &&
        fcs->ucZulRaFcsRippleMeasurementControl == 0) {
      fcs->ucZulRaFcsRippleMeasurementControl = kPbusFcsRipple;
    }
    // A measurement is sent only when none is awaiting its result. CtlClr holds what was sent last
    // pass, so a request goes out on one pass and its result is read on the next, which sends
    // command 0.
    if (fcs->ucZulRaFcsCtlClr == 0) {
      sent = fcs->ucZulRaFcsRippleMeasurementControl;
      // The long and alternative measurements restart the average when they are sent.
      if (sent == kPbusFcsRippleLong || sent == kPbusFcsRippleAlt) {
        fcs->uiZulRaFcsSampleCount = 0;
        fcs->iZulRaFcsSampleTotal = 0;
        fcs->sZulRaFcsAverage = 0;
      }
    }
    // Polarity 2 sends the reversed data byte.
    data = fcs->ucZulRaFcsFloatCurrentPolarity == 2 ? kPbusFcsReversedData : 0;
  }
  UnitRecords r;
  bool discovered = false;
  Message* m = Exchange(kPbusFcs, slot, &r, sent, data, true, &discovered);
  if (m == nullptr) return -1;
  // A probe's reply answers the probe, not the scheduled command, so CtlClr later records the
  // probe command.
  if (discovered) sent = kPbusProbe;
  // The row is looked up again because the exchange may have just created the unit.
  fcs = RemoteFcsOf(entity);
  FcsReply reply;
  const int32_t error =
      m->error == kPbusOk && !DecodeFcsReply(m->rxBuffer, m->actualRxLength, &reply) ? kPbusTooShort
                                                                                     : m->error;
  // The failure flag is taken before Account so that a change into failure on this poll can be
  // seen.
  const bool wasFailed = links[kPbusFcs][slot].failed;
  if (!Account(kPbusFcs, slot, error, &r) || !HasRecords(r) || fcs == nullptr) {
    // A good reply without records, or an exchange with no FCS row, ends here with no table
    // change.
    if (error == kPbusOk || fcs == nullptr) return error;
    // This happens only on the poll that turns the link failed, not on later errors.
    if (!wasFailed && links[kPbusFcs][slot].failed) {
      // A lost unit measures ripple as soon as it is back.
      fcs->uiZulRaFcsRippleTime = get_ms() - kRippleIntervalMs - 1;
    }
    // A request not yet sent is kept. One already sent and awaiting its result (CtlClr holds the
    // ripple command) is dropped, and so is any other pending state.
    const bool keep =
        fcs->ucZulRaFcsRippleMeasurementControl != 0 && fcs->ucZulRaFcsCtlClr != kPbusFcsRipple;
    if (!keep) {
      fcs->ucZulRaFcsRippleMeasurementControl = 0;
      fcs->ucZulRaFcsCtlClr = 0;
    }
    platform::SleepMs(kTooEarlyWaitMs);
    return error;
  }
  if (hooks.enable != nullptr) hooks.enable(entity);
  const uint32_t now = get_ms();
  // The delay follows the command just sent: 13000 for the long measurement, 4000 for ripple and
  // 3000 otherwise.
  fcs->uiZulRaFcsDelayTime = sent == kPbusFcsRippleLong ? 13000
                             : sent == kPbusFcsRipple   ? 4000
                                                        : 3000;
  // A sent ripple command restarts the hour.
  if (sent == kPbusFcsRipple) fcs->uiZulRaFcsRippleTime = now;
  RevisionTexts(r, reply.revision);
  r.unit->usZulRaUnitBusVoltage = static_cast<uint16_t>(ScaleCount(reply.busVoltage, 645, 1000, 0));
  fcs->ucZulRaFcsSensorStatus = reply.status;

  ZulBatStringDefinations* string = StringOf(slot);
  // Without a string there is nowhere to put the float current, so pending measurements are
  // dropped and only the unit values above are kept.
  if (string == nullptr) {
    fcs->ucZulRaFcsRippleMeasurementControl = 0;
    fcs->ucZulRaFcsCtlClr = 0;
    return kPbusOk;
  }
  if (fcs->ucZulRaFcsCtlClr == kPbusFcsRipple) {
    // The ripple measurement asked for last time is in this reply.
    fcs->ucZulRaFcsRippleMeasurementControl = 0;
    fcs->ucZulRaFcsCtlClr = 0;
    // "HH:MM:SS": the time of day the ripple current was measured.
    char stamp[32];
    DateAndTime calendar;
    GetLocalDateAndTime(&calendar);
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", calendar.intHour % 100,
                  calendar.intMinute % 100, calendar.intSecond % 100);
    static_assert(sizeof fcs->cZulRaFCSRippleCurrentTime >= 9, "HH:MM:SS and its terminator");
    std::memcpy(string->cZulBatStringRippleCurrentTime, stamp, 9);
    std::memcpy(fcs->cZulRaFCSRippleCurrentTime, stamp, 9);
  } else if (fcs->ucZulRaFcsCtlClr == kPbusFcsRippleLong ||
             fcs->ucZulRaFcsCtlClr == kPbusFcsRippleAlt) {
    // When a long or alternative result arrives, nothing is stamped; the request simply ends.
    fcs->ucZulRaFcsRippleMeasurementControl = 0;
    fcs->ucZulRaFcsCtlClr = 0;
  } else {
    // Remembers what was sent so that the next pass reads its result.
    fcs->ucZulRaFcsCtlClr = sent;
  }
  string->ucZulBatStringFcsSensorStatus = reply.status;

  // With a good sensor, a discharge flag needs three replies in a row: the count goes 0, 1, 2, and
  // the third reply sets the discharge state and a zero current. A missing current gives no
  // reading. Otherwise the sample goes into the running average.
  if (reply.status & kFcsSensorGood) {
    fcs->ucZulRaFcsFloatSensorStatusCount = 0;
    fcs->usZulRaFcsFloatSensorStatus = 1;
    if (reply.status & kFcsDischargeSeen) {
      if (fcs->usZulRaFcsDischargeStatusCount < 2) {
        ++fcs->usZulRaFcsDischargeStatusCount;
      } else {
        string->ucZulBatStringCurrentSensorDischarge = 2;
        fcs->ucZulFcsCurrentSensorDischarge = 2;
        string->sZulBatStringFloatCurrent = 0;
        fcs->sZulRaFcsFloatCurrent = 0;
      }
    } else if (reply.status & kFcsCurrentMissing) {
      string->sZulBatStringFloatCurrent = static_cast<int16_t>(kNoUnitReading);
      fcs->sZulRaFcsFloatCurrent = static_cast<int16_t>(kNoUnitReading);
      string->ucZulBatStringCurrentSensorDischarge = 1;
      fcs->ucZulFcsCurrentSensorDischarge = 1;
    } else {
      // A reply with neither flag restarts the discharge count.
      fcs->usZulRaFcsDischargeStatusCount = 0;
      FcsAverage average = {fcs->uiZulRaFcsSampleCount, fcs->iZulRaFcsSampleTotal,
                            fcs->sZulRaFcsAverage};
      // FcsAverageStep works on a copy of the three stored fields, which are written back
      // afterwards.
      const int16_t current =
          FcsAverageStep(&average,
                         FcsSample(reply.currentA, reply.currentB,
                                   fcs->ucZulRaFcsFloatCurrentPolarity, reply.revision.firmware),
                         fcs->usZulRaFcsSamples);
      fcs->uiZulRaFcsSampleCount = average.count;
      fcs->iZulRaFcsSampleTotal = average.total;
      fcs->sZulRaFcsAverage = average.average;
      string->sZulBatStringFloatCurrent = current;
      fcs->sZulRaFcsFloatCurrent = current;
      // -3000 is the discharge threshold here. At or above it, the flag is 1 and the ripple
      // current is taken from this reply; below it, the flag is 2 and the ripple values stay as
      // they were.
      if (current >= -3000) {
        string->ucZulBatStringCurrentSensorDischarge = 1;
        fcs->ucZulFcsCurrentSensorDischarge = 1;
        const uint16_t ripple = static_cast<uint16_t>(ScaleCount(reply.ripple, 1000, 1105, 0));
        string->usZulBatStringRippleCurrent = ripple;
        fcs->usZulRaFcsRippleCurrent = static_cast<int16_t>(ripple);
        string->usZulBatStringRippleCurrentHiRes =
            static_cast<uint16_t>(ScaleCount(reply.ripple, 10000, 1105, 0));
      } else {
        string->ucZulBatStringCurrentSensorDischarge = 2;
        fcs->ucZulFcsCurrentSensorDischarge = 2;
      }
    }
  } else if (++fcs->ucZulRaFcsFloatSensorStatusCount > 2) {
    // This is reached on the third not-good sensor status in a row; a good status resets the
    // count.
    fcs->usZulRaFcsFloatSensorStatus = 2;
    string->sZulBatStringFloatCurrent = static_cast<int16_t>(kNoUnitReading);
    fcs->sZulRaFcsFloatCurrent = static_cast<int16_t>(kNoUnitReading);
    string->usZulBatStringRippleCurrent = kNoUnitReading;
    string->ucZulBatStringCurrentSensorDischarge = 1;
    fcs->ucZulFcsCurrentSensorDischarge = 1;
  }
  const UnitAlarmFold fold = Fold(entity);
  r.status->zulEntityCompositeStatus = fold.normal ? 1 : 2;
  r.unit->ucZulRaSummaryAlarmStatus = fold.summary;
  return kPbusOk;
}

// Polls with the probe command every time.
int32_t UgmPoll(uint8_t slot) {
  const uint16_t entity = PbusEntityIndex(kPbusUgm, slot);
  UnitRecords r;
  bool discovered = false;
  Message* m = Exchange(kPbusUgm, slot, &r, kPbusProbe, 0, false, &discovered);
  if (m == nullptr) return -1;
  ZulRaUgmTableDefinations* ugm = RemoteUgmOf(entity);
  UgmReply reply;
  const int32_t error =
      m->error == kPbusOk && !DecodeUgmReply(m->rxBuffer, m->actualRxLength, &reply) ? kPbusTooShort
                                                                                     : m->error;
  // Any error sleeps 10 ms before returning.
  if (!Account(kPbusUgm, slot, error, &r)) {
    platform::SleepMs(kTooEarlyWaitMs);
    return error;
  }
  if (!HasRecords(r) || ugm == nullptr) return error;
  if (hooks.enable != nullptr) hooks.enable(entity);
  CommonUnitValues(r, reply.revision, reply.temperature, reply.humidity);
  r.unit->usZulRaUnitAcVoltage = UnitAcVoltage(reply.ac, r.unit->usZulRaUnitAcVoltage);
  const int16_t v3 = UgmPoleVoltage(reply.v3, ugm->sZulRaUgmV3Voltage);
  const int16_t negative = UgmPoleVoltage(reply.negative, ugm->sZulRaUgmNegativeBatteryVoltage);
  const int16_t positive = UgmPoleVoltage(reply.positive, ugm->sZulRaUgmPositiveBatteryVoltage);
  ugm->sZulRaUgmV3Voltage = v3;
  ugm->sZulRaUgmNegativeBatteryVoltage = negative;
  ugm->sZulRaUgmPositiveBatteryVoltage = positive;
  // The reference error field takes the converted v3 pole voltage.
  ugm->sZulRaUgmReferenceError = v3;
  int32_t reference = 0;
  // The reference is the virtual string voltage when one is set, otherwise the string's voltage,
  // otherwise 0. The trouble check also gets a tenth of it, so 540 passes 54.
  if (ugm->cZulRaUgmVirtualString != 0) {
    reference = ugm->sZulRaUgmVirtualStringVoltage;
  } else if (const ZulBatStringDefinations* string = StringOf(slot)) {
    reference = string->usZulBatStringVoltage;
  }
  const UgmTrouble trouble = UgmTroubleHint(negative, positive, reference, reference / 10);
  // The common-mode and differential voltages are written only when the check sets them; otherwise
  // the previous values stay.
  if (trouble.voltagesSet) {
    ugm->sZulRaUgmCommonModeVoltage = trouble.commonMode;
    ugm->sZulRaUgmDifferentialVoltage = trouble.differential;
  }
  ugm->usZulRaUgmTroubleHints = trouble.hint;
  // The trouble alarm is 2 when there is any hint and 1 when there is none.
  ugm->usZulRaUgmTroubleAlarm = trouble.hint != 0 ? 2 : 1;
  const UnitAlarmFold fold = Fold(entity);
  r.status->zulEntityCompositeStatus = fold.normal ? 1 : 2;
  r.unit->ucZulRaSummaryAlarmStatus = fold.summary;
  return kPbusOk;
}

// Sets each FCS's last ripple time exactly one hour back, so a measurement becomes due once the
// clock moves on by a millisecond. It also clears CtlClr so that nothing is awaited.
void RemSystemInit() {
  std::printf("RemSystemInit() START\n\r");
  CommonVolatileMemory* common = Common();
  if (common != nullptr) {
    common->skipRemDiscovery = 0;
    common->highPriorityRom = 0;
  }
  if (SegmentAttached(ptrZulRaFcsTableObjects)) {
    for (int i = 0; i < kMaxFcs; ++i) {
      ZulRaFcsTableDefinations& fcs = ptrZulRaFcsTableObjects[i];
      fcs.uiZulRaFcsRippleTime = get_ms() - kRippleIntervalMs;
      fcs.uiZulRaFcsDelayTime = 3000;
      fcs.ucZulRaFcsCtlClr = 0;
    }
  }
  std::printf("RemSystemInit() END\n\r");
}

uint8_t RemAlarmStatus() {
  if (!SegmentAttached(ptrZulRaUnitIndex) || !SegmentAttached(ptrZulRaUnitTableObjects)) return 0;
  uint8_t alarms = 0;
  // The loop is bounded by both the index's row count and kMaxRemoteUnits.
  for (uint16_t row = 0; row < ptrZulRaUnitIndex->usMaximumNumberOfRows && row < kMaxRemoteUnits;
       ++row) {
    if (ptrZulRaUnitIndex->Row(row).eRowStatus != active) continue;
    // ORs together the summary alarms of the active rows.
    alarms = static_cast<uint8_t>(alarms | ptrZulRaUnitTableObjects[row].ucZulRaSummaryAlarmStatus);
  }
  return alarms;
}

void PBusSystemTask(CommonVolatileMemory* common, uint32_t* remLoops) {
  // Before the strings are initialised, a pass only sleeps 10 s and is not counted.
  if (common->usStringsInitialized != kStringsInitDone) {
    platform::SleepMs(kStringsWaitMs);
    return;
  }
  // Before each slot, a ROM slot named in highPriorityRom is polled first and the request is
  // cleared. That poll still goes through Exchange, so it is skipped if the ROM is within its
  // interval.
  for (uint8_t n = 1; n <= kPbusMaxSlots; ++n) {
    if (common->highPriorityRom != 0) {
      RomPoll(static_cast<uint8_t>(common->highPriorityRom));
      common->highPriorityRom = 0;
    }
    FcsPoll(n);
    // FCS is tried on every slot, RIM, ROM and MBI on slots 1-4, and UGM on slots 1-2; Exchange
    // also skips slots beyond a type's count.
    if (n <= 4) {
      RimPoll(n);
      RomPoll(n);
      MbiPoll(n);
    }
    if (n <= 2) UgmPoll(n);
  }
  common->remAlarms = RemAlarmStatus();
  // This is the same handshake as RemotePollingPass: the sixth counted pass sets usRemInitialized.
  if (*remLoops > 4) common->usRemInitialized = kRemInitDone;
  if (*remLoops < 0xFFFFFFFFu) ++*remLoops;
}
