/*
 * Builds, maps and tears down the substrings a physical string is split into, keyed by id e = p *
 * kSubstringIdFactor + s. CreateVirtualString dispatches on the agent's mode. In split mode
 * CreateSplitVirtualStrings checks that n substrings of k jars cover the parent's jars and fit the
 * table, deletes substrings above n, initialises each of 1..n with InitializeVirtualString and
 * maps its jars with AddJarsToSubstring, then sorts both indexes. The virtual-jar index uses the
 * physical jar's row as its own row, so releasing an entry also clears that jar's substring id.
 * Deletion queues the id on the shared delete list, frees jars, zeroes the record and removes its
 * properties; combined mode creates nothing.
 */
#include "common/model/virtual_strings.h"

#include <cstdarg>
#include <cstddef>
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
#include "common/model/model_rows.h"
#include "common/model/string_rules.h"
#include "common/records/battery_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/model/discharge.h"
#include "common/model/model_hooks.h"
#include "common/model/property_publishing.h"
#include "common/model/sort_batch.h"
#include "common/records/remote_unit_records.h"
#include "common/util/date_time.h"

namespace {

constexpr int kCombinedIdLetterBase = 64;  // 65..67 name combined strings A..C
// Combined ids run 1..3; DeleteVirtualString uses this bound to decide when parent references are
// cleared as well.
constexpr int kMaxCombinedId = 3;

// Byte offset of a substring record field; each descriptor pairs it with its column, key and
// property table pointer.
#define VS_FIELD(f) offsetof(ZulBatVirtualStringDefinations, f)
const AnalogPropertyDesc kVoltage = {kVirtualStringVoltageColumn,
                                     "String Voltage",
                                     kVirtualStringVoltageKey,
                                     &ptrZulBatVirtualStringVoltageAP,
                                     VS_FIELD(usZulBatVirtualStringVoltage),
                                     disableAnalog,
                                     400,
                                     450,
                                     580,
                                     600,
                                     10};
const AnalogPropertyDesc kDelta = {kVirtualStringJarVoltageDeltaColumn,
                                   "Jar Voltage Delta",
                                   kVirtualStringJarVoltageDeltaKey,
                                   &ptrZulBatVirtualStringJarVoltageDeltaAP,
                                   VS_FIELD(usZulBatVirtualStringJarVoltageDeltaHiRes),
                                   disableAnalog,
                                   0,
                                   0,
                                   100,
                                   200,
                                   10};
const AnalogPropertyDesc kDischargeCurrent = {kVirtualStringDischargeCurrentColumn,
                                              "Discharge Current",
                                              kVirtualStringDischargeCurrentKey,
                                              &ptrZulBatVirtualStringDischargeCurrentAP,
                                              VS_FIELD(sZulBatVirtualStringDischargeCurrent),
                                              disableAnalog,
                                              0,
                                              0,
                                              100,
                                              200,
                                              10};
const DiscretePropertyDesc kDischarge = {kVirtualStringDischargeStatusColumn,
                                         "Discharge",
                                         kVirtualStringDischargeStatusKey,
                                         &ptrZulBatVirtualStringDischargeStatusDP,
                                         VS_FIELD(usZulBatVirtualStringDischargeStatus),
                                         2};
const DiscretePropertyDesc kSensorCom = {kVirtualStringSensorComStatusColumn,
                                         "Sensor Com Fault",
                                         kVirtualStringSensorComStatusKey,
                                         &ptrZulBatVirtualStringSensorComStatusDP,
                                         VS_FIELD(usZulBatVirtualStringSensorComStatus),
                                         2};
const DiscretePropertyDesc kAggregate = {kVirtualStringAggregateAdmitStatusColumn,
                                         "Aggregate Admittance",
                                         kVirtualStringAggregateAdmitStatusKey,
                                         &ptrZulBatVirtualStringAggregateAdmitStatusDP,
                                         VS_FIELD(usZulBatVirtualStringAggregateAdmitStatus),
                                         2};
const DiscretePropertyDesc kPackAlarms = {kVirtualStringBatteryPackAlarmStatusColumn,
                                          "Battery Pack Alarms",
                                          kVirtualStringBatteryPackAlarmStatusKey,
                                          &ptrZulBatVirtualStringBatteryPackAlarmStatusDP,
                                          VS_FIELD(usZulBatVirtualStringBatteryPackAlarmStatus),
                                          2};
// The float and ripple current descriptors are published only through InitVirtualStringFcsAlarms,
// when a current sensor is attached, not with the seven properties every substring gets.
const AnalogPropertyDesc kSubstringFloatCurrent = {7,
                                                   "Float Current",
                                                   1114617,
                                                   &ptrZulBatVirtualStringCurrentAP,
                                                   VS_FIELD(sZulBatVirtualStringCurrent),
                                                   disableAnalog,
                                                   -200,
                                                   -100,
                                                   100,
                                                   200,
                                                   10};
const AnalogPropertyDesc kSubstringRippleCurrent = {13,
                                                    "Ripple Current",
                                                    11146113,
                                                    &ptrZulBatVirtualStringRippleCurrentAP,
                                                    VS_FIELD(usZulBatVirtualStringRippleCurrent),
                                                    disableAnalog,
                                                    0,
                                                    0,
                                                    100,
                                                    200,
                                                    10};

#undef VS_FIELD

// Null while the agent segment is not attached; Mode then reports 0.
ZulBatAgentDefinations* Agent() {
  return SegmentAttached(ptrZulBatAgentObjects) ? ptrZulBatAgentObjects : nullptr;
}

int Mode() {
  const ZulBatAgentDefinations* agent = Agent();
  return agent == nullptr ? 0 : agent->ucZulBatEnableVirtualStrings;
}

ZulBatStringDefinations* StringAt(uint16_t row) {
  return RecordAt(ptrZulBatStringObjects, row, kMaxStrings);
}
ZulBatVirtualStringDefinations* SubstringAt(uint16_t row) {
  return RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings);
}
ZulBatJarDefinations* JarAt(uint16_t row) {
  return RecordAt(ptrZulBatBatteryObjects, row, kMaxJars);
}

bool EntityExists(int e) { return EntityRowOf(e) != kNoRow; }
bool RemoteUnitExists(int e) { return RemoteUnitRowOf(e) != kNoRow; }

// Address of one row of a property array, or null when that array's segment is not attached; used
// only for trace output in DeleteVirtualString.
template <typename T>
T* Element(T* const* array, uint16_t row) {
  return SegmentAttached(*array) ? &(*array)[row] : nullptr;
}

// Keeps cellpoll off the substrings while they are rebuilt; released on every exit.
class UpdateBlock {
 public:
  UpdateBlock() {
    if (SegmentAttached(ptrCommonVolatileMemory)) {
      ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings = 1;
    }
  }
  ~UpdateBlock() {
    if (SegmentAttached(ptrCommonVolatileMemory)) {
      ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings = 0;
    }
  }
  // Copies are deleted so that one object alone sets and clears the flag.
  UpdateBlock(const UpdateBlock&) = delete;
  UpdateBlock& operator=(const UpdateBlock&) = delete;
};

// Frees one virtual-jar row without sorting (the caller sorts once) and releases the
// physical jar it stood for.
bool ReleaseVirtualJarRow(uint16_t row) {
  IndexColumn* table = ptrZulBatVirtualBatteryIndex;
  // Refuses a detached table, a row beyond the table and a row already notInService, so a second
  // release returns false and the row count drops only once. The entry's row is the physical jar's
  // row, which is why the same row clears that jar's substring id.
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return false;
  IndexRow& entry = table->Row(row);
  if (entry.eRowStatus == notInService) return false;
  entry.eRowStatus = notInService;
  entry.usLogicalPosition = kNoRow;
  entry.sRowIndex[0] = 0;
  entry.sRowIndex[1] = 0;
  if (table->intNumberOfRows > 0) --table->intNumberOfRows;
  ZulBatJarDefinations* jarRecord = JarAt(row);
  if (jarRecord != nullptr) jarRecord->uiZulBatJarVirtualStringEntityID = 0;
  return true;
}

// Frees every virtual-jar row of substring `e`; returns how many.
int ReleaseSubstringJars(int e, bool trace) {
  int freed = 0;
  // Looks up virtual jars 1..kMaxJarsPerString of e and frees each one that exists; the trace flag
  // only adds console output.
  for (int k = 1; k <= kMaxJarsPerString; ++k) {
    const uint16_t row = VirtualJarRowOf(e, k);
    if (row == kNoRow) continue;
    if (trace)
      ConsoleTrace("AddJarsToSubstring() Remove Jar %d, Row %d, entityID %d\r\n", k, row, e);
    if (ReleaseVirtualJarRow(row)) ++freed;
  }
  return freed;
}

void RepairDischargeInputs(ZulBatVirtualStringDefinations* v) {
  // Out-of-range values fall back: a RIM above kMaxRim to 0, an input above 6 to 1, a polarity
  // outside 1..2 to 1. Input 0 passes unchanged.
  if (v->ucZulBatVirtualStringDischargeCurrentRim > kMaxRim) {
    v->ucZulBatVirtualStringDischargeCurrentRim = 0;
  }
  if (v->ucZulBatVirtualStringDischargeCurrentInput > 6) {
    v->ucZulBatVirtualStringDischargeCurrentInput = 1;
  }
  if (v->ucZulBatVirtualStringDischargeCurrentPolarity == 0 ||
      v->ucZulBatVirtualStringDischargeCurrentPolarity > 2) {
    v->ucZulBatVirtualStringDischargeCurrentPolarity = 1;
  }
}

// Publishes the seven properties every substring has, each under the OID of its column and the id
// e.
void PublishSubstringProperties(uint16_t row, int e) {
  const size_t size = sizeof(ZulBatVirtualStringDefinations);
  const uint16_t id = static_cast<uint16_t>(e);
  auto analog = [&](const AnalogPropertyDesc& desc) {
    InitAnalog(desc, VirtualStringPropertyOid(desc.column, id), row, size, rk_vstring);
  };
  auto discrete = [&](const DiscretePropertyDesc& desc) {
    InitDiscrete(desc, VirtualStringPropertyOid(desc.column, id), row, size, rk_vstring);
  };
  analog(kVoltage);
  analog(kDelta);
  discrete(kDischarge);
  discrete(kSensorCom);
  discrete(kAggregate);
  discrete(kPackAlarms);
  analog(kDischargeCurrent);
}

// A refused split leaves the substrings as they are; the parent's counts go back to
// the split they realise, so that record and substrings keep agreeing.
uint16_t RefuseSplit(int p, ZulBatStringDefinations* parent, const char* detail) {
  HandleError(-1, "CreateSplitVirtualStrings", detail, "CreateSplitVirtualStrings()");
  // realised is the highest substring number that has a row, not a count: with substrings 1 and 3
  // present it is 3. Jars per substring come from substring 1, or 0 without it, and the parent's
  // update counter is bumped.
  int realised = 0;
  for (int s = 1; s <= kMaxSubstrings; ++s) {
    if (VirtualStringRowOf(p * kSubstringIdFactor + s) != kNoRow) realised = s;
  }
  const ZulBatVirtualStringDefinations* first =
      SubstringAt(VirtualStringRowOf(p * kSubstringIdFactor + 1));
  parent->ucZulBatStringSubStringsPerString = static_cast<uint8_t>(realised);
  parent->ucZulBatStringJarsPerSubString =
      static_cast<uint8_t>(first == nullptr ? 0 : first->usZulBatVirtualStringJars);
  ++parent->usZulBatStringUpdateRequired;
  return kNoRow;
}

}  // namespace

OID VirtualStringPropertyOid(uint16_t column, uint16_t e) {
  // The last two arcs are the property column and the id.
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 6, 1, column, e});
}

uint16_t CreateVirtualString(int e) {
  // In split mode the whole parent e / kSubstringIdFactor is rebuilt and e's row returned, which
  // is kNoRow when e's substring number exceeds the parent's count. In combined mode the letter id
  // 65..67 is shifted to 1..3, and the init counter is bumped even though nothing is built.
  const int mode = Mode();
  if (mode == virtualStringsSplit) {
    CreateSplitVirtualStrings(e / kSubstringIdFactor);
    return VirtualStringRowOf(e);
  }
  if (mode == virtualStringsCombined) {
    const uint16_t row = CreateCombinedVirtualString(e - kCombinedIdLetterBase);
    if (SegmentAttached(ptrCommonVolatileMemory)) {
      ++ptrCommonVolatileMemory->ucCombinedVirtualStringInitRequired;
    }
    return row;
  }
  std::printf("%s Virtual Strings Disabled \n\r", "CreateVirtualString()");
  return kNoRow;
}

uint16_t CreateCombinedVirtualString(int) {
  // Creates nothing: only a mode that is neither combined nor split is reset to disabled, and the
  // result is always kNoRow.
  ZulBatAgentDefinations* agent = Agent();
  if (agent != nullptr && agent->ucZulBatEnableVirtualStrings != virtualStringsCombined &&
      agent->ucZulBatEnableVirtualStrings != virtualStringsSplit) {
    agent->ucZulBatEnableVirtualStrings = virtualStringsDisabled;
  }
  return kNoRow;
}

uint16_t CreateSplitVirtualStrings(int p) {
  if (Mode() != virtualStringsSplit) return kNoRow;
  // Held until the function returns, on every return path.
  UpdateBlock block;
  char detail[96];
  if (p < 1 || p > kMaxStrings) {
    std::snprintf(detail, sizeof(detail), "parent string %d outside 1..%d", p, kMaxStrings);
    HandleError(-1, "CreateSplitVirtualStrings", detail, "CreateSplitVirtualStrings()");
    return kNoRow;
  }
  const uint16_t parentRow = StringRowOf(p);
  ZulBatStringDefinations* parent = StringAt(parentRow);
  if (parent == nullptr) return kNoRow;
  const int n = parent->ucZulBatStringSubStringsPerString;
  const int k = parent->ucZulBatStringJarsPerSubString;
  // Cleared before the checks, so a refused or emptied split leaves it cleared too; an
  // out-of-range parent never reaches this line.
  parent->usZulBatStringReconfigureSplitStrings = 0;
  if (n == 0 || k == 0) {
    std::printf("%s parent String %d, No substrings\r\n", "CreateSplitVirtualStrings()", p);
    // Substrings exist only while both counts do: a split switched off goes away.
    DeleteSubstrings(p, 0);
    RemoveJarsFromNonexistantSubstrings(p);
    return kNoRow;
  }
  // Refused before anything changes: a split must cover the string's jars exactly and
  // every new substring must find a free row.
  if (n > kMaxSubstrings || n * k != parent->usZulBatStringJars) {
    std::snprintf(detail, sizeof(detail),
                  "string %d: %d substrings of %d jars do not divide %u jars (max %d substrings)",
                  p, n, k, parent->usZulBatStringJars, kMaxSubstrings);
    return RefuseSplit(p, parent, detail);
  }
  // Every jar 1..n*k must have a row before anything is changed.
  for (int j = 1; j <= n * k; ++j) {
    if (JarRowOf(p, j) == kNoRow) {
      std::snprintf(detail, sizeof(detail), "string %d: jar %d missing, cannot split", p, j);
      return RefuseSplit(p, parent, detail);
    }
  }
  // Only substrings without a row need a new one; existing rows are reused.
  int needed = 0;
  for (int s = 1; s <= n; ++s) {
    if (VirtualStringRowOf(p * kSubstringIdFactor + s) == kNoRow) ++needed;
  }
  const IndexColumn* index = ptrZulBatVirtualStringIndex;
  if (!SegmentAttached(index) || index->intNumberOfRows + needed > index->usMaximumNumberOfRows) {
    std::snprintf(detail, sizeof(detail), "string %d: virtual string table full", p);
    return RefuseSplit(p, parent, detail);
  }

  // Equalization control on the parent is set to 2 before the rebuild.
  parent->ucZulBatStringEqualizationControl = 2;
  // Removes substrings numbered above n first, then builds 1..n in place.
  DeleteSubstrings(p, n);
  for (int s = 1; s <= n; ++s) {
    const int e = p * kSubstringIdFactor + s;
    uint16_t row = VirtualStringRowOf(e);
    if (row == kNoRow) {
      const int16_t id[1] = {static_cast<int16_t>(e)};
      row = EntityAdd(ptrZulBatVirtualStringIndex, id, active);
    }
    if (row == kNoRow) return kNoRow;  // counted free above; only a locked table lands here
    // The record is initialised before AddJarsToSubstring runs, because that call looks the
    // substring up by e.
    InitializeVirtualString(row, e, 1, p, s, k);
    AddJarsToSubstring(e);
  }
  // Frees jar rows still filed under substring numbers above n; both indexes are sorted once at
  // the end.
  RemoveJarsFromNonexistantSubstrings(p);
  SortUsingHash(ptrZulBatVirtualBatteryIndex);
  SortUsingHash(ptrZulBatVirtualStringIndex);
  return parentRow;
}

int DeleteSubstrings(int p, int n) {
  // A negative n is treated as 0, which deletes every substring of p.
  if (n < 0) n = 0;
  for (int s = n + 1; s <= kMaxSubstrings; ++s) {
    const int e = p * kSubstringIdFactor + s;
    if (VirtualStringRowOf(e) != kNoRow) DeleteVirtualString(e);
  }
  SortUsingHash(ptrZulBatVirtualStringIndex);
  return 0;
}

int DeleteVirtualString(int e) {
  // Letter ids 65..67 become combined ids 1..3; ids of at least kSubstringIdFactor trace as
  // numbers, the others as letters.
  if (e >= 65 && e <= 67) e -= kCombinedIdLetterBase;
  if (e >= kSubstringIdFactor) {
    ConsoleTrace("%s START, EntityID %d\n\r", "DeleteVirtualString()", e);
  } else {
    ConsoleTrace("%s START, EntityID %c\n\r", "DeleteVirtualString()", e + kCombinedIdLetterBase);
  }
  const uint16_t row = VirtualStringRowOf(e);
  ZulBatVirtualStringDefinations* v = SubstringAt(row);
  int result = kNoRow;
  if (v != nullptr) {
    // The id is queued on the shared delete list before the record is zeroed; a full list leaves
    // it out.
    if (SegmentAttached(ptrCommonVolatileMemory)) {
      AddEntityIdToDeleteList(ptrCommonVolatileMemory->virtualStringsToDelete, kDeleteListEntries,
                              static_cast<uint16_t>(e));
    }
    const int p = v->ucZulBatVirtualStringParentString;
    // Clears the parent's virtual-string link field whenever the substring names a parent.
    if (p != 0) {
      ZulBatStringDefinations* parent = StringAt(StringRowOf(p));
      if (parent != nullptr) parent->ucZulBatStringVirtualString = 0;
      ConsoleTrace("%s Erase References in parent string %d\n\r", "DeleteVirtualString()", p);
      v->ucZulBatVirtualStringParentString = 0;
    }
    // Its jar rows would otherwise keep naming a substring that no longer exists.
    ReleaseSubstringJars(e, false);
    SortUsingHash(ptrZulBatVirtualBatteryIndex);
    // Zeroing also clears the initialised markers, so a later InitializeVirtualString on this row
    // starts from defaults.
    std::memset(static_cast<void*>(v), 0, sizeof(*v));
    ConsoleTrace("%s Erase Properties %p, %p\n\r", "DeleteVirtualString()",
                 static_cast<void*>(Element(&ptrZulBatVirtualStringVoltageAP, row)),
                 static_cast<void*>(Element(&ptrZulBatVirtualStringDischargeStatusDP, row)));
    {
      // All nine property removals share one sort batch.
      PropertySortBatch suspended;
      RemoveAnalog(&ptrZulBatVirtualStringVoltageAP, row);
      RemoveAnalog(&ptrZulBatVirtualStringJarVoltageDeltaAP, row);
      RemoveAnalog(&ptrZulBatVirtualStringDischargeCurrentAP, row);
      RemoveAnalog(&ptrZulBatVirtualStringCurrentAP, row);
      RemoveAnalog(&ptrZulBatVirtualStringRippleCurrentAP, row);
      RemoveDiscrete(&ptrZulBatVirtualStringDischargeStatusDP, row);
      RemoveDiscrete(&ptrZulBatVirtualStringSensorComStatusDP, row);
      RemoveDiscrete(&ptrZulBatVirtualStringAggregateAdmitStatusDP, row);
      RemoveDiscrete(&ptrZulBatVirtualStringBatteryPackAlarmStatusDP, row);
    }
    IndexRowDelete(ptrZulBatVirtualStringIndex, row);
    result = 0;
  }
  // Runs even when no record was found; an id of 0 also lands here and resets the split counts of
  // strings 1 and 2.
  if (e <= kMaxCombinedId) DeleteReferencesToVirtualStrings(e);
  ConsoleTrace("%s END\n\r", "DeleteVirtualString()");
  return result;
}

int DeleteReferencesToVirtualStrings(int e) {
  // Touches only physical strings 1 and 2. Id 0 clears the link and both split counts; any other
  // id clears only a link equal to it. Each change bumps that string's update counter.
  for (int s = 1; s <= 2; ++s) {
    ZulBatStringDefinations* r = StringAt(StringRowOf(s));
    if (r == nullptr) continue;
    if (e == 0) {
      r->ucZulBatStringVirtualString = 0;
      r->ucZulBatStringSubStringsPerString = 0;
      r->ucZulBatStringJarsPerSubString = 0;
      ++r->usZulBatStringUpdateRequired;
    } else if (r->ucZulBatStringVirtualString == e) {
      r->ucZulBatStringVirtualString = 0;
      ++r->usZulBatStringUpdateRequired;
    }
  }
  return 0;
}

int AddEntityIdToDeleteList(uint16_t* list, int length, uint16_t e) {
  if (list == nullptr) return -1;
  // Returns the slot already holding e, or the first zero slot, which then takes e. Example: with
  // {12, 0, ...} the id 13 goes to slot 1 and 12 again returns slot 0. A null or full list gives
  // -1.
  for (int i = 0; i < length; ++i) {
    if (list[i] == e) return i;  // already handed over
    if (list[i] == 0) {
      list[i] = e;
      return i;
    }
  }
  return -1;
}

int InitializeVirtualString(uint16_t row, int e, int split, int p, int s, int k) {
  ZulBatVirtualStringDefinations* v = SubstringAt(row);
  if (v == nullptr) return 0;
  int fresh = 0;
  // Persistent defaults are written only when the initialised marker is missing: the record is
  // zeroed first, named, given its defaults and its update counter bumped.
  if (v->usZulBatVirtualStringInitialized != kVirtualStringReady) {
    std::memset(static_cast<void*>(v), 0, sizeof(*v));
    v->usZulBatVirtualStringControl = 1;
    char* name = reinterpret_cast<char*>(v->ucZulBatVirtualStringName);
    if (split) {
      std::snprintf(name, sizeof(v->ucZulBatVirtualStringName), "Split String %d.%d", p, s);
    } else {
      // Combined id 1 gives the letter 'A'.
      std::snprintf(name, sizeof(v->ucZulBatVirtualStringName), "Virtual String %c",
                    e + kCombinedIdLetterBase);
    }
    v->uiZulBatVirtualStringConnectionAdmittance = kDefaultConnectionAdmittance;
    v->usZulBatVirtualStringType = 0;
    v->ucZulBatVirtualStringEqualizationControl = 2;
    v->ucZulBatVirtualStringPolarityControl = 1;
    v->usZulBatVirtualStringDischargeEvents = 0;
    v->uiZulBatVirtualStringDischargeSecondsTotal = 0;
    v->ucZulBatVirtualStringPeriodicLoggingControl = 3;
    v->ucZulBatVirtualStringDischargeLoggingControl = 2;
    v->usZulBatVirtualStringDischargeThreshold = 0;
    v->usZulBatVirtualStringDischargeTimeout = 120;
    v->ucZulBatVirtualStringCurrentSensor = 0;
    v->ucZulBatVirtualStringUGM = 0;
    v->ucZulBatVirtualStringParentString = static_cast<uint8_t>(p);
    v->ucZulBatVirtualStringSubstringNumber = static_cast<uint8_t>(s);
    v->ubZulBatVirtualStringBatteryWarrantyPeriod = 1;
    v->uiZulBatVirtualStringBatteryInstallDate = static_cast<uint32_t>(GetLocalPOSIXtime());
    v->uiZulBatVirtualStringBatteryManufactureDate = kDefaultBatteryDate;
    v->ucZulBatVirtualStringDischargeCurrentRim = 0;
    v->ucZulBatVirtualStringDischargeCurrentInput = 1;
    v->ucZulBatVirtualStringDischargeCurrentPolarity = 1;
    v->ucZulBatVirtualStringAggregateBlockThreshold = 1;
    v->sZulBatVirtualStringAggregateAdmittanceThreshold = -40;
    v->usZulBatVirtualStringRechargeStatus = 1;
    v->usZulBatVirtualStringMaxRechargeLogTime = 0;
    v->uiZulBatVirtualStringRechargeStartTime = 0;
    v->usZulBatVirtualStringInitialized = kVirtualStringReady;
    ++v->usZulBatVirtualStringUpdateRequired;
    fresh = 1;
  }
  // The fields below are refreshed on every call, for new and existing records alike.
  v->ucZulBatVirtualStringSubstringNumber = static_cast<uint8_t>(s);
  // Keeps only the low byte of e.
  v->ucZulBatVirtualStringNumber = static_cast<uint8_t>(e & 0xFF);
  // Forces a terminator into the last byte of the name.
  v->ucZulBatVirtualStringName[sizeof(v->ucZulBatVirtualStringName) - 1] = 0;
  v->ucZulBatVirtualStringQualityFactor = 100;
  if (v->ucZulBatVirtualStringBatteryBank > 16) v->ucZulBatVirtualStringBatteryBank = 0;
  // A nonzero old 16-bit discharge total is moved into the 32-bit field once and then zeroed.
  if (v->usZulBatVirtualStringOldDischargeSecondsTotal != 0) {
    v->uiZulBatVirtualStringDischargeSecondsTotal =
        v->usZulBatVirtualStringOldDischargeSecondsTotal;
    v->usZulBatVirtualStringOldDischargeSecondsTotal = 0;
  }
  if (split) {
    v->usZulBatVirtualStringJars = static_cast<uint16_t>(k);
    // The starting jar is k*(s-1)+1: with k = 12, substring 2 starts at jar 13.
    v->ucZulBatVirtualStringParentStartingJar = static_cast<uint8_t>(k * (s - 1) + 1);
    // Only substring 1 keeps a current sensor, and only when the remote unit p + kFcsEntityOffset
    // exists and the sensor is unset or already p; all others get 0.
    const bool ownSensor =
        s == 1 && RemoteUnitExists(p + kFcsEntityOffset) &&
        (v->ucZulBatVirtualStringCurrentSensor == 0 || v->ucZulBatVirtualStringCurrentSensor == p);
    v->ucZulBatVirtualStringCurrentSensor = ownSensor ? static_cast<uint8_t>(p) : 0;
  } else {
    v->usZulBatVirtualStringJars = 0;
    v->ucZulBatVirtualStringParentStartingJar = 0;
  }
  // Volatile values are reset only when their own marker is missing: the substring starts
  // disconnected, with a com fault and missing currents, until the first update.
  if (v->usZulBatVirtualStringVolatileInitialized != kVirtualStringReady) {
    v->usZulBatVirtualStringRow = row;
    v->usZulBatVirtualStringStatus = kStringDisconnected;
    v->usZulBatVirtualStringSensorComStatus = kComFault;
    v->sZulBatVirtualStringCurrent = static_cast<int16_t>(kNoReading);
    v->usZulBatVirtualStringRippleCurrent = kNoReading;
    v->sZulBatVirtualStringDischargeCurrent = static_cast<int16_t>(kNoReading);
    v->usZulBatVirtualStringDischargeStatus = kNotDischarging;
    v->uiZulBatVirtualStringDischargeSeconds = 0;
    // Stored 65535 values fall back to the defaults 0 and 120.
    if (v->usZulBatVirtualStringDischargeThreshold == 65535) {
      v->usZulBatVirtualStringDischargeThreshold = 0;
    }
    if (v->usZulBatVirtualStringDischargeTimeout == 65535) {
      v->usZulBatVirtualStringDischargeTimeout = 120;
    }
    v->ucZulBatVirtualStringVoltageDischarge = 1;
    v->ucZulBatVirtualStringDischargeControl = 1;
    v->ucZulBatVirtualStringCurrentSensorDischarge = 1;
    std::memset(v->ucZulBatVirtualStringRippleCurrentTime, 0,
                sizeof(v->ucZulBatVirtualStringRippleCurrentTime));
    v->ucZulBatVirtualStringSummaryStatus = 0;
    v->uiZulBatVirtualStringJarVoltageTotalHiRes = 0;
    v->ucZulBatVirtualStringSensorCount = 0;
    v->ucZulBatVirtualStringSensorControl = 1;
    v->usZulBatVirtualStringEntityID = static_cast<uint16_t>(e);
    v->ucZulBatVirtualStringDischargeDetectedBy = 0;
    RepairDischargeInputs(v);
    v->usZulBatVirtualStringAggregateAdmitStatus = kAggregateAdmitNormal;
    v->usZulBatVirtualStringBatteryPackAlarmStatus = 1;
    std::memset(v->cZulBatVirtualStringSoftwareVersion, 0,
                sizeof(v->cZulBatVirtualStringSoftwareVersion));
    std::memset(v->cZulBatVirtualStringHardwareVersion, 0,
                sizeof(v->cZulBatVirtualStringHardwareVersion));
    std::memset(v->cZulBatVirtualStringSerialNumber, 0,
                sizeof(v->cZulBatVirtualStringSerialNumber));
    v->ucZulBatVirtualStringStateOfHealth = 250;
    v->usZulBatVirtualStringRemaingCapacity = kNoReading;
    v->usZulBatVirtualStringStateOfCharge = kNoReading;
    v->usZulBatVirtualStringBatteryPackAlarms = kNoReading;
    v->ucZulBatVirtualStringBatteryPackMbi = 0;
    v->ucZulBatVirtualStringBatteryPackDevice = 0;
    v->ucZulBatVirtualStringBatteryPackType = 0;
    // A sensor number above kMaxFcs is dropped to 0.
    if (v->ucZulBatVirtualStringCurrentSensor > kMaxFcs) v->ucZulBatVirtualStringCurrentSensor = 0;
    v->usZulBatVirtualStringVolatileInitialized = kVirtualStringReady;
  }
  {
    // Properties are published on every call, new record or not, in one sort batch together with
    // the current alarms.
    PropertySortBatch suspended;
    PublishSubstringProperties(row, e);
    InitializeVirtualStringCurrentAlarms(row);
  }
  // 1 when the record was initialised from scratch, 0 otherwise.
  return fresh;
}

int InitializeVirtualStringCurrentAlarms(uint16_t row) {
  const ZulBatVirtualStringDefinations* v = SubstringAt(row);
  if (v == nullptr) return 0;
  const int sensor = v->ucZulBatVirtualStringCurrentSensor;
  // Needs a sensor in 1..kMaxFcs and an entity for the substring's own id; returns 1 only when the
  // current properties were published.
  if (sensor < 1 || sensor > kMaxFcs || !EntityExists(v->usZulBatVirtualStringEntityID)) return 0;
  InitVirtualStringFcsAlarms(row, v->usZulBatVirtualStringEntityID);
  return 1;
}

int AddJarsToSubstring(int e) {
  ConsoleTrace("AddJarsToSubstring() START, entityID %d, enabled %d\r\n", e, Mode());
  if (Mode() != virtualStringsSplit) return -1;
  const int p = e / kSubstringIdFactor;
  const int s = e % kSubstringIdFactor;
  if (p < 1 || p > kMaxStrings) {
    std::printf("AddJarsToSubstring() Parent string %d out of range\r\n", p);
    return -1;
  }
  const ZulBatStringDefinations* parent = StringAt(StringRowOf(p));
  if (parent == nullptr) {
    std::printf("AddJarsToSubstring() Parent string %d not found\r\n", p);
    return -1;
  }
  ZulBatVirtualStringDefinations* v = SubstringAt(VirtualStringRowOf(e));
  if (v == nullptr) {
    std::printf("AddJarsToSubstring() Virtual string %d not found\r\n", e);
    return -1;
  }
  const int k = parent->ucZulBatStringJarsPerSubString;
  const int start = k * (s - 1) + 1;
  v->usZulBatVirtualStringJars = static_cast<uint16_t>(k);
  v->ucZulBatVirtualStringParentStartingJar = static_cast<uint8_t>(start);
  ConsoleTrace("AddJarsToSubstring() entityID %d, jarsPerSubstring %d, startingJar %d\r\n", e, k,
               start);
  // Rows already filed under e are freed first, so a rerun replaces the mapping rather than adding
  // to it.
  ReleaseSubstringJars(e, true);
  int mapped = 0;
  // Physical jars start..start+k-1 are mapped in order, each entry placed at the physical jar's
  // own row. Virtual numbers come from mapped + 1, so a missing jar or a refused add closes the
  // gap: if jar start+1 is missing, jar start+2 becomes virtual jar 2.
  for (int i = 0; i < k; ++i) {
    const uint16_t jarRow = JarRowOf(p, start + i);
    ZulBatJarDefinations* jarRecord = JarAt(jarRow);
    if (jarRecord == nullptr) {
      std::printf("AddJarsToSubstring() Not Enough Jars in this physical string\r");
      continue;
    }
    const int16_t index[2] = {static_cast<int16_t>(e), static_cast<int16_t>(mapped + 1)};
    if (EntityAddRow(ptrZulBatVirtualBatteryIndex, index, active, jarRow, addJarsToVirtualString) ==
        kNoRow) {
      continue;
    }
    jarRecord->uiZulBatJarVirtualStringEntityID = static_cast<uint16_t>(e);
    ++mapped;
    ConsoleTrace("AddJarsToSubstring() ADD entityID %d.%2d\r\n", e, mapped);
  }
  SortUsingHash(ptrZulBatVirtualBatteryIndex);
  ConsoleTrace("AddJarsToSubstring() END\r");
  // Returns the number of jars mapped, or -1 when not in split mode or when the parent or
  // substring is missing.
  return mapped;
}

int RemoveJarsFromNonexistantSubstrings(int p) {
  const ZulBatStringDefinations* parent = StringAt(StringRowOf(p));
  const int n = parent == nullptr ? 0 : parent->ucZulBatStringSubStringsPerString;
  int freed = 0;
  // Sweeps substring numbers n+1 through kMaxJarsPerString of p, n being the parent's current
  // count (0 without a parent record); the index is sorted only if some row was freed.
  for (int e = p * kSubstringIdFactor + n + 1; e <= p * kSubstringIdFactor + kMaxJarsPerString;
       ++e) {
    freed += ReleaseSubstringJars(e, false);
  }
  if (freed > 0) SortUsingHash(ptrZulBatVirtualBatteryIndex);
  return freed;
}

int FreeVirtualJar(uint16_t jarRow) {
  // Returns 1 after sorting when the row was released, 0 when it was already free or invalid.
  if (!ReleaseVirtualJarRow(jarRow)) return 0;
  SortUsingHash(ptrZulBatVirtualBatteryIndex);
  return 1;
}

// Combined virtual strings are never built, so there is nothing to start.
int InitCombinedVirtualStrings(int) { return 0; }

void DisplayVirtualStrings() {
  if (!SegmentAttached(ptrZulBatVirtualStringIndex) || !StartTelnetDebug()) return;
  FILE* out = ConsoleDebugGuard().telnetDebugPtr;
  // Walks the index in logical order from kFirstOfWalk until kNoRow, then stops the telnet output;
  // nothing prints unless StartTelnetDebug succeeds.
  for (uint16_t r = NextLogicalRow(ptrZulBatVirtualStringIndex, kFirstOfWalk); r != kNoRow;
       r = NextLogicalRow(ptrZulBatVirtualStringIndex, r)) {
    const ZulBatVirtualStringDefinations* v = SubstringAt(r);
    if (v == nullptr) break;
    std::fprintf(out, "DisplayVirtualStrings() row %u, entity %u, '%s', jars %u from %u\n\r", r,
                 v->usZulBatVirtualStringEntityID,
                 reinterpret_cast<const char*>(v->ucZulBatVirtualStringName),
                 v->usZulBatVirtualStringJars, v->ucZulBatVirtualStringParentStartingJar);
  }
  StopTelnetDebug();
}

int NextVirtualStringEntityID(int e, int split) {
  const IndexColumn* table = ptrZulBatVirtualStringIndex;
  if (!SegmentAttached(table)) return 0;
  // Returns the smallest active id above e of the same kind, split ids being those of at least
  // kSubstringIdFactor, or 0 when there is none; e = 0 yields the first id of that kind.
  int next = 0;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& entry = table->Row(r);
    if (entry.eRowStatus != active) continue;
    const int id = entry.sRowIndex[0];
    const bool isSplit = id >= kSubstringIdFactor;
    if ((split != 0) != isSplit) continue;
    if (id > e && (next == 0 || id < next)) next = id;
  }
  return next;
}

int InitVirtualStringFcsAlarms(uint16_t row, int entityId) {
  // -1 when the substring record is missing, 0 otherwise.
  if (RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings) == nullptr) return -1;
  {
    // Float and ripple current properties share one sort batch.
    PropertySortBatch batch;
    const size_t size = sizeof(ZulBatVirtualStringDefinations);
    const uint16_t id = static_cast<uint16_t>(entityId);
    InitAnalog(kSubstringFloatCurrent, VirtualStringPropertyOid(kSubstringFloatCurrent.column, id),
               row, size, rk_vstring);
    InitAnalog(kSubstringRippleCurrent,
               VirtualStringPropertyOid(kSubstringRippleCurrent.column, id), row, size, rk_vstring);
  }
  return 0;
}

void LinkUgmToSubstring(int ugm, uint16_t virtualStringRow, uint16_t substringVoltage) {
  // The UGM record is looked up before the range check; nothing changes unless ugm is 1..kUgmUnits
  // with a record. The record then holds row + 1 and the voltage as a signed 16-bit value.
  ZulRaUgmTableDefinations* record = RemoteUgmOf(kUgmEntityFirst + ugm - 1);
  if (ugm < 1 || ugm > kUgmUnits || record == nullptr) return;
  record->cZulRaUgmVirtualString = static_cast<char>(virtualStringRow + 1);
  record->sZulRaUgmVirtualStringVoltage = static_cast<int16_t>(substringVoltage);
}
