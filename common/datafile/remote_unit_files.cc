/*
 * Writes one remote unit, its members and its entity to a data file and loads them back, and walks
 * all units to write changed files and delete flagged ones. kUnitFileKinds maps a unit's kind to
 * its file name format, segment-two descriptor, member object type, property lists and settable
 * columns. MemberRow and MemberRecord turn a member number into a row and a record with its update
 * flag. Writing clears each update flag as its object is written. Reading creates the unit, checks
 * settable values while loading records, adds the entity row, and sets a flag again only where a
 * value was replaced.
 */
#include "common/datafile/remote_unit_files.h"

#include <cstdio>
#include <cstring>

#include "common/datafile/file_objects.h"
#include "common/db/index_table.h"
#include "common/log/log_queues.h"
#include "common/model/remote_units.h"
#include "common/model/settable_columns.h"
#include "common/property/properties.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/local_io_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

using namespace file_objects;

namespace {

// "rim%d.d" etc.: segment one the unit (type 5, 1 record / 3 analog), segment two its
// members (type and counts per kind below), segment three the entity (type 11,
// 2 records / 2 discrete) when the unit has an entity row, segment four unused,
// segments five and six present but empty. Objects in order: unit record, its three
// analog properties; per member that exists its record and properties; last the
// entity data, entity status and their two discrete properties. Every object's id is
// the entity number.

struct UnitFileKind {
  // The kind this entry serves; FileKindOf matches on it.
  RemoteUnitKind kind;
  // Formatted with entity - base: entity 111 with base 110 gives "rim1.d", and 131 with base 130
  // gives "ccs1.d".
  const char* nameFormat;
  int base;
  // Type written into segment two and required of it on read.
  uint32_t segmentType;
  // Member count and analog and discrete objects per member, written into segment two; members
  // also bounds the write and read loops.
  uint16_t members, analog, discrete;
  uint32_t objectType;
  // Bytes stored per member record.
  uint32_t objectLength;
  // Object name in the header, and with " k" appended, the label used for errors when member k is
  // read.
  const char* objectName;
  // plEmpty where the kind stores no properties of that sort.
  PropertyListId analogList, discreteList;
  // The member's columns that an SNMP SET may change, checked when a file is loaded.
  const SettableColumn* columns;
  // Number of entries in columns.
  size_t columnCount;
};
// Gives an array's length at compile time; the Fcs entry passes a single column and so gives its
// count, 1, by hand.
template <size_t N>
constexpr size_t CountOf(const SettableColumn (&)[N]) {
  return N;
}
const UnitFileKind kUnitFileKinds[] = {
    {remoteUnitRim, "rim%d.d", 110, it_rim, kRimInputs, 1, 1, fot_inputData, kInputStoredBytes,
     "Input Data", plRemoteInputAnalog, plRemoteInputDiscrete, kRemoteInputColumns,
     CountOf(kRemoteInputColumns)},
    {remoteUnitRom, "rom%d.d", 120, it_rom, kRomOutputs, 0, 0, fot_outputData, kOutputStoredBytes,
     "Output Data", plEmpty, plEmpty, kRemoteOutputColumns, CountOf(kRemoteOutputColumns)},
    // The sensor's polarity is set through the string tables.
    {remoteUnitFcs, "ccs%d.d", 130, it_fcs, 1, 0, 1, fot_fcsData, kFcsStoredBytes, "Fcs Data",
     plEmpty, plFcsDiscrete, &kFcsPolarityColumn, 1},
    // The monitor's segment declares a discrete object it never stores.
    {remoteUnitUgm, "ugm%d.d", 140, it_ugm, 1, 3, 1, fot_ugmData, kUgmStoredBytes, "Ugm Data",
     plUgmAnalog, plEmpty, kRemoteUgmColumns, CountOf(kRemoteUgmColumns)},
    {remoteUnitMbi, "mbi%d.d", 150, it_mbi, kMbiDevices, 0, 1, fot_deviceData, kDeviceStoredBytes,
     "Device Data", plEmpty, plDeviceDiscrete, kRemoteDeviceColumns, CountOf(kRemoteDeviceColumns)},
};
// Pins the stored lengths, so a change in a record layout stops the build before files of another
// size are written.
static_assert(kUnitStoredBytes == 48 && kInputStoredBytes == 200 && kOutputStoredBytes == 160 &&
                  kFcsStoredBytes == 48 && kUgmStoredBytes == 48 && kDeviceStoredBytes == 160,
              "stored lengths of the unit-file objects");

// Linear search of the five kinds; nullptr for any kind not in the table, such as remoteUnitNone.
const UnitFileKind* FileKindOf(int entity) {
  const RemoteUnitKind kind = RemoteUnitKindOf(entity);
  for (const UnitFileKind& k : kUnitFileKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// The unit segment declares one record with three analog objects.
constexpr uint16_t kUnitSegmentAnalog = 3;
// Entity data and entity status, each followed by one discrete property.
constexpr uint16_t kEntitySegmentRecords = 2;
constexpr uint16_t kEntitySegmentDiscrete = 2;
// Fixed numbers loaded at start-up: four rim, four rom, six fcs, two ugm and four mbi, 20 in all.
constexpr int kUnitNumbers[] = {111, 112, 113, 114, 121, 122, 123, 124, 131, 132,
                                133, 134, 135, 136, 141, 142, 151, 152, 153, 154};
// Running totals shown only in the progress lines.
uint32_t g_remUpdates = 0;
uint32_t g_remDeletes = 0;

// Row of member k (1-based) of the unit, or kNoRow.
uint16_t MemberRow(RemoteUnitKind kind, int entity, int k) {
  // Fcs and Ugm units have one member, so any k other than 1 gives kNoRow.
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
  // RecordAt bounds the row by the kind's table size; *updateFlag is set only when a record is
  // returned, so callers must test the result before using the flag.
  switch (kind) {
    case remoteUnitRim: {
      ZulRaInputTableDefinations* r = RecordAt(ptrZulRaInputTableObjects, row, kMaxRemoteInputs);
      if (r != nullptr) *updateFlag = &r->usZulRaInputUpdateRequired;
      return r;
    }
    case remoteUnitRom: {
      ZulRaOutputTableDefinations* r = RecordAt(ptrZulRaOutputTableObjects, row, kMaxRemoteOutputs);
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
      ZulRaDeviceTableDefinations* r = RecordAt(ptrZulRaDeviceTableObjects, row, kMaxModbusDevices);
      if (r != nullptr) *updateFlag = &r->usZulRaDeviceUpdateRequired;
      return r;
    }
    case remoteUnitNone: break;
  }
  return nullptr;
}

void WriteEntityObjects(FileWrite& w, int entity, uint16_t row) {
  // Both records are looked up by the entity's row.
  EntityPhyDefinations* data = RecordAt(ptrEntityPhyObjects, row, kMaxEntities);
  ZulEntityStatusTableDefinations* status =
      RecordAt(ptrZulEntityStatusTableObjects, row, kMaxEntities);
  // On a missing record the error is stored in w.result and no entity object is written.
  if (data == nullptr || status == nullptr) {
    w.result = HandleError(-1, "Entity Find", " ", w.function);
    return;
  }
  // Cleared before the write, so the stored copy holds 0 and the flag is clear again afterwards.
  data->usEntPhysicalUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_entityData, 1, kEntityPhysicalStoredBytes,
                            static_cast<uint32_t>(entity), "Entity Data"),
           data, "Write Entity Data");
  status->usZulEntityStatusUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_entityStatus, 2, kEntityStatusStoredBytes,
                            static_cast<uint32_t>(entity), "Entity Status"),
           status, "Write Entity Data");
  // Properties follow the two records, as the read side expects.
  WriteProperties(w, plEntityDiscrete, row);
}

// Header of a unit file: every descriptor first present and empty, then the kind's.
DataFileHeader UnitFileHeader(const UnitFileKind& kind, bool hasEntity) {
  DataFileHeader header;
  // InitFileHeader fills the defaults first; the lines below set only the unit's segments.
  InitFileHeader(&header);
  header.segmentOne = MakeSegment(1, it_unit, 1, kUnitSegmentAnalog, 0);
  header.segmentTwo = MakeSegment(1, kind.segmentType, kind.members, kind.analog, kind.discrete);
  if (hasEntity) {
    header.segmentThree =
        MakeSegment(1, it_entity, kEntitySegmentRecords, 0, kEntitySegmentDiscrete);
  } else {
    // Without an entity row, segment three is zeroed and no entity objects follow.
    std::memset(&header.segmentThree, 0, sizeof(header.segmentThree));
  }
  // Segment four is never used by unit files.
  std::memset(&header.segmentFour, 0, sizeof(header.segmentFour));
  return header;
}

}  // namespace

// False on an encoding error or when the name does not fit size. Entities of no known kind still
// get a name, e.g. "unknown999.d", and the call returns true if it fits.
bool RemoteUnitFileName(int entity, char* name, size_t size) {
  const UnitFileKind* kind = FileKindOf(entity);
  const int n = kind == nullptr ? std::snprintf(name, size, "unknown%d.d", entity)
                                : std::snprintf(name, size, kind->nameFormat, entity - kind->base);
  return n > 0 && n < static_cast<int>(size);
}

int WriteRemTo(ByteSink& out, int entity) {
  FileWrite w{out, "WriteRemFile()"};
  const UnitFileKind* kind = FileKindOf(entity);
  const uint16_t row = RemoteUnitRowOf(entity);
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  // Fails before any byte is written when the kind or the unit record is missing.
  if (kind == nullptr || unit == nullptr) return HandleError(-1, "Unit Find", " ", w.function);
  const uint16_t entityRow = EntityRowOf(entity);
  // Segment three is declared only when an entity row exists, matching whether the entity objects
  // are written.
  DataFileHeader header = UnitFileHeader(*kind, entityRow != kNoRow);
  WriteHeader(w, &header, "Header write");

  const uint32_t id = static_cast<uint32_t>(entity);
  // Cleared before the write, so the stored flag is 0.
  unit->usZulRaUnitUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_unitData, kRemoteUnitObjectVersion, kUnitStoredBytes, id,
                            "Remote Unit Data"),
           unit, "Write Unit Data");
  WriteProperties(w, plRemoteUnitAnalog, row);
  // Members with no record are skipped and write nothing.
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
  // Entity objects come last in the file.
  if (entityRow != kNoRow) WriteEntityObjects(w, entity, entityRow);
  return FinishFile(w, &header, "Header write");
}

int WriteRemFile(int entity) {
  char name[32];
  if (!RemoteUnitFileName(entity, name, sizeof(name))) return -1;
  // The first callback writes the file. The second, when WriteWholeFile runs it, raises the unit's
  // update flag so IsRemUpdateRequired reports the unit again.
  return WriteWholeFile(
      name, "Rem File Open", "WriteRemFile()",
      [entity](ByteSink& out) { return WriteRemTo(out, entity); },
      [entity] {
        ZulRaUnitTableDefinations* unit = RemoteUnitOf(entity);
        if (unit != nullptr) ++unit->usZulRaUnitUpdateRequired;
      });
}

int ReadRemFrom(ByteSource& in, int entity) {
  char name[32];
  const UnitFileKind* kind = FileKindOf(entity);
  // The kind is checked before the file name, so unknown entities are refused rather than reading
  // an "unknown" file.
  if (kind == nullptr || !RemoteUnitFileName(entity, name, sizeof(name))) {
    return HandleError(-1, "Entity Number", " ", "ReadRemFile()");
  }
  FileRead r{in, "ReadRemFile()", name};
  // CheckWholeFile runs before the header is parsed; any failure returns -1.
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  // The unit, its members and its entity must all be described, as written.
  if (header.segmentOne.type != it_unit || header.segmentTwo.type != kind->segmentType ||
      !SegmentInUse(header.segmentTwo) || !SegmentInUse(header.segmentThree) ||
      header.segmentThree.type != it_entity) {
    // Rejected when segment one is not the unit type, when segment two is unused or of another
    // type, or when segment three is unused or not the entity type.
    return HandleError(-1, "Header Error Check", r.Detail("file header"), r.function);
  }
  // CreateRem reports failure as a row at or above kMaxRemoteUnits; NowhereToLoad then supplies
  // the return value.
  if (CreateRem(entity) >= kMaxRemoteUnits) {
    HandleError(-1, "Create", r.Detail("Remote Unit Data"), r.function);
    return NowhereToLoad();
  }
  const uint16_t row = RemoteUnitRowOf(entity);
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  if (unit == nullptr) {
    HandleError(-1, "Create", r.Detail("Remote Unit Data"), r.function);
    return NowhereToLoad();
  }
  ObjectHeader h;
  bool unitReplaced = false;
  // ReadSettableRecord reports through unitReplaced whether a settable column had to be replaced;
  // the unit's analog properties follow.
  if (ReadSettableRecord(r, fot_unitData, unit, kUnitStoredBytes, "Unit Data Header Read", &h,
                         "Remote Unit Data", kRemoteUnitColumns, &unitReplaced) != 0 ||
      ReadProperties(r, plRemoteUnitAnalog, header.segmentOne.analogObjects, row) != 0) {
    return -1;
  }
  // Reads the smaller of the file's and the kind's member count: a file with 2 members against a
  // kind with 4 reads 2, and one with 6 reads only 4.
  const int members = header.segmentTwo.segmentObjects < kind->members
                          ? header.segmentTwo.segmentObjects
                          : kind->members;
  for (int k = 1; k <= members; ++k) {
    const uint16_t memberRow = MemberRow(kind->kind, entity, k);
    uint16_t* flag = nullptr;
    void* record = MemberRecord(kind->kind, memberRow, &flag);
    if (record == nullptr) continue;
    char object[48];
    // Gives labels such as "Input Data 3" for error messages.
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
  // The entity number is the one-column key of the entity index; EntityAdd returns its row, marked
  // active.
  const int16_t index[1] = {static_cast<int16_t>(entity)};
  const uint16_t entityRow = EntityAdd(ptrEntPhysicalTableIndex, index, active);
  // A row at or above kMaxEntities means the entity could not be added.
  if (entityRow >= kMaxEntities) {
    HandleError(-1, "Entity Find", r.Detail("Entity Data"), r.function);
    return NowhereToLoad();
  }
  if (ReadEntityObjects(r, entity, entityRow) != 0 ||
      ReadProperties(r, plEntityDiscrete, header.segmentThree.discreteObjects, entityRow) != 0) {
    return -1;
  }
  // An input's mode from the file decides which of its two properties is live.
  if (kind->kind == remoteUnitRim) CreateRem(entity);
  // Set last, so a unit whose settable value was replaced is written again on the next pass.
  unit->usZulRaUnitUpdateRequired = unitReplaced ? 1 : 0;
  return 0;
}

int ReadRemFile(int entity) {
  char name[32];
  if (!RemoteUnitFileName(entity, name, sizeof(name))) return -1;
  return ReadWholeFile(name, "Rem File Open", "ReadRemFile()",
                       [entity](ByteSource& in) { return ReadRemFrom(in, entity); });
}

// Returns 0 when no file name can be formed.
int DoesRemFileExist(int entity) {
  char name[32];
  return RemoteUnitFileName(entity, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

int IsRemUpdateRequired(int entity) {
  const UnitFileKind* kind = FileKindOf(entity);
  const uint16_t row = RemoteUnitRowOf(entity);
  const ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  const uint16_t entityRow = EntityRowOf(entity);
  // Units with no kind, no unit record or no entity row never ask to be written.
  if (kind == nullptr || unit == nullptr || entityRow == kNoRow) return 0;
  const EntityPhyDefinations* data = RecordAt(ptrEntityPhyObjects, entityRow, kMaxEntities);
  const ZulEntityStatusTableDefinations* status =
      RecordAt(ptrZulEntityStatusTableObjects, entityRow, kMaxEntities);
  // Any set flag on the entity, its status or the unit, or a flagged unit property, is enough.
  if ((data != nullptr && data->usEntPhysicalUpdateRequired != 0) ||
      (status != nullptr && status->usZulEntityStatusUpdateRequired != 0) ||
      unit->usZulRaUnitUpdateRequired != 0 || ListFlagged(plRemoteUnitAnalog, row)) {
    return 1;
  }
  // A missing file forces a write even when nothing is flagged.
  if (DoesRemFileExist(entity) == 0) return 1;
  // Only then are members checked, each through its own flag and its two lists.
  for (int k = 1; k <= kind->members; ++k) {
    const uint16_t memberRow = MemberRow(kind->kind, entity, k);
    uint16_t* flag = nullptr;
    if (MemberRecord(kind->kind, memberRow, &flag) == nullptr) continue;
    if (*flag != 0 || ListFlagged(kind->analogList, memberRow) ||
        ListFlagged(kind->discreteList, memberRow)) {
      return 1;
    }
  }
  return 0;
}

int LoadRemFile(int entity) {
  char name[32];
  if (!RemoteUnitFileName(entity, name, sizeof(name))) return -1;
  return LoadWholeFile(name, "Rem File Open", "ReadRemFile()", ReadRemFrom, entity);
}

void ReadAllRemFiles() {
  // Every fixed number is tried; the indexes are sorted once, after all loads.
  for (int entity : kUnitNumbers) LoadRemFile(entity);
  SortUsingHash(ptrZulRaUnitIndex);
  SortUsingHash(ptrZulRaInputIndex);
  SortUsingHash(ptrZulRaOutputIndex);
  SortUsingHash(ptrZulRaUgmIndex);
  SortUsingHash(ptrZulRaFcsIndex);
  SortUsingHash(ptrZulRaDeviceIndex);
}

int WriteAllRemFiles() {
  const IndexColumn* index = ptrZulRaUnitIndex;
  // Writes nothing while the unit index segment is not attached.
  if (!SegmentAttached(index)) return 0;
  int written = 0;
  uint16_t row = kFirstOfWalk;
  // Walks the index in logical order from kFirstOfWalk; n bounds the walk to kMaxRemoteUnits
  // steps.
  for (int n = 0; n < kMaxRemoteUnits; ++n) {
    row = NextLogicalRow(index, row);
    // Stops at the end of the walk or at a row beyond the unit table.
    if (row == kNoRow || row >= kMaxRemoteUnits) break;
    const int entity = index->Row(row).sRowIndex[0];
    // Skips entity 0, units without an entity row and units with nothing changed.
    if (entity == 0 || EntityRowOf(entity) == kNoRow || IsRemUpdateRequired(entity) == 0) continue;
    // A file that cannot be written is reported by the write, once: no line per pass.
    if (WriteRemFile(entity) != 0) continue;
    // Counts only files written without error.
    ++written;
    std::printf("WriteAllRemFiles() Update entityId %d file, total updates %u\n\r", entity,
                ++g_remUpdates);
  }
  return written;
}

int DeleteRequiredRemFiles() {
  const IndexColumn* index = ptrZulRaUnitIndex;
  if (!SegmentAttached(index) || !SegmentAttached(ptrZulRaUnitTableObjects)) return 0;
  int deleted = 0;
  // Scans physical rows, bounded by both the table size and the index's own row count.
  for (uint16_t row = 0; row < kMaxRemoteUnits && row < index->usMaximumNumberOfRows; ++row) {
    if (index->Row(row).eRowStatus != active) continue;
    ZulRaUnitTableDefinations& unit = ptrZulRaUnitTableObjects[row];
    if (unit.usZulRaUnitDeleteRequired == 0) continue;
    // Both flags are cleared before deleting, so the row is not handled again on the next pass,
    // including when its entity is 0.
    unit.usZulRaUnitDeleteRequired = 0;
    unit.usZulRaUnitInitialized = 0;
    const int entity = index->Row(row).sRowIndex[0];
    if (entity == 0) {
      HandleError(-1, "Delete REM", "entityID = 0", "DeleteRequiredRemFiles()");
      continue;
    }
    // The unit's rows are removed first, then its file.
    DeleteRem(entity);
    char name[32];
    RemoteUnitFileName(entity, name, sizeof(name));
    DeleteNamedFile(name);
    std::printf("%s Del entityId %d '%s', deletes %u\n\r", "DeleteRequiredRemFiles()", entity, name,
                ++g_remDeletes);
    // Also logged through the debug queue.
    LogDebugf("TQ7main,Delete entity %d, file '%s'", entity, name);
    ++deleted;
  }
  return deleted;
}
