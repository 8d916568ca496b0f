#include "common/datafile/property_lists.h"

#include <cstring>

#include "common/db/shared_memory.h"

namespace {

// Labels longer than the object name field keep their first 31 characters.
void SetLabel(char (&label)[kObjectNameBytes], const char* text) {
  size_t i = 0;
  for (; i + 1 < sizeof(label) && text[i] != '\0'; ++i) label[i] = text[i];
  label[i] = '\0';
}

PropertyList g_lists[plListCount];
uint32_t g_listsReady = 0;

void AddAnalog(PropertyListId id, AnalogProperties** array, uint32_t objectId, const char* label) {
  PropertyList& list = g_lists[id];
  PropertyEntry& entry = list.entries[list.count++];
  entry.analog = array;
  entry.objectId = objectId;
  SetLabel(entry.label, label);
}

void AddDiscrete(PropertyListId id, DiscreteProperties** array, uint32_t objectId,
                 const char* label) {
  PropertyList& list = g_lists[id];
  PropertyEntry& entry = list.entries[list.count++];
  entry.discrete = array;
  entry.objectId = objectId;
  SetLabel(entry.label, label);
}

}  // namespace

void InitDataFileAccess(int forceInit) {
  if (g_listsReady == kPropertyListsReady && forceInit == 0) return;
  std::memset(g_lists, 0, sizeof(g_lists));
  for (PropertyList& list : g_lists) list.version = 1;

  AddAnalog(plSiteAnalog, &ptrZulSCFreeDriveSpaceAP, 1, "FreeDriveSpaceAP");
  AddDiscrete(plSiteDiscrete, &ptrZulSCThumbDriveStatusDP, 1, "ThumbDriveStatusDP");
  AddDiscrete(plSiteDiscrete, &ptrZulBatControllerStatusDP, 2, "ControllerStatusDP");

  AddAnalog(plStringAnalog, &ptrZulBatStringVoltageAP, 1, "StringVoltageAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringCurrentAP, 2, "StringCurrentAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringJarVoltageDeltaAP, 3, "StringJarVoltageDeltaAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringDischargeCurrentAP, 4, "StringDischargeCurrentAP");
  AddAnalog(plStringAnalog, &ptrZulBatStringRippleCurrentAP, 5, "StringRippleCurrentAP");
  AddDiscrete(plStringDiscrete, &ptrZulBatStringDischargeStatusDP, 1, "StringDischargeStatusDP");
  AddDiscrete(plStringDiscrete, &ptrZulBatStringSensorComStatusDP, 2, "StringSensorComStatusDP");
  AddDiscrete(plStringDiscrete, &ptrZulBatStringAggregateAdmitStatusDP, 3,
              "StringAggregateAdmitStatusDP");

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

  AddAnalog(plJarAnalog, &ptrZulBatBatteryTemperatureAP, 1, "BatteryTemperatureAP");
  AddAnalog(plJarAnalog, &ptrZulBatBatteryVoltageAP, 2, "BatteryVoltageAP");
  AddAnalog(plJarAnalog, &ptrZulBatBatteryCellCondChangeAP, 3, "BatteryCellCondChangeAP");
  AddDiscrete(plJarDiscrete, &ptrZulBatBatteryElectrolyteLevelDP, 1, "BatteryElectrolyteLevelDP");

  AddDiscrete(plEntityDiscrete, &ptrZulEntityComStatusDP, 1, "EntityComStatusDP");
  AddDiscrete(plEntityDiscrete, &ptrZulEntityCompositeStatusDP, 2, "EntityCompositeStatusDP");
  g_listsReady = kPropertyListsReady;
}

const PropertyList& GetPropertyList(PropertyListId id) {
  InitDataFileAccess(0);
  return g_lists[id];
}
