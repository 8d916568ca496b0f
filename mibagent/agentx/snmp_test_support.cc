/*
 * Fills the attached shared-memory segments with a small, fixed test site, so the MIB walk has
 * data to serve. FillSnmpTestSite first creates the controller entity and the battery agent
 * record. It then adds each string and its jars with their index rows and property records, calls
 * InitZulDranelMIB, and last adds thermal groups with two probes each. Every row comes from
 * AddRow; a row at or past a table's capacity ends the fill with -1 and leaves what was already
 * written in place. Values are derived from string, jar, group and probe numbers, so tests can
 * tell rows apart.
 */
#include "mibagent/agentx/snmp_test_support.h"

#include <cstddef>
#include <cstdio>

#include "common/property/properties.h"
#include "common/records/common_records.h"
#include "common/model/entity.h"
#include "common/records/entity_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/thermal_records.h"
#include "mibagent/agentx/battery_tables.h"

namespace {

// The third index element is always 0 here, and each row is added as active.
uint16_t AddRow(IndexColumn* table, int16_t a, int16_t b) {
  const int16_t indexes[3] = {a, b, 0};
  return EntityAdd(table, indexes, active);
}

// Groups 1..count, configured and enabled, each with probes 1 and 2 on RIM 1.
int FillThermalGroups(int count) {
  // A zero or negative count returns 0 before the thermal system record is touched, so that record
  // keeps whatever it held.
  if (count <= 0) return 0;
  ZulThermalinkSystemDefinations& system = *ptrZulThermalinkSystemObjects;
  system.usInitialized = kThermalSystemReady;
  system.usZulThermalinkSystemControl = 1;
  system.usZulThermalinkSystemStatus = 1;
  for (int g = 1; g <= count; ++g) {
    const uint16_t row = AddRow(ptrZulThermalinkGroupIndex, static_cast<int16_t>(g), 0);
    // The capacity check comes before indexing the group array; groups and probes added for
    // earlier numbers stay.
    if (row >= kMaxThermalGroups) return -1;
    ZulThermalinkGroupDefinations& group = ptrZulThermalinkGroupObjects[row];
    group.usInitialized = kThermalGroupReady;
    group.usPwrUpInitialized = kThermalGroupReady;
    group.ucZulThermalinkGroupNumber = static_cast<uint8_t>(g);
    group.ucZulThermalinkGroupEnable = 1;
    group.ucZulThermalinkGroupAmbientRimNumber = 1;
    group.ucZulThermalinkGroupAmbientRimInput = 6;
    group.sZulThermalinkGroupAmbientTemperature = 230;
    group.usZulThermalinkGroupAmbientSensorStatus = 1;
    group.usZulThermalinkGroupCriticalEventStatus = 1;
    group.usZulThermalinkGroupThermalRunawayStatus = 1;
    group.usZulThermalinkGroupBatteryAgingStatus = 1;
    for (int m = 1; m <= 2; ++m) {
      const uint16_t probeRow = AddRow(ptrZulThermalinkTemperatureIndex, static_cast<int16_t>(g),
                                       static_cast<int16_t>(m));
      if (probeRow >= kMaxThermalTemperatures) return -1;
      ZulThermalinkTemperatureDefinations& probe = ptrZulThermalinkTemperatureObjects[probeRow];
      probe.usInitialized = kThermalTemperatureReady;
      probe.ucZulThermalinkTemperatureGroupNumber = static_cast<uint8_t>(g);
      probe.ucZulThermalinkTemperatureNumber = static_cast<uint8_t>(m);
      std::snprintf(probe.cZulThermalinkTemperatureName,
                    sizeof(probe.cZulThermalinkTemperatureName), "Group %d, Measurement %d", g, m);
      probe.ucZulThermalinkTemperatureRimNumber = 1;
      probe.ucZulThermalinkTemperatureRimInput = static_cast<uint8_t>(m);
      // Readings follow the probe number: probe 1 reads 241 with delta 11, probe 2 reads 242 with
      // delta 12.
      probe.sZulThermalinkTemperature = static_cast<int16_t>(240 + m);
      probe.usZulThermalinkTemperatureSensorStatus = 1;
      probe.sZulThermalinkTemperatureDelta = static_cast<int16_t>(10 + m);
    }
  }
  return 0;
}

}  // namespace

int FillSnmpTestSite(const SnmpTestSite& site) {
  // Returns -1 before any write when a segment is missing, since every step below dereferences
  // those pointers.
  if (!AllSharedMemoryAttached()) return -1;
  ptrCommonVolatileMemory->sortDisabled = 0;
  ptrCommonNonvolatileMemory->alarmDetectionControl = 2;
  ptrCommonNonvolatileMemory->minimumAlarmTime = 1000;

  // A controller that cannot be created ends the fill before any agent or string data is written.
  const uint16_t controller = CreateEntity(1, "Battery monitoring site controller");
  if (controller == kNoRow) return -1;
  InitEntityObject(controller, 1, "ZUL-Dranel-XC", 3);
  std::snprintf(ptrEntityPhyObjects[controller].entPhysicalAlias, kEntityTextBytes, "%s",
                "Test Site");
  ptrZulEntityStatusTableObjects[controller].zulEntityComStatus = 1;
  ptrZulEntityStatusTableObjects[controller].zulEntityCompositeStatus = 1;

  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  // site.strings is narrowed to uint16_t, while the loop below runs on the int value.
  agent.usZulBatStrings = static_cast<uint16_t>(site.strings);
  agent.usZulBatMeasurementInterval = 60;
  agent.ucZulBatEnableVirtualStrings = 1;
  std::snprintf(agent.cZulBatLocation, sizeof(agent.cZulBatLocation), "%s", "Test Lab");

  for (int s = 1; s <= site.strings; ++s) {
    const uint16_t row = AddRow(ptrZulBatStringIndex, static_cast<int16_t>(s), 0);
    if (row >= kMaxStrings) return -1;
    ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
    string.usZulBatStringInitialized = kStringReady;
    string.usZulBatStringJars = static_cast<uint16_t>(site.jarsPerString);
    string.zulBatStringControl = 1;
    std::snprintf(string.zulBatStringName, sizeof(string.zulBatStringName), "String %d", s);
    string.usZulBatStringVoltage = static_cast<uint16_t>(500 + s);
    string.ulZulBatStringConnectionAdmittance = 1000;
    string.ucZulBatStringEqualizationControl = 1;
    string.ucZulBatStringDischargeCurrentInput = 1;
    string.ucZulBatStringDischargeCurrentPolarity = 1;
    // Each string's voltage property is keyed by its column OID at string number s, and records
    // the row and byte offset of the value it watches.
    const OID voltageOid = StringPropertyOid(kStringVoltageColumn, static_cast<uint16_t>(s));
    AnalogPropertyInit(
        &voltageOid, ptrZulBatStringVoltageAP, kStringVoltageKey, row,
        static_cast<int32_t>(row * sizeof(ZulBatStringDefinations) +
                             offsetof(ZulBatStringDefinations, usZulBatStringVoltage)),
        refString, enableAll, 400, 450, 600, 650, 5, "String Voltage");
    const OID comOid = StringPropertyOid(kStringSensorComStatusColumn, static_cast<uint16_t>(s));
    DiscretePropertyInit(
        &comOid, ptrZulBatStringSensorComStatusDP, kStringSensorComStatusKey, row,
        static_cast<int32_t>(row * sizeof(ZulBatStringDefinations) +
                             offsetof(ZulBatStringDefinations, usZulBatStringSensorComStatus)),
        refString, 2, "Sensor Communication");
    // The status is written after the discrete property has been set up on that same field.
    string.usZulBatStringSensorComStatus = 1;

    for (int j = 1; j <= site.jarsPerString; ++j) {
      const uint16_t jarRow =
          AddRow(ptrZulBatBatteryIndex, static_cast<int16_t>(s), static_cast<int16_t>(j));
      if (jarRow >= kMaxJars) return -1;
      ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
      jar.usZulBatBatteryInitialized = kJarReady;
      jar.usZulBatJarSensorControl = 1;
      jar.usZulBatJarSensorLedControl = 1;
      std::snprintf(jar.cZulBatJarName, sizeof(jar.cZulBatJarName), "Jar %d.%d", s, j);
      jar.usZulBatJarVoltage = TestSiteJarVoltage(s, j);
      jar.sZulBatJarTemperature = static_cast<int16_t>(250 + j);
      jar.usZulBatJarCellAdmittance = 3000;
      jar.usZulBatJarCellInitialAdmittance = 3100;
      jar.usZulBatBatterySensorHardwareVersion = 0x23;
      // Sensor address is s*1000+j, so string 2 jar 7 gives 2007. Addresses stay distinct only
      // while jarsPerString is below 1000.
      jar.uiZulBatBatterySensorAddress = static_cast<uint32_t>(s * 1000 + j);
      jar.usZulBatJarPhysicalStringNumber = static_cast<uint16_t>(s);
      jar.usZulBatJarPhysicalJarNumber = static_cast<uint16_t>(j);
      const OID jarOid =
          JarPropertyOid(kJarVoltageColumn, static_cast<uint16_t>(s), static_cast<uint16_t>(j));
      // Jar properties use the same offset rule over the jar array, keyed by string and jar
      // number.
      AnalogPropertyInit(&jarOid, ptrZulBatBatteryVoltageAP, kJarVoltageKey, jarRow,
                         static_cast<int32_t>(jarRow * sizeof(ZulBatJarDefinations) +
                                              offsetof(ZulBatJarDefinations, usZulBatJarVoltage)),
                         refJar, enableAll, 1000, 1100, 1400, 1500, 10, "Jar Voltage");
    }
  }
  // This runs once all strings and jars exist and before thermal groups are added; the function
  // returns only the thermal fill's result, 0 or -1.
  InitZulDranelMIB();
  return FillThermalGroups(site.thermalGroups);
}
