// A database in ordinary memory for the data-file tests and the fuzz target: every
// record array and property array the files touch, hung on the segment pointers for
// the object's lifetime, and a model whose rows are simple functions of the numbers
// (string s -> row s-1, jar (s, j) -> row (s-1)*40 + j-1, virtual strings in order of
// creation, entity 1 -> row 0).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "common/records/property_records.h"
#include "common/datafile/model_access.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/index_records.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"

namespace datafile_test {

// Only one instance should exist at a time. Instance() holds one pointer, and the static model
// functions reach the records through it.
class LocalDatabase {
 public:
  LocalDatabase() {
    // Instance() is set before anything else, because the model installed below calls back through
    // it.
    Instance() = this;
    Save();
    Attach();
    // The previous model is kept so the destructor can put it back.
    previousModel_ = SetDataFileModel(&kModel);
  }
  // Undoes the constructor in reverse order. Once the global pointers are restored, nothing points
  // into blocks_, which is freed after this body.
  ~LocalDatabase() {
    SetDataFileModel(previousModel_);
    Restore();
    Instance() = nullptr;
  }
  // Copying would share blocks_ and the global pointers with a second owner, so it is deleted.
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  // Clears every record and forgets every object.
  void Clear() {
    // Only each block's recorded size is zeroed. The few padding bytes past it stay zero from
    // allocation.
    for (auto& block : blocks_) std::memset(block.bytes.get(), 0, block.size);
    std::memset(stringExists, 0, sizeof(stringExists));
    std::memset(jarExists, 0, sizeof(jarExists));
    std::memset(virtualStrings, 0, sizeof(virtualStrings));
    // entityPresent returns to true, so a test that turned it off does not affect the next.
    entityPresent = true;
    createdVirtualStrings = 0;
    parentInits = 0;
  }

  // The model this database answers with (rows as described above).
  static const DataFileModel& Model() { return kModel; }

  static uint16_t StringRow(int s) { return static_cast<uint16_t>(s - 1); }
  static uint16_t JarRow(int s, int j) {
    // Jar rows are grouped by string: string 2, jar 3 gives row kMaxJarsPerString + 2.
    return static_cast<uint16_t>((s - 1) * kMaxJarsPerString + (j - 1));
  }

  // Model state.
  bool stringExists[kMaxStrings] = {};
  bool jarExists[kMaxJars] = {};
  // 0 marks a free row, which is why CreateVirtualString refuses e <= 0.
  int virtualStrings[kMaxVirtualStrings] = {};  // entity id per row, 0 = free
  bool entityPresent = true;
  // Counts only rows handed out by CreateVirtualString.
  int createdVirtualStrings = 0;
  // Counts calls to InitFromParent.
  int parentInits = 0;

  // These aliases point at the same arrays as the globals Attach sets, so tests can reach the
  // records without the global names.
  CommonVolatileMemory* cvm = nullptr;
  CommonNonvolatileMemory* nvm = nullptr;
  ZulBatAgentDefinations* agent = nullptr;
  EntityPhyDefinations* entities = nullptr;
  ZulEntityStatusTableDefinations* entityStatus = nullptr;
  ZulBatStringDefinations* strings = nullptr;
  ZulBatJarDefinations* jars = nullptr;
  ZulBatJarBirthCertificateDefinations* birthCertificates = nullptr;
  ZulBatVirtualStringDefinations* vstrings = nullptr;

 private:
  static LocalDatabase*& Instance() {
    static LocalDatabase* instance = nullptr;
    return instance;
  }

  // The storage is held as uint64_t so each record array is 8-byte aligned. size keeps the byte
  // count Clear zeroes.
  struct Block {
    std::unique_ptr<uint64_t[]> bytes;
    size_t size;
  };
  template <typename T>
  T* Allocate(int count) {
    const size_t size = sizeof(T) * static_cast<size_t>(count);
    // size / 8 + 1 words always cover size bytes: for 100 bytes, 13 words or 104 bytes. The
    // trailing () zero-fills them.
    Block block{std::unique_ptr<uint64_t[]>(new uint64_t[size / 8 + 1]()), size};
    T* result = reinterpret_cast<T*>(block.bytes.get());
    blocks_.push_back(std::move(block));
    return result;
  }

// One list drives Saved, Save, Restore and Attach, so all four cover the same pointers. Each line
// gives the record type, the global pointer and the element count.
#define DATAFILE_TEST_POINTERS(X)                                               \
  X(CommonVolatileMemory, ptrCommonVolatileMemory, 1)                           \
  X(CommonNonvolatileMemory, ptrCommonNonvolatileMemory, 1)                     \
  X(ZulBatAgentDefinations, ptrZulBatAgentObjects, 1)                           \
  X(EntityPhyDefinations, ptrEntityPhyObjects, kMaxEntities)                    \
  X(ZulEntityStatusTableDefinations, ptrZulEntityStatusTableObjects, kMaxEntities) \
  X(DiscreteProperties, ptrZulEntityComStatusDP, kMaxEntities)                  \
  X(DiscreteProperties, ptrZulEntityCompositeStatusDP, kMaxEntities)            \
  X(AnalogProperties, ptrZulSCFreeDriveSpaceAP, 1)                              \
  X(DiscreteProperties, ptrZulSCThumbDriveStatusDP, 1)                          \
  X(DiscreteProperties, ptrZulBatControllerStatusDP, 1)                         \
  X(ZulBatStringDefinations, ptrZulBatStringObjects, kMaxStrings)               \
  X(AnalogProperties, ptrZulBatStringVoltageAP, kMaxStrings)                    \
  X(AnalogProperties, ptrZulBatStringCurrentAP, kMaxStrings)                    \
  X(AnalogProperties, ptrZulBatStringJarVoltageDeltaAP, kMaxStrings)            \
  X(AnalogProperties, ptrZulBatStringDischargeCurrentAP, kMaxStrings)           \
  X(AnalogProperties, ptrZulBatStringRippleCurrentAP, kMaxStrings)              \
  X(DiscreteProperties, ptrZulBatStringDischargeStatusDP, kMaxStrings)          \
  X(DiscreteProperties, ptrZulBatStringSensorComStatusDP, kMaxStrings)          \
  X(DiscreteProperties, ptrZulBatStringAggregateAdmitStatusDP, kMaxStrings)     \
  X(ZulBatJarDefinations, ptrZulBatBatteryObjects, kMaxJars)                    \
  X(AnalogProperties, ptrZulBatBatteryTemperatureAP, kMaxJars)                  \
  X(AnalogProperties, ptrZulBatBatteryVoltageAP, kMaxJars)                      \
  X(AnalogProperties, ptrZulBatBatteryCellCondChangeAP, kMaxJars)               \
  X(DiscreteProperties, ptrZulBatBatteryElectrolyteLevelDP, kMaxJars)           \
  X(ZulBatJarBirthCertificateDefinations, ptrZulBatJarBirthCertificateObjects, kMaxJars) \
  X(ZulBatVirtualStringDefinations, ptrZulBatVirtualStringObjects, kMaxVirtualStrings) \
  X(AnalogProperties, ptrZulBatVirtualStringVoltageAP, kMaxVirtualStrings)      \
  X(AnalogProperties, ptrZulBatVirtualStringCurrentAP, kMaxVirtualStrings)      \
  X(AnalogProperties, ptrZulBatVirtualStringJarVoltageDeltaAP, kMaxVirtualStrings) \
  X(AnalogProperties, ptrZulBatVirtualStringDischargeCurrentAP, kMaxVirtualStrings) \
  X(AnalogProperties, ptrZulBatVirtualStringRippleCurrentAP, kMaxVirtualStrings) \
  X(DiscreteProperties, ptrZulBatVirtualStringDischargeStatusDP, kMaxVirtualStrings) \
  X(DiscreteProperties, ptrZulBatVirtualStringSensorComStatusDP, kMaxVirtualStrings) \
  X(DiscreteProperties, ptrZulBatVirtualStringAggregateAdmitStatusDP, kMaxVirtualStrings) \
  X(DiscreteProperties, ptrZulBatVirtualStringBatteryPackAlarmStatusDP, kMaxVirtualStrings)

  // The globals as they were before the constructor, restored by the destructor.
  struct Saved {
#define DATAFILE_TEST_SAVED(type, name, count) type* name;
    DATAFILE_TEST_POINTERS(DATAFILE_TEST_SAVED)
#undef DATAFILE_TEST_SAVED
  } saved_{};

  void Save() {
#define DATAFILE_TEST_SAVE(type, name, count) saved_.name = ::name;
    DATAFILE_TEST_POINTERS(DATAFILE_TEST_SAVE)
#undef DATAFILE_TEST_SAVE
  }
  void Restore() {
#define DATAFILE_TEST_RESTORE(type, name, count) ::name = saved_.name;
    DATAFILE_TEST_POINTERS(DATAFILE_TEST_RESTORE)
#undef DATAFILE_TEST_RESTORE
  }
  void Attach() {
// Each global now points at a fresh, zeroed array of its count.
#define DATAFILE_TEST_ATTACH(type, name, count) ::name = Allocate<type>(count);
    DATAFILE_TEST_POINTERS(DATAFILE_TEST_ATTACH)
#undef DATAFILE_TEST_ATTACH
    cvm = ptrCommonVolatileMemory;
    nvm = ptrCommonNonvolatileMemory;
    agent = ptrZulBatAgentObjects;
    entities = ptrEntityPhyObjects;
    entityStatus = ptrZulEntityStatusTableObjects;
    strings = ptrZulBatStringObjects;
    jars = ptrZulBatBatteryObjects;
    birthCertificates = ptrZulBatJarBirthCertificateObjects;
    vstrings = ptrZulBatVirtualStringObjects;
  }

  static bool ValidString(int s) { return s >= 1 && s <= kMaxStrings; }
  static bool ValidJar(int s, int j) { return ValidString(s) && j >= 1 && j <= kMaxJarsPerString; }

  // A string is found only when it is in range and marked present. Any other number gives kNoRow.
  static uint16_t FindString(int s) {
    return ValidString(s) && Instance()->stringExists[s - 1] ? StringRow(s) : kNoRow;
  }
  // Creating a string that already exists returns the same row again.
  static uint16_t CreateString(int s) {
    if (!ValidString(s)) return kNoRow;
    Instance()->stringExists[s - 1] = true;
    return StringRow(s);
  }
  static uint16_t FindJar(int s, int j) {
    return ValidJar(s, j) && Instance()->jarExists[JarRow(s, j)] ? JarRow(s, j) : kNoRow;
  }
  static uint16_t CreateJar(int s, int j) {
    // A jar can only be created under a string that already exists.
    if (!ValidJar(s, j) || FindString(s) == kNoRow) return kNoRow;
    Instance()->jarExists[JarRow(s, j)] = true;
    return JarRow(s, j);
  }
  static uint16_t FindVirtualString(int e) {
    // The first row holding entity e is returned.
    for (int row = 0; row < kMaxVirtualStrings; ++row) {
      if (Instance()->virtualStrings[row] == e) return static_cast<uint16_t>(row);
    }
    return kNoRow;
  }
  static uint16_t CreateVirtualString(int e) {
    if (e <= 0) return kNoRow;
    // The first free row is taken, so after a Clear the first virtual string gets row 0. If all
    // rows are taken the result is kNoRow.
    for (int row = 0; row < kMaxVirtualStrings; ++row) {
      if (Instance()->virtualStrings[row] == 0) {
        Instance()->virtualStrings[row] = e;
        ++Instance()->createdVirtualStrings;
        return static_cast<uint16_t>(row);
      }
    }
    return kNoRow;
  }
  // Only entity 1 exists, at row 0, and only while entityPresent is true.
  static uint16_t FindEntity(int e) { return e == 1 && Instance()->entityPresent ? 0 : kNoRow; }
  static void InitFromParent(uint16_t, int) { ++Instance()->parentInits; }

  // The initializer is positional, so the order of these functions must match the field order of
  // DataFileModel.
  static constexpr DataFileModel kModel = {FindString,      FindJar,   FindVirtualString,
                                           FindEntity,      CreateString, CreateJar,
                                           CreateVirtualString, InitFromParent};

  std::vector<Block> blocks_;
  const DataFileModel* previousModel_ = nullptr;
#undef DATAFILE_TEST_POINTERS
};

}  // namespace datafile_test
