// The shared-memory database: a fixed catalogue of System V segments, one kind of
// record each, created by whichever daemon starts first and attached by the others.
// Nothing stored in a segment is an address: values are reached as (reference key,
// byte offset) and property records as (segment key, byte offset).
#pragma once

#include "common/records/catalogue.h"
#include "common/records/layout.h"
#include "common/records/index_records.h"

struct CommonVolatileMemory;
struct CommonNonvolatileMemory;
struct CommonConstantMemory;
struct AlarmLog;
struct EntityPhyDefinations;
struct ZulEntityStatusTableDefinations;
struct AnalogProperties;
struct DiscreteProperties;
struct ZulBatAgentDefinations;
struct ZulBatStringDefinations;
struct ZulBatJarDefinations;
struct ZulBatJarBirthCertificateDefinations;
struct ZulBatVirtualStringDefinations;
struct ZulRaUnitTableDefinations;
struct ZulRaInputTableDefinations;
struct ZulRaOutputTableDefinations;
struct ZulRaFcsTableDefinations;
struct ZulRaUgmTableDefinations;
struct ZulRaDeviceTableDefinations;
struct ZulThermalinkSystemDefinations;
struct ZulThermalinkGroupDefinations;
struct ZulThermalinkTemperatureDefinations;
struct ZulDranelDefs;
struct ZulDranelInputDefinations;
struct ZulDranelOutputDefinations;
struct ZulPsExtensionsMibDefinations;
struct DNP3SystemObjects;
struct DNP3MasterRecord;
struct DNP3EventQueue;
struct DNP3Classes;
struct IndexSpec;
struct ZulBatBankDefinations;
struct ModBusSystemDefinations;

// Object-table reference keys, stored in the eRef field of property records.
#define SITE_SEGMENT_POINTERS(X)                                              \
  X(CommonVolatileMemory, ptrCommonVolatileMemory)                            \
  X(CommonNonvolatileMemory, ptrCommonNonvolatileMemory)                      \
  X(CommonConstantMemory, ptrCommonConstantMemory)                            \
  X(IndexColumn, ptrDiscretePropertyTable)                                    \
  X(IndexColumn, ptrAnalogPropertyTable)                                      \
  X(IndexColumn, ptrCurrentAlarmTableIndex)                                   \
  X(AlarmLog, ptrAlarmLog)                                                    \
  X(IndexColumn, ptrEntPhysicalTableIndex)                                    \
  X(IndexColumn, ptrEntPhysicalContainsTableIndex)                            \
  X(EntityPhyDefinations, ptrEntityPhyObjects)                                \
  X(ZulEntityStatusTableDefinations, ptrZulEntityStatusTableObjects)          \
  X(DiscreteProperties, ptrZulEntityComStatusDP)                              \
  X(DiscreteProperties, ptrZulEntityCompositeStatusDP)                        \
  X(ZulBatAgentDefinations, ptrZulBatAgentObjects)                            \
  X(AnalogProperties, ptrZulSCFreeDriveSpaceAP)                               \
  X(DiscreteProperties, ptrZulSCThumbDriveStatusDP)                           \
  X(DiscreteProperties, ptrZulBatControllerStatusDP)                          \
  X(IndexColumn, ptrZulBatStringIndex)                                        \
  X(ZulBatStringDefinations, ptrZulBatStringObjects)                          \
  X(AnalogProperties, ptrZulBatStringVoltageAP)                               \
  X(AnalogProperties, ptrZulBatStringCurrentAP)                               \
  X(AnalogProperties, ptrZulBatStringJarVoltageDeltaAP)                       \
  X(AnalogProperties, ptrZulBatStringDischargeCurrentAP)                      \
  X(AnalogProperties, ptrZulBatStringRippleCurrentAP)                         \
  X(DiscreteProperties, ptrZulBatStringDischargeStatusDP)                     \
  X(DiscreteProperties, ptrZulBatStringSensorComStatusDP)                     \
  X(DiscreteProperties, ptrZulBatStringAggregateAdmitStatusDP)                \
  X(IndexColumn, ptrZulBatBatteryIndex)                                       \
  X(ZulBatJarDefinations, ptrZulBatBatteryObjects)                            \
  X(AnalogProperties, ptrZulBatBatteryTemperatureAP)                          \
  X(AnalogProperties, ptrZulBatBatteryVoltageAP)                              \
  X(AnalogProperties, ptrZulBatBatteryCellCondChangeAP)                       \
  X(DiscreteProperties, ptrZulBatBatteryElectrolyteLevelDP)                   \
  X(ZulBatJarBirthCertificateDefinations, ptrZulBatJarBirthCertificateObjects) \
  X(IndexColumn, ptrZulBatVirtualStringIndex)                                 \
  X(ZulBatVirtualStringDefinations, ptrZulBatVirtualStringObjects)            \
  X(AnalogProperties, ptrZulBatVirtualStringVoltageAP)                        \
  X(AnalogProperties, ptrZulBatVirtualStringCurrentAP)                        \
  X(AnalogProperties, ptrZulBatVirtualStringJarVoltageDeltaAP)                \
  X(AnalogProperties, ptrZulBatVirtualStringDischargeCurrentAP)               \
  X(AnalogProperties, ptrZulBatVirtualStringRippleCurrentAP)                  \
  X(DiscreteProperties, ptrZulBatVirtualStringDischargeStatusDP)              \
  X(DiscreteProperties, ptrZulBatVirtualStringSensorComStatusDP)              \
  X(DiscreteProperties, ptrZulBatVirtualStringAggregateAdmitStatusDP)         \
  X(DiscreteProperties, ptrZulBatVirtualStringBatteryPackAlarmStatusDP)       \
  X(IndexColumn, ptrZulBatVirtualBatteryIndex)                                \
  X(IndexColumn, ptrZulRaUnitIndex)                                           \
  X(ZulRaUnitTableDefinations, ptrZulRaUnitTableObjects)                      \
  X(AnalogProperties, ptrZulRaUnitAcVoltageAP)                                \
  X(AnalogProperties, ptrZulRaUnitTemperatureAP)                              \
  X(AnalogProperties, ptrZulRaUnitHumidityAP)                                 \
  X(IndexColumn, ptrZulRaInputIndex)                                          \
  X(ZulRaInputTableDefinations, ptrZulRaInputTableObjects)                    \
  X(AnalogProperties, ptrZulRaInputAnalogValueAP)                             \
  X(DiscreteProperties, ptrZulRaInputDigitalStateDP)                          \
  X(IndexColumn, ptrZulRaOutputIndex)                                         \
  X(ZulRaOutputTableDefinations, ptrZulRaOutputTableObjects)                  \
  X(IndexColumn, ptrZulRaFcsIndex)                                            \
  X(ZulRaFcsTableDefinations, ptrZulRaFcsTableObjects)                        \
  X(DiscreteProperties, ptrZulRaFcsFloatSensorStatusDP)                       \
  X(IndexColumn, ptrZulRaUgmIndex)                                            \
  X(ZulRaUgmTableDefinations, ptrZulRaUgmTableObjects)                        \
  X(DiscreteProperties, ptrZulRaUgmTroubleAlarmDP)                            \
  X(AnalogProperties, ptrZulRaUgmCommonModeVoltageAP)                         \
  X(AnalogProperties, ptrZulRaUgmDifferentialVoltageAP)                       \
  X(AnalogProperties, ptrZulRaUgmReferenceErrorAP)                            \
  X(IndexColumn, ptrZulRaDeviceIndex)                                         \
  X(ZulRaDeviceTableDefinations, ptrZulRaDeviceTableObjects)                  \
  X(DiscreteProperties, ptrZulRaMbiDeviceComStatusDP)                         \
  X(ZulThermalinkSystemDefinations, ptrZulThermalinkSystemObjects)            \
  X(DiscreteProperties, ptrZulThermalinkSystemStatusDP)                       \
  X(IndexColumn, ptrZulThermalinkGroupIndex)                                  \
  X(ZulThermalinkGroupDefinations, ptrZulThermalinkGroupObjects)              \
  X(AnalogProperties, ptrZulThermalinkGroupAmbientTemperatureAP)              \
  X(DiscreteProperties, ptrZulThermalinkGroupAmbientSensorStatusDP)           \
  X(DiscreteProperties, ptrZulThermalinkGroupCriticalEventStatusDP)           \
  X(DiscreteProperties, ptrZulThermalinkGroupThermalRunawayStatusDP)          \
  X(DiscreteProperties, ptrZulThermalinkGroupBatteryAgingStatusDP)            \
  X(IndexColumn, ptrZulThermalinkTemperatureIndex)                            \
  X(ZulThermalinkTemperatureDefinations, ptrZulThermalinkTemperatureObjects)  \
  X(AnalogProperties, ptrZulThermalinkTemperatureAP)                          \
  X(AnalogProperties, ptrZulThermalinkTemperatureDeltaAP)                     \
  X(DiscreteProperties, ptrZulThermalinkTemperatureSensorStatusDP)            \
  X(IndexColumn, ptrZulDranelJarIndex)                                        \
  X(ZulDranelDefs, ptrZulDranelObjects)                                       \
  X(ZulDranelInputDefinations, ptrZulDranelInputObjects)                      \
  X(ZulDranelOutputDefinations, ptrZulDranelOutputObjects)                    \
  X(DiscreteProperties, ptrZulDranelInputDP)                                  \
  X(DiscreteProperties, ptrZulDranelInputEtsStatusDP)                         \
  X(DiscreteProperties, ptrZulDranelTamperDP)                                 \
  X(AnalogProperties, ptrZulDranelTemperatureAP)                              \
  X(AnalogProperties, ptrZulDranelLineVoltageAP)                              \
  X(AnalogProperties, ptrZulDranelCurrentAP)                                  \
  X(AnalogProperties, ptrZulDranelStringVoltageAP)                            \
  X(AnalogProperties, ptrZulDranelJarVoltageAP)                               \
  X(AnalogProperties, ptrZulDranelInputEtsAP)                                 \
  X(ZulPsExtensionsMibDefinations, ptrZulPsExtensionsMibObjects)              \
  X(DiscreteProperties, ptrZulPsMoistureSensorStatusDP)                       \
  X(DNP3SystemObjects, ptrDNP3SystemObjects)                                  \
  X(DNP3MasterRecord, ptrDNP3MasterRecords)                                   \
  X(DNP3EventQueue, ptrDNP3EventQueue1)                                       \
  X(DNP3EventQueue, ptrDNP3EventQueue2)                                       \
  X(DNP3EventQueue, ptrDNP3EventQueue3)                                       \
  X(DNP3Classes, ptrDNP3Classes)                                              \
  X(IndexSpec, ptrIndexSpecGroup1)                                            \
  X(IndexSpec, ptrIndexSpecGroup20)                                           \
  X(IndexSpec, ptrIndexSpecGroup30)                                           \
  X(IndexSpec, ptrIndexSpecGroup110)                                          \
  X(IndexColumn, ptrZulBatBankIndex)                                          \
  X(ZulBatBankDefinations, ptrZulBatBankObjects)                              \
  X(AnalogProperties, ptrZulBatBankRemainingRuntimeAP)                        \
  X(ModBusSystemDefinations, ptrModBusSystemObjects)

#define SITE_DECLARE_SEGMENT_POINTER(type, name) extern type* name;
SITE_SEGMENT_POINTERS(SITE_DECLARE_SEGMENT_POINTER)
#undef SITE_DECLARE_SEGMENT_POINTER

extern int32_t ActiveSegments;
extern int32_t EntityObjectsMemoryID;
extern int32_t zulBatStringObjectsMemoryID;
extern int32_t zulBatJarIndexMemoryID;
extern int32_t zulBatJarObjectsMemoryID;

// Creates every segment that does not exist yet and attaches all; sets up the index
// tables (once per segment) and the constant texts. Returns 0; a segment that cannot be
// created or attached is reported and its pointer holds kSegmentFailed.
int CreateAllSharedMemory();
// True when every segment of the catalogue is attached (no failure marker, no null).
bool AllSharedMemoryAttached();
void* AllocateAndAttachSharedMemory(SegmentKey key, uint32_t size, int32_t* memoryId = nullptr);
int DetachSharedMemory(void* address, SegmentKey key, int destroy);
int DetachAllSharedMemory(int destroy);
void* AttachExistingSharedMemory(SegmentKey key);
int DetachExistingSharedMemory(void* address);
int InitSharedConstantMemory();

// The object table that `key` names in this process, null when unknown or unattached.
void* GetRef(refKey key);
// Bytes of that table (its catalogue size), 0 for a key that names none.
uint32_t GetRefBytes(refKey key);
int32_t GetSharedMemoryOffset(const void* address, refKey key);
// The 16-bit word at (key, offset). An offset that is 0, leaves the table or is odd is
// reported (see ResolveSharedValue) and answered with a readable dummy word. New
// readers take ReadSharedValue (common/db/shared_access.h), which says "no value".
void* GetSharedMemoryPointer(int32_t offset, refKey key);

// One catalogue entry, for tools and tests that walk the whole database.
struct CatalogueEntry {
  SegmentKey key;
  const char* name;
  uint32_t size;
};
// The catalogue in creation order; returns the number of entries.
int SegmentCatalogue(const CatalogueEntry** entries);
// The index tables of the catalogue that this process has attached, at most
// `capacity` of them, in creation order; returns how many were stored.
struct IndexColumn;
constexpr int kMaxIndexTables = 32;  // the catalogue has 19
int AttachedIndexTables(IndexColumn** tables, int capacity);
