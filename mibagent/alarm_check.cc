#include "mibagent/alarm_check.h"

#include <cstdio>
#include <cstring>

#include "common/records/property_records.h"
#include "common/records/alarm_log_records.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_access.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/util/ticks.h"
#include "mibagent/alarm_log.h"
#include "mibagent/dnp3/dnp3_events.h"
#include "common/property/property_segments.h"

uint16_t analogRow = 0;
uint16_t discreteRow = 0;
uint32_t aloops = 0;
uint32_t dloops = 0;

namespace {

constexpr const char* kAllTag = "CheckAllAlarms()";
constexpr const char* kAnalogTag = "CheckForAnalogAlarms()";
constexpr const char* kDiscreteTag = "CheckForDiscreteAlarms()";

// Rows checked in regenerate mode since it was set, per table.
uint32_t g_regeneratedAnalogRows = 0;
uint32_t g_regeneratedDiscreteRows = 0;

void* SystemAttach(SegmentKey key, uint32_t* size) { return AttachPropertySegment(key, size); }

int SystemDetach(void* address) { return ReleasePropertySegment(address); }

PropertySegmentAccess g_access{SystemAttach, SystemDetach};

// Finds the record a row points at inside its freshly attached segment. A row whose
// offset does not leave a whole, aligned record inside the segment is refused: the
// rows live in shared memory that other processes (and the web interface) write.
template <typename Record>
Record* AttachRecord(const IndexRow* row, void** segment, const char* startOperation,
                     const char* pointerOperation, const char* tag) {
  char detail[48];
  uint32_t size = 0;
  *segment = g_access.attach(row->kTargetMemoryKey, &size);
  if (!SegmentAttached(*segment)) {
    std::snprintf(detail, sizeof(detail), "kTargetMemoryKey %d",
                  static_cast<int>(row->kTargetMemoryKey));
    HandleErrorNoLog(-1, startOperation, detail, tag);
    return nullptr;
  }
  Record* record = SharedRecord<Record>(*segment, size, row->uiTargetMemoryOffset);
  if (record == nullptr) {
    std::snprintf(detail, sizeof(detail), "uiTargetMemoryOffset %d",
                  static_cast<int>(row->uiTargetMemoryOffset));
    HandleErrorNoLog(-1, pointerOperation, detail, tag);
    g_access.detach(*segment);
  }
  return record;
}

// A value whose reference leaves its table (or is misaligned) is no reading: its
// alarms end rather than being judged on bytes that are not the value.
int16_t ReadValue(int32_t offset, refKey ref) {
  int16_t value = kNoReading;
  if (ReadSharedValue(ref, offset, &value) != 0) return kNoReading;
  return value;
}

bool Elapsed(uint32_t since, uint32_t span) { return get_ticks() - since >= span; }

// One of the four limits of an analog property, checked in the fixed order
// HIHI, HI, LOLO, LO.
struct LimitBlock {
  int enableBit;
  bool upward;                             // violated above the limit (HIHI, HI)
  int16_t AnalogProperties::*limit;
  cas state;
  PendingAlarmState pending;
  bool major;
  int32_t notFrom;                         // a state this block never replaces, 0 = none
};
const LimitBlock kLimitBlocks[] = {
    {enableHIHI, true, &AnalogProperties::intHIHI, casHIHI, pasHIHIpending, true, 0},
    {enableHI, true, &AnalogProperties::intHI, casHI, pasHIpending, false, casHIHI},
    {enableLOLO, false, &AnalogProperties::intLOLO, casLOLO, pasLOLOpending, true, 0},
    {enableLO, false, &AnalogProperties::intLO, casLO, pasLOpending, false, casLOLO},
};

uint32_t& AnalogCounter(CommonVolatileMemory* cvm, bool major) {
  return major ? cvm->uiWorkingCountOfAnalogMajor : cvm->uiWorkingCountOfAnalogMinor;
}


// Leaves an alarm of this block when its limit is disabled or passed back by the
// deadband. Returns 1 when a DNP3 clear was queued.
int ClearBlock(const LimitBlock& block, const OID* oid, AnalogProperties* p) {
  if (p->ePendingAlarmStatus == block.pending) p->ePendingAlarmStatus = pasReady;
  if (p->enumCurrentAlarmState != block.state) return 0;
  p->enumCurrentAlarmState = casNominal;
  AddDNP3EventToQueue(oid, casNominal, 0, block.state);
  return 1;
}

// Returns true when the block found its limit violated, which ends the evaluation.
bool RunLimitBlock(const LimitBlock& block, const OID* oid, AnalogProperties* p, int16_t value,
                   cas previous, int* clears, CommonVolatileMemory* cvm,
                   const CommonNonvolatileMemory* nvm) {
  if ((p->enumAnalogAlarmEnable & block.enableBit) == 0) {
    *clears += ClearBlock(block, oid, p);
    return false;
  }
  const int limit = p->*block.limit;
  const int deadband = p->intDeadband;
  const bool beyond = block.upward ? value > limit : value < limit;
  if (beyond && (block.notFrom == 0 || p->enumCurrentAlarmState != block.notFrom)) {
    if (p->enumCurrentAlarmState == block.state) {
      ++AnalogCounter(cvm, block.major);
      p->ePendingAlarmStatus = pasReady;
    } else if (p->ePendingAlarmStatus != block.pending) {
      p->ePendingAlarmStatus = block.pending;
      p->lgAnalogAlarmDetectionTime = get_ticks();
    } else if (Elapsed(p->lgAnalogAlarmDetectionTime, nvm->minimumAlarmTime)) {
      ++AnalogCounter(cvm, block.major);
      p->enumCurrentAlarmState = block.state;
      p->intAlarmValue = value;
      AlarmLogAddEntry(oid, value, block.state, p->strTrapText, 1);
      AddDNP3EventToQueue(oid, block.state, 0, previous);
    }
    return true;
  }
  const bool back = block.upward ? value < limit - deadband : value > limit + deadband;
  if (back) *clears += ClearBlock(block, oid, p);
  return false;
}

// Regenerate mode re-announces an alarm that stands (a fresh log after a restart then
// lists every standing alarm once) and keeps it counted, so the controller status
// does not drop while the alarms are re-announced.
void RegenerateAnalog(const OID* oid, AnalogProperties* p, CommonVolatileMemory* cvm) {
  const int32_t state = p->enumCurrentAlarmState;
  if (!AnalogStateInAlarm(state)) {
    p->enumCurrentAlarmState = casNominal;
    return;
  }
  ++AnalogCounter(cvm, AnalogStateMajor(state));
  p->ePendingAlarmStatus = pasReady;
  AlarmLogAddEntry(oid, p->intAlarmValue, state, p->strTrapText, 1);
}

bool ListedAsAlarm(const OID* oid) {
  const IndexColumn* table = ptrCurrentAlarmTableIndex;
  const uint16_t row = SearchForOid(table, oid);
  return row != kNoRow && table->Row(row).sRowIndex[1] != casNominal;
}

void EvaluateAnalog(const IndexRow* row, AnalogProperties* p, CommonVolatileMemory* cvm,
                    const CommonNonvolatileMemory* nvm, bool regenerate) {
  if (p->usInitialized != kAnalogPropertyReady) return;
  const OID* oid = &row->oidIndex;
  const int16_t value = ReadValue(p->valueOffset, p->eRef);
  const cas previous = p->enumCurrentAlarmState;
  int clears = 0;
  if (regenerate) {
    RegenerateAnalog(oid, p, cvm);
    return;
  }
  if (cvm->mibagentInitComplete == 0) {
    p->enumCurrentAlarmState = casNominal;
    return;
  }
  // No reading, an unsupported property or no enabled limit: any alarm ends.
  bool noLimitApplies = value == kNoReading;
  if (!noLimitApplies && p->eSupported != supported) {
    std::printf("%s Unsupported Analog Object '%.32s' eSup %d\r\n", kAnalogTag, p->strTrapText,
                static_cast<int>(p->eSupported));
    if (p->eSupported == unsupported) {
      noLimitApplies = true;
    } else {
      p->eSupported = supported;
    }
  }
  if (!noLimitApplies) {
    for (const LimitBlock& block : kLimitBlocks) {
      if (RunLimitBlock(block, oid, p, value, previous, &clears, cvm, nvm)) return;
    }
    noLimitApplies = (p->enumAnalogAlarmEnable & enableAll) == 0;
  }
  const bool cleared = p->enumCurrentAlarmState == casNominal && previous != casNominal;
  if (!cleared && !(noLimitApplies && p->enumCurrentAlarmState != casNominal)) {
    // A HIHI or LOLO alarm cleared while the next lower limit went pending is not
    // logged as nominal, so that a confirmed HI or LO takes its place. When that limit
    // is never confirmed, the old alarm would stay listed for good: log its end now.
    if (p->enumCurrentAlarmState == casNominal && p->ePendingAlarmStatus == pasReady &&
        ListedAsAlarm(oid)) {
      p->intAlarmValue = value == kNoReading ? 0 : value;
      AlarmLogAddEntry(oid, p->intAlarmValue, casNominal, p->strTrapText, 1);
    }
    return;
  }
  p->ePendingAlarmStatus = pasReady;
  p->lgAnalogAlarmDetectionTime = 0;
  if (previous == casNominal) return;
  p->enumCurrentAlarmState = casNominal;
  p->intAlarmValue = value == kNoReading ? 0 : value;
  AlarmLogAddEntry(oid, p->intAlarmValue, casNominal, p->strTrapText, 1);
  if (clears == 0) AddDNP3EventToQueue(oid, casNominal, 0, previous);
}

// A value's own text when it has one (and it lies inside its table), else the
// property's.
const char* EntryText(const DiscreteProperties* p, const ValidDiscreteValues& entry) {
  if (entry.eTrapTextKey != rk_none && entry.iTrapTextOffset != 0) {
    const char* text = SharedText(entry.eTrapTextKey, entry.iTrapTextOffset, kAlarmLogTextChars);
    if (text != nullptr) return text;
  }
  return p->strTrapText;
}

void RegenerateDiscrete(const OID* oid, DiscreteProperties* p, CommonVolatileMemory* cvm) {
  bool standing = false;
  for (int i = 0; i < p->charDiscreteValues; ++i) {
    ValidDiscreteValues& entry = p->dvValues[i];
    if (!DiscreteStateInAlarm(entry.enumDiscreteAlarmState)) {
      entry.enumDiscreteAlarmState = dasNominal;
      continue;
    }
    standing = true;
    ++(entry.enumDiscreteAlarmState == dasDiscreteMajor ? cvm->uiWorkingCountOfDiscreteMajor
                                                        : cvm->uiWorkingCountOfDiscreteMinor);
    entry.ePendingAlarmStatus = pasReady;
    AlarmLogAddEntry(oid, static_cast<int16_t>(entry.intAlarmValue),
                     entry.enumDiscreteAlarmState, EntryText(p, entry), 0);
  }
  if (!standing) p->enumDiscreteAlarmState = dasNominal;
}

void EvaluateDiscrete(const IndexRow* row, uint16_t rowNumber, DiscreteProperties* p,
                      CommonVolatileMemory* cvm, const CommonNonvolatileMemory* nvm,
                      bool regenerate) {
  if (p->eRef == rk_none) {
    if (p->usInitialized == kDiscretePropertyReady) {
      std::printf("%s ERROR - dpPointer->eRef=0, row %d, init 0x%04x\n\r", kDiscreteTag,
                  rowNumber, p->usInitialized);
    }
    return;
  }
  // An uninitialised record's reference is not followed at all.
  if (p->usInitialized != kDiscretePropertyReady) return;
  const int16_t value = ReadValue(p->valueOffset, p->eRef);
  const int count = p->charDiscreteValues;
  if (count == 0 || count > kDiscreteValueSlots) {
    std::printf("%s ERROR - DiscreteValues %d, '%.35s'\n\r", kDiscreteTag, count,
                p->strTrapText);
    return;
  }
  const OID* oid = &row->oidIndex;
  if (regenerate) {
    RegenerateDiscrete(oid, p, cvm);
    return;
  }
  int raised = 0;
  int cleared = 0;
  for (int i = 0; i < count; ++i) {
    ValidDiscreteValues& entry = p->dvValues[i];
    if (cvm->mibagentInitComplete == 0) {
      p->enumDiscreteAlarmState = dasNominal;
      entry.enumDiscreteAlarmState = dasNominal;
      continue;
    }
    if (value == kNoReading || entry.eDiscreteValueSupport != supported) {
      if (entry.enumDiscreteAlarmState != dasNominal) {
        entry.enumDiscreteAlarmState = dasNominal;
        ++cleared;
      }
      continue;
    }
    const bool matches = static_cast<uint16_t>(value) == entry.usDiscreteValue;
    const bool major = entry.enumDiscreteAlarmEnable == discreteEnableMajor;
    const bool minor = entry.enumDiscreteAlarmEnable == discreteEnableMinor;
    if (!matches || !(major || minor)) {
      if (entry.enumDiscreteAlarmState != dasNominal || entry.ePendingAlarmStatus != pasReady) {
        entry.enumDiscreteAlarmState = dasNominal;
        entry.ePendingAlarmStatus = pasReady;
        ++cleared;
      }
      continue;
    }
    const DiscreteAlarmState target = major ? dasDiscreteMajor : dasDiscreteMinor;
    uint32_t& counter =
        major ? cvm->uiWorkingCountOfDiscreteMajor : cvm->uiWorkingCountOfDiscreteMinor;
    if (entry.enumDiscreteAlarmState == target) {
      entry.ePendingAlarmStatus = pasReady;
      ++counter;
    } else if (entry.ePendingAlarmStatus == pasPending) {
      if (Elapsed(p->lgDiscreteAlarmDetectionTime, nvm->minimumAlarmTime)) {
        ++counter;
        entry.enumDiscreteAlarmState = target;
        entry.intAlarmValue = static_cast<uint16_t>(value);
        p->enumDiscreteAlarmState = target;
        ++raised;
        AlarmLogAddEntry(oid, value, target, EntryText(p, entry), 0);
        // The event queue reports a raise as state 6 whatever its severity.
        AddDNP3EventToQueue(oid, dasDiscreteMajor, value, 0);
      }
    } else {
      entry.ePendingAlarmStatus = pasPending;
      p->lgDiscreteAlarmDetectionTime = get_ticks();
    }
  }
  if (raised != 0 || cleared == 0) return;
  p->enumDiscreteAlarmState = dasNominal;
  // Discrete values are numbered from 1: value v is described by entry v - 1.
  const char* text = p->strTrapText;
  const int position = value - 1;
  if (position >= 0 && position < count) {
    const ValidDiscreteValues& entry = p->dvValues[position];
    if (entry.eTrapTextKey != rk_none && entry.iTrapTextOffset != 0) text = EntryText(p, entry);
  }
  AlarmLogAddEntry(oid, value, dasNominal, text, 0);
  AddDNP3EventToQueue(oid, dasNominal, value, 0);
}

bool ReadyToCheck(const IndexRow* row, const CommonVolatileMemory* cvm) {
  return cvm->usSiteControllerInitComplete == kSiteControllerInitDone &&
         row->eRowStatus == active && row->ucBlockAlarmCheck != 1;
}

// The totals main reads for the controller status are what the sweep just ended
// counted; the working counters then count the next sweep.
void PublishAnalogTotals(CommonVolatileMemory* cvm) {
  cvm->uiCountOfAnalogMajor = cvm->uiWorkingCountOfAnalogMajor;
  cvm->uiCountOfAnalogMinor = cvm->uiWorkingCountOfAnalogMinor;
  cvm->uiWorkingCountOfAnalogMajor = 0;
  cvm->uiWorkingCountOfAnalogMinor = 0;
}

void PublishDiscreteTotals(CommonVolatileMemory* cvm) {
  cvm->uiCountOfDiscreteMajor = cvm->uiWorkingCountOfDiscreteMajor;
  cvm->uiCountOfDiscreteMinor = cvm->uiWorkingCountOfDiscreteMinor;
  cvm->uiWorkingCountOfDiscreteMajor = 0;
  cvm->uiWorkingCountOfDiscreteMinor = 0;
}

// Moves a cursor on; true when it wrapped (a sweep ended). A highest row beyond the
// table's capacity (a damaged header) is treated as the last row of the table.
bool AdvanceCursor(const IndexColumn* table, uint16_t* cursor) {
  uint16_t highest = table->usHighestActiveRow;
  if (table->usMaximumNumberOfRows != 0 && highest >= table->usMaximumNumberOfRows) {
    highest = table->usMaximumNumberOfRows - 1;
  }
  ++*cursor;
  if (*cursor <= highest) return false;
  *cursor = 0;
  return true;
}

bool CursorValid(const IndexColumn* table, uint16_t cursor) {
  return cursor < table->usMaximumNumberOfRows;
}

}  // namespace

PropertySegmentAccess SetPropertySegmentAccess(PropertySegmentAccess access) {
  PropertySegmentAccess previous = g_access;
  g_access.attach = access.attach != nullptr ? access.attach : SystemAttach;
  g_access.detach = access.detach != nullptr ? access.detach : SystemDetach;
  return previous;
}

namespace {

void CheckAnalogRow(const IndexRow* row, bool regenerate) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  if (row == nullptr || !SegmentAttached(cvm) || !SegmentAttached(nvm)) return;
  if (!ReadyToCheck(row, cvm)) return;
  void* segment = nullptr;
  AnalogProperties* p =
      AttachRecord<AnalogProperties>(row, &segment, "apStart", "apPointer", kAnalogTag);
  if (p == nullptr) return;
  EvaluateAnalog(row, p, cvm, nvm, regenerate);
  g_access.detach(segment);
}

void CheckDiscreteRow(const IndexRow* row, uint16_t rowNumber, bool regenerate) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  if (row == nullptr || !SegmentAttached(cvm) || !SegmentAttached(nvm)) return;
  if (!ReadyToCheck(row, cvm)) return;
  void* segment = nullptr;
  DiscreteProperties* p =
      AttachRecord<DiscreteProperties>(row, &segment, "dpStart", "dpPointer", kDiscreteTag);
  if (p == nullptr) return;
  EvaluateDiscrete(row, rowNumber, p, cvm, nvm, regenerate);
  g_access.detach(segment);
}

bool RegenerateMode() {
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  return SegmentAttached(nvm) && nvm->alarmDetectionControl == kDetectionRegenerate;
}

}  // namespace

void CheckForAnalogAlarms(const IndexRow* row) { CheckAnalogRow(row, RegenerateMode()); }

void CheckForDiscreteAlarms(const IndexRow* row, uint16_t rowNumber) {
  CheckDiscreteRow(row, rowNumber, RegenerateMode());
}

void CheckAllAlarms() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  IndexColumn* analog = ptrAnalogPropertyTable;
  IndexColumn* discrete = ptrDiscretePropertyTable;
  if (!SegmentAttached(cvm) || !SegmentAttached(nvm)) return;
  if (cvm->mibagentInitComplete == 0 || !SegmentAttached(analog) ||
      !SegmentAttached(discrete) || cvm->usSiteControllerInitComplete != kSiteControllerInitDone ||
      cvm->ucSetupRunning != 0) {
    return;
  }
  if (nvm->usThermalinkActivated != 0 && cvm->usThermalinkInitialized != kThermalinkInitDone) {
    return;
  }
  if (nvm->alarmDetectionControl == kDetectionDisabled) return;
  const bool regenerating = nvm->alarmDetectionControl == kDetectionRegenerate;
  if (!regenerating) {
    g_regeneratedAnalogRows = 0;
    g_regeneratedDiscreteRows = 0;
  }

  // The tables are swept side by side: a table whose rows have all been regenerated
  // is checked normally until the other one is done too, so nothing is logged twice.
  if (analog->eIndexLock == accessOk) {
    const bool regenerate = regenerating && g_regeneratedAnalogRows <= analog->usHighestActiveRow;
    if (CursorValid(analog, analogRow)) CheckAnalogRow(&analog->Row(analogRow), regenerate);
    if (regenerate) ++g_regeneratedAnalogRows;
    if (AdvanceCursor(analog, &analogRow)) {
      ++aloops;
      PublishAnalogTotals(cvm);
    }
  } else {
    std::printf("%s Analog table is locked\n\r", kAllTag);
  }

  if (discrete->eIndexLock == accessOk) {
    const bool regenerate =
        regenerating && g_regeneratedDiscreteRows <= discrete->usHighestActiveRow;
    if (CursorValid(discrete, discreteRow)) {
      CheckDiscreteRow(&discrete->Row(discreteRow), discreteRow, regenerate);
    }
    if (regenerate) ++g_regeneratedDiscreteRows;
    if (AdvanceCursor(discrete, &discreteRow)) {
      ++dloops;
      PublishDiscreteTotals(cvm);
    }
  } else {
    std::printf("%s Discrete table is locked\n\r", kAllTag);
  }
}

bool RegenerationComplete() {
  const IndexColumn* analog = ptrAnalogPropertyTable;
  const IndexColumn* discrete = ptrDiscretePropertyTable;
  if (!SegmentAttached(analog) || !SegmentAttached(discrete)) return false;
  return g_regeneratedAnalogRows > analog->usHighestActiveRow &&
         g_regeneratedDiscreteRows > discrete->usHighestActiveRow;
}

void ResetAlarmCheckState() {
  analogRow = 0;
  discreteRow = 0;
  aloops = 0;
  dloops = 0;
  g_regeneratedAnalogRows = 0;
  g_regeneratedDiscreteRows = 0;
}
