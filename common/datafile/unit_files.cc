/*
 * Saves remote units, battery banks and the controller's I/O records to segmented data files and
 * loads them back into the global record tables. Each family has a writer and a reader over a byte
 * sink or source (WriteRemTo and ReadRemFrom, WriteBankTo and ReadBankFrom, WriteDranelTo and
 * ReadDranelFrom). The Write*File, Read*File and Load*File functions hand these to the whole-file
 * helpers under a name built from the unit or bank number. A reader must take objects in exactly
 * the order its writer emits them: the file header, then each record object followed by its
 * property objects. Records carry update-required counters: a writer clears them as it stores each
 * object, a reader sets them to one only when a settable value from the file was replaced, and the
 * Is*UpdateRequired checks read them so that the WriteAll functions write only what changed.
 */
#include "common/datafile/unit_files.h"

#include <cstdio>
#include <cstring>

#include "common/property/properties.h"
#include "common/datafile/file_objects.h"
#include "common/db/index_table.h"
#include "common/log/log_queues.h"
#include "common/model/remote_units.h"
#include "common/model/settable_columns.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/local_io_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

using namespace file_objects;

namespace {

// ------------------------------------------------------------------ remote units
//
// "rim%d.d" etc.: segment one the unit (type 5, 1 record / 3 analog), segment two its
// members (type and counts per kind below), segment three the entity (type 11,
// 2 records / 2 discrete) when the unit has an entity row, segment four unused,
// segments five and six present but empty. Objects in order: unit record, its three
// analog properties; per member that exists its record and properties; last the
// entity data, entity status and their two discrete properties. Every object's id is
// the entity number.

struct UnitFileKind {
  // Matched against RemoteUnitKindOf(entity) by FileKindOf; it also picks the branch in MemberRow
  // and MemberRecord.
  RemoteUnitKind kind;
  // printf format that takes the entity number minus base, so entity 113 with base 110 gives
  // "rim3.d".
  const char* nameFormat;
  int base;
  // Written as segment two's type, and compared with it by ReadRemFrom before anything is loaded.
  uint32_t segmentType;
  // Segment two's counts; members is also the upper bound of k in every member loop.
  uint16_t members, analog, discrete;
  // Type, stored length and name of each member object; the reader builds error details such as
  // "Input Data 3" from the name.
  uint32_t objectType;
  uint32_t objectLength;
  const char* objectName;
  // Property lists written after each member's record; plEmpty where the kind has none.
  PropertyListId analogList, discreteList;
  // The member's columns that an SNMP SET may change, checked when a file is loaded.
  const SettableColumn* columns;
  // Number of entries at columns, passed with it to ReadSettableRecord.
  size_t columnCount;
};
// Element count of a column array taken at compile time, so a table entry's count cannot drift
// from its array.
template <size_t N>
constexpr size_t CountOf(const SettableColumn (&)[N]) {
  return N;
}
// One entry per unit kind; FileKindOf returns the first entry whose kind matches.
const UnitFileKind kUnitFileKinds[] = {
    {remoteUnitRim, "rim%d.d", 110, it_rim, kRimInputs, 1, 1, fot_inputData, kInputStoredBytes,
     "Input Data", plRemoteInputAnalog, plRemoteInputDiscrete, kRemoteInputColumns,
     CountOf(kRemoteInputColumns)},
    {remoteUnitRom, "rom%d.d", 120, it_rom, kRomOutputs, 0, 0, fot_outputData,
     kOutputStoredBytes, "Output Data", plEmpty, plEmpty, kRemoteOutputColumns,
     CountOf(kRemoteOutputColumns)},
    // The sensor's polarity is set through the string tables.
    {remoteUnitFcs, "ccs%d.d", 130, it_fcs, 1, 0, 1, fot_fcsData, kFcsStoredBytes, "Fcs Data",
     plEmpty, plFcsDiscrete, &kFcsPolarityColumn, 1},
    // The monitor's segment declares a discrete object it never stores.
    {remoteUnitUgm, "ugm%d.d", 140, it_ugm, 1, 3, 1, fot_ugmData, kUgmStoredBytes, "Ugm Data",
     plUgmAnalog, plEmpty, kRemoteUgmColumns, CountOf(kRemoteUgmColumns)},
    {remoteUnitMbi, "mbi%d.d", 150, it_mbi, kMbiDevices, 0, 1, fot_deviceData,
     kDeviceStoredBytes, "Device Data", plEmpty, plDeviceDiscrete, kRemoteDeviceColumns,
     CountOf(kRemoteDeviceColumns)},
};
// Fixes the stored object lengths, so a change in any record's stored size fails the build instead
// of changing the file layout unnoticed.
static_assert(kUnitStoredBytes == 48 && kInputStoredBytes == 200 && kOutputStoredBytes == 160 &&
                  kFcsStoredBytes == 48 && kUgmStoredBytes == 48 && kDeviceStoredBytes == 160,
              "stored lengths of the unit-file objects");

// Linear search of kUnitFileKinds; nullptr when the entity's kind has no entry, e.g.
// remoteUnitNone, and every caller treats that as an error or as nothing to do.
const UnitFileKind* FileKindOf(int entity) {
  const RemoteUnitKind kind = RemoteUnitKindOf(entity);
  for (const UnitFileKind& k : kUnitFileKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// Counts declared in segments one and three; they match the objects WriteRemTo and
// WriteEntityObjects emit for the unit and entity.
constexpr uint16_t kUnitSegmentAnalog = 3;
constexpr uint16_t kEntitySegmentRecords = 2;
constexpr uint16_t kEntitySegmentDiscrete = 2;
// Entity numbers that ReadAllRemFiles tries to load; with the bases above, 136 names "ccs6.d" and
// 154 names "mbi4.d".
constexpr int kUnitNumbers[] = {111, 112, 113, 114, 121, 122, 123, 124, 131, 132, 133,
                                134, 135, 136, 141, 142, 151, 152, 153, 154};
// Running totals used only in the progress lines; both count attempts, not successes.
uint32_t g_remUpdates = 0;
uint32_t g_remDeletes = 0;

// Row of member k (1-based) of the unit, or kNoRow.
uint16_t MemberRow(RemoteUnitKind kind, int entity, int k) {
  switch (kind) {
    case remoteUnitRim: return RemoteInputRowOf(entity, k);
    case remoteUnitRom: return RemoteOutputRowOf(entity, k);
    case remoteUnitFcs: return k == 1 ? RemoteFcsRowOf(entity) : kNoRow;
    case remoteUnitUgm: return k == 1 ? RemoteUgmRowOf(entity) : kNoRow;
    case remoteUnitMbi: return RemoteDeviceRowOf(entity, k);
    case remoteUnitNone: break;
  }
  return kNoRow;
}

// The member record at `row` and its update flag.
void* MemberRecord(RemoteUnitKind kind, uint16_t row, uint16_t** updateFlag) {
  switch (kind) {
    case remoteUnitRim: {
      ZulRaInputTableDefinations* r = RecordAt(ptrZulRaInputTableObjects, row, kMaxRemoteInputs);
      if (r != nullptr) *updateFlag = &r->usZulRaInputUpdateRequired;
      return r;
    }
    case remoteUnitRom: {
      ZulRaOutputTableDefinations* r =
          RecordAt(ptrZulRaOutputTableObjects, row, kMaxRemoteOutputs);
      if (r != nullptr) *updateFlag = &r->usZulRaOutputUpdateRequired;
      return r;
    }
    case remoteUnitFcs: {
      ZulRaFcsTableDefinations* r = RecordAt(ptrZulRaFcsTableObjects, row, kMaxFcs);
      if (r != nullptr) *updateFlag = &r->usZulRaFcsUpdateRequired;
      return r;
    }
    case remoteUnitUgm: {
      ZulRaUgmTableDefinations* r = RecordAt(ptrZulRaUgmTableObjects, row, kMaxUgm);
      if (r != nullptr) *updateFlag = &r->usZulRaUgmUpdateRequired;
      return r;
    }
    case remoteUnitMbi: {
      ZulRaDeviceTableDefinations* r =
          RecordAt(ptrZulRaDeviceTableObjects, row, kMaxModbusDevices);
      if (r != nullptr) *updateFlag = &r->usZulRaDeviceUpdateRequired;
      return r;
    }
    case remoteUnitNone: break;
  }
  return nullptr;
}

// True when any attached analog or discrete property of list id at row has a nonzero update flag.
// The capacity test comes before any indexing, so a row past the list yields false rather than a
// read outside it.
bool ListFlagged(PropertyListId id, uint16_t row) {
  const PropertyList& list = GetPropertyList(id);
  if (row >= ListCapacity(id)) return false;
  for (int i = 0; i < list.count; ++i) {
    const PropertyEntry& e = list.entries[i];
    if (e.analog != nullptr && SegmentAttached(*e.analog) && (*e.analog)[row].usUpdateRequired != 0) {
      return true;
    }
    if (e.discrete != nullptr && SegmentAttached(*e.discrete) &&
        (*e.discrete)[row].usUpdateRequired != 0) {
      return true;
    }
  }
  return false;
}

// Looks the entity up in the physical-entity index and folds any row at or past kMaxEntities into
// kNoRow, so callers test one value.
uint16_t EntityRowOf(int entity) {
  const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
  return row < kMaxEntities ? row : kNoRow;
}

void WriteEntityObjects(FileWrite& w, int entity, uint16_t row) {
  EntityPhyDefinations* data = RecordAt(ptrEntityPhyObjects, row, kMaxEntities);
  ZulEntityStatusTableDefinations* status =
      RecordAt(ptrZulEntityStatusTableObjects, row, kMaxEntities);
  if (data == nullptr || status == nullptr) {
    w.result = HandleError(-1, "Entity Find", " ", w.function);
    return;
  }
  // Each flag is cleared just before its object is written, which is what marks the entity clean
  // after a write.
  data->usEntPhysicalUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_entityData, 1, kEntityPhysicalStoredBytes,
                            static_cast<uint32_t>(entity), "Entity Data"),
           data, "Write Entity Data");
  status->usZulEntityStatusUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_entityStatus, 2, kEntityStatusStoredBytes,
                            static_cast<uint32_t>(entity), "Entity Status"),
           status, "Write Entity Data");
  // The entity's two discrete properties come last, matching the order ReadRemFrom reads them in.
  WriteProperties(w, plEntityDiscrete, row);
}

// Header of a unit file: every descriptor first present and empty, then the kind's.
DataFileHeader UnitFileHeader(const UnitFileKind& kind, bool hasEntity) {
  DataFileHeader header;
  InitFileHeader(&header);
  header.segmentOne = MakeSegment(1, it_unit, 1, kUnitSegmentAnalog, 0);
  header.segmentTwo = MakeSegment(1, kind.segmentType, kind.members, kind.analog, kind.discrete);
  if (hasEntity) {
    header.segmentThree =
        MakeSegment(1, it_entity, kEntitySegmentRecords, 0, kEntitySegmentDiscrete);
  } else {
    std::memset(&header.segmentThree, 0, sizeof(header.segmentThree));
  }
  std::memset(&header.segmentFour, 0, sizeof(header.segmentFour));
  return header;
}

// ------------------------------------------------------------------ banks

constexpr uint32_t kBankStoredObjectBytes = 100;
static_assert(kBankStoredObjectBytes <= kBankStoredBytes, "the bank object is the record's front");
uint32_t g_bankUpdates = 0;

// Rejects numbers outside 1..kMaxBanks, then finds the row through the bank index, because bank n
// need not lie in row n - 1.
ZulBatBankDefinations* BankAt(int bank) {
  if (bank < 1 || bank > kMaxBanks) return nullptr;
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  return RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
}

// False for a number out of range or a name that does not fit size; bank 3 gives "bank3.d".
bool BankFileName(int bank, char* name, size_t size) {
  if (bank < 1 || bank > kMaxBanks) return false;
  return std::snprintf(name, size, "bank%d.d", bank) < static_cast<int>(size);
}

// The bank number is the final arc, so each bank's remaining-runtime property gets its own OID.
OID BankRuntimeOid(int bank) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 19, 1, 11, static_cast<uint16_t>(bank)});
}

// ------------------------------------------------------------------ controller I/O
//
// "dranel.d": one the controller record and its measurements' properties (type 17),
// two the inputs 0 and 1 (type 18, version 2; discrete objects before the analog
// one), three the outputs 0 and 1 (type 19), four the power-system extension (type
// 20), five the alarm settings of the eight jar voltages of the small controller
// (type 17 again: they are the controller record's).

constexpr uint32_t kDranelInputSegmentVersion = 2;

}  // namespace

// ================================================================= remote units

bool RemoteUnitFileName(int entity, char* name, size_t size) {
  // An entity with no kind still gets a name, "unknown" followed by its number; the result is true
  // only if snprintf wrote something and did not truncate, so entity 152 into a 32-byte buffer
  // gives "mbi2.d" and true.
  const UnitFileKind* kind = FileKindOf(entity);
  const int n = kind == nullptr ? std::snprintf(name, size, "unknown%d.d", entity)
                                : std::snprintf(name, size, kind->nameFormat, entity - kind->base);
  return n > 0 && n < static_cast<int>(size);
}

// Emits the header, the unit record and its analog properties, then each member found with its
// record and properties, then the entity objects; ReadRemFrom depends on exactly this order.
int WriteRemTo(ByteSink& out, int entity) {
  FileWrite w{out, "WriteRemFile()"};
  const UnitFileKind* kind = FileKindOf(entity);
  const uint16_t row = RemoteUnitRowOf(entity);
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  // Fails before any byte is written, so a unit without a kind or record leaves the sink empty.
  if (kind == nullptr || unit == nullptr) return HandleError(-1, "Unit Find", " ", w.function);
  const uint16_t entityRow = EntityRowOf(entity);
  DataFileHeader header = UnitFileHeader(*kind, entityRow != kNoRow);
  WriteHeader(w, &header, "Header write");

  const uint32_t id = static_cast<uint32_t>(entity);
  unit->usZulRaUnitUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_unitData, kRemoteUnitObjectVersion, kUnitStoredBytes, id,
                            "Remote Unit Data"),
           unit, "Write Unit Data");
  WriteProperties(w, plRemoteUnitAnalog, row);
  // Members without a record are skipped, so a file can hold fewer member objects than segment two
  // declares; the reader skips the same members because it finds the same rows.
  for (int k = 1; k <= kind->members; ++k) {
    const uint16_t memberRow = MemberRow(kind->kind, entity, k);
    uint16_t* flag = nullptr;
    void* record = MemberRecord(kind->kind, memberRow, &flag);
    if (record == nullptr) continue;
    *flag = 0;
    w.Object(MakeObjectHeader(kind->objectType, kRemoteUnitObjectVersion, kind->objectLength, id,
                              kind->objectName),
             record, "Write Member Data");
    WriteProperties(w, kind->analogList, memberRow);
    WriteProperties(w, kind->discreteList, memberRow);
  }
  // Entity objects go last and only when the entity has a row; UnitFileHeader declared segment
  // three from the same test.
  if (entityRow != kNoRow) WriteEntityObjects(w, entity, entityRow);
  // FinishFile receives the header again and returns the write's overall result.
  return FinishFile(w, &header, "Header write");
}

// File names are built into 32 bytes; a name that does not fit ends the call with -1 before any
// file is opened.
int WriteRemFile(int entity) {
  char name[32];
  if (!RemoteUnitFileName(entity, name, sizeof(name))) return -1;
  // The writer callback produces the bytes; the second callback raises the unit's update flag
  // again, so whenever WriteWholeFile invokes it the unit stays marked for a later write.
  return WriteWholeFile(
      name, "Rem File Open", "WriteRemFile()",
      [entity](ByteSink& out) { return WriteRemTo(out, entity); },
      [entity] {
        ZulRaUnitTableDefinations* unit = RemoteUnitOf(entity);
        if (unit != nullptr) ++unit->usZulRaUnitUpdateRequired;
      });
}

// The file's name is built first because it goes into every error detail that FileRead reports.
int ReadRemFrom(ByteSource& in, int entity) {
  char name[32];
  const UnitFileKind* kind = FileKindOf(entity);
  if (kind == nullptr || !RemoteUnitFileName(entity, name, sizeof(name))) {
    return HandleError(-1, "Entity Number", " ", "ReadRemFile()");
  }
  FileRead r{in, "ReadRemFile()", name};
  // The whole file is checked before the header is parsed, so a file that fails the check changes
  // no record.
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  // The unit, its members and its entity must all be described, as written.
  if (header.segmentOne.type != it_unit || header.segmentTwo.type != kind->segmentType ||
      !SegmentInUse(header.segmentTwo) || !SegmentInUse(header.segmentThree) ||
      header.segmentThree.type != it_entity) {
    return HandleError(-1, "Header Error Check", r.Detail("file header"), r.function);
  }
  // CreateRem makes or finds the unit's rows; a result at or past kMaxRemoteUnits means there is
  // nowhere to load into.
  if (CreateRem(entity) >= kMaxRemoteUnits) {
    HandleError(-1, "Create", r.Detail("Remote Unit Data"), r.function);
    return NowhereToLoad();
  }
  // The row is looked up again after CreateRem, because the unit may have just been added.
  const uint16_t row = RemoteUnitRowOf(entity);
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  if (unit == nullptr) {
    HandleError(-1, "Create", r.Detail("Remote Unit Data"), r.function);
    return NowhereToLoad();
  }
  ObjectHeader h;
  bool unitReplaced = false;
  // The unit record is read with its settable columns checked; unitReplaced reports whether any
  // stored value had to be replaced, and the unit's analog properties follow in the count that
  // segment one declares.
  if (ReadSettableRecord(r, fot_unitData, unit, kUnitStoredBytes, "Unit Data Header Read", &h,
                         "Remote Unit Data", kRemoteUnitColumns, &unitReplaced) != 0 ||
      ReadProperties(r, plRemoteUnitAnalog, header.segmentOne.analogObjects, row) != 0) {
    return -1;
  }
  // Loads no more members than both the file declares and the kind allows: a file declaring 2
  // members of a kind with 4 loads members 1 and 2 only.
  const int members = header.segmentTwo.segmentObjects < kind->members
                          ? header.segmentTwo.segmentObjects
                          : kind->members;
  for (int k = 1; k <= members; ++k) {
    const uint16_t memberRow = MemberRow(kind->kind, entity, k);
    uint16_t* flag = nullptr;
    void* record = MemberRecord(kind->kind, memberRow, &flag);
    if (record == nullptr) continue;
    // Detail text such as "Input Data 2", used in errors about this member.
    char object[48];
    std::snprintf(object, sizeof(object), "%s %d", kind->objectName, k);
    bool replaced = false;
    if (ReadSettableRecord(r, kind->objectType, record, kind->objectLength, "Member Header Read",
                           &h, object, kind->columns, kind->columnCount, &replaced) != 0 ||
        ReadGroupProperties(r, header.segmentTwo, kind->analogList, kind->discreteList,
                            memberRow) != 0) {
      return -1;
    }
    // Written again without the value it should never have held.
    *flag = replaced ? 1 : 0;
  }
  // One-column key for the physical-entity index: the entity number itself.
  const int16_t index[1] = {static_cast<int16_t>(entity)};
  // EntityAdd yields the entity's row or a value at or past kMaxEntities on failure.
  const uint16_t entityRow = EntityAdd(ptrEntPhysicalTableIndex, index, active);
  if (entityRow >= kMaxEntities) {
    HandleError(-1, "Entity Find", r.Detail("Entity Data"), r.function);
    return NowhereToLoad();
  }
  // Entity data, status and their discrete properties are read in WriteEntityObjects' order, with
  // the property count taken from segment three.
  if (ReadEntityObjects(r, entity, entityRow) != 0 ||
      ReadProperties(r, plEntityDiscrete, header.segmentThree.discreteObjects, entityRow) != 0) {
    return -1;
  }
  // An input's mode from the file decides which of its two properties is live.
  if (kind->kind == remoteUnitRim) CreateRem(entity);
  // Left set only when the file held a replaced value, so the corrected record gets written back;
  // otherwise the file already matches memory and the unit is clean.
  unit->usZulRaUnitUpdateRequired = unitReplaced ? 1 : 0;
  return 0;
}

// Same reader as LoadRemFile, but handed to ReadWholeFile with a capturing lambda rather than to
// LoadWholeFile with the entity as argument.
int ReadRemFile(int entity) {
  char name[32];
  if (!RemoteUnitFileName(entity, name, sizeof(name))) return -1;
  return ReadWholeFile(name, "Rem File Open", "ReadRemFile()",
                       [entity](ByteSource& in) { return ReadRemFrom(in, entity); });
}

// 0 when no file name can be formed, so such entities count as having no file.
int DoesRemFileExist(int entity) {
  char name[32];
  return RemoteUnitFileName(entity, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

// Returns 0 for a unit without a kind, a record or an entity row, so such units are never reported
// as needing a write. The unit's and entity's own flags are checked first, then a missing file,
// then each member.
int IsRemUpdateRequired(int entity) {
  const UnitFileKind* kind = FileKindOf(entity);
  const uint16_t row = RemoteUnitRowOf(entity);
  const ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  const uint16_t entityRow = EntityRowOf(entity);
  if (kind == nullptr || unit == nullptr || entityRow == kNoRow) return 0;
  const EntityPhyDefinations* data = RecordAt(ptrEntityPhyObjects, entityRow, kMaxEntities);
  const ZulEntityStatusTableDefinations* status =
      RecordAt(ptrZulEntityStatusTableObjects, entityRow, kMaxEntities);
  if ((data != nullptr && data->usEntPhysicalUpdateRequired != 0) ||
      (status != nullptr && status->usZulEntityStatusUpdateRequired != 0) ||
      unit->usZulRaUnitUpdateRequired != 0 || ListFlagged(plRemoteUnitAnalog, row)) {
    return 1;
  }
  // A unit whose file is absent needs a write even if nothing in it is flagged.
  if (DoesRemFileExist(entity) == 0) return 1;
  for (int k = 1; k <= kind->members; ++k) {
    const uint16_t memberRow = MemberRow(kind->kind, entity, k);
    uint16_t* flag = nullptr;
    // The flag is dereferenced only after MemberRecord found the record and set it.
    if (MemberRecord(kind->kind, memberRow, &flag) == nullptr) continue;
    if (*flag != 0 || ListFlagged(kind->analogList, memberRow) ||
        ListFlagged(kind->discreteList, memberRow)) {
      return 1;
    }
  }
  return 0;
}

// Hands the plain function ReadRemFrom and the entity number to LoadWholeFile instead of a lambda.
int LoadRemFile(int entity) {
  char name[32];
  if (!RemoteUnitFileName(entity, name, sizeof(name))) return -1;
  return LoadWholeFile(name, "Rem File Open", "ReadRemFile()", ReadRemFrom, entity);
}

// Tries every fixed entity number and ignores the results, so one bad file does not stop the rest;
// the six indexes the loads may have added rows to are then sorted once at the end instead of
// after each file.
void ReadAllRemFiles() {
  for (int entity : kUnitNumbers) LoadRemFile(entity);
  SortUsingHash(ptrZulRaUnitIndex);
  SortUsingHash(ptrZulRaInputIndex);
  SortUsingHash(ptrZulRaOutputIndex);
  SortUsingHash(ptrZulRaUgmIndex);
  SortUsingHash(ptrZulRaFcsIndex);
  SortUsingHash(ptrZulRaDeviceIndex);
}

// Walks the unit index in logical order; returns the number of files written successfully.
int WriteAllRemFiles() {
  const IndexColumn* index = ptrZulRaUnitIndex;
  // An unattached index means no units at all, so nothing is written.
  if (!SegmentAttached(index)) return 0;
  int written = 0;
  uint16_t row = kFirstOfWalk;
  // n caps the walk at kMaxRemoteUnits steps, and the walk ends early at kNoRow or any row beyond
  // the table.
  for (int n = 0; n < kMaxRemoteUnits; ++n) {
    row = NextLogicalRow(index, row);
    if (row == kNoRow || row >= kMaxRemoteUnits) break;
    const int entity = index->Row(row).sRowIndex[0];
    // Entity 0 is an unset key; units without an entity row or without pending changes are passed
    // over.
    if (entity == 0 || EntityRowOf(entity) == kNoRow || IsRemUpdateRequired(entity) == 0) continue;
    if (WriteRemFile(entity) == 0) ++written;
    // The total counts attempts, so it rises even when WriteRemFile fails.
    std::printf("WriteAllRemFiles() Update entityId %d file, total updates %u\n\r", entity,
                ++g_remUpdates);
  }
  return written;
}

// Scans the unit rows physically rather than in index order, bounded by both kMaxRemoteUnits and
// the index's own row count; returns how many files were removed.
int DeleteRequiredRemFiles() {
  const IndexColumn* index = ptrZulRaUnitIndex;
  if (!SegmentAttached(index) || !SegmentAttached(ptrZulRaUnitTableObjects)) return 0;
  int deleted = 0;
  for (uint16_t row = 0; row < kMaxRemoteUnits && row < index->usMaximumNumberOfRows; ++row) {
    if (index->Row(row).eRowStatus != active) continue;
    ZulRaUnitTableDefinations& unit = ptrZulRaUnitTableObjects[row];
    if (unit.usZulRaUnitDeleteRequired == 0) continue;
    // Both flags are cleared before the entity check, so a row with entity 0 is reported once and
    // not retried on the next pass.
    unit.usZulRaUnitDeleteRequired = 0;
    unit.usZulRaUnitInitialized = 0;
    // The entity number is read before DeleteRem removes the unit, since the key would not be
    // reliable afterwards.
    const int entity = index->Row(row).sRowIndex[0];
    if (entity == 0) {
      HandleError(-1, "Delete REM", "entityID = 0", "DeleteRequiredRemFiles()");
      continue;
    }
    DeleteRem(entity);
    char name[32];
    // Rebuilds the same name the writer used, so the file removed is the unit's own.
    RemoteUnitFileName(entity, name, sizeof(name));
    DeleteNamedFile(name);
    std::printf("%s Del entityId %d '%s', deletes %u\n\r", "DeleteRequiredRemFiles()", entity,
                name, ++g_remDeletes);
    LogDebugf("TQ7main,Delete entity %d, file '%s'", entity, name);
    ++deleted;
  }
  return deleted;
}

// ================================================================= banks

int CreateBank(int bank) {
  // Returns kNoRow (as an int) for a bank outside 1..kMaxBanks or when CheckMaximumRows reports
  // kNoRow for the bank index.
  if (bank < 1 || bank > kMaxBanks || CheckMaximumRows(ptrZulBatBankIndex) == kNoRow) {
    return kNoRow;
  }
  const int16_t index[1] = {static_cast<int16_t>(bank)};
  // EntityAdd yields the bank's row, and that row number is what CreateBank returns.
  const uint16_t row = EntityAdd(ptrZulBatBankIndex, index, active);
  ZulBatBankDefinations* record = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  if (record == nullptr) return kNoRow;
  // A discharge start later than the current get_sec() count cannot belong to this run, so it is
  // dropped.
  if (record->uiZulBatBankDischargeStartTime > get_sec()) {
    record->uiZulBatBankDischargeStartTime = 0;
  }
  // Defaults apply only while the bank is not yet kBankReady, so calling CreateBank on a bank
  // already set up keeps its values; the update counter is raised so the new bank gets a file.
  if (record->usZulBatBankInitialized != kBankReady) {
    record->ucZulBatBankQualityFactor = 100;
    record->usZulBatBankEstimatedLoad = 50;
    record->uiZulBatBankDischargeStartTime = 0;
    record->usZulBatBankVoltage = 0;
    record->usZulBatBankPreviousVoltage = 0;
    record->uiZulBatBankPreviousVoltageTime = static_cast<uint32_t>(GetUTCseconds());
    record->iZulBatBankVoltageSlope = 0;
    ++record->usZulBatBankUpdateRequired;
    record->usZulBatBankInitialized = kBankReady;
    std::printf("%s bank %d initialized\r\n", "CreateBank()", bank);
  }
  // The property is registered on every call, including each time ReadBankFrom loads the bank.
  const OID oid = BankRuntimeOid(bank);
  // Minutes left; published without enabled limits, as every analog property starts.
  AnalogPropertyInit(&oid, SegmentAttached(ptrZulBatBankRemainingRuntimeAP)
                               ? ptrZulBatBankRemainingRuntimeAP
                               : nullptr,
                     1114916, row,
                     static_cast<int32_t>(row * sizeof(ZulBatBankDefinations) +
                                          offsetof(ZulBatBankDefinations,
                                                   usZulBatBankRemainingRuntime)),
                     rk_bank, disableAnalog, 0, 15, 32000, 32000, 1, "Remaining Runtime");
  // Callers cast this to uint16_t, so kNoRow survives the round trip as a row RecordAt can reject.
  return row;
}

int IsBankUpdateRequired(int bank) {
  // Through the index: banks come into being in any order (a string naming bank 5
  // before any other), so bank n need not lie in row n - 1.
  if (bank < 1 || bank > kMaxBanks) return 0;
  // A number outside the index yields a row that RecordAt turns into nullptr, so an unknown bank
  // reports 0.
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  ZulBatBankDefinations* record = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  // A zero record counter returns 0 at once, even if the runtime property alone is flagged.
  if (record == nullptr || record->usZulBatBankUpdateRequired == 0) return 0;
  const bool runtimeFlag = SegmentAttached(ptrZulBatBankRemainingRuntimeAP) &&
                           ptrZulBatBankRemainingRuntimeAP[row].usUpdateRequired != 0;
  // An uninitialized bank is set up first; CreateBank raises its counter, so the next check sees
  // it as pending.
  if (record->usZulBatBankInitialized != kBankReady) {
    CreateBank(bank);
    return runtimeFlag ? 1 : 0;
  }
  // Can exceed 1, e.g. a counter of 2 plus a flagged runtime gives 3; callers only test for
  // nonzero.
  return record->usZulBatBankUpdateRequired + (runtimeFlag ? 1 : 0);
}

// 0 for a bank number that names no file.
int DoesBankFileExist(int bank) {
  char name[32];
  return BankFileName(bank, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

// The row is looked up before BankAt validates the number, but it is used only after BankAt has
// accepted it.
int WriteBankTo(ByteSink& out, int bank) {
  FileWrite w{out, "WriteBankFile()"};
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  ZulBatBankDefinations* record = BankAt(bank);
  if (record == nullptr) return HandleError(-1, "Bank Find", " ", w.function);
  DataFileHeader header;
  // A bank file uses segment one only; every other descriptor is zero.
  std::memset(&header, 0, sizeof(header));
  header.segmentOne = MakeSegment(1, it_bank, 1, ListCount(plBankAnalog), 0);
  WriteHeader(w, &header, "Header write");
  // Cleared before the object is written, so the bank counts as clean after a write.
  record->usZulBatBankUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_bank, kBankObjectVersion, kBankStoredObjectBytes,
                            static_cast<uint32_t>(bank), "Bank"),
           record, "Write Bank Data");
  WriteProperties(w, plBankAnalog, row);
  return FinishFile(w, &header, "Header write");
}

// The second callback raises the bank's counter again whenever WriteWholeFile invokes it.
int WriteBankFile(int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return -1;
  return WriteWholeFile(
      name, "Bank File Open", "WriteBankFile()",
      [bank](ByteSink& out) { return WriteBankTo(out, bank); },
      [bank] {
        ZulBatBankDefinations* record = BankAt(bank);
        if (record != nullptr) ++record->usZulBatBankUpdateRequired;
      });
}

// The header, the object's type, its id (which must equal the bank number) and its length are all
// checked before CreateBank runs, so a bad file adds no bank row.
int ReadBankFrom(ByteSource& in, int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return HandleError(-1, "Bank Number", " ", "ReadBankFile()");
  FileRead r{in, "ReadBankFile()", name};
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  if (header.segmentOne.type != it_bank) {
    return HandleError(-1, "Header Type", r.Detail("file header"), r.function);
  }
  ObjectHeader h;
  if (ReadHeaderOf(r, &h, "Header checkCode") != 0) return -1;
  if (h.objectType != fot_bank) return HandleError(-1, "Header objectType", r.Detail(h), r.function);
  if (h.objectId != static_cast<uint32_t>(bank)) {
    return HandleError(-1, "Header objectId", r.Detail(h), r.function);
  }
  if (CheckObject(r, h, fot_bank, kBankStoredObjectBytes) != 0) return -1;
  // CreateBank either finds the existing bank or makes and initializes it; kNoRow cast to uint16_t
  // makes RecordAt return nullptr.
  const uint16_t row = static_cast<uint16_t>(CreateBank(bank));
  ZulBatBankDefinations* record = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  if (record == nullptr) {
    HandleError(-1, "Create", r.Detail(h), r.function);
    return NowhereToLoad();
  }
  // Loaded over a copy of the new bank, whose values stand for any out of range.
  ZulBatBankDefinations loaded;
  std::memcpy(&loaded, record, sizeof(loaded));
  if (ReadPayload(r, h, &loaded) != 0) return -1;
  // KeepSettableRanges compares the loaded values with the record's and reports how many it had to
  // keep; any nonzero count marks the bank for rewriting.
  const bool replaced =
      KeepSettableRanges(r, "Bank", kBankColumns, sizeof(kBankColumns) / sizeof(kBankColumns[0]),
                         &loaded, record, h.objectLength) > 0;
  // Only h.objectLength bytes, the length CheckObject accepted, are copied back; with 100 stored
  // bytes the record from byte 100 on keeps what CreateBank left.
  std::memcpy(record, &loaded, h.objectLength);
  // A start time from before this boot means nothing to this run's clock.
  if (record->uiZulBatBankDischargeStartTime > get_sec()) {
    record->uiZulBatBankDischargeStartTime = 0;
  }
  if (ReadProperties(r, plBankAnalog, header.segmentOne.analogObjects, row) != 0) return -1;
  // Set last so that a corrected bank is written again, while a clean load leaves it unflagged.
  record->usZulBatBankUpdateRequired = replaced ? 1 : 0;
  return 0;
}

int ReadBankFile(int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return -1;
  return ReadWholeFile(name, "Bank File Open", "ReadBankFile()",
                       [bank](ByteSource& in) { return ReadBankFrom(in, bank); });
}

int LoadBankFile(int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return -1;
  return LoadWholeFile(name, "Bank File Open", "ReadBankFile()", ReadBankFrom, bank);
}

// Tries every possible bank number and ignores failures, so missing files are simply skipped.
void ReadAllBankFiles() {
  for (int bank = 1; bank <= kMaxBanks; ++bank) LoadBankFile(bank);
}

int WriteAllBankFiles() {
  int written = 0;
  for (int bank = 1; bank <= kMaxBanks; ++bank) {
    if (BankAt(bank) == nullptr) continue;
    // A bank is written when it has no file yet or has pending changes; IsBankUpdateRequired runs
    // only when the file exists.
    if (DoesBankFileExist(bank) != 0 && IsBankUpdateRequired(bank) == 0) continue;
    if (WriteBankFile(bank) == 0) ++written;
    // The total counts attempts, so it rises even when WriteBankFile fails.
    std::printf("WriteAllBankFiles() Update bank %d file, total updates %u\n\r", bank,
                ++g_bankUpdates);
  }
  return written;
}

// ================================================================= controller I/O

int IsDranelUpdateRequired() {
  // Controller-level property lists are kept at row 0.
  const ZulDranelDefs* dranel = ptrZulDranelObjects;
  if (SegmentAttached(dranel) && dranel->usZulDranelUpdateRequired != 0) return 1;
  // Inputs and their properties are checked per index k; an unattached table is skipped rather
  // than read.
  for (uint16_t k = 0; k < kDranelInputs; ++k) {
    if (SegmentAttached(ptrZulDranelInputObjects) &&
        ptrZulDranelInputObjects[k].usZulDranelUpdateRequired != 0) {
      return 1;
    }
    if (ListFlagged(plDranelInputAnalog, k) || ListFlagged(plDranelInputDiscrete, k)) return 1;
  }
  for (uint16_t k = 0; k < kDranelOutputs; ++k) {
    if (SegmentAttached(ptrZulDranelOutputObjects) &&
        ptrZulDranelOutputObjects[k].usZulDranelUpdateRequired != 0) {
      return 1;
    }
  }
  // Properties at row 0 belong to the controller record itself; the jar-voltage settings use rows
  // 0 to kDranelJarVoltages - 1.
  if (ListFlagged(plDranelAnalog, 0) || ListFlagged(plDranelDiscrete, 0)) return 1;
  if (SegmentAttached(ptrZulPsExtensionsMibObjects) &&
      ptrZulPsExtensionsMibObjects->usZulPsExtUpdateRequired != 0) {
    return 1;
  }
  for (uint16_t k = 0; k < kDranelJarVoltages; ++k) {
    if (ListFlagged(plDranelJarAnalog, k)) return 1;
  }
  return 0;
}

int DoesDranelFileExist() { return NamedFileExists("dranel.d"); }

// All four tables must be attached before anything is written, since each is dereferenced below
// without further checks.
int WriteDranelTo(ByteSink& out) {
  FileWrite w{out, "WriteDranelFile()"};
  ZulDranelDefs* dranel = ptrZulDranelObjects;
  ZulPsExtensionsMibDefinations* ps = ptrZulPsExtensionsMibObjects;
  if (!SegmentAttached(dranel) || !SegmentAttached(ptrZulDranelInputObjects) ||
      !SegmentAttached(ptrZulDranelOutputObjects) || !SegmentAttached(ps)) {
    return HandleError(-1, "Write Dranel File", "no database", w.function);
  }
  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  // Segment five reuses the controller's data type with one entry per jar voltage, so its
  // properties load into the controller's jar list.
  header.segmentOne =
      MakeSegment(1, it_dranelData, 1, ListCount(plDranelAnalog), ListCount(plDranelDiscrete));
  header.segmentTwo = MakeSegment(kDranelInputSegmentVersion, it_dranelInputs, kDranelInputs,
                                  ListCount(plDranelInputAnalog), ListCount(plDranelInputDiscrete));
  header.segmentThree = MakeSegment(1, it_dranelOutputs, kDranelOutputs, 0, 0);
  header.segmentFour = MakeSegment(1, it_psExt, 1, 0, 1);
  header.segmentFive = MakeSegment(1, it_dranelData, kDranelJarVoltages,
                                   ListCount(plDranelJarAnalog), 0);
  WriteHeader(w, &header, "Header write");

  // The controller object is stored under id 1; inputs and outputs use their 0-based index as id.
  dranel->usZulDranelUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_dranelData, kDranelObjectVersion, kDranelStoredBytes, 1,
                            "Dranel Data"),
           dranel, "Write Dranel Data");
  WriteProperties(w, plDranelAnalog, 0);
  WriteProperties(w, plDranelDiscrete, 0);
  for (uint16_t k = 0; k < kDranelInputs; ++k) {
    ptrZulDranelInputObjects[k].usZulDranelUpdateRequired = 0;
    w.Object(MakeObjectHeader(fot_dranelInput, kDranelObjectVersion, kDranelInputStoredBytes, k,
                              "Dranel Input"),
             &ptrZulDranelInputObjects[k], "Write Dranel Input");
    // Discrete properties come before analog ones for each input, matching segment two's version
    // and the order ReadDranelFrom reads them in.
    WriteProperties(w, plDranelInputDiscrete, k);
    WriteProperties(w, plDranelInputAnalog, k);
  }
  for (uint16_t k = 0; k < kDranelOutputs; ++k) {
    ptrZulDranelOutputObjects[k].usZulDranelUpdateRequired = 0;
    w.Object(MakeObjectHeader(fot_dranelOutput, kDranelObjectVersion, kDranelOutputStoredBytes,
                              k, "Dranel Output"),
             &ptrZulDranelOutputObjects[k], "Write Dranel Output");
  }
  ps->usZulPsExtUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_psExt, kDranelObjectVersion, kPsExtensionStoredBytes, 1,
                            "PS Extension Data"),
           ps, "Write PS Extension Data");
  // Jar-voltage properties come last, one set per jar, with no record object of their own.
  for (uint16_t k = 0; k < kDranelJarVoltages; ++k) WriteProperties(w, plDranelJarAnalog, k);
  return FinishFile(w, &header, "Header write");
}

// Only the controller record's flag is raised again by the second callback, which suffices because
// IsDranelUpdateRequired tests it first.
int WriteDranelFile() {
  return WriteWholeFile(
      "dranel.d", "Dranel File Open", "WriteDranelFile()",
      [](ByteSink& out) { return WriteDranelTo(out); },
      [] {
        if (SegmentAttached(ptrZulDranelObjects)) ++ptrZulDranelObjects->usZulDranelUpdateRequired;
      });
}

// Checks that every table is attached before reading the file, and reports nowhere to load
// otherwise.
int ReadDranelFrom(ByteSource& in) {
  FileRead r{in, "ReadDranelFile()", "dranel.d"};
  ZulDranelDefs* dranel = ptrZulDranelObjects;
  ZulPsExtensionsMibDefinations* ps = ptrZulPsExtensionsMibObjects;
  if (!SegmentAttached(dranel) || !SegmentAttached(ptrZulDranelInputObjects) ||
      !SegmentAttached(ptrZulDranelOutputObjects) || !SegmentAttached(ps)) {
    HandleError(-1, "Read Dranel File", "no database", r.function);
    return NowhereToLoad();
  }
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  // Segments one to four must carry their expected types; segment five is optional.
  if (header.segmentOne.type != it_dranelData) {
    return HandleError(-1, "Item Type Check", r.Detail("file header"), r.function);
  }
  if (header.segmentTwo.type != it_dranelInputs) {
    return HandleError(-1, "Input Item Type Check", r.Detail("file header"), r.function);
  }
  if (header.segmentThree.type != it_dranelOutputs || header.segmentFour.type != it_psExt) {
    return HandleError(-1, "Output Item Type Check", r.Detail("file header"), r.function);
  }
  ObjectHeader h;
  // The controller record is read without a settable-column check, so its flag is not derived from
  // replaced values and is cleared at the end.
  if (ReadRecordObject(r, fot_dranelData, dranel, kDranelStoredBytes, "Dranel Data Header", &h) !=
          0 ||
      ReadGroupProperties(r, header.segmentOne, plDranelAnalog, plDranelDiscrete, 0) != 0) {
    return -1;
  }
  // Loads no more inputs than both the file declares and kDranelInputs allows; outputs below are
  // capped the same way.
  const int inputs = header.segmentTwo.segmentObjects < kDranelInputs
                         ? header.segmentTwo.segmentObjects
                         : kDranelInputs;
  for (uint16_t k = 0; k < inputs; ++k) {
    char object[32];
    std::snprintf(object, sizeof(object), "Dranel Input %u", k);
    bool replaced = false;
    // Discrete properties are read before analog ones, the order WriteDranelTo uses.
    if (ReadSettableRecord(r, fot_dranelInput, &ptrZulDranelInputObjects[k],
                           kDranelInputStoredBytes, "Dranel Input Header", &h, object,
                           kDranelInputColumns, &replaced) != 0 ||
        ReadProperties(r, plDranelInputDiscrete, header.segmentTwo.discreteObjects, k) != 0 ||
        ReadProperties(r, plDranelInputAnalog, header.segmentTwo.analogObjects, k) != 0) {
      return -1;
    }
    ptrZulDranelInputObjects[k].usZulDranelUpdateRequired = replaced ? 1 : 0;
  }
  const int outputs = header.segmentThree.segmentObjects < kDranelOutputs
                          ? header.segmentThree.segmentObjects
                          : kDranelOutputs;
  for (uint16_t k = 0; k < outputs; ++k) {
    char object[32];
    std::snprintf(object, sizeof(object), "Dranel Output %u", k);
    bool replaced = false;
    if (ReadSettableRecord(r, fot_dranelOutput, &ptrZulDranelOutputObjects[k],
                           kDranelOutputStoredBytes, "Dranel Output Header", &h, object,
                           kDranelOutputColumns, &replaced) != 0) {
      return -1;
    }
    ptrZulDranelOutputObjects[k].usZulDranelUpdateRequired = replaced ? 1 : 0;
  }
  // The power-system extension is read only when segment four is in use and declares at least one
  // object.
  if (SegmentInUse(header.segmentFour) && header.segmentFour.segmentObjects > 0) {
    if (ReadRecordObject(r, fot_psExt, ps, kPsExtensionStoredBytes, "PS Extension Header", &h) !=
        0) {
      return -1;
    }
    ps->usZulPsExtUpdateRequired = 0;
  }
  // Jar settings are read only when segment five is in use and carries the controller's data type;
  // a file without them loads with no jar properties read.
  if (SegmentInUse(header.segmentFive) && header.segmentFive.type == it_dranelData) {
    const int jars = header.segmentFive.segmentObjects < kDranelJarVoltages
                         ? header.segmentFive.segmentObjects
                         : kDranelJarVoltages;
    for (uint16_t k = 0; k < jars; ++k) {
      if (ReadProperties(r, plDranelJarAnalog, header.segmentFive.analogObjects, k) != 0) return -1;
    }
  }
  // Cleared last; LoadDranelFile may raise it again when no file exists.
  dranel->usZulDranelUpdateRequired = 0;
  return 0;
}

// Same reader as LoadDranelFile, handed to ReadWholeFile directly.
int ReadDranelFile() {
  return ReadWholeFile("dranel.d", "Dranel File Open", "ReadDranelFile()",
                       [](ByteSource& in) { return ReadDranelFrom(in); });
}

int LoadDranelFile() {
  // The lambda takes an unused int so that ReadDranelFrom fits the same LoadWholeFile call shape
  // as ReadRemFrom and ReadBankFrom; 0 fills that argument.
  const int result = LoadWholeFile("dranel.d", "Dranel File Open", "ReadDranelFile()",
                                   [](ByteSource& in, int) { return ReadDranelFrom(in); }, 0);
  // Unlike the unit and bank files this one is written only on request: what came
  // from a backup (or the defaults) in place of a damaged file is stored at once, or
  // the next start would find no file and lose it.
  if (DoesDranelFileExist() == 0 && SegmentAttached(ptrZulDranelObjects)) {
    // A raised controller flag is enough for IsDranelUpdateRequired to report a pending write.
    ++ptrZulDranelObjects->usZulDranelUpdateRequired;
  }
  return result;
}
