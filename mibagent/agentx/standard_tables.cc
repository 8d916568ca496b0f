/*
 * Serves the entity, property, alarm, common and entity status tables and a few scalars from
 * records in the shared-memory segments. Each public table function gives ServeTable a column
 * count, a key source over an index table and a cell function. ServeTable finds the row, and the
 * cell function answers or stores one column through the leaf handlers, which work on the request
 * context scon. Writable cells store only on the commit pass and then increment the record's
 * update counter. Committed alias and asset ID writes also stamp entLastChangeTime and raise
 * pendingEntityTrap.
 */
#include "mibagent/agentx/standard_tables.h"

#include <cstdio>
#include <cstring>

#include "common/property/properties.h"
#include "common/records/property_records.h"
#include "common/records/alarm_log_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/db/shared_access.h"
#include "common/db/shared_memory.h"
#include "common/model/settable_columns.h"
#include "common/log/handle_error.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/snmp_context.h"
#include "mibagent/agentx/table_walk.h"
#include "common/property/property_segments.h"

// Stays zero until an entity change is committed through SendTrapAndUpdateTime.
uint32_t entLastChangeTime = 0;
// The run loop owns this word; the weak definition lets the sub-agent be linked on
// its own (tests, fuzzer, benchmark).
__attribute__((weak)) int32_t pendingEntityTrap = 0;

// EntityCell calls this after a committed write of column 14 or 15.
void SendTrapAndUpdateTime() {
  entLastChangeTime = get_ticks();
  pendingEntityTrap = 55;
}

void InitHeCommonMIB() {
  // Does nothing while the nonvolatile segment is not attached, so it must run after the segments
  // are attached.
  if (SegmentAttached(ptrCommonNonvolatileMemory)) ptrCommonNonvolatileMemory->alarmDetectionControl = 2;
}

namespace {

// Columns 1..16 of the entity table. EntityCell has no case for column 1, so a walk skips that
// column.
constexpr uint16_t kEntityColumns = 16;
// A length-prefixed OID in the form OIDleafValue takes: the first word, 8, counts the components
// that follow it.
constexpr uint16_t kPhysicalVendorType[] = {8, 1, 3, 6, 1, 4, 1, 61937, 1};

// Copies the value to a local so that computed or narrowed values can go through the read-only
// handler, which takes a pointer.
int ServeInteger16(int16_t value) { return HandleIntegerRO(&value); }

// A 4-byte enumeration served and set as a 16-bit integer.
int HandleEnum32(int32_t* field, int32_t max, int32_t min) {
  // The handler works on a 16-bit copy. The 4-byte field changes only when the value was accepted
  // and this is the commit pass, so a check pass never writes.
  int16_t value = static_cast<int16_t>(*field);
  const int result = HandleFarInteger(&value, max, min);
  if (result == kWalkNoError && IsCommit()) *field = value;
  return result;
}

// ----- entity MIB -----

int EntityCell(uint16_t column, uint16_t row, const RowKey&) {
  // A missing segment or a row at or past kMaxEntities answers noSuchName. On GETNEXT, ServeTable
  // takes this as "no value here" and moves to the next row.
  if (!SegmentAttached(ptrEntityPhyObjects) || row >= kMaxEntities) return kWalkNoSuchName;
  EntityPhyDefinations& entity = ptrEntityPhyObjects[row];
  int result;
  switch (column) {
    case 2: return HandleStringRO(entity.entPhysicalDescr, kEntityTextBytes);
    // Every row serves the same vendor type.
    case 3: return OIDleafValue(kPhysicalVendorType);
    case 4: return HandleIntegerRO(&entity.entPhysicalContainedIn);
    case 5: return HandleIntegerRO(&entity.entPhysicalClass);
    case 6: return HandleIntegerRO(&entity.entPhysicalParentRelPos);
    case 7: return HandleStringRO(entity.entPhysicalName, kEntityTextBytes);
    case 8: return HandleStringRO(entity.entPhysicalHardwareRev, kEntityTextBytes);
    case 9: return HandleStringRO(entity.entPhysicalFirmwareRev, kEntityTextBytes);
    case 10: return HandleStringRO(entity.entPhysicalSoftwareRev, kEntityTextBytes);
    // Writable columns leave the switch with break instead of return, so the commit bookkeeping
    // below runs only for them.
    case 11: result = HandleString(entity.entPhysicalSerialNumber, kEntityTextBytes, 32, 0, 0); break;
    case 12: return HandleStringRO(entity.entPhysicalMfgName, kEntityTextBytes);
    case 13: return HandleStringRO(entity.entPhysicalModelName, kEntityTextBytes);
    case 14:
      result = HandleString(entity.entPhysicalAlias, kEntityTextBytes,
                            static_cast<uint16_t>(kEntityAliasColumn.max), 0, 0);
      break;
    case 15: result = HandleString(entity.entPhysicalAssetID, kEntityTextBytes, 32, 0, 0); break;
    case 16: return HandleIntegerRO(&entity.entPhysicalIsFRU);
    default: return kCellNoColumn;
  }
  // Each committed write of serial, alias or asset ID increments usEntPhysicalUpdateRequired. Only
  // alias and asset ID also stamp the change time and request the trap.
  if (result == kWalkNoError && IsCommit()) {
    ++entity.usEntPhysicalUpdateRequired;
    if (column == 14 || column == 15) SendTrapAndUpdateTime();
  }
  return result;
}

int ContainsCell(uint16_t column, uint16_t, const RowKey& key) {
  // The one column is served from the key's second word; the row record is never read. A key
  // shorter than two words serves nothing.
  if (column != 1 || key.length < 2) return kCellNoColumn;
  return ServeInteger16(static_cast<int16_t>(key.words[1]));
}

// ----- property records, reached through their own segments -----

// The record of a property row, for one cell, through the kept segment mapping. The
// record must lie wholly inside the segment at an aligned offset, so a damaged row can
// never make a handler reach past it or read it askew.
class AttachedRecord {
 public:
  // Attaches the segment named by the row's key. If the attach fails, base_ is left null, so get
  // returns null and the destructor releases nothing.
  AttachedRecord(const IndexRow& row, const char* function) : row_(row), function_(function) {
    base_ = AttachPropertySegment(row.kTargetMemoryKey, &bytes_);
    if (!SegmentAttached(base_)) base_ = nullptr;
  }
  // The segment is released when the handler's instance goes out of scope, so each served cell
  // attaches and releases it once.
  ~AttachedRecord() {
    if (base_ != nullptr) ReleasePropertySegment(base_);
  }
  // Copying is deleted so that the segment is released exactly once.
  AttachedRecord(const AttachedRecord&) = delete;
  AttachedRecord& operator=(const AttachedRecord&) = delete;
  template <typename T>
  T* get() const {
    if (base_ == nullptr) return nullptr;
    T* record = SharedRecord<T>(base_, bytes_, row_.uiTargetMemoryOffset);
    // A row whose offset does not fit the segment is reported without logging; the caller then
    // answers noSuchName.
    if (record == nullptr) {
      char detail[64];
      std::snprintf(detail, sizeof(detail), "kTargetMemoryKey %d, uiTargetMemoryOffset %u",
                    static_cast<int>(row_.kTargetMemoryKey),
                    static_cast<unsigned>(row_.uiTargetMemoryOffset));
      HandleErrorNoLog(-1, "Property record", detail, function_);
    }
    return record;
  }

 private:
  // This is a reference, so the IndexRow must outlive the object, as it does for a handler-local
  // instance.
  const IndexRow& row_;
  const char* function_;
  void* base_ = nullptr;
  uint32_t bytes_ = 0;
};

int AnalogCell(uint16_t column, uint16_t row, const RowKey& key) {
  // Only columns 1..7 and 9 exist.
  if (column == 8 || column < 1 || column > 9) return kCellNoColumn;
  // The key already holds the row's length-prefixed OID, so it is served as it stands. A set of it
  // is refused.
  if (column == 1) return IsSet() ? kWalkNoSuchName : OIDleafValue(key.words);
  AttachedRecord attached(ptrAnalogPropertyTable->Row(row), "AnalogTable()");
  AnalogProperties* property = attached.get<AnalogProperties>();
  // An unreadable record answers noSuchName, so a GETNEXT walk skips this row.
  if (property == nullptr) return kWalkNoSuchName;
  int result;
  switch (column) {
    case 2: {
      result = HandleString(&property->enumAnalogAlarmEnable, sizeof(property->enumAnalogAlarmEnable), 1, 1,
                            kAnalogEnableMax);
      break;
    }
    case 3: {
      // The alarm state is narrowed to 16 bits for the read-only handler.
      int16_t state = static_cast<int16_t>(property->enumCurrentAlarmState);
      return HandleIntegerRO(&state);
    }
    case 4: result = HandleInteger(&property->intHIHI, kAnalogLimitMax, kAnalogLimitMin); break;
    case 5: result = HandleInteger(&property->intHI, kAnalogLimitMax, kAnalogLimitMin); break;
    case 6: result = HandleInteger(&property->intLO, kAnalogLimitMax, kAnalogLimitMin); break;
    case 7: result = HandleInteger(&property->intLOLO, kAnalogLimitMax, kAnalogLimitMin); break;
    // Only column 9, the deadband, reaches this branch, because 8 and out-of-range columns were
    // refused above.
    default: result = HandleInteger(&property->intDeadband, kAnalogDeadbandMax, kAnalogDeadbandMin); break;
  }
  // The counter is bumped only after an accepted commit.
  if (result == kWalkNoError && IsCommit()) ++property->usUpdateRequired;
  return result;
}

int DiscreteCell(uint16_t column, uint16_t row, const RowKey& key) {
  if (column < 1 || column > 4) return kCellNoColumn;
  AttachedRecord attached(ptrDiscretePropertyTable->Row(row), "DiscreteTable()");
  DiscreteProperties* property = attached.get<DiscreteProperties>();
  if (property == nullptr) return kWalkNoSuchName;
  // The key is the row's OID followed by the value number, so the number is the last word.
  const uint16_t valueNumber = key.words[key.length - 1];
  // The number is checked against the record's current count, which can be smaller than the count
  // the index row was published with. For example, a key for value 5 against a record holding 3
  // values answers noSuchName.
  if (valueNumber < 1 || valueNumber > property->charDiscreteValues) return kWalkNoSuchName;
  const uint16_t slot = DiscretePropertiesFindValue(property, valueNumber);
  // A slot at or past kDiscreteValueSlots is treated as no such value.
  if (slot >= kDiscreteValueSlots) return kWalkNoSuchName;
  ValidDiscreteValues& value = property->dvValues[slot];
  switch (column) {
    case 1: {
      if (IsSet()) return kWalkNoSuchName;
      // The OID alone, without the value number.
      return OIDleafValue(key.words);
    }
    case 2: return ServeInteger16(static_cast<int16_t>(value.usDiscreteValue));
    case 3: {
      // The alarm enable is a 4-byte field, so HandleEnum32 narrows it for the 16-bit handler.
      const int result = HandleEnum32(reinterpret_cast<int32_t*>(&value.enumDiscreteAlarmEnable),
                                      kDiscreteEnableMax, kDiscreteEnableMin);
      if (result == kWalkNoError && IsCommit()) ++property->usUpdateRequired;
      return result;
    }
    // Column 4: the alarm state of this value.
    default: return ServeInteger16(static_cast<int16_t>(value.enumDiscreteAlarmState));
  }
}

int AlarmCell(uint16_t column, uint16_t row, const RowKey& key) {
  // Columns 2 and 3 come from the index row itself, in crossed order: column 2 is sRowIndex[1] and
  // column 3 is sRowIndex[0].
  const IndexRow& entry = ptrCurrentAlarmTableIndex->Row(row);
  switch (column) {
    case 1: return IsSet() ? kWalkNoSuchName : OIDleafValue(key.words);
    case 2: return ServeInteger16(entry.sRowIndex[1]);
    case 3: return ServeInteger16(entry.sRowIndex[0]);
    default: return kCellNoColumn;
  }
}

// ----- SCTE HMS common MIB -----

int HeCommonCell(uint16_t column, uint16_t, const RowKey&) {
  // The row is ignored, so every entity row serves the same values. Column 2 has no case, and a
  // walk skips it.
  switch (column) {
    case 1: return HandleHeCommonTime(nullptr);
    case 3: {
      // Column 3 reads as 1. A set must be the integer 1, and only the commit pass writes the
      // reset code.
      if (!IsSet()) return ServeInteger16(1);
      if (scon.asntyp != kAsnInteger || scon.intval != 1) return kWalkBadValue;
      if (IsCommit() && SegmentAttached(ptrCommonVolatileMemory)) {
        ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetCode;
      }
      return kWalkNoError;
    }
    case 4: {
      if (!SegmentAttached(ptrCommonNonvolatileMemory)) return kWalkNoSuchName;
      // The bounds come from kAlarmDetectionControlColumn.
      const int result = HandleInteger(&ptrCommonNonvolatileMemory->alarmDetectionControl,
                                       kAlarmDetectionControlColumn.max,
                                       kAlarmDetectionControlColumn.min);
      // The setting lives in the nonvolatile record: main must store it.
      if (result == kWalkNoError && IsCommit() && SegmentAttached(ptrCommonVolatileMemory)) {
        ++ptrCommonVolatileMemory->writeNonvolatileDataFile;
      }
      return result;
    }
    default: return kCellNoColumn;
  }
}

// Keys of the alarm log: the index numbers of its valid entries.
void ScanAlarmLog(const void*, KeyVisitor visit, void* state) {
  const AlarmLog* log = ptrAlarmLog;
  if (!SegmentAttached(log)) return;
  // The count is clamped to the array, so a damaged count of 65535 scans only kAlarmLogEntries
  // entries.
  const uint32_t entries = log->usNumberOfEntries > kAlarmLogEntries ? kAlarmLogEntries : log->usNumberOfEntries;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint16_t index = log->alarmLogEntry[i].usAlarmLogEntryIndex;
    // An index of 0 marks an unused entry, and such an entry gets no key.
    if (index == 0) continue;
    RowKey key{};
    key.length = 1;
    key.words[0] = index;
    // The row passed on is the array position, which HeCommonLogCell uses to reach the entry.
    if (!visit(state, key, static_cast<uint16_t>(i))) return;
  }
}

int HeCommonLogCell(uint16_t column, uint16_t row, const RowKey&) {
  // Only columns 2..6 are served, and all of them are read-only.
  if (column < 2 || column > 6) return kCellNoColumn;
  if (IsSet()) return kWalkNoSuchName;
  const AlarmLogEntry& entry = ptrAlarmLog->alarmLogEntry[row];
  switch (column) {
    case 2: {
      // Rebuilds the length-prefixed OID form for OIDleafValue. The length is clamped so the copy
      // stays inside words.
      uint16_t words[1 + kMaxOidComponents] = {};
      words[0] = entry.alarmLogOID.usOIDLength > kMaxOidComponents ? kMaxOidComponents
                                                                   : entry.alarmLogOID.usOIDLength;
      std::memcpy(words + 1, entry.alarmLogOID.usOIDValue, words[0] * sizeof(uint16_t));
      return OIDleafValue(words);
    }
    case 3: return ServeInteger16(entry.sAlarmLogValue);
    case 4: return ServeInteger16(static_cast<int16_t>(entry.eAlarmLogState));
    case 5: {
      const AlarmLogTime& t = entry.alarmLogDateAndTime;
      DateAndTime calendar{};
      // The stored time counts years from 1900 and months from 0, so 1900 and 1 are added. For
      // example, tm_mon 0 becomes month 1.
      calendar.intYear = static_cast<int16_t>(t.tm_year + 1900);
      calendar.intMonth = static_cast<int16_t>(t.tm_mon + 1);
      calendar.intDay = static_cast<int16_t>(t.tm_mday);
      calendar.intHour = static_cast<int16_t>(t.tm_hour);
      calendar.intMinute = static_cast<int16_t>(t.tm_min);
      calendar.intSecond = static_cast<int16_t>(t.tm_sec);
      return HandleHeCommonTime(&calendar);
    }
    // Column 6: the alarm text.
    default: return HandleStringRO(entry.alarmLogText.cStringValue, sizeof(entry.alarmLogText.cStringValue));
  }
}

int EntityStatusCell(uint16_t column, uint16_t row, const RowKey& key) {
  if (!SegmentAttached(ptrZulEntityStatusTableObjects) || row >= kMaxEntities) return kWalkNoSuchName;
  ZulEntityStatusTableDefinations& status = ptrZulEntityStatusTableObjects[row];
  switch (column) {
    case 1: return HandleIntegerRO(&status.zulEntityComStatus);
    // Column 2 is served from the key's first word, the entity index.
    case 2: return ServeInteger16(static_cast<int16_t>(key.words[0]));
    case 3: return HandleIntegerRO(&status.zulEntityCompositeStatus);
    default: return kCellNoColumn;
  }
}

// The context is unused because ScanAlarmLog reads ptrAlarmLog directly.
const KeySource kAlarmLogKeys{ScanAlarmLog, nullptr};

}  // namespace

int EntityPhyTable(uint16_t* op) {
  return ServeTable(op, kEntityColumns, IntegerIndexKeys(&ptrEntPhysicalTableIndex), EntityCell);
}

int EntityPhyContainsTable(uint16_t* op) {
  return ServeTable(op, 1, IntegerIndexKeys(&ptrEntPhysicalContainsTableIndex), ContainsCell);
}

int AnalogTable(uint16_t* op) {
  return ServeTable(op, 9, OidIndexKeys(&ptrAnalogPropertyTable), AnalogCell);
}

int DiscreteTable(uint16_t* op) {
  // Keys are the row's OID plus one value number, so each discrete property gives several rows.
  return ServeTable(op, 4, DiscreteValueKeys(&ptrDiscretePropertyTable), DiscreteCell);
}

int AlarmTable(uint16_t* op) {
  return ServeTable(op, 3, OidIndexKeys(&ptrCurrentAlarmTableIndex), AlarmCell);
}

int HeCommonTable(uint16_t* op) {
  // Keyed by the entity index, with one identical row per entity.
  return ServeTable(op, 4, IntegerIndexKeys(&ptrEntPhysicalTableIndex), HeCommonCell);
}

int HandleSelectedHecommonObjects(uint16_t* op) {
  // Any result other than kWalkNoError ends the request here. Otherwise the word before op is the
  // scalar's number, and numbers other than 1, 2 and 4 answer noSuchName.
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
  if (IsSet()) return kWalkNoSuchName;
  switch (op[-1]) {
    case 1:
      if (!SegmentAttached(ptrAlarmLog)) return kWalkNoSuchName;
      return ServeInteger16(static_cast<int16_t>(ptrAlarmLog->usNumberOfEntries));
    case 2:
      if (!SegmentAttached(ptrAlarmLog)) return kWalkNoSuchName;
      return ServeInteger16(static_cast<int16_t>(ptrAlarmLog->usLastAlarmLogIndex));
    case 4:
      if (!SegmentAttached(ptrEntityPhyObjects)) return kWalkNoSuchName;
      // Serves the alias of entity row 0.
      return HandleStringRO(ptrEntityPhyObjects[0].entPhysicalAlias, kEntityTextBytes);
    default: return kWalkNoSuchName;
  }
}

int HeCommonLogTable(uint16_t* op) { return ServeTable(op, 6, kAlarmLogKeys, HeCommonLogCell); }

int ZulEntityStatusTable(uint16_t* op) {
  return ServeTable(op, 3, IntegerIndexKeys(&ptrEntPhysicalTableIndex), EntityStatusCell);
}

int ZulProductId(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
  if (IsSet()) return kWalkNoSuchName;
  // Served from the compile-time constant; no segment is read.
  return ServeInteger16(productID);
}
