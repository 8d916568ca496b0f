#include "common/datafile/file_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/datafile/atomic_file.h"
#include "common/datafile/check_code.h"
#include "common/datafile/database_files.h"
#include "common/datafile/file_codec.h"
#include "common/datafile/file_faults.h"
#include "common/datafile/file_ops.h"
#include "common/datafile/property_lists.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/settable_columns.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"

namespace file_objects {

constexpr uint32_t kAnalogReadLimit = sizeof(AnalogProperties);      // 84
constexpr uint32_t kDiscreteReadLimit = sizeof(DiscreteProperties);  // 232
constexpr uint32_t kConvertTargetVersion = 2;

// Set when a read failed for want of a place to load into (a record or row the
// database cannot give), not because of the file: such a file is not set aside.
static bool g_nowhereToLoad = false;

int NowhereToLoad() {
  g_nowhereToLoad = true;
  return -1;
}

bool ResetPending() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  return SegmentAttached(cvm) && cvm->uiControllerResetRequired == kControllerResetCode;
}

// Rows each property list's arrays hold.
int ListCapacity(PropertyListId id) {
  switch (id) {
    case plSiteAnalog:
    case plSiteDiscrete: return 1;
    case plStringAnalog:
    case plStringDiscrete: return kMaxStrings;
    case plVirtualStringAnalog:
    case plVirtualStringDiscrete: return kMaxVirtualStrings;
    case plJarAnalog:
    case plJarDiscrete: return kMaxJars;
    case plEntityDiscrete: return kMaxEntities;
    case plRemoteUnitAnalog: return kMaxRemoteUnits;
    case plRemoteInputAnalog:
    case plRemoteInputDiscrete: return kMaxRemoteInputs;
    case plFcsDiscrete: return kMaxFcs;
    case plUgmAnalog: return kMaxUgm;
    case plDeviceDiscrete: return kMaxModbusDevices;
    case plBankAnalog: return kMaxBanks;
    case plDranelAnalog:
    case plDranelDiscrete: return 1;
    case plEmpty: return 1 << 16;  // holds nothing: any row is fine
    case plDranelInputAnalog:
    case plDranelInputDiscrete: return kDranelInputs;
    case plPsExtensionDiscrete: return 1;
    case plDranelJarAnalog: return kDranelJarVoltages;
    case plThermalSystemDiscrete: return 1;
    case plThermalGroupAnalog:
    case plThermalGroupDiscrete: return kMaxThermalGroups;
    case plThermalTemperatureAnalog:
    case plThermalTemperatureDiscrete: return kMaxThermalTemperatures;
    default: return 0;
  }
}

// Removes commas from a text field in place, never looking past the field. True when
// any was removed.
bool StripCommas(char* field, size_t size) {
  size_t out = 0;
  bool stripped = false;
  for (size_t in = 0; in < size && field[in] != '\0'; ++in) {
    if (field[in] == ',') {
      stripped = true;
      continue;
    }
    field[out++] = field[in];
  }
  if (stripped) std::memset(field + out, 0, size - out);
  return stripped;
}

static_assert(sizeof(CommonNonvolatileMemory) <= kLargestPayload &&
                  kEntityPhysicalStoredBytes <= kLargestPayload &&
                  kDiscretePropertyStoredBytes <= kLargestPayload,
              "payload scratch too small");

// ---------------------------------------------------------------- writing

static void SealHeader(DataFileHeader* header) {
  header->length = kDataFileHeaderBytes;
  header->version = kDataFileHeaderVersion;
  header->spare = kDataFileSpare;
  SealFileHeader(header);
}

void WriteHeader(FileWrite& w, DataFileHeader* header, const char* error) {
  SealHeader(header);
  if (!WriteFileHeader(w.out, *header)) w.result = WriteFault(errno, error, " ", w.function);
}

// Puts the payload check into the header written first, once every object is out.
int FinishFile(FileWrite& w, DataFileHeader* header, const char* error) {
  *SegmentAt(header, kPayloadCheckSegment) = MakePayloadCheck(w.objects, w.crc);
  SealHeader(header);
  uint8_t bytes[kDataFileHeaderBytes];
  EncodeFileHeader(*header, bytes);
  if (!w.out.Rewrite(0, bytes, sizeof(bytes)) && w.result == 0) {
    w.result = WriteFault(errno, error, "payload check", w.function);
  }
  return w.result;
}

void WriteProperties(FileWrite& w, PropertyListId id, uint16_t row) {
  const PropertyList& list = GetPropertyList(id);
  if (row >= ListCapacity(id)) {
    w.result = HandleError(-1, "Property Row", list.entries[0].label, w.function);
    return;
  }
  for (int i = 0; i < list.count; ++i) {
    const PropertyEntry& e = list.entries[i];
    if (e.analog != nullptr) {
      AnalogProperties* array = *e.analog;
      if (!SegmentAttached(array)) {
        w.result = HandleError(-1, "Write Analog Property", e.label, w.function);
        continue;
      }
      ObjectHeader h = MakeObjectHeader(analogData, kAnalogObjectVersion,
                                        kAnalogPropertyStoredBytes, e.objectId, e.label);
      array[row].usUpdateRequired = 0;
      w.Object(h, &array[row], "Write Analog Property");
    } else if (e.discrete != nullptr) {
      DiscreteProperties* array = *e.discrete;
      if (!SegmentAttached(array)) {
        w.result = HandleError(-1, "Write Discrete Property", e.label, w.function);
        continue;
      }
      ObjectHeader h = MakeObjectHeader(discreteData, kDiscreteObjectVersion,
                                        kDiscretePropertyStoredBytes, e.objectId, e.label);
      array[row].usUpdateRequired = 0;
      w.Object(h, &array[row], "Write Discrete Property");
    }
  }
}

bool ListFlagged(PropertyListId id, uint16_t row) {
  const PropertyList& list = GetPropertyList(id);
  if (row >= ListCapacity(id)) return false;
  for (int i = 0; i < list.count; ++i) {
    const PropertyEntry& e = list.entries[i];
    if (e.analog != nullptr && SegmentAttached(*e.analog) &&
        (*e.analog)[row].usUpdateRequired != 0) {
      return true;
    }
    if (e.discrete != nullptr && SegmentAttached(*e.discrete) &&
        (*e.discrete)[row].usUpdateRequired != 0) {
      return true;
    }
  }
  return false;
}

uint16_t ListCount(PropertyListId id) { return static_cast<uint16_t>(GetPropertyList(id).count); }

// Reports a fault of a file when it is news (see file_faults.h); -1 either way.
int FileFault(const char* fileName, int error, const char* operation, const char* detail,
              const char* function) {
  if (NoteFileFault(fileName, error)) HandleError(error, operation, detail, function);
  return -1;
}

void FileWorks(const char* fileName, const char* function) {
  const uint32_t attempts = ClearFileFault(fileName);
  if (attempts == 0) return;
  std::printf("%s %s works again after %u failed attempts\n\r", function, fileName, attempts);
  LogErrorf("%s %s works again after %u failed attempts", function, fileName, attempts);
}

namespace {
const char* g_writingFile = nullptr;
}  // namespace

WritingFile::WritingFile(const char* fileName) : previous_(g_writingFile) {
  g_writingFile = fileName;
}
WritingFile::~WritingFile() { g_writingFile = previous_; }

int WriteFault(int error, const char* operation, const char* detail, const char* function) {
  if (g_writingFile == nullptr) return HandleError(error, operation, detail, function);
  return FileFault(g_writingFile, error, operation, detail, function);
}

// ---------------------------------------------------------------- reading

// Reads one object of `type` into `record`, after its header and size check.
int ReadRecordObject(FileRead& r, uint32_t type, void* record, uint32_t limit,
                     const char* headerError, ObjectHeader* h) {
  if (ReadHeaderOf(r, h, headerError) != 0 || CheckObject(r, *h, type, limit) != 0) return -1;
  if (record == nullptr) {
    HandleError(-1, "Record Missing", r.Detail(*h), r.function);
    return NowhereToLoad();
  }
  return ReadPayload(r, *h, record);
}

// The most bytes an object of `type` may carry; 0 for a type the database files never hold.
static uint32_t PayloadLimit(uint32_t type) {
  switch (type) {
    case nonvData: return sizeof(CommonNonvolatileMemory);
    case siteData: return kSiteStoredBytes;
    case analogData: return kAnalogReadLimit;
    case discreteData: return kDiscreteReadLimit;
    case stringData: return kStringStoredBytes;
    case fot_jarData: return kJarStoredBytes;
    case fot_jarBirthCertificate: return kBirthCertificateStoredBytes;
    case fot_vstringData: return kVirtualStringStoredBytes;
    case fot_entityData: return kEntityPhysicalStoredBytes;
    case fot_entityStatus: return kEntityStatusStoredBytes;
    case fot_unitData: return kUnitStoredBytes;
    case fot_inputData: return kInputStoredBytes;
    case fot_outputData: return kOutputStoredBytes;
    case fot_fcsData: return kFcsStoredBytes;
    case fot_ugmData: return kUgmStoredBytes;
    case fot_deviceData: return kDeviceStoredBytes;
    case fot_bank: return kBankStoredBytes;
    case fot_dranelData: return kDranelStoredBytes;
    case fot_dranelInput: return kDranelInputStoredBytes;
    case fot_dranelOutput: return kDranelOutputStoredBytes;
    case fot_psExt: return kPsExtensionStoredBytes;
    case fot_thermalinkSys: return kThermalSystemStoredBytes;
    case fot_thermalinkGroup: return kThermalGroupStoredBytes;
    case fot_thermalinkTempMeas: return kThermalTemperatureStoredBytes;
    default: return 0;
  }
}

// Reads the file header and checks the codes of the header and of every descriptor
// in use; the whole file is refused on any mismatch, before any object is read.
int ReadHeader(FileRead& r, DataFileHeader* header, const char* readError) {
  uint8_t bytes[kDataFileHeaderBytes];
  if (r.in.Read(bytes, sizeof(bytes)) != sizeof(bytes)) {
    return HandleError(-1, readError, r.Detail("short file"), r.function);
  }
  if (VerifyFileHeader(bytes) != 0) {
    return HandleError(-1, "Header checkCode", r.Detail("file header"), r.function);
  }
  DecodeFileHeader(bytes, header);
  for (int n = 0; n < kDataFileSegments; ++n) {
    const uint32_t length = SegmentAt(header, n)->length;
    if (length != 0 && length != kSegmentSpecBytes) {
      return HandleError(-1, readError, r.Detail("segment length"), r.function);
    }
  }
  if (!SegmentInUse(header->segmentOne)) {
    return HandleError(-1, readError, r.Detail("no segment"), r.function);
  }
  return 0;
}

// The whole file is checked before any of it is loaded, so a file damaged anywhere
// (a bad object header, an object cut short, a payload that does not match the
// payload check) changes nothing in the database. Leaves the source at its start.
int CheckWholeFile(FileRead& r, const char* readError) {
  DataFileHeader header;
  if (ReadHeader(r, &header, readError) != 0) return -1;
  uint32_t crc = 0;
  uint32_t objects = 0;
  uint8_t payload[kLargestPayload];
  r.jar = 0;
  for (;;) {
    ObjectHeader h;
    const int status = ReadObjectHeader(r.in, &h);
    if (status == 1) break;
    if (status != 0) {
      char what[48];
      std::snprintf(what, sizeof(what), "header of object %u", objects + 1);
      return HandleError(-1, "Object Header checkCode", r.Detail(what), r.function);
    }
    if (h.objectType == fot_jarData) r.jar = static_cast<int>(h.objectId);
    const uint32_t limit = PayloadLimit(h.objectType);
    if (limit == 0) return HandleError(-1, "Bad Object Type", r.Detail(h), r.function);
    if (h.objectLength == 0) return HandleError(-1, "Object length zero", r.Detail(h), r.function);
    if (h.objectLength > limit) return HandleError(-1, "Data too long", r.Detail(h), r.function);
    if (r.in.Read(payload, h.objectLength) != h.objectLength) {
      return HandleError(-1, "Object Read", r.Detail(h), r.function);
    }
    crc = Crc32(crc, payload, h.objectLength);
    ++objects;
  }
  r.jar = 0;
  uint16_t storedObjects = 0;
  uint32_t storedCrc = 0;
  if (PayloadCheckOf(header, &storedObjects, &storedCrc) &&
      (storedObjects != objects || storedCrc != crc)) {
    return HandleError(-1, "Payload checkCode", r.Detail("object payloads"), r.function);
  }
  if (!r.in.Rewind()) return HandleError(errno, readError, r.Detail("rewind"), r.function);
  return 0;
}

// Values outside the range an SNMP SET accepts are not taken from a file: each such
// value keeps what the record held before the load (its default), with a message.
// Returns how many were replaced. Only the first `stored` bytes of the record come
// from a file: a column beyond them is not looked at.
int KeepSettableRanges(FileRead& r, const char* object, const SettableColumn* columns, size_t count,
                       void* loaded, const void* before, size_t stored) {
  int replaced = 0;
  for (size_t i = 0; i < count; ++i) {
    const SettableColumn& c = columns[i];
    int32_t value;
    int32_t previous;
    if (!ColumnWritable(c) || c.counter || ColumnRefusesEverySet(c) ||
        static_cast<size_t>(c.offset) + c.bytes > stored || !ColumnValue(c, loaded, &value) ||
        !ColumnValue(c, before, &previous)) {
      continue;
    }
    if ((value >= c.min && value <= c.max) || value == previous) continue;
    std::memcpy(static_cast<uint8_t*>(loaded) + c.offset,
                static_cast<const uint8_t*>(before) + c.offset, c.bytes);
    char what[112];
    const int n =
        std::snprintf(what, sizeof(what), "%s field %u value %d outside %d..%d, default %d kept",
                      object, static_cast<unsigned>(c.offset), value, c.min, c.max, previous);
    if (n < 0) what[0] = '\0';
    HandleError(-1, "Value Range", r.Detail(what), r.function);
    ++replaced;
  }
  return replaced;
}

int ReadSettableRecord(FileRead& r, uint32_t type, void* record, uint32_t limit,
                       const char* headerError, ObjectHeader* h, const char* object,
                       const SettableColumn* columns, size_t count, bool* replaced) {
  if (ReadHeaderOf(r, h, headerError) != 0 || CheckObject(r, *h, type, limit) != 0) return -1;
  if (record == nullptr) {
    HandleError(-1, "Record Missing", r.Detail(*h), r.function);
    return NowhereToLoad();
  }
  uint8_t scratch[kLargestPayload];
  if (limit > sizeof(scratch)) return HandleError(-1, "Data too long", r.Detail(*h), r.function);
  std::memcpy(scratch, record, limit);
  if (ReadPayload(r, *h, scratch) != 0) return -1;
  if (KeepSettableRanges(r, object, columns, count, scratch, record, h->objectLength) > 0) {
    *replaced = true;
  }
  std::memcpy(record, scratch, h->objectLength);
  return 0;
}

int ReadHeaderOf(FileRead& r, ObjectHeader* header, const char* error) {
  if (ReadObjectHeader(r.in, header) != 0)
    return HandleError(-1, error, r.Detail("header"), r.function);
  return 0;
}

// Checks type and length of a record object; `limit` is the most the record takes.
int CheckObject(FileRead& r, const ObjectHeader& h, uint32_t type, uint32_t limit) {
  if (h.objectType != type) return HandleError(-1, "Bad Object Type", r.Detail(h), r.function);
  if (h.objectLength == 0) return HandleError(-1, "Object length zero", r.Detail(h), r.function);
  if (h.objectLength > limit) return HandleError(-1, "Data too long", r.Detail(h), r.function);
  return 0;
}

int ReadPayload(FileRead& r, const ObjectHeader& h, void* into) {
  if (r.in.Read(into, h.objectLength) != h.objectLength) {
    return HandleError(-1, "Object Read", r.Detail(h), r.function);
  }
  return 0;
}

int ReadAnalogObject(FileRead& r, AnalogProperties* live) {
  ObjectHeader h;
  if (ReadHeaderOf(r, &h, "Analog Property Header Read") != 0) return -1;
  if (h.objectVersion != kAnalogObjectVersion) {
    return HandleError(-1, "Old Version", r.Detail(h), r.function);
  }
  if (CheckObject(r, h, analogData, kAnalogReadLimit) != 0) return -1;
  AnalogProperties scratch;
  std::memset(&scratch, 0, sizeof(scratch));
  if (ReadPayload(r, h, &scratch) != 0) return -1;
  live->usUpdateRequired = 0;
  if (scratch.usInitialized == kAnalogPropertyReady) {
    const bool published = live->usInitialized == kAnalogPropertyReady;
    scratch.ePendingAlarmStatus = pasReady;
    scratch.lgAnalogAlarmDetectionTime = 0;
    scratch.enumCurrentAlarmState = casNominal;
    char name[kObjectNameBytes + 1];
    std::memcpy(name, h.objectName, kObjectNameBytes);
    name[kObjectNameBytes] = '\0';
    const bool replaced = KeepSettableRanges(r, name, kAnalogPropertyColumns, &scratch, live) > 0;
    // Everything after valueOffset up to the stored end; the live value offset and
    // the table row are this run's own.
    constexpr size_t kFrom = sizeof(scratch.valueOffset);
    std::memcpy(reinterpret_cast<uint8_t*>(live) + kFrom,
                reinterpret_cast<const uint8_t*>(&scratch) + kFrom,
                kAnalogPropertyStoredBytes - kFrom);
    if (!published) live->usAnalogIndexRow = kNoRow;
    // The file is written again without the value it should never have held.
    live->usUpdateRequired = replaced ? 1 : 0;
  }
  return 0;
}

int ReadDiscreteObject(FileRead& r, DiscreteProperties* live, uint16_t row) {
  ObjectHeader h;
  if (ReadHeaderOf(r, &h, "Discrete Property Header Read") != 0) return -1;
  if (CheckObject(r, h, discreteData, kDiscreteReadLimit) != 0) return -1;
  DiscreteProperties scratch;
  std::memset(&scratch, 0, sizeof(scratch));
  if (ReadPayload(r, h, &scratch) != 0) return -1;
  if (h.objectVersion != kDiscreteObjectVersion) {
    // An older layout: keep the live defaults and have them written back as version 2.
    std::printf("ReadDiscreteProperty() ERROR - %s Old Version %u?\n\r", h.objectName,
                h.objectVersion);
    LogDebugf("%s, Convert %s ver %u to ver %u, row %d", "ReadDiscreteProperty()", h.objectName,
              h.objectVersion, kConvertTargetVersion, row);
    live->usUpdateRequired = 1;
    return 0;
  }
  live->usUpdateRequired = 0;
  if (scratch.usInitialized == kDiscretePropertyReady) {
    const bool published = live->usInitialized == kDiscretePropertyReady;
    scratch.enumDiscreteAlarmState = dasNominal;
    scratch.lgDiscreteAlarmDetectionTime = 0;
    for (ValidDiscreteValues& value : scratch.dvValues) {
      value.enumDiscreteAlarmState = dasNominal;
      value.ePendingAlarmStatus = pasReady;
    }
    char name[kObjectNameBytes + 1];
    std::memcpy(name, h.objectName, kObjectNameBytes);
    name[kObjectNameBytes] = '\0';
    const int values = scratch.charDiscreteValues < kDiscreteValueSlots ? scratch.charDiscreteValues
                                                                        : kDiscreteValueSlots;
    int replaced = 0;
    for (int v = 0; v < values; ++v) {
      replaced += KeepSettableRanges(r, name, &kDiscreteValueEnableColumn, 1, &scratch.dvValues[v],
                                     &live->dvValues[v], sizeof(ValidDiscreteValues));
    }
    constexpr size_t kFrom = sizeof(scratch.valueOffset);
    std::memcpy(reinterpret_cast<uint8_t*>(live) + kFrom,
                reinterpret_cast<const uint8_t*>(&scratch) + kFrom,
                kDiscretePropertyStoredBytes - kFrom);
    if (!published) live->usDiscreteIndexRow = kNoRow;
    live->usUpdateRequired = replaced > 0 ? 1 : 0;
  }
  return 0;
}

// The first `count` properties of a list for the object at `row`; the walk also
// ends at the end of the list.
int ReadProperties(FileRead& r, PropertyListId id, int count, uint16_t row) {
  const PropertyList& list = GetPropertyList(id);
  if (row >= ListCapacity(id)) return HandleError(-1, "Property Row", r.Detail("row"), r.function);
  for (int i = 0; i < count && i < list.count; ++i) {
    const PropertyEntry& e = list.entries[i];
    if (e.analog != nullptr) {
      if (!SegmentAttached(*e.analog)) {
        HandleError(-1, "Record Missing", r.Detail(e.label), r.function);
        return NowhereToLoad();
      }
      if (ReadAnalogObject(r, &(*e.analog)[row]) != 0) return -1;
    } else if (e.discrete != nullptr) {
      if (!SegmentAttached(*e.discrete)) {
        HandleError(-1, "Record Missing", r.Detail(e.label), r.function);
        return NowhereToLoad();
      }
      if (ReadDiscreteObject(r, &(*e.discrete)[row], row) != 0) return -1;
    } else {
      break;
    }
  }
  return 0;
}

// The properties of one group member, as its segment counts them.
int ReadGroupProperties(FileRead& r, const SegmentSpec& segment, PropertyListId analog,
                        PropertyListId discrete, uint16_t row) {
  if (ReadProperties(r, analog, segment.analogObjects, row) != 0) return -1;
  return ReadProperties(r, discrete, segment.discreteObjects, row);
}

int ReadJarData(FileRead& r, const ObjectHeader& h, int stringNumber, uint16_t row) {
  if (CheckObject(r, h, fot_jarData, kJarStoredBytes) != 0) return -1;
  ZulBatJarDefinations* jar = RecordAt(ptrZulBatBatteryObjects, row, kMaxJars);
  if (jar == nullptr) {
    HandleError(-1, "Record Missing", r.Detail(h), r.function);
    return NowhereToLoad();
  }
  // A shorter payload of an older layout keeps the live values of the rest.
  ZulBatJarDefinations scratch;
  std::memcpy(&scratch, jar, sizeof(scratch));
  if (ReadPayload(r, h, &scratch) != 0) return -1;
  const int jarNumber = static_cast<int>(h.objectId);
  const bool oldVersion = h.objectVersion != kJarObjectVersion;
  if (oldVersion) {
    std::printf("%s ERROR - %s Old Version %u? string %d, jar %d\n\r", r.function, h.objectName,
                h.objectVersion, stringNumber, jarNumber);
  }
  if (scratch.usZulBatBatteryInitialized != kJarReady) {
    HandleError(-1, "Jar Data", r.Detail("Uninitialized data"), r.function);
    return 0;
  }
  const bool replaced = KeepSettableRanges(r, "Jar Data", kJarColumns, &scratch, jar) > 0;
  std::memcpy(jar, &scratch, kJarStoredBytes);
  const bool stripped = StripCommas(jar->cZulBatJarName, sizeof(jar->cZulBatJarName));
  if (oldVersion) {
    LogDebugf("%s, Convert %s ver %u to ver %u, string %d, jar %d, row %d", r.function,
              h.objectName, h.objectVersion, kConvertTargetVersion, stringNumber, jarNumber, row);
  }
  jar->usZulBatJarUpdateRequired = (oldVersion || stripped || replaced) ? 1 : 0;
  return 0;
}

int ReadBirthCertificate(FileRead& r, const ObjectHeader& h, uint16_t row) {
  if (CheckObject(r, h, fot_jarBirthCertificate, kBirthCertificateStoredBytes) != 0) return -1;
  ZulBatJarBirthCertificateDefinations* record =
      RecordAt(ptrZulBatJarBirthCertificateObjects, row, kMaxJars);
  if (record == nullptr) {
    HandleError(-1, "Record Missing", r.Detail(h), r.function);
    return NowhereToLoad();
  }
  return ReadPayload(r, h, record);
}

int ReadEntityObjects(FileRead& r, int entityNumber, uint16_t row) {
  EntityPhyDefinations* entity = RecordAt(ptrEntityPhyObjects, row, kMaxEntities);
  ZulEntityStatusTableDefinations* status =
      RecordAt(ptrZulEntityStatusTableObjects, row, kMaxEntities);
  if (entity == nullptr || status == nullptr) {
    HandleError(-1, "Entity Find", r.Detail("Entity Data"), r.function);
    return NowhereToLoad();
  }
  ObjectHeader h;
  if (ReadHeaderOf(r, &h, "Read Entity Data Header") != 0 ||
      CheckObject(r, h, fot_entityData, kEntityPhysicalStoredBytes) != 0) {
    return -1;
  }
  EntityPhyDefinations data;
  std::memset(&data, 0, sizeof(data));
  if (ReadPayload(r, h, &data) != 0) return -1;
  if (data.usEntityPhysicalInitialized == kEntityPhysicalReady) {
    std::memcpy(entity, &data, sizeof(data));
    if (h.objectVersion == kEntityDataObjectVersion) {
      entity->usEntPhysicalUpdateRequired = 0;
    } else {
      LogDebugf("%s, Convert %s ver %u to ver %u, Entity Data entityID %d", r.function,
                h.objectName, h.objectVersion, kConvertTargetVersion, entityNumber);
      entity->usEntPhysicalUpdateRequired = 1;
    }
  }

  if (ReadHeaderOf(r, &h, "Read Entity Status Header") != 0 ||
      CheckObject(r, h, fot_entityStatus, kEntityStatusStoredBytes) != 0) {
    return -1;
  }
  uint8_t stored[kEntityStatusStoredBytes] = {};
  if (ReadPayload(r, h, stored) != 0) return -1;
  const uint16_t word = static_cast<uint16_t>(stored[0] | stored[1] << 8);
  const bool ready = word == kEntityStatusReady;
  if (ready) std::memcpy(status, stored, sizeof(stored));
  if (h.objectVersion == kEntityStatusObjectVersion) {
    status->usZulEntityStatusUpdateRequired = ready ? 0 : 1;
  } else {
    LogDebugf("%s, Convert %s ver %u to ver %u, Entity Status entityID %d", r.function,
              h.objectName, h.objectVersion, kConvertTargetVersion, entityNumber);
    status->usZulEntityStatusUpdateRequired = 1;
  }
  return 0;
}

int NamedFileExists(const char* name) {
  if (ResetPending()) return 1;
  char board[kPathBytes];
  std::snprintf(board, sizeof(board), "%s/%s", kDataDirectory, name);
  return FileExists(board);
}

int DeleteNamedFile(const char* name) {
  char board[kPathBytes];
  std::snprintf(board, sizeof(board), "%s/%s", kDataDirectory, name);
  return DeleteFile(board);
}

// Opens a data file for reading: a missing file is not an error of its own, and
// anything but a regular file is refused without waiting (reported once per change).
int OpenForReading(const char* name, const char* error, const char* function) {
  char path[kPathBytes];
  if (!DataFilePath(name, path)) return -1;
  const int fd = OpenRegularFile(path);
  if (fd < 0 && errno != ENOENT) {
    FileFault(name, errno, error, path, function);
    errno = EINVAL;
  }
  return fd;
}

int LoadWholeFile(const char* name, const char* error, const char* function,
                  int (*read)(ByteSource&, int), int number) {
  char path[kPathBytes];
  if (!DataFilePath(name, path)) return -1;
  const int fd = OpenRegularFile(path);
  if (fd < 0) {
    if (errno != ENOENT) FileFault(name, errno, error, path, function);
    return -1;
  }
  FileSource source(fd);
  g_nowhereToLoad = false;
  const int result = read(source, number);
  close(fd);
  if (result == 0) {
    FileWorks(name, function);
    return 0;
  }
  // The file may be sound: it stays where it is for the next start.
  if (g_nowhereToLoad) return -1;
  char board[kPathBytes];
  std::snprintf(board, sizeof(board), "%s/%s", kDataDirectory, name);
  char kept[kPathBytes];
  if (KeepCorruptCopy(board, kept) == 0) {
    std::printf("%s %s failed its checks, kept as %s\n\r", function, name, kept);
    LogErrorf("%s %s failed its checks, kept as %s", function, name, kept);
  }
  char backups[8][kPathBytes];
  const int count = ListBackupsNewestFirst(name, backups, 8);
  for (int i = 0; i < count; ++i) {
    const int backup = OpenRegularFile(backups[i]);
    if (backup < 0) continue;
    FileSource from(backup);
    const int loaded = read(from, number);
    close(backup);
    if (loaded == 0) {
      std::printf("%s %s loaded from backup %s\n\r", function, name, backups[i]);
      LogErrorf("%s %s loaded from backup %s", function, name, backups[i]);
      return 0;
    }
  }
  std::printf("%s %s: no good backup, defaults used\n\r", function, name);
  LogErrorf("%s %s: no good backup, defaults used", function, name);
  return -1;
}

}  // namespace file_objects
