// Property lists: which property arrays a data file stores for each member of a
// group, in file order, with the object id and label each object carries. The row of
// the owning object (string, jar, ...) picks the record inside each array. Entries
// hold the address of the segment pointer, so a list follows re-attached segments.
#pragma once

#include <cstdint>

#include "common/records/property_records.h"
#include "common/records/data_file_records.h"

constexpr int kMaxPropertyEntries = 20;
constexpr uint32_t kPropertyListsReady = 0xAA5555AA;

struct PropertyEntry {
  AnalogProperties** analog;       // address of the segment pointer (analog lists)
  DiscreteProperties** discrete;   // (discrete lists)
  uint32_t objectId;
  char label[kObjectNameBytes];
};

struct PropertyList {
  uint32_t version;                // 1
  int count;                       // entries in use
  PropertyEntry entries[kMaxPropertyEntries];
};

enum PropertyListId : int32_t {
  plSiteAnalog = 0,
  plSiteDiscrete,
  plStringAnalog,
  plStringDiscrete,
  plVirtualStringAnalog,
  plVirtualStringDiscrete,
  plJarAnalog,
  plJarDiscrete,
  plEntityDiscrete,
  plEmpty,  // what a file stores nothing for
  plRemoteUnitAnalog,
  plRemoteInputAnalog,
  plRemoteInputDiscrete,
  plFcsDiscrete,
  plUgmAnalog,
  plDeviceDiscrete,
  plBankAnalog,
  plDranelAnalog,
  plDranelDiscrete,
  plDranelInputAnalog,
  plDranelInputDiscrete,
  plPsExtensionDiscrete,
  plDranelJarAnalog,
  plThermalSystemDiscrete,
  plThermalGroupAnalog,
  plThermalGroupDiscrete,
  plThermalTemperatureAnalog,
  plThermalTemperatureDiscrete,
  plListCount,
};

// Builds the lists once (again only when forceInit is non-zero).
void InitDataFileAccess(int forceInit);
// The list, built on first use.
const PropertyList& GetPropertyList(PropertyListId id);
