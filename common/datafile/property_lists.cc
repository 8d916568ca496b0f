/*
 * Builds, once unless forced, one PropertyList per PropertyListId, each entry holding the address
 * of a shared-memory property pointer, an object id and a shortened label. InitDataFileAccess
 * zeroes every list, sets each version to 1, appends entries through AddAnalog and AddDiscrete in
 * the order the data files store them, and only then marks the lists ready. GetPropertyList builds
 * them on first use. plEmpty and plPsExtensionDiscrete get no entries, so their count stays 0.
 */
#include "common/datafile/property_lists.h"

#include <cstring>

#include "common/db/shared_memory.h"

namespace {

// Labels longer than the object name field keep their first 31 characters.
void SetLabel(char (&label)[kObjectNameBytes], const char* text) {
  // Copies at most sizeof(label) - 1 characters and always writes the terminator: with a 32-byte
  // field, a 40-character text stops at i = 31 and label[31] becomes '\0'.
  size_t i = 0;
  for (; i + 1 < sizeof(label) && text[i] != '\0'; ++i) label[i] = text[i];
  label[i] = '\0';
}

// One list per id, indexed directly by PropertyListId; plListCount sizes the array.
PropertyList g_lists[plListCount];
// Starts at 0 as a static, so the first InitDataFileAccess or GetPropertyList call always builds
// the lists; only kPropertyListsReady counts as built.
uint32_t g_listsReady = 0;

void AddAnalog(PropertyListId id, AnalogProperties** array, uint32_t objectId, const char* label) {
  PropertyList& list = g_lists[id];
  // Takes the slot at count, then advances count, so entries keep the order of the Add calls. The
  // discrete pointer of this entry stays null from the memset, which tells readers it is an analog
  // entry.
  PropertyEntry& entry = list.entries[list.count++];
  entry.analog = array;
  entry.objectId = objectId;
  SetLabel(entry.label, label);
}

void AddDiscrete(PropertyListId id, DiscreteProperties** array, uint32_t objectId,
                 const char* label) {
  PropertyList& list = g_lists[id];
  PropertyEntry& entry = list.entries[list.count++];
  // The analog pointer stays null from the memset, marking this as a discrete entry.
  entry.discrete = array;
  entry.objectId = objectId;
  SetLabel(entry.label, label);
}

}  // namespace

void InitDataFileAccess(int forceInit) {
  // Once built, later calls return at once unless forceInit is non-zero.
  if (g_listsReady == kPropertyListsReady && forceInit == 0) return;
  // Clearing all lists first resets every count to 0, so a forced rebuild starts over instead of
  // appending a second copy of each entry.
  std::memset(g_lists, 0, sizeof(g_lists));
  // Every list, used or empty, carries version 1.
  for (PropertyList& list : g_lists) list.version = 1;

  // Storing the address of the segment pointer, not its value, lets the entry reach the array
  // after the segment is attached or attached again.
  AddAnalog(plSiteAnalog, &ptrZulSCFreeDriveSpaceAP, 1, "FreeDriveSpaceAP");
  AddDiscrete(plSiteDiscrete, &ptrZulSCThumbDriveStatusDP, 1, "ThumbDriveStatusDP");
  AddDiscrete(plSiteDiscrete, &ptrZulBatControllerStatusDP, 2, "ControllerStatusDP");

  // Object ids within a list run 1, 2, 3... in the same order as the entries.
  AddAnalog(plStringAnalog, &ptrZulBatStringVoltageAP, 1, "StringVoltageAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringCurrentAP, 2, "StringCurrentAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringJarVoltageDeltaAP, 3, "StringJarVoltageDeltaAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringDischargeCurrentAP, 4, "StringDischargeCurrentAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringRippleCurrentAP, 5, "StringRippleCurrentAP");
  AddDiscrete(plStringDiscrete, &ptrZulBatStringDischargeStatusDP, 1, "StringDischargeStatusDP");
  AddDiscrete(plStringDiscrete, &ptrZulBatStringSensorComStatusDP, 2, "StringSensorComStatusDP");
  AddDiscrete(plStringDiscrete, &ptrZulBatStringAggregateAdmitStatusDP, 3,
              "StringAggregateAdmitStatusDP");

  // The virtual-string lists mirror the string lists, with the same ids in the same order, plus
  // one extra discrete entry.
  AddAnalog(plVirtualStringAnalog, &ptrZulBatVirtualStringVoltageAP, 1, "VirtualStringVoltageAP");
  AddAnalog(plVirtualStringAnalog, &ptrZulBatVirtualStringCurrentAP, 2, "VirtualStringCurrentAP");
  AddAnalog(plVirtualStringAnalog, &ptrZulBatVirtualStringJarVoltageDeltaAP, 3,
            "VirtualStringJarVoltageDeltaAP");
  AddAnalog(plVirtualStringAnalog, &ptrZulBatVirtualStringDischargeCurrentAP, 4,
            "VirtualStringDischargeCurrentAP");
  AddAnalog(plVirtualStringAnalog, &ptrZulBatVirtualStringRippleCurrentAP, 5,
            "VirtualStringRippleCurrentAP");
  AddDiscrete(plVirtualStringDiscrete, &ptrZulBatVirtualStringDischargeStatusDP, 1,
              "VirtualStringDischargeStatusDP");
  AddDiscrete(plVirtualStringDiscrete, &ptrZulBatVirtualStringSensorComStatusDP, 2,
              "VirtualStringSensorComStatusDP");
  AddDiscrete(plVirtualStringDiscrete, &ptrZulBatVirtualStringAggregateAdmitStatusDP, 3,
              "VirtualStringAggregateAdmitStatusDP");
  AddDiscrete(plVirtualStringDiscrete, &ptrZulBatVirtualStringBatteryPackAlarmStatusDP, 11146140,
              "VirtualStringBatteryPackAlarmStatusDP");

  // Jar lists are indexed by the jar's row in each array.
  AddAnalog(plJarAnalog, &ptrZulBatBatteryTemperatureAP, 1, "BatteryTemperatureAP");
  AddAnalog(plJarAnalog, &ptrZulBatBatteryVoltageAP, 2, "BatteryVoltageAP");
  AddAnalog(plJarAnalog, &ptrZulBatBatteryCellCondChangeAP, 3, "BatteryCellCondChangeAP");
  AddDiscrete(plJarDiscrete, &ptrZulBatBatteryElectrolyteLevelDP, 1, "BatteryElectrolyteLevelDP");

  // These entity lists are also what the remote-unit files write and read after the entity
  // records.
  AddDiscrete(plEntityDiscrete, &ptrZulEntityComStatusDP, 1, "EntityComStatusDP");
  AddDiscrete(plEntityDiscrete, &ptrZulEntityCompositeStatusDP, 2, "EntityCompositeStatusDP");

  // The remote-unit lists are the ones named in the unit-file kinds table; plRemoteUnitAnalog
  // holds the three analog properties of the unit record itself.
  AddAnalog(plRemoteUnitAnalog, &ptrZulRaUnitTemperatureAP, 1, "RemUnitTemperatureAP");
  AddAnalog(plRemoteUnitAnalog, &ptrZulRaUnitAcVoltageAP, 2, "RemUnitAcVoltageAP");
  AddAnalog(plRemoteUnitAnalog, &ptrZulRaUnitHumidityAP, 3, "RemUnitHumidityAP");
  AddAnalog(plRemoteInputAnalog, &ptrZulRaInputAnalogValueAP, 1, "RemInputAnalogValueAP");
  AddDiscrete(plRemoteInputDiscrete, &ptrZulRaInputDigitalStateDP, 1, "RemInputDigitalStateDP");
  AddDiscrete(plFcsDiscrete, &ptrZulRaFcsFloatSensorStatusDP, 1, "FcsFloatSensorStatusDP");
  AddAnalog(plUgmAnalog, &ptrZulRaUgmCommonModeVoltageAP, 1, "RemUgmCommonModeVoltageAP");
  AddAnalog(plUgmAnalog, &ptrZulRaUgmDifferentialVoltageAP, 2, "RemUgmDifferentialVoltageAP");
  AddAnalog(plUgmAnalog, &ptrZulRaUgmReferenceErrorAP, 3, "RemptrZulRaUgmReferenceErrorAP");
  AddDiscrete(plDeviceDiscrete, &ptrZulRaMbiDeviceComStatusDP, 1, "MbiDeviceComStatusDP");

  // The bank list has a single analog entry.
  AddAnalog(plBankAnalog, &ptrZulBatBankRemainingRuntimeAP, 1, "BankRemainingRuntimeAP");

  // Dranel lists, unit and input, follow the same pattern of ids counting from 1.
  AddAnalog(plDranelAnalog, &ptrZulDranelTemperatureAP, 1, "DranelTemperatureAP");
  AddAnalog(plDranelAnalog, &ptrZulDranelLineVoltageAP, 2, "DranelLineVoltageAP");
  AddAnalog(plDranelAnalog, &ptrZulDranelCurrentAP, 3, "DranelCurrentAP");
  AddAnalog(plDranelAnalog, &ptrZulDranelStringVoltageAP, 4, "DranelStringVoltageAP");
  AddDiscrete(plDranelDiscrete, &ptrZulDranelTamperDP, 1, "DranelTamperDP");
  AddAnalog(plDranelInputAnalog, &ptrZulDranelInputEtsAP, 1, "DranelEtsAP");
  AddDiscrete(plDranelInputDiscrete, &ptrZulDranelInputDP, 1, "DranelInputDP");
  AddDiscrete(plDranelInputDiscrete, &ptrZulDranelInputEtsStatusDP, 2, "DranelInputEtsStatDP");
  // The moisture sensor has no property array in the database yet: the power-system
  // segment declares its discrete object but the list stores none.
  AddAnalog(plDranelJarAnalog, &ptrZulDranelJarVoltageAP, 1, "DranelJarVoltageAP");

  // The thermal lists cover the system, its groups and its temperature points, each with its own
  // analog or discrete list.
  AddDiscrete(plThermalSystemDiscrete, &ptrZulThermalinkSystemStatusDP, 1, "thermalinkSystemStatusDP");
  AddAnalog(plThermalGroupAnalog, &ptrZulThermalinkGroupAmbientTemperatureAP, 1,
            "thermalinkGroupAmbientTemperatureAP");
  AddDiscrete(plThermalGroupDiscrete, &ptrZulThermalinkGroupAmbientSensorStatusDP, 1,
              "thermalinkGroupAmbientSensorStatusDP");
  AddDiscrete(plThermalGroupDiscrete, &ptrZulThermalinkGroupCriticalEventStatusDP, 2,
              "thermalinkGroupCriticalEventStatusDP");
  AddDiscrete(plThermalGroupDiscrete, &ptrZulThermalinkGroupThermalRunawayStatusDP, 3,
              "thermalinkGroupThermalRunawayStatusDP");
  AddDiscrete(plThermalGroupDiscrete, &ptrZulThermalinkGroupBatteryAgingStatusDP, 4,
              "thermalinkGroupBatteryAgingStatusDP");
  AddAnalog(plThermalTemperatureAnalog, &ptrZulThermalinkTemperatureAP, 1, "thermalinkTemperatureAP");
  AddAnalog(plThermalTemperatureAnalog, &ptrZulThermalinkTemperatureDeltaAP, 2,
            "thermalinkTemperatureDeltaAP");
  AddDiscrete(plThermalTemperatureDiscrete, &ptrZulThermalinkTemperatureSensorStatusDP, 1,
              "thermalinkTemperatureSensorStatusDP");
  // Marked ready only after every list is filled, so a build that returns early leaves the lists
  // to be rebuilt on the next call.
  g_listsReady = kPropertyListsReady;
}

const PropertyList& GetPropertyList(PropertyListId id) {
  // Calls the build with forceInit 0, so it costs one comparison once the lists exist.
  InitDataFileAccess(0);
  return g_lists[id];
}
