/*
 * Backs the data-file model with plain arrays held by a DataFileDatabase. The constructor
 * allocates each array listed in DATAFILE_DATABASE_POINTERS on its global segment pointer, copies
 * the main ones into public members, and installs kModel while keeping the model it replaced. The
 * destructor puts that model back and restores the pointers. The model's rows come from free
 * functions that read and write the object through instance, so they work only while a database is
 * alive.
 */
#include "common/testing/datafile_database.h"

#include <cstring>

namespace site_testing {
namespace {

// The database the model functions answer for.
DataFileDatabase* instance = nullptr;

// Each entry is (record type, global pointer, element count). The attach step allocates
// sizeof(type) * count bytes for that pointer, so the agent gets one record and each per-jar array
// gets kMaxJars.
#define DATAFILE_DATABASE_POINTERS(X)                                           \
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

bool ValidString(int s) { return s >= 1 && s <= kMaxStrings; }
// Strings and jars are numbered from 1, and a jar is valid only when its string number is valid
// too.
bool ValidJar(int s, int j) { return ValidString(s) && j >= 1 && j <= kMaxJarsPerString; }

uint16_t FindString(int s) {
  // A valid string is found only after CreateString has marked it; its row is s - 1, so string 1
  // is row 0.
  return ValidString(s) && instance->stringExists[s - 1] ? DataFileDatabase::StringRow(s) : kNoRow;
}
uint16_t CreateString(int s) {
  if (!ValidString(s)) return kNoRow;
  instance->stringExists[s - 1] = true;
  return DataFileDatabase::StringRow(s);
}
uint16_t FindJar(int s, int j) {
  // The row is worked out first but read only after ValidJar passes, so an out-of-range pair never
  // indexes jarExists. Jar 3 of string 2 is row kMaxJarsPerString + 2.
  const uint16_t row = DataFileDatabase::JarRow(s, j);
  return ValidJar(s, j) && instance->jarExists[row] ? row : kNoRow;
}
uint16_t CreateJar(int s, int j) {
  // A jar can be created only under a string that already exists, and creating it again returns
  // the same row.
  if (!ValidJar(s, j) || FindString(s) == kNoRow) return kNoRow;
  instance->jarExists[DataFileDatabase::JarRow(s, j)] = true;
  return DataFileDatabase::JarRow(s, j);
}
uint16_t FindVirtualString(int e) {
  for (int row = 0; row < kMaxVirtualStrings; ++row) {
    if (instance->virtualStrings[row] == e) return static_cast<uint16_t>(row);
  }
  return kNoRow;
}
// A positive id takes the lowest free row, one holding 0, and the creation is counted. When every
// row is taken the call returns kNoRow.
uint16_t CreateVirtualString(int e) {
  if (e <= 0) return kNoRow;
  for (int row = 0; row < kMaxVirtualStrings; ++row) {
    if (instance->virtualStrings[row] == 0) {
      instance->virtualStrings[row] = e;
      ++instance->createdVirtualStrings;
      return static_cast<uint16_t>(row);
    }
  }
  return kNoRow;
}
// Only entity 1 exists, at row 0, and only while entityPresent is set.
uint16_t FindEntity(int e) { return e == 1 && instance->entityPresent ? 0 : kNoRow; }
void InitFromParent(uint16_t, int) { ++instance->parentInits; }

// The initialisation is positional, so the functions must stay in the order of DataFileModel's
// members.
constexpr DataFileModel kModel = {FindString,      FindJar,      FindVirtualString,
                                  FindEntity,      CreateString, CreateJar,
                                  CreateVirtualString, InitFromParent};

}  // namespace

DataFileDatabase::DataFileDatabase() {
  // instance is set before the model is installed, so the model functions have an object as soon
  // as they can be called.
  instance = this;
#define DATAFILE_DATABASE_ATTACH(type, name, count) \
  segments_.Allocate(&::name, sizeof(type) * static_cast<size_t>(count));
  DATAFILE_DATABASE_POINTERS(DATAFILE_DATABASE_ATTACH)
#undef DATAFILE_DATABASE_ATTACH
  cvm = ptrCommonVolatileMemory;
  nvm = ptrCommonNonvolatileMemory;
  agent = ptrZulBatAgentObjects;
  entities = ptrEntityPhyObjects;
  entityStatus = ptrZulEntityStatusTableObjects;
  strings = ptrZulBatStringObjects;
  jars = ptrZulBatBatteryObjects;
  birthCertificates = ptrZulBatJarBirthCertificateObjects;
  vstrings = ptrZulBatVirtualStringObjects;
  previousModel_ = SetDataFileModel(&kModel);
}

DataFileDatabase::~DataFileDatabase() {
  SetDataFileModel(previousModel_);
  segments_.Restore();
  instance = nullptr;
}

void DataFileDatabase::Clear() {
  // Clears the owned arrays through segments_ and returns the model state to its constructed
  // values. The pointers and the installed model stay as they are.
  segments_.ClearOwned();
  std::memset(stringExists, 0, sizeof(stringExists));
  std::memset(jarExists, 0, sizeof(jarExists));
  std::memset(virtualStrings, 0, sizeof(virtualStrings));
  entityPresent = true;
  createdVirtualStrings = 0;
  parentInits = 0;
}

const DataFileModel& DataFileDatabase::Model() { return kModel; }

}  // namespace site_testing
