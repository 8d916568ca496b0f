/*
 * Decides, on each call, whether physical strings 1 and 2 and the virtual strings are discharging,
 * stores why in their detected-by codes, and keeps each record's discharge events, start tick,
 * present seconds and total seconds. CheckForStringDischarge and HandleVirtualStringDischarge each
 * pick one cause in a fixed priority order and hand the timing to HandleDischargeStatusAndTime or
 * HandleVsStatusAndTime. A string whose substring is discharging follows it. CheckForAnyDischarge
 * and CheckBankForAnyDischarge detect nothing themselves: they read the statuses that the
 * detection calls last stored.
 */
#include "common/model/discharge.h"

#include <cstdarg>
#include <cstdio>

#include "common/records/property_records.h"
#include "common/records/common_records.h"
#include "common/records/index_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/model/model_rows.h"
#include "common/records/battery_records.h"
#include "common/util/ticks.h"

namespace {

// True only once the volatile segment is attached and the site controller has marked its
// initialisation done. Detection and the any-discharge queries answer 0 until then.
bool ControllerReady() {
  return SegmentAttached(ptrCommonVolatileMemory) &&
         ptrCommonVolatileMemory->usSiteControllerInitComplete == kSiteControllerInitDone;
}

bool StringTablesPresent() {
  return SegmentAttached(ptrZulBatStringIndex) && SegmentAttached(ptrZulBatStringObjects);
}

bool VirtualTablesPresent() {
  return SegmentAttached(ptrZulBatVirtualStringIndex) &&
         SegmentAttached(ptrZulBatVirtualStringObjects);
}

// A configured discharge-current input signals a discharge through its HI/HIHI alarm.
bool CurrentInAlarm(AnalogProperties* properties, uint16_t row) {
  if (!SegmentAttached(properties)) return false;
  cas state = properties[row].enumCurrentAlarmState;
  // Only the two high alarms count. A LO or nominal state is no discharge, even with a
  // discharge-current input configured.
  return state == casHIHI || state == casHI;
}

// Seconds since the discharge started, from the wrapping millisecond clock.
uint32_t ElapsedMs(uint32_t start) { return get_ticks() - start; }

// The string number is the first index of the row in the string index. It is used only in trace
// text.
int StringNumberOfRow(uint16_t row) { return ptrZulBatStringIndex->Row(row).sRowIndex[0]; }

// False for kNoRow, which CheckForStringDischarge passes when the string names no virtual string
// or the virtual tables are absent.
int VirtualStringDischarging(uint16_t vsRow) {
  return vsRow != kNoRow &&
         ptrZulBatVirtualStringObjects[vsRow].usZulBatVirtualStringDischargeStatus == kDischarging;
}

// Walks the active rows of the virtual-string index.
template <typename Visit>
int AnyActiveVirtualString(Visit visit) {
  // Returns 0 without visiting anything when either virtual-string segment is absent.
  if (!VirtualTablesPresent()) return 0;
  const IndexColumn* table = ptrZulBatVirtualStringIndex;
  for (uint16_t row = 0; row < table->usMaximumNumberOfRows; ++row) {
    // Rows in any other status are skipped. The walk stops at the first record for which visit
    // returns true, and the result is 1 exactly then.
    if (table->Row(row).eRowStatus != active) continue;
    if (visit(ptrZulBatVirtualStringObjects[row])) return 1;
  }
  return 0;
}

bool VirtualStringsCounted() {
  if (!SegmentAttached(ptrZulBatAgentObjects)) return false;
  uint8_t mode = ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings;
  // Virtual strings count only in enable modes 2 and 3, and only after their initialisation has
  // been flagged. ptrCommonVolatileMemory is read unchecked here, so callers run ControllerReady
  // first.
  return (mode == 2 || mode == 3) && ptrCommonVolatileMemory->virtualStringsInitialized == 1;
}

}  // namespace

void HandleDischargeStatusAndTime(uint16_t stringRow, int /*stringNumber*/) {
  ZulBatStringDefinations& s = ptrZulBatStringObjects[stringRow];
  // Only the step from not-discharging starts a new discharge: one event, a fresh start tick, and
  // present seconds back to 0. Any other prior status keeps the running discharge.
  if (s.usZulBatStringDischargeStatus == kNotDischarging) {
    s.usZulBatStringDischargeStatus = kDischarging;
    ++s.usZulBatStringDischargeEvents;
    s.uiZulBatStringDischargeStartTime = get_ticks();
    s.uiZulBatStringDischargeSeconds = 0;
    ++s.usZulBatStringUpdateRequired;
  }
  s.usZulBatStringDischargeStatus = kDischarging;
  // Each call adds only the growth since the previous call, so repeated calls count each second
  // once. With a total of 1000, calls 30 s and 60 s after the start add 30 each, leaving present
  // 60 and total 1060.
  uint32_t seconds = ElapsedMs(s.uiZulBatStringDischargeStartTime) / 1000;
  s.uiZulBatStringDischargeSecondsTotal += seconds - s.uiZulBatStringDischargeSeconds;
  s.uiZulBatStringDischargeSeconds = seconds;
  ++s.usZulBatStringUpdateRequired;
}

void HandleVsStatusAndTime(ZulBatVirtualStringDefinations* vs) {
  if (vs->usZulBatVirtualStringDischargeStatus == kNotDischarging) {
    vs->usZulBatVirtualStringDischargeStatus = kDischarging;
    ++vs->usZulBatVirtualStringDischargeEvents;
    vs->uiZulBatVirtualStringDischargeStartTime = get_ticks();
    vs->uiZulBatVirtualStringDischargeSeconds = 0;
    ++vs->usZulBatVirtualStringUpdateRequired;
  }
  vs->usZulBatVirtualStringDischargeStatus = kDischarging;
  // As for strings, the total grows by the seconds since the previous call. A simulated discharge
  // that times out after 2 minutes therefore adds 120 s in all.
  uint32_t seconds = ElapsedMs(vs->uiZulBatVirtualStringDischargeStartTime) / 1000;
  vs->uiZulBatVirtualStringDischargeSecondsTotal +=
      seconds - vs->uiZulBatVirtualStringDischargeSeconds;
  vs->uiZulBatVirtualStringDischargeSeconds = seconds;
  ++vs->usZulBatVirtualStringUpdateRequired;
}

int CheckTheSensors(int /*stringNumber*/, uint16_t /*stringRow*/) { return 1; }

uint16_t CheckForStringDischarge(int stringNumber) {
  // Any other number, absent tables or an absent string record give kNoRow. A controller that is
  // not yet ready gives 0 and changes nothing.
  if (stringNumber != 1 && stringNumber != 2) return kNoRow;
  if (!StringTablesPresent() || !SegmentAttached(ptrCommonVolatileMemory)) return kNoRow;
  if (!ControllerReady()) return 0;
  uint16_t row = StringRowOf(stringNumber);
  if (row == kNoRow) return kNoRow;
  ZulBatStringDefinations& s = ptrZulBatStringObjects[row];

  uint16_t vsRow = kNoRow;
  // The string's virtual-string field is an entity ID, and 0 means none. It is turned into a row
  // so that the last branch can follow a discharging substring.
  if (s.ucZulBatStringVirtualString != 0 && VirtualTablesPresent())
    vsRow = FindIndexedRow(ptrZulBatVirtualStringIndex, s.ucZulBatStringVirtualString);

  uint16_t result = 0;
  uint8_t code = kNoDischarge;
  // At or above the threshold, voltage is no cause, and the other inputs are tried in order: rim
  // current alarm, current sensor, simulation, then the substring. With a threshold of 0 every
  // voltage lands here, so voltage never triggers.
  if (s.usZulBatStringVoltage >= s.usZulBatStringDischargeThreshold) {
    if (s.ucZulBatStringDischargeCurrentRim != 0 &&
        CurrentInAlarm(ptrZulBatStringDischargeCurrentAP, row)) {
      HandleDischargeStatusAndTime(row, stringNumber);
      result = 1;
      code = kDetectedByRimCurrent;
    } else if (s.ucZulBatStringCurrentSensorDischarge == kSimulatedDischarge) {
      HandleDischargeStatusAndTime(row, stringNumber);
      result = 1;
      code = kDetectedByCurrentSensor;
    } else if (s.ucZulBatStringDischargeControl == kSimulatedDischarge) {
      if (s.usZulBatStringDischargeStatus == kNotDischarging)
        LogDebugf("User,Begin simulated discharge string %d", stringNumber);
      HandleDischargeStatusAndTime(row, stringNumber);
      result = 1;
      code = kDetectedBySimulation;
      // The timer shows the minutes left. With timeout 1, at 59 999 ms minutes is 0 and the timer
      // 1. At 60 000 ms minutes reaches 1, the timer 0, and control goes back to 1. This call
      // still returns 1, and the next call ends the discharge.
      uint32_t minutes = ElapsedMs(s.uiZulBatStringDischargeStartTime) / 60000;
      s.sZulBatStringDischargeTimer = static_cast<int16_t>(
          static_cast<int32_t>(s.usZulBatStringDischargeTimeout) - static_cast<int32_t>(minutes));
      if (minutes >= s.usZulBatStringDischargeTimeout) {
        LogDebugf("System,Simulated discharge timeout string %d", stringNumber);
        s.ucZulBatStringDischargeControl = 1;
      }
    } else if (!VirtualStringDischarging(vsRow)) {
      if (s.usZulBatStringDischargeStatus == kDischarging) {
        LogDebugf("System,End discharge string %d", stringNumber);
        ++s.usZulBatStringUpdateRequired;
      }
      s.usZulBatStringDischargeStatus = kNotDischarging;
      s.sZulBatStringDischargeTimer = static_cast<int16_t>(s.usZulBatStringDischargeTimeout);
      code = kNoDischarge;
    } else {
      code = kDetectedByVirtualString;
      HandleDischargeStatusAndTime(row, stringNumber);
    }
  } else if (CheckTheSensors(stringNumber, row)) {
    uint16_t status = s.usZulBatStringStatus;
    if (status != kStringDisconnected && status != kStringShorted && status != kStringDiscovering) {
      HandleDischargeStatusAndTime(row, stringNumber);
      result = 1;
      code = kDetectedByVoltage;
    }
  }
  // The cause is stored on every call that gets past the early returns, kNoDischarge included.
  s.ucZulBatStringDischargeDetectedBy = code;
  return result;
}

int HandleVirtualStringDischarge(ZulBatVirtualStringDefinations* vs, uint16_t vsRow,
                                 uint16_t parentRow) {
  if (vs == nullptr) return 0;
  // Log lines use the entity ID, or 64 when the ID is 0.
  int id = vs->usZulBatVirtualStringEntityID != 0 ? vs->usZulBatVirtualStringEntityID : 64;
  const ZulBatStringDefinations* parent =
      parentRow != kNoRow && StringTablesPresent() ? &ptrZulBatStringObjects[parentRow] : nullptr;

  bool discharging = true;
  uint8_t code = kNoDischarge;
  bool bookkeepingDone = false;
  // Priority: battery-system bit, voltage, rim current, current sensor, simulation. The
  // battery-system cause needs a parent row whose communications option is
  // kCommunicationsBatterySystem, plus bit 0 of the Modbus device status; a status of 2 does not
  // count.
  if (parent != nullptr &&
      parent->ucZulBatStringCommunicationsOption == kCommunicationsBatterySystem &&
      (vs->ucZulBatVirtualStringModBusDeviceStatus & 1) != 0) {
    code = kDetectedByBatterySystem;
  } else if (vs->usZulBatVirtualStringVoltage != 0 &&
             vs->usZulBatVirtualStringVoltage < vs->usZulBatVirtualStringDischargeThreshold) {
    // A voltage of 0 never counts as below the threshold, unlike physical strings, which compare
    // unconditionally.
    code = kDetectedByVoltage;
  } else if (vs->ucZulBatVirtualStringDischargeCurrentRim != 0 && vsRow != kNoRow &&
             CurrentInAlarm(ptrZulBatVirtualStringDischargeCurrentAP, vsRow)) {
    code = kDetectedByRimCurrent;
  } else if (vs->ucZulBatVirtualStringCurrentSensorDischarge == kSimulatedDischarge) {
    code = kDetectedByCurrentSensor;
  } else if (vs->ucZulBatVirtualStringDischargeControl == kSimulatedDischarge) {
    if (vs->usZulBatVirtualStringDischargeStatus == kNotDischarging)
      LogDebugf("User,Begin simulated discharge virtual string %d", id);
    // The timing runs first, so a new discharge has its start tick set before the minutes are
    // measured. bookkeepingDone stops the shared call below from running it again.
    HandleVsStatusAndTime(vs);
    bookkeepingDone = true;
    code = kDetectedBySimulation;
    uint32_t minutes = ElapsedMs(vs->uiZulBatVirtualStringDischargeStartTime) / 60000;
    int32_t timer = static_cast<int32_t>(vs->usZulBatVirtualStringDischargeTimeout) -
                    static_cast<int32_t>(minutes);
    vs->sZulBatVirtualStringDischargeTimer = static_cast<int16_t>(timer);
    // Timeout 2 with 2 minutes elapsed gives timer 0. Control returns to 1, yet this call still
    // reports 1, and the next call ends the discharge.
    if (timer <= 0) {
      LogDebugf("System,Simulated discharge timeout virtual string %d", id);
      vs->ucZulBatVirtualStringDischargeControl = 1;
    }
  } else {
    discharging = false;
    if (vs->usZulBatVirtualStringDischargeStatus == kDischarging) {
      LogDebugf("System,Discharge end virtual string %d", id);
      ++vs->usZulBatVirtualStringUpdateRequired;
    }
    vs->usZulBatVirtualStringDischargeStatus = kNotDischarging;
    vs->sZulBatVirtualStringDischargeTimer =
        static_cast<int16_t>(vs->usZulBatVirtualStringDischargeTimeout);
  }
  if (discharging && !bookkeepingDone) HandleVsStatusAndTime(vs);
  vs->ucZulBatVirtualStringDischargeDetectedBy = code;
  return discharging ? 1 : 0;
}

int CheckForAnyDischarge() {
  if (!StringTablesPresent() || !ControllerReady()) return 0;
  for (int number = 1; number <= 2; ++number) {
    uint16_t row = StringRowOf(number);
    if (row != kNoRow && ptrZulBatStringObjects[row].usZulBatStringDischargeStatus == kDischarging)
      return 1;
  }
  // Physical strings are checked first, whether or not virtual strings are counted.
  if (!VirtualStringsCounted()) return 0;
  return AnyActiveVirtualString([](const ZulBatVirtualStringDefinations& vs) {
    return vs.usZulBatVirtualStringDischargeStatus == kDischarging;
  });
}

int CheckBankForAnyDischarge(int bank) {
  static const char kName[] = "CheckBankForAnyDischarge()";
  ConsoleTrace("%s START\r\n", kName);
  if (!StringTablesPresent() || !ControllerReady()) return 0;
  for (int number = 1; number <= 2; ++number) {
    uint16_t row = StringRowOf(number);
    if (row == kNoRow) continue;
    const ZulBatStringDefinations& s = ptrZulBatStringObjects[row];
    // Same walk as CheckForAnyDischarge, limited to one battery bank. The trace prints the string
    // number taken from the index row.
    if (s.ucZulBatStringBatteryBank == bank && s.usZulBatStringDischargeStatus == kDischarging) {
      ConsoleTrace("%s END discharge %d, string %d \r\n", kName, 1, StringNumberOfRow(row));
      return 1;
    }
  }
  if (!VirtualStringsCounted()) return 0;
  int found = 0;
  // found is set inside the visitor because the walk's own return value is not kept here. The
  // trace prints the entity ID in place of a string number.
  AnyActiveVirtualString([&](const ZulBatVirtualStringDefinations& vs) {
    if (vs.ucZulBatVirtualStringBatteryBank != bank ||
        vs.usZulBatVirtualStringDischargeStatus != kDischarging)
      return false;
    found = 1;
    ConsoleTrace("%s END discharge %d, string %d \r\n", kName, 1, vs.usZulBatVirtualStringEntityID);
    return true;
  });
  return found;
}
