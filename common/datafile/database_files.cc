/*
 * Writes and reads the controller's database files: the site file, one file per battery string
 * with its jars, and one file per combined or split virtual string. Name helpers turn a string
 * number or entity id into a file name, and every existence check and delete goes through them.
 * Each file kind has a pair of functions over byte streams, wrapped by Write, Read and Load
 * functions that bind them to the named file. Writers clear each record's update flag as they
 * store it. Readers check the whole file, create the model rows a file needs, and raise the flag
 * again when a value was out of range or a name held commas, so the corrected record is written
 * back.
 */
#include "common/datafile/database_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/records/property_records.h"
#include "common/datafile/atomic_file.h"
#include "common/datafile/check_code.h"
#include "common/datafile/file_codec.h"
#include "common/datafile/file_faults.h"
#include "common/datafile/file_objects.h"
#include "common/datafile/file_ops.h"
#include "common/datafile/model_access.h"
#include "common/datafile/property_lists.h"
#include "common/records/common_records.h"
#include "common/records/sentinels.h"
#include "common/records/entity_records.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/settable_columns.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/records/thermal_records.h"
#include "common/util/byte_pack.h"

using namespace file_objects;

namespace {

// The run-time part of a string record holds two settings an SNMP SET changes: the
// float current (column 7) and the longest recharge log time (column 37). The stored
// image keeps them in the first bytes of the record's `spare` behind a mark, so files
// of older writers (no mark) load with the defaults and older readers load the bytes
// into `spare` unused. (A virtual string's current, its column 7, is refreshed from
// the parent's float current on every update and may hold the no-reading value: the
// parent's setting is what is stored.)
constexpr uint16_t kStoredSettingsMark = 0x5E77;
// The six stored bytes start at the record's spare area; the assertion keeps the float current,
// the recharge log time and the mark inside the stored image.
constexpr size_t kStringSettingsAt = offsetof(ZulBatStringDefinations, spare);
static_assert(kStringSettingsAt + 6 <= kStringStoredBytes, "string settings inside the image");

// Applied to the stored image after the record is copied into it: two bytes of float current (its
// 16-bit pattern, so -5 is stored as 0xFFFB), two bytes of recharge log time and two bytes of
// mark.
static void EncodeStringSettings(uint8_t* image, const void* record) {
  const auto* s = static_cast<const ZulBatStringDefinations*>(record);
  IntegerToCharsLH(static_cast<uint16_t>(s->sZulBatStringFloatCurrent), image + kStringSettingsAt);
  IntegerToCharsLH(s->usZulBatStringMaxRechargeLogTime, image + kStringSettingsAt + 2);
  IntegerToCharsLH(kStoredSettingsMark, image + kStringSettingsAt + 4);
}
// Reads from the loaded record's own spare bytes, which still hold the image as it was stored;
// without the mark nothing changes, so an older file keeps the defaults.
static void DecodeStringSettings(const uint8_t* image, ZulBatStringDefinations* s) {
  if (CharsToIntLH(image + kStringSettingsAt + 4) != kStoredSettingsMark) return;
  // With a float-current sensor auxpoll keeps the field up to date; its no-reading
  // value is not a setting and leaves the default.
  const uint16_t floatCurrent = CharsToIntLH(image + kStringSettingsAt);
  // Casting back to int16_t restores the sign: the pattern 0xFFFB gives -5.
  if (floatCurrent != kNoReading) s->sZulBatStringFloatCurrent = static_cast<int16_t>(floatCurrent);
  s->usZulBatStringMaxRechargeLogTime = CharsToIntLH(image + kStringSettingsAt + 2);
}

}  // namespace

// ================================================================= names, existence

bool StringFileName(int stringNumber, char* name, size_t size) {
  // Accepts 1..kMaxStrings and fails when the name does not fit: 3 gives "string3.d". A buffer too
  // small makes snprintf report the full length, which fails the comparison.
  if (stringNumber < 1 || stringNumber > kMaxStrings) return false;
  return std::snprintf(name, size, "string%d.d", stringNumber) < static_cast<int>(size);
}

// Ids 1..3 become letters by adding 64 (1 gives "vstringA.d"), and ids 65..67 already are those
// letters, so 2 and 66 name the same file, "vstringB.d". Ids 100..9999 are written in decimal (403
// gives "vstring403.d"). Any other id, or a name that would be cut short, returns false.
bool VirtualStringFileName(int entityId, char* name, size_t size) {
  int n;
  if (entityId >= 1 && entityId <= 3) {
    n = std::snprintf(name, size, "vstring%c.d", static_cast<char>(entityId + 64));
  } else if (entityId >= 65 && entityId <= 67) {
    n = std::snprintf(name, size, "vstring%c.d", static_cast<char>(entityId));
  } else if (entityId > 99 && entityId <= 9999) {
    n = std::snprintf(name, size, "vstring%d.d", entityId);
  } else {
    return false;
  }
  return n > 0 && n < static_cast<int>(size);
}

int DoesMiscDataFileExist() { return NamedFileExists("miscData.d"); }

int DoesStringFileExist(int stringNumber) {
  char name[32];
  return StringFileName(stringNumber, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

int DoesCombinedStringFileExist(int entityId) {
  char name[32];
  // Ids 4..64 are not combined strings and report 0 without touching the file system.
  if (entityId > 3 && entityId < 65) return 0;
  return VirtualStringFileName(entityId, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

int DoesSplitStringFileExist(int entityId) {
  char name[32];
  // Split-string ids are above 99; any lower id reports 0.
  if (entityId <= 99) return 0;
  return VirtualStringFileName(entityId, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

int DeleteStringFile(int stringNumber) {
  char name[32];
  if (!StringFileName(stringNumber, name, sizeof(name))) return -1;
  const int result = DeleteNamedFile(name);
  LogDebugf("TQ7main,Delete string %d, file '%s' result %d", stringNumber, name, result);
  return result;
}

int DeleteCombinedStringFile(int entityId) {
  char name[32];
  // A non-combined id returns -1 without touching any file.
  if (entityId > 3 && entityId < 65) return -1;
  return VirtualStringFileName(entityId, name, sizeof(name)) ? DeleteNamedFile(name) : -1;
}

int DeleteSplitStringFile(int entityId) {
  char name[32];
  if (entityId <= 99) return -1;
  return VirtualStringFileName(entityId, name, sizeof(name)) ? DeleteNamedFile(name) : -1;
}

void DeleteAllCombinedStringFiles() {
  // Only 1..3 are walked, since 65..67 name the same three files.
  for (int entity = 1; entity <= 3; ++entity) {
    if (DoesCombinedStringFileExist(entity) == 1) DeleteCombinedStringFile(entity);
  }
}

void DeleteAllSplitStringFiles() {
  // Strings 1 and 2 may have up to 20 substrings, the others two.
  for (int string = 1; string <= kMaxStrings; ++string) {
    const int substrings = string <= 2 ? 20 : 2;
    for (int sub = 1; sub <= substrings; ++sub) {
      // A split string's id is its string number times 100 plus the substring number: string 4,
      // substring 2 is 402, which gives "vstring402.d".
      const int entity = string * 100 + sub;
      if (DoesSplitStringFileExist(entity) == 1) DeleteSplitStringFile(entity);
    }
  }
}

// ================================================================= miscData

int WriteMiscDataTo(ByteSink& out) {
  FileWrite w{out, "WriteMiscDataFile()"};
  // The controller entity has id 1; RecordAt gives null when the row does not reach a record, and
  // that case is caught just below.
  const uint16_t row = CurrentDataFileModel().findEntity(1);
  EntityPhyDefinations* entity = RecordAt(ptrEntityPhyObjects, row, kMaxEntities);
  ZulEntityStatusTableDefinations* status =
      RecordAt(ptrZulEntityStatusTableObjects, row, kMaxEntities);
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  if (entity == nullptr || status == nullptr)
    return HandleError(-1, "Entity Find", " ", w.function);
  if (!SegmentAttached(agent) || !SegmentAttached(nvm)) {
    return HandleError(-1, "Write Misc Data File", "no database", w.function);
  }

  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  // Segment one lists two objects (the nonvolatile memory and the site record) with the site
  // properties; segment two lists the two entity objects and only the discrete entity properties.
  header.segmentOne = MakeSegment(kMiscDataSegmentVersion, it_miscData, 2, ListCount(plSiteAnalog),
                                  ListCount(plSiteDiscrete));
  header.segmentTwo = MakeSegment(1, it_entity, 2, 0, ListCount(plEntityDiscrete));
  WriteHeader(w, &header, "Header write");

  // The nonvolatile memory is stored at its full structure size and carries no update flag of its
  // own.
  w.Object(MakeObjectHeader(nonvData, kNonvolatileObjectVersion, sizeof(CommonNonvolatileMemory), 1,
                            "NonvolatileData"),
           nvm, "Write Nonvolatile Data");
  // The site record's flag is cleared here and raised again by WriteMiscDataFile's second
  // callback.
  agent->usZulBatUpdateRequired = 0;
  w.Object(MakeObjectHeader(siteData, kSiteObjectVersion, kSiteStoredBytes, 0, "Site Data"), agent,
           "Write Site Data");
  WriteProperties(w, plSiteAnalog, 0);
  WriteProperties(w, plSiteDiscrete, 0);
  entity->usEntPhysicalUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_entityData, kEntityDataObjectVersion, kEntityPhysicalStoredBytes, 1,
                            "Entity Data"),
           entity, "Write Entity Data");
  status->usZulEntityStatusUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_entityStatus, kEntityStatusObjectVersion, kEntityStatusStoredBytes,
                            1, "Entity Status"),
           status, "Write Entity Data");
  // Entity properties are stored at the entity's row, where ReadMiscDataFrom loads them back.
  WriteProperties(w, plEntityDiscrete, row);
  return FinishFile(w, &header, "Header write");
}

int WriteMiscDataFile() {
  return WriteWholeFile(
      "miscData.d", "Write Misc Data File", "WriteMiscDataFile()",
      [](ByteSink& out) { return WriteMiscDataTo(out); },
      [] {
        if (SegmentAttached(ptrZulBatAgentObjects)) ++ptrZulBatAgentObjects->usZulBatUpdateRequired;
      });
}

int ReadMiscDataFrom(ByteSource& in) {
  FileRead r{in, "ReadMiscDataFile()", "miscData.d"};
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  ObjectHeader h;
  CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  bool replaced = false;
  // The callback receives the loaded record and a copy taken before loading. KeepSettableRanges
  // puts back the previous value of each listed column found out of range, and a positive result
  // marks the record as replaced.
  if (ReadRecordObject(r, nonvData, SegmentAttached(nvm) ? nvm : nullptr,
                       sizeof(CommonNonvolatileMemory), "Nonvolatile Data Header Read", &h,
                       [&](CommonNonvolatileMemory* loaded, const CommonNonvolatileMemory& before) {
                         const SettableColumn columns[] = {kMinimumAlarmTimeColumn,
                                                           kAlarmDetectionControlColumn};
                         // Using |= lets both the nonvolatile check and the site check count
                         // toward the one flag.
                         replaced |=
                             KeepSettableRanges(r, "NonvolatileData", columns, loaded, &before) > 0;
                       }) != 0) {
    return -1;
  }
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  if (ReadRecordObject(r, siteData, SegmentAttached(agent) ? agent : nullptr, kSiteStoredBytes,
                       "Site Data Header Read", &h,
                       [&](ZulBatAgentDefinations* loaded, const ZulBatAgentDefinations& before) {
                         replaced |= KeepSettableRanges(r, "Site Data", &kMeasurementIntervalColumn,
                                                        1, loaded, &before, kSiteStoredBytes) > 0;
                       }) != 0) {
    return -1;
  }
  // The site record's flag carries replacements found in either record, because the nonvolatile
  // memory has no flag of its own.
  agent->usZulBatUpdateRequired = replaced ? 1 : 0;
  if (ReadGroupProperties(r, header.segmentOne, plSiteAnalog, plSiteDiscrete, 0) != 0) return -1;
  // A file without segment two loads without the entity objects and still succeeds.
  if (!SegmentInUse(header.segmentTwo)) return 0;
  const uint16_t row = CurrentDataFileModel().findEntity(1);
  // Entity data and status for id 1 are read into the row that findEntity gives, followed by its
  // discrete properties using the count from segment two.
  if (ReadEntityObjects(r, 1, row) != 0) return -1;
  return ReadProperties(r, plEntityDiscrete, header.segmentTwo.discreteObjects, row);
}

int ReadMiscDataFile() {
  return ReadWholeFile("miscData.d", "Misc Data File Open", "ReadMiscDataFile()",
                       [](ByteSource& in) { return ReadMiscDataFrom(in); });
}

int LoadMiscDataFile() {
  return LoadWholeFile(
      "miscData.d", "Misc Data File Open", "ReadMiscDataFile()",
      [](ByteSource& in, int) { return ReadMiscDataFrom(in); }, 0);
}

// ================================================================= strings

int WriteStringDataTo(ByteSink& out, int stringNumber) {
  FileWrite w{out, "WriteStringDataFile()"};
  const DataFileModel& model = CurrentDataFileModel();
  const uint16_t row = model.findString(stringNumber);
  ZulBatStringDefinations* string = RecordAt(ptrZulBatStringObjects, row, kMaxStrings);
  if (string == nullptr) return HandleError(-1, "String Find", " ", w.function);

  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  // Segment one's type is the string number itself rather than an item type; segment two lists one
  // jar layout whatever the number of jars.
  header.segmentOne = MakeSegment(1, static_cast<uint32_t>(stringNumber), 1,
                                  ListCount(plStringAnalog), ListCount(plStringDiscrete));
  header.segmentTwo = MakeSegment(1, jar, 1, ListCount(plJarAnalog), ListCount(plJarDiscrete));
  WriteHeader(w, &header, "Write String File Header");

  // Names are stored without commas; the reader strips them again and flags the record if any
  // remain.
  StripCommas(string->zulBatStringName, sizeof(string->zulBatStringName));
  string->usZulBatStringUpdateRequired = 0;
  w.Object(MakeObjectHeader(stringData, kStringObjectVersion, kStringStoredBytes,
                            static_cast<uint32_t>(stringNumber), "String Data"),
           string, "Write String Data", EncodeStringSettings);
  WriteProperties(w, plStringAnalog, row);
  WriteProperties(w, plStringDiscrete, row);

  // At most kMaxJarsPerString jars are written, and a jar whose row has no record is skipped, so
  // the file may carry fewer jar objects than the count. Each jar's object id is its 1-based
  // number, which the reader uses to find or create the row.
  int jars = string->usZulBatStringJars;
  if (jars > kMaxJarsPerString) jars = kMaxJarsPerString;
  for (int j = 1; j <= jars; ++j) {
    const uint16_t jarRow = model.findJar(stringNumber, j);
    ZulBatJarDefinations* jarRecord = RecordAt(ptrZulBatBatteryObjects, jarRow, kMaxJars);
    if (jarRecord == nullptr) continue;
    StripCommas(jarRecord->cZulBatJarName, sizeof(jarRecord->cZulBatJarName));
    jarRecord->usZulBatJarUpdateRequired = 0;
    w.Object(MakeObjectHeader(fot_jarData, kJarObjectVersion, kJarStoredBytes,
                              static_cast<uint32_t>(j), "Jar Data"),
             jarRecord, "Write Jar Data");
    WriteProperties(w, plJarAnalog, jarRow);
    WriteProperties(w, plJarDiscrete, jarRow);
  }
  return FinishFile(w, &header, "Write String File Header");
}

int WriteStringDataFile(int stringNumber) {
  char name[32];
  if (!StringFileName(stringNumber, name, sizeof(name))) return -1;
  return WriteWholeFile(
      name, "String File Open", "WriteStringDataFile()",
      [stringNumber](ByteSink& out) { return WriteStringDataTo(out, stringNumber); },
      [stringNumber] {
        // The string is looked up by number the same way WriteStringDataTo does, and its update
        // flag is raised again when it is found.
        ZulBatStringDefinations* s = RecordAt(
            ptrZulBatStringObjects, CurrentDataFileModel().findString(stringNumber), kMaxStrings);
        if (s != nullptr) ++s->usZulBatStringUpdateRequired;
      });
}

int ReadStringDataFrom(ByteSource& in, int stringNumber) {
  char name[32];
  if (!StringFileName(stringNumber, name, sizeof(name))) return -1;
  FileRead r{in, "ReadStringFile()", name};
  if (CheckWholeFile(r, "String File Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "String File Read") != 0) return -1;
  const DataFileModel& model = CurrentDataFileModel();
  uint16_t row = model.findString(stringNumber);
  // A string the model does not know is created, so a file on its own can bring a string back.
  if (row == kNoRow) row = model.createString(stringNumber);
  ZulBatStringDefinations* string = RecordAt(ptrZulBatStringObjects, row, kMaxStrings);
  if (string == nullptr) {
    std::printf("ReadStringFile() ERROR - Cannot Create String?\n\r");
    return NowhereToLoad();
  }
  ObjectHeader h;
  bool replaced = false;
  if (ReadRecordObject(r, stringData, string, kStringStoredBytes, "String Data Header Read", &h,
                       [&](ZulBatStringDefinations* loaded, const ZulBatStringDefinations& before) {
                         // Decoding runs before the range check, so the float current and recharge
                         // log time taken from the spare bytes are checked like any other column.
                         DecodeStringSettings(reinterpret_cast<const uint8_t*>(loaded), loaded);
                         replaced = KeepSettableRanges(r, "String Data", kStringColumns, loaded,
                                                       &before) > 0;
                       }) != 0) {
    return -1;
  }
  // StripCommas reports whether it removed any commas; a name that had them flags the record for
  // rewriting, just as a replaced value does.
  const bool stripped = StripCommas(string->zulBatStringName, sizeof(string->zulBatStringName));
  string->usZulBatStringUpdateRequired = (stripped || replaced) ? 1 : 0;
  if (ReadGroupProperties(r, header.segmentOne, plStringAnalog, plStringDiscrete, row) != 0) {
    return -1;
  }

  // Birth-certificate objects are accepted only when segment three of the file is in use.
  const bool birthCertificates = SegmentInUse(header.segmentThree);
  // Jar objects run to the end of the stream: status 1 from ReadObjectHeader is a clean end and
  // returns 0, and any other non-zero status is an error. A string with no jars ends here at once.
  for (;;) {
    const int status = ReadObjectHeader(in, &h);
    if (status == 1) return 0;
    if (status != 0) return HandleError(-1, "Jar Header Read", r.Detail("header"), r.function);
    const int jarNumber = static_cast<int>(h.objectId);
    // The jar number goes into the read state so that later error details name the jar.
    r.jar = jarNumber;
    const bool jarObject = h.objectType == fot_jarData;
    if (!jarObject && !(birthCertificates && h.objectType == fot_jarBirthCertificate)) {
      return HandleError(-1, "Bad Object Type", r.Detail(h), r.function);
    }
    // Jar numbers run from 1 to kMaxJarsPerString.
    if (jarNumber < 1 || jarNumber > kMaxJarsPerString) {
      return HandleError(-1, "Jar Number", r.Detail(h), r.function);
    }
    uint16_t jarRow = model.findJar(stringNumber, jarNumber);
    // A birth certificate only attaches to an existing jar, so in the file it must come after that
    // jar's data object, which is what creates the row.
    if (!jarObject) {
      if (jarRow == kNoRow) return HandleError(-1, "Jar Find", r.Detail(h), r.function);
      if (ReadBirthCertificate(r, h, jarRow) != 0) return -1;
      continue;
    }
    if (jarRow == kNoRow) jarRow = model.createJar(stringNumber, jarNumber);
    // A created row must also lie below kMaxJars, the size of the jar table.
    if (jarRow == kNoRow || jarRow >= kMaxJars) {
      std::printf("ReadStringFile() ERROR - Cannot Create jar?\n\r");
      return NowhereToLoad();
    }
    if (ReadJarData(r, h, stringNumber, jarRow) != 0) return -1;
    // Each jar's properties follow its data object, counted by segment two.
    if (ReadGroupProperties(r, header.segmentTwo, plJarAnalog, plJarDiscrete, jarRow) != 0) {
      return -1;
    }
  }
}

int ReadStringDataFile(int stringNumber) {
  char name[32];
  if (!StringFileName(stringNumber, name, sizeof(name))) return -1;
  return ReadWholeFile(
      name, "String File Open", "ReadStringFile()",
      [stringNumber](ByteSource& in) { return ReadStringDataFrom(in, stringNumber); });
}

int LoadStringDataFile(int stringNumber) {
  char name[32];
  if (!StringFileName(stringNumber, name, sizeof(name))) return -1;
  // ReadStringDataFrom takes the string number as its int argument, and LoadWholeFile passes it
  // through.
  return LoadWholeFile(name, "String File Open", "ReadStringFile()", ReadStringDataFrom,
                       stringNumber);
}

// ================================================================= virtual strings

int WriteVirtualStringTo(ByteSink& out, int entityId) {
  FileWrite w{out, "WriteVirtualStringFile()"};
  const uint16_t row = CurrentDataFileModel().findVirtualString(entityId);
  ZulBatVirtualStringDefinations* vs =
      RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings);
  if (vs == nullptr) return HandleError(-1, "Virtual String Find", " ", w.function);

  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  // A virtual-string file has one segment, holding the record and its properties; its object id is
  // kVirtualStringObjectId whatever the entity.
  header.segmentOne = MakeSegment(1, it_vstring, 1, ListCount(plVirtualStringAnalog),
                                  ListCount(plVirtualStringDiscrete));
  WriteHeader(w, &header, "Write Virtual String File Header");
  StripCommas(reinterpret_cast<char*>(vs->ucZulBatVirtualStringName),
              sizeof(vs->ucZulBatVirtualStringName));
  vs->usZulBatVirtualStringUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_vstringData, kVirtualStringObjectVersion, kVirtualStringStoredBytes,
                            kVirtualStringObjectId, "Virtual String Data"),
           vs, "Write Virtual String Data");
  WriteProperties(w, plVirtualStringAnalog, row);
  WriteProperties(w, plVirtualStringDiscrete, row);
  return FinishFile(w, &header, "Write Virtual String File Header");
}

int WriteVirtualStringFile(int entityId) {
  char name[32];
  if (!VirtualStringFileName(entityId, name, sizeof(name))) return -1;
  return WriteWholeFile(
      name, "Virtual String File Open", "WriteVirtualStringFile()",
      [entityId](ByteSink& out) { return WriteVirtualStringTo(out, entityId); },
      [entityId] {
        ZulBatVirtualStringDefinations* vs =
            RecordAt(ptrZulBatVirtualStringObjects,
                     CurrentDataFileModel().findVirtualString(entityId), kMaxVirtualStrings);
        if (vs != nullptr) ++vs->usZulBatVirtualStringUpdateRequired;
      });
}

int ReadVirtualStringFrom(ByteSource& in, int entityId) {
  char name[32];
  if (!VirtualStringFileName(entityId, name, sizeof(name))) return -1;
  FileRead r{in, "ReadVirtualStringFile()", name};
  if (CheckWholeFile(r, "Virtual String File Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Virtual String File Read") != 0) return -1;
  const DataFileModel& model = CurrentDataFileModel();
  uint16_t row = model.findVirtualString(entityId);
  // A virtual string the model does not know is created so that the file can restore it.
  if (row == kNoRow) row = model.createVirtualString(entityId);
  ZulBatVirtualStringDefinations* vs =
      RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings);
  if (vs == nullptr) {
    std::printf("ReadVirtualStringFile() ERROR - Cannot Create virtual string %d?\n\r", entityId);
    return NowhereToLoad();
  }
  ObjectHeader h;
  bool replaced = false;
  if (ReadRecordObject(r, fot_vstringData, vs, kVirtualStringStoredBytes,
                       "Virtual String Data Header Read", &h,
                       [&](ZulBatVirtualStringDefinations* loaded,
                           const ZulBatVirtualStringDefinations& before) {
                         replaced = KeepSettableRanges(r, "Virtual String Data",
                                                       kVirtualStringColumns, loaded, &before) > 0;
                       }) != 0) {
    return -1;
  }
  const bool stripped = StripCommas(reinterpret_cast<char*>(vs->ucZulBatVirtualStringName),
                                    sizeof(vs->ucZulBatVirtualStringName));
  vs->usZulBatVirtualStringUpdateRequired = (stripped || replaced) ? 1 : 0;
  if (ReadGroupProperties(r, header.segmentOne, plVirtualStringAnalog, plVirtualStringDiscrete,
                          row) != 0) {
    return -1;
  }
  // The model's parent hook, when it is set, runs only after the record and its properties have
  // loaded.
  if (model.initVirtualStringFromParent != nullptr)
    model.initVirtualStringFromParent(row, entityId);
  return 0;
}

int ReadVirtualStringFile(int entityId) {
  char name[32];
  if (!VirtualStringFileName(entityId, name, sizeof(name))) return -1;
  return ReadWholeFile(name, "Virtual String File Open", "ReadVirtualStringFile()",
                       [entityId](ByteSource& in) { return ReadVirtualStringFrom(in, entityId); });
}

int LoadVirtualStringFile(int entityId) {
  char name[32];
  if (!VirtualStringFileName(entityId, name, sizeof(name))) return -1;
  return LoadWholeFile(name, "Virtual String File Open", "ReadVirtualStringFile()",
                       ReadVirtualStringFrom, entityId);
}
