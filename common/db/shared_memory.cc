/*
 * Owns the System V shared-memory segments the program shares, described by one catalogue. Each
 * entry gives a segment's key, its pointer's name, its byte size, lambdas that set and read its
 * global pointer, an optional place to store its id, and index-table geometry.
 * CreateAllSharedMemory walks the catalogue to create, attach and record every segment, builds
 * index tables, then fills the constant texts. DetachAllSharedMemory undoes this and nulls the
 * pointers. Reference keys are mapped to catalogue entries by pointer name, which gives GetRef its
 * base address and GetRefBytes the size that bounds each offset resolved against that table.
 */
#include "common/db/shared_memory.h"

#include <err.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/records/property_records.h"
#include "common/records/alarm_log_records.h"
#include "common/records/common_records.h"
#include "common/records/dnp3_records.h"
#include "common/records/entity_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_access.h"
#include "common/log/handle_error.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/thermal_records.h"

// Defines every segment pointer listed in SITE_SEGMENT_POINTERS, each starting as null until
// CreateAllSharedMemory stores an address or kSegmentFailed.
#define SITE_DEFINE_SEGMENT_POINTER(type, name) type* name = nullptr;
SITE_SEGMENT_POINTERS(SITE_DEFINE_SEGMENT_POINTER)
#undef SITE_DEFINE_SEGMENT_POINTER

int32_t ActiveSegments = 0;
// These ids are written by the SEGMENT_ID and INDEX_ID entries when their segment is created, and
// stay 0 if creation fails before an id exists.
int32_t EntityObjectsMemoryID = 0;
int32_t zulBatStringObjectsMemoryID = 0;
int32_t zulBatJarIndexMemoryID = 0;
int32_t zulBatJarObjectsMemoryID = 0;

namespace {

using Setter = void (*)(void*);
using Getter = void* (*)();

// One catalogue row. The set and get lambdas let generic loops reach a typed global pointer
// without knowing its type.
struct SegmentDefinition {
  SegmentKey key;
  // The pointer's own identifier as a string. RefSegment matches reference keys against it, so
  // renaming a pointer changes which reference keys resolve.
  const char* name;
  // The size passed to shmget, and also the bound for every offset resolved through a reference
  // key that names this row.
  uint32_t size;
  Setter set;
  Getter get;
  // When set, receives the shmget id. Null for most rows.
  int32_t* memoryId;
  // Index segments only (rows > 0).
  uint8_t indexes;
  IndexType indexType;
  // A value of 0 marks a plain record segment. Loops use it to pick out index segments.
  uint16_t rows;
};

// The size is sizeof(type) * count, and #ptr gives the name string. The lambdas capture nothing
// because they touch the global directly.
#define SEGMENT(key, ptr, type, count)                                            \
  {key, #ptr, static_cast<uint32_t>(sizeof(type) * (count)),                      \
   [](void* a) { ptr = static_cast<type*>(a); }, []() -> void* { return ptr; }, \
   nullptr, 0, integerIndex, 0}
#define SEGMENT_ID(key, ptr, type, count, id)                                     \
  {key, #ptr, static_cast<uint32_t>(sizeof(type) * (count)),                      \
   [](void* a) { ptr = static_cast<type*>(a); }, []() -> void* { return ptr; }, \
   &id, 0, integerIndex, 0}
// Index rows size their segment with IndexSegmentSize(rows) and type the pointer as IndexColumn,
// whatever table they index.
#define INDEX(key, ptr, indexes, type, rows)                                        \
  {key, #ptr, IndexSegmentSize(rows),                                               \
   [](void* a) { ptr = static_cast<IndexColumn*>(a); }, []() -> void* { return ptr; }, \
   nullptr, indexes, type, rows}
#define INDEX_ID(key, ptr, indexes, type, rows, id)                                 \
  {key, #ptr, IndexSegmentSize(rows),                                               \
   [](void* a) { ptr = static_cast<IndexColumn*>(a); }, []() -> void* { return ptr; }, \
   &id, indexes, type, rows}
// Shorthands for segments holding count analog or discrete property records.
#define AP(key, ptr, count) SEGMENT(key, ptr, AnalogProperties, count)
#define DP(key, ptr, count) SEGMENT(key, ptr, DiscreteProperties, count)

// Creation order matters only in that the common records come first.
const SegmentDefinition kCatalogue[] = {
    SEGMENT(9999, ptrCommonVolatileMemory, CommonVolatileMemory, 1),
    SEGMENT(8888, ptrCommonNonvolatileMemory, CommonNonvolatileMemory, 1),
    SEGMENT(7777, ptrCommonConstantMemory, CommonConstantMemory, 1),
    INDEX(113, ptrDiscretePropertyTable, 3, oidIndex, kDiscretePropertyRows),
    INDEX(111, ptrAnalogPropertyTable, 0, oidIndex, kAnalogPropertyRows),
    INDEX(112, ptrCurrentAlarmTableIndex, 3, oidIndex, kCurrentAlarmRows),
    SEGMENT(5591123, ptrAlarmLog, AlarmLog, 1),
    INDEX(947111, ptrEntPhysicalTableIndex, 1, integerIndex, kMaxEntities),
    INDEX(947133, ptrEntPhysicalContainsTableIndex, 2, integerIndex, kMaxEntities),
    SEGMENT_ID(47111, ptrEntityPhyObjects, EntityPhyDefinations, kMaxEntities,
               EntityObjectsMemoryID),
    SEGMENT(121, ptrZulEntityStatusTableObjects, ZulEntityStatusTableDefinations, kMaxEntities),
    DP(1211111, ptrZulEntityComStatusDP, kMaxEntities),
    DP(1211113, ptrZulEntityCompositeStatusDP, kMaxEntities),
    SEGMENT(11141, ptrZulBatAgentObjects, ZulBatAgentDefinations, 1),
    AP(111812, ptrZulSCFreeDriveSpaceAP, 1),
    DP(111815, ptrZulSCThumbDriveStatusDP, 1),
    DP(1114180, ptrZulBatControllerStatusDP, 1),
    INDEX(911143, ptrZulBatStringIndex, 1, integerIndex, kMaxStrings),
    SEGMENT_ID(11143, ptrZulBatStringObjects, ZulBatStringDefinations, kMaxStrings,
               zulBatStringObjectsMemoryID),
    AP(111316, ptrZulBatStringVoltageAP, kMaxStrings),
    AP(111317, ptrZulBatStringCurrentAP, kMaxStrings),
    AP(1113110, ptrZulBatStringJarVoltageDeltaAP, kMaxStrings),
    AP(1113111, ptrZulBatStringDischargeCurrentAP, kMaxStrings),
    AP(11131613, ptrZulBatStringRippleCurrentAP, kMaxStrings),
    DP(11131612, ptrZulBatStringDischargeStatusDP, kMaxStrings),
    DP(11131614, ptrZulBatStringSensorComStatusDP, kMaxStrings),
    DP(1113199, ptrZulBatStringAggregateAdmitStatusDP, kMaxStrings),
    INDEX_ID(911144, ptrZulBatBatteryIndex, 2, integerIndex, kMaxJars, zulBatJarIndexMemoryID),
    SEGMENT_ID(11144, ptrZulBatBatteryObjects, ZulBatJarDefinations, kMaxJars,
               zulBatJarObjectsMemoryID),
    AP(111448, ptrZulBatBatteryTemperatureAP, kMaxJars),
    AP(111447, ptrZulBatBatteryVoltageAP, kMaxJars),
    AP(1114413, ptrZulBatBatteryCellCondChangeAP, kMaxJars),
    DP(1114415, ptrZulBatBatteryElectrolyteLevelDP, kMaxJars),
    SEGMENT(11149, ptrZulBatJarBirthCertificateObjects, ZulBatJarBirthCertificateDefinations,
            kMaxJars),
    INDEX(911146, ptrZulBatVirtualStringIndex, 1, integerIndex, kMaxVirtualStrings),
    SEGMENT(11146, ptrZulBatVirtualStringObjects, ZulBatVirtualStringDefinations,
            kMaxVirtualStrings),
    AP(1114616, ptrZulBatVirtualStringVoltageAP, kMaxVirtualStrings),
    AP(1114617, ptrZulBatVirtualStringCurrentAP, kMaxVirtualStrings),
    AP(11146110, ptrZulBatVirtualStringJarVoltageDeltaAP, kMaxVirtualStrings),
    AP(11146111, ptrZulBatVirtualStringDischargeCurrentAP, kMaxVirtualStrings),
    AP(11146113, ptrZulBatVirtualStringRippleCurrentAP, kMaxVirtualStrings),
    DP(11146112, ptrZulBatVirtualStringDischargeStatusDP, kMaxVirtualStrings),
    DP(11146114, ptrZulBatVirtualStringSensorComStatusDP, kMaxVirtualStrings),
    DP(11146137, ptrZulBatVirtualStringAggregateAdmitStatusDP, kMaxVirtualStrings),
    DP(11146140, ptrZulBatVirtualStringBatteryPackAlarmStatusDP, kMaxVirtualStrings),
    INDEX(911147, ptrZulBatVirtualBatteryIndex, 2, integerIndex, kMaxJars),
    INDEX(911151, ptrZulRaUnitIndex, 1, integerIndex, kMaxRemoteUnits),
    SEGMENT(11151, ptrZulRaUnitTableObjects, ZulRaUnitTableDefinations, kMaxRemoteUnits),
    AP(1234, ptrZulRaUnitAcVoltageAP, kMaxRemoteUnits),
    AP(111513, ptrZulRaUnitTemperatureAP, kMaxRemoteUnits),
    AP(111514, ptrZulRaUnitHumidityAP, kMaxRemoteUnits),
    INDEX(911152, ptrZulRaInputIndex, 2, integerIndex, kMaxRemoteInputs),
    SEGMENT(11152, ptrZulRaInputTableObjects, ZulRaInputTableDefinations, kMaxRemoteInputs),
    AP(111529, ptrZulRaInputAnalogValueAP, kMaxRemoteInputs),
    DP(111524, ptrZulRaInputDigitalStateDP, kMaxRemoteInputs),
    INDEX(911153, ptrZulRaOutputIndex, 2, integerIndex, kMaxRemoteOutputs),
    SEGMENT(11153, ptrZulRaOutputTableObjects, ZulRaOutputTableDefinations, kMaxRemoteOutputs),
    INDEX(911155, ptrZulRaFcsIndex, 1, integerIndex, kMaxFcs),
    SEGMENT(11155, ptrZulRaFcsTableObjects, ZulRaFcsTableDefinations, kMaxFcs),
    DP(111551, ptrZulRaFcsFloatSensorStatusDP, kMaxFcs),
    INDEX(911154, ptrZulRaUgmIndex, 1, integerIndex, kMaxUgm),
    SEGMENT(11154, ptrZulRaUgmTableObjects, ZulRaUgmTableDefinations, kMaxUgm),
    DP(111547, ptrZulRaUgmTroubleAlarmDP, kMaxUgm),
    AP(111542, ptrZulRaUgmCommonModeVoltageAP, kMaxUgm),
    AP(111541, ptrZulRaUgmDifferentialVoltageAP, kMaxUgm),
    AP(111543, ptrZulRaUgmReferenceErrorAP, kMaxUgm),
    INDEX(9111517, ptrZulRaDeviceIndex, 2, integerIndex, kMaxModbusDevices),
    SEGMENT(111517, ptrZulRaDeviceTableObjects, ZulRaDeviceTableDefinations, kMaxModbusDevices),
    DP(1516117, ptrZulRaMbiDeviceComStatusDP, kMaxModbusDevices),
    SEGMENT(1321, ptrZulThermalinkSystemObjects, ZulThermalinkSystemDefinations, 1),
    DP(13211, ptrZulThermalinkSystemStatusDP, 1),
    INDEX(913213, ptrZulThermalinkGroupIndex, 1, integerIndex, kMaxThermalGroups),
    SEGMENT(113213, ptrZulThermalinkGroupObjects, ZulThermalinkGroupDefinations,
            kMaxThermalGroups),
    AP(1321314, ptrZulThermalinkGroupAmbientTemperatureAP, kMaxThermalGroups),
    DP(1321315, ptrZulThermalinkGroupAmbientSensorStatusDP, kMaxThermalGroups),
    DP(1321319, ptrZulThermalinkGroupCriticalEventStatusDP, kMaxThermalGroups),
    DP(13213113, ptrZulThermalinkGroupThermalRunawayStatusDP, kMaxThermalGroups),
    DP(13213117, ptrZulThermalinkGroupBatteryAgingStatusDP, kMaxThermalGroups),
    INDEX(913214, ptrZulThermalinkTemperatureIndex, 2, integerIndex, kMaxThermalTemperatures),
    SEGMENT(13214, ptrZulThermalinkTemperatureObjects, ZulThermalinkTemperatureDefinations,
            kMaxThermalTemperatures),
    AP(1321416, ptrZulThermalinkTemperatureAP, kMaxThermalTemperatures),
    AP(1321418, ptrZulThermalinkTemperatureDeltaAP, kMaxThermalTemperatures),
    DP(1321417, ptrZulThermalinkTemperatureSensorStatusDP, kMaxThermalTemperatures),
    INDEX(911162, ptrZulDranelJarIndex, 2, integerIndex, kMaxDranelJars),
    SEGMENT(11161, ptrZulDranelObjects, ZulDranelDefs, 1),
    SEGMENT(811161, ptrZulDranelInputObjects, ZulDranelInputDefinations, 2),
    SEGMENT(711161, ptrZulDranelOutputObjects, ZulDranelOutputDefinations, 2),
    DP(111616, ptrZulDranelInputDP, 2),
    DP(1116318, ptrZulDranelInputEtsStatusDP, 2),
    DP(1116110, ptrZulDranelTamperDP, 1),
    AP(111613, ptrZulDranelTemperatureAP, 1),
    AP(111614, ptrZulDranelLineVoltageAP, 1),
    AP(111615, ptrZulDranelCurrentAP, 1),
    AP(111619, ptrZulDranelStringVoltageAP, 1),
    AP(1116213, ptrZulDranelJarVoltageAP, kMaxDranelJars),
    AP(1116317, ptrZulDranelInputEtsAP, 2),
    SEGMENT(122, ptrZulPsExtensionsMibObjects, ZulPsExtensionsMibDefinations, 1),
    DP(12242, ptrZulPsMoistureSensorStatusDP, 1),
    SEGMENT(99000999, ptrDNP3SystemObjects, DNP3SystemObjects, 1),
    SEGMENT(99000099, ptrDNP3MasterRecords, DNP3MasterRecord, 4),
    SEGMENT(93010039, ptrDNP3EventQueue1, DNP3EventQueue, 1),
    SEGMENT(93020039, ptrDNP3EventQueue2, DNP3EventQueue, 1),
    SEGMENT(93030039, ptrDNP3EventQueue3, DNP3EventQueue, 1),
    SEGMENT(94000049, ptrDNP3Classes, DNP3Classes, 1),
    SEGMENT(30000001, ptrIndexSpecGroup1, IndexSpec, 1),
    SEGMENT(30000020, ptrIndexSpecGroup20, IndexSpec, 1),
    SEGMENT(30000030, ptrIndexSpecGroup30, IndexSpec, 1),
    SEGMENT(30000110, ptrIndexSpecGroup110, IndexSpec, 1),
    INDEX(9111491, ptrZulBatBankIndex, 1, integerIndex, kMaxBanks),
    SEGMENT(111491, ptrZulBatBankObjects, ZulBatBankDefinations, kMaxBanks),
    AP(1114916, ptrZulBatBankRemainingRuntimeAP, kMaxBanks),
    SEGMENT(99900999, ptrModBusSystemObjects, ModBusSystemDefinations, 1),
};
// Number of catalogue rows. It also sizes the public copy below.
constexpr int kCatalogueSize = sizeof(kCatalogue) / sizeof(kCatalogue[0]);

// Refilled by SegmentCatalogue on each call and handed out as a pointer to callers.
CatalogueEntry g_publicCatalogue[kCatalogueSize];

// The object table each reference key names, by its catalogue entry; rk_none and
// rk_remMbi name none. The catalogue entry also gives the table's size, which bounds
// every offset resolved against it.
struct RefTable {
  refKey key;
  // Must equal a catalogue row's name exactly, or RefSegment leaves that key without a table.
  const char* segment;
};
// Each row ties one reference key to the object table its offsets are relative to. A key with no
// row resolves to nothing.
const RefTable kRefTables[] = {
    {refString, "ptrZulBatStringObjects"},
    {refJar, "ptrZulBatBatteryObjects"},
    {refEntStat, "ptrZulEntityStatusTableObjects"},
    {refRemUnit, "ptrZulRaUnitTableObjects"},
    {refRemInput, "ptrZulRaInputTableObjects"},
    {refRemUgm, "ptrZulRaUgmTableObjects"},
    {refRemFcs, "ptrZulRaFcsTableObjects"},
    {rk_vstring, "ptrZulBatVirtualStringObjects"},
    {rK_comConst, "ptrCommonConstantMemory"},
    {rk_tkSys, "ptrZulThermalinkSystemObjects"},
    {rk_tkGroup, "ptrZulThermalinkGroupObjects"},
    {rk_tkTemp, "ptrZulThermalinkTemperatureObjects"},
    {rk_ctlr, "ptrZulBatAgentObjects"},
    {rk_jarBirth, "ptrZulBatJarBirthCertificateObjects"},
    {rk_comVol, "ptrCommonVolatileMemory"},
    {rk_dranel, "ptrZulDranelObjects"},
    {rk_bank, "ptrZulBatBankObjects"},
    {rk_dnp3Grp1, "ptrIndexSpecGroup1"},
    {rk_dnp3Grp20, "ptrIndexSpecGroup20"},
    {rk_dnp3Grp30, "ptrIndexSpecGroup30"},
    {rk_dnp3Grp110, "ptrIndexSpecGroup110"},
    {rk_psEntExt, "ptrZulPsExtensionsMibObjects"},
    {rk_dranelIn, "ptrZulDranelInputObjects"},
    {rk_dranelOut, "ptrZulDranelOutputObjects"},
    {rk_remDev, "ptrZulRaDeviceTableObjects"},
};
// byKey is sized to run up to rk_remDev.
constexpr int kRefKeys = rk_remDev + 1;

// Looked up by name once; afterwards a reference costs one array access.
const SegmentDefinition* RefSegment(refKey key) {
  // The table is filled on the first call and reused afterwards.
  static const SegmentDefinition* byKey[kRefKeys] = {};
  static bool resolved = false;
  if (!resolved) {
    for (const RefTable& ref : kRefTables) {
      for (const SegmentDefinition& entry : kCatalogue) {
        // The inner loop scans the whole catalogue for each key, so if two rows had the same name
        // the later one would win.
        if (std::strcmp(entry.name, ref.segment) == 0) byKey[ref.key] = &entry;
      }
    }
    resolved = true;
  }
  // A key outside 0..rk_remDev gives null instead of reading past the array.
  return key >= 0 && key < kRefKeys ? byKey[key] : nullptr;
}

// Readable stand-in for a reference that resolves to nothing.
uint16_t g_dummyWord = 0;

}  // namespace

// Creates the segment if needed or opens the existing one with the same key, then attaches it. A
// shmget failure is printed and returns kSegmentFailed. A shmat failure ends the process through
// err().
void* AllocateAndAttachSharedMemory(SegmentKey key, uint32_t size, int32_t* memoryId) {
  int id = shmget(static_cast<key_t>(key), size, IPC_CREAT | 0666);
  if (id < 0) {
    // errno is saved before printf can change it and restored before err() so err reports the
    // shmat cause.
    int error = errno;
    std::printf("AllocateAndAttachSharedMemory() memoryID %d, size %d, key %d\n\r", id,
                static_cast<int>(size), static_cast<int>(key));
    std::printf("Allocate Error!! %d '%s'\a\n\r", error, std::strerror(error));
    return kSegmentFailed;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    int error = errno;
    std::printf("\n\rAllocateAndAttachSharedMemory() memoryID %d, ptr %p", id, address);
    std::printf(", Attach Error!!\n\r");
    std::fflush(stdout);
    errno = error;
    err(error, "shmat");
  }
  // Counts only segments that were actually attached.
  ++ActiveSegments;
  if (memoryId != nullptr) *memoryId = id;
  return address;
}

// Each row's pointer is set even on failure, so a failed segment's pointer holds kSegmentFailed
// rather than null. Always returns 0, so callers learn about failures from
// AllSharedMemoryAttached.
int CreateAllSharedMemory() {
  ActiveSegments = 0;
  for (const SegmentDefinition& entry : kCatalogue) {
    void* address = AllocateAndAttachSharedMemory(entry.key, entry.size, entry.memoryId);
    entry.set(address);
    // Only index rows whose segment actually attached get their columns set up, using the row's
    // index count, type and row count.
    if (entry.rows > 0 && SegmentAttached(address)) {
      InitIndexColumn(static_cast<IndexColumn*>(address), entry.indexes, entry.indexType,
                      entry.rows);
    }
  }
  // Runs after the loop because it reads ptrCommonConstantMemory, which the loop sets.
  InitSharedConstantMemory();
  return 0;
}

// Collects up to capacity attached index tables in catalogue order. Once full, the loop keeps
// scanning but adds nothing, and the count never exceeds capacity.
int AttachedIndexTables(IndexColumn** tables, int capacity) {
  int count = 0;
  for (const SegmentDefinition& entry : kCatalogue) {
    if (entry.rows == 0 || count >= capacity) continue;
    void* address = entry.get();
    if (SegmentAttached(address)) tables[count++] = static_cast<IndexColumn*>(address);
  }
  return count;
}

// Any row whose pointer is null or kSegmentFailed makes this false.
bool AllSharedMemoryAttached() {
  for (const SegmentDefinition& entry : kCatalogue) {
    if (!SegmentAttached(entry.get())) return false;
  }
  return true;
}

// With destroy == 1 and a nonzero key, the segment is first marked for removal. System V removes
// it once the last process detaches. Errors there are printed and the detach still goes ahead.
int DetachSharedMemory(void* address, SegmentKey key, int destroy) {
  if (destroy == 1 && key != 0) {
    int id = shmget(static_cast<key_t>(key), 0, 0666);
    if (id < 0) {
      int error = errno;
      std::printf("DetachSharedMemory() memoryID %d, key %u, ptr %p\n\r", id,
                  static_cast<unsigned>(key), address);
      std::printf("Get ID Error!! %d '%s'\n\r", error, std::strerror(error));
    } else if (shmctl(id, IPC_RMID, nullptr) != 0) {
      int error = errno;
      std::printf("DetachSharedMemory() id %d, ", id);
      std::printf("Destroy Error!! %d '%s'\n\r", error, std::strerror(error));
    }
  }
  // An unattached address returns -1 without calling shmdt.
  if (!SegmentAttached(address)) return -1;
  int result = shmdt(address);
  if (result != 0) {
    int error = errno;
    std::printf("DetachSharedMemory() pointer %p, ", address);
    std::printf("Detach Error!! %d '%s'\n\r", error, std::strerror(error));
    std::printf("DetachSharedMemory() key %u\n\r", static_cast<unsigned>(key));
    return result;
  }
  // The active count drops only when shmdt succeeds.
  --ActiveSegments;
  return result;
}

int DetachAllSharedMemory(int destroy) {
  for (const SegmentDefinition& entry : kCatalogue) {
    // The return value is ignored, so one failed detach does not stop the rest. This function
    // always returns 0.
    DetachSharedMemory(entry.get(), entry.key, destroy);
    // Nothing in shared memory may be touched after the detach.
    entry.set(nullptr);
  }
  return 0;
}

// Opens an existing segment without IPC_CREAT and without touching the catalogue pointers or
// ActiveSegments. Failure is reported through HandleError and gives kSegmentFailed, not null.
void* AttachExistingSharedMemory(SegmentKey key) {
  int id = shmget(static_cast<key_t>(key), 0, 0666);
  if (id < 0) {
    HandleError(errno, "shmget()", " ", "AttachSharedMemory()");
    return kSegmentFailed;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    HandleError(errno, "shmat()", " ", "AttachSharedMemory()");
    return kSegmentFailed;
  }
  return address;
}

// Returns -1 for an unattached address or a shmdt failure, and 0 otherwise.
int DetachExistingSharedMemory(void* address) {
  if (!SegmentAttached(address)) return -1;
  if (shmdt(address) != 0) {
    HandleError(errno, "shmdt()", " ", "DetachSharedMemory()");
    return -1;
  }
  return 0;
}

int InitSharedConstantMemory() {
  CommonConstantMemory* texts = ptrCommonConstantMemory;
  // Does nothing when the segment is unattached or a previous call already wrote the texts.
  // Processes attaching later keep the existing texts.
  if (!SegmentAttached(texts) || texts->initialized == kConstantInitialized) return 0;
  // snprintf with the text length cuts an overlong text and still terminates it.
  std::snprintf(texts->electrolyteSensorText5, kConstantTextLength, "%s", "Electrolyte Sensor Com");
  std::snprintf(texts->electrolyteSensorText4, kConstantTextLength, "%s",
                "Electrolyte Level Warning");
  std::snprintf(texts->electrolyteSensorText3, kConstantTextLength, "%s", "Electrolyte Level Low");
  std::snprintf(texts->electrolyteSensorText1, kConstantTextLength, "%s",
                "Electrolyte Sensor Connection");
  // The marker is written last, so if the writes above are interrupted, the next call writes all
  // texts again.
  texts->initialized = kConstantInitialized;
  return 1;
}

// Only an unknown key is printed. A known key whose table is null or kSegmentFailed returns null
// without a message.
void* GetRef(refKey key) {
  const SegmentDefinition* table = RefSegment(key);
  void* address = table != nullptr ? table->get() : nullptr;
  if (table == nullptr) {
    std::printf("GetRef() ERROR - Unknown reference key %d, ptr %p\n\r", static_cast<int>(key),
                address);
  }
  return SegmentAttached(address) ? address : nullptr;
}

// An unknown key gives 0 bytes, which SharedSpan treats as an empty table.
uint32_t GetRefBytes(refKey key) {
  const SegmentDefinition* table = RefSegment(key);
  return table != nullptr ? table->size : 0;
}

// The offset of address from the key's table base, cut to 32 bits so it can be stored in shared
// records.
int32_t GetSharedMemoryOffset(const void* address, refKey key) {
  const char* base = static_cast<const char*>(GetRef(key));
  uintptr_t from = reinterpret_cast<uintptr_t>(base);
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address) - from);
}

// Resolves a 2-byte, 2-aligned value. On any refusal it returns the address of a zero-initialized
// word instead of null, so callers can always dereference the result.
void* GetSharedMemoryPointer(int32_t offset, refKey key) {
  void* value = ResolveSharedValue(key, offset, sizeof(uint16_t), alignof(uint16_t));
  return value != nullptr ? value : &g_dummyWord;
}

// Copies key, name and size from each row into the public table, sets *entries only when entries
// is non-null, and returns the row count.
int SegmentCatalogue(const CatalogueEntry** entries) {
  for (int i = 0; i < kCatalogueSize; ++i) {
    g_publicCatalogue[i] = {kCatalogue[i].key, kCatalogue[i].name, kCatalogue[i].size};
  }
  if (entries != nullptr) *entries = g_publicCatalogue;
  return kCatalogueSize;
}
