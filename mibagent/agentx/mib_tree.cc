/*
 * Describes the three object trees the sub-agent serves and the slot list that binds each to its
 * OID prefix. Each STBL array starts with a header giving its kind and the number of entries after
 * it, and those entries stand for consecutive sub-identifiers from 1: a handler function, a nested
 * table, a run of absent sub-identifiers, or a bound variable. A request walks from its slot's
 * root table through nested tables to the handler for its position. FindAgentXSlot looks a slot up
 * by name.
 */
#include "mibagent/agentx/mib_tree.h"

#include <cstring>

#include "mibagent/agentx/battery_tables.h"
#include "mibagent/agentx/remote_unit_tables.h"
#include "mibagent/agentx/standard_tables.h"
#include "mibagent/agentx/thermal_tables.h"

// Each table lists its sub-identifiers from 1 upwards; StblGap covers the ones that
// do not exist. The header's par is the number of entries that follow it.

// ----- entity MIB: 1.3.6.1.2.1.47 -----
namespace {
// Everything below .1.1.1.1 under the entity prefix is served by EntityPhyTable.
const STBL entPhysicalTable[] = {StblHeader(kTableGroup, 1), StblFun(EntityPhyTable)};        // .1.1.1
const STBL entPhysicalGroup[] = {StblHeader(kTableGroup, 1), StblSub(entPhysicalTable)};      // .1.1
const STBL entPhysicalContains[] = {StblHeader(kTableGroup, 1), StblFun(EntityPhyContainsTable)};  // .1.3.3
// Gap(2) is one entry covering sub-identifiers 1 and 2, so the header counts 2 entries and the
// contains table lands at .3.
const STBL entMappingGroup[] = {StblHeader(kTableGroup, 2), StblGap(2), StblSub(entPhysicalContains)};  // .1.3
// entLastChange (.1.4.1) is bound to the variable entLastChangeTime instead of a handler function.
const STBL entGeneralGroup[] = {StblHeader(kTableGroup, 1), StblTick(&entLastChangeTime)};    // .1.4
// The one-wide gap is .2, so the general group, the fourth entry, sits at .4.
const STBL entityMIBObjects[] = {StblHeader(kTableGroup, 4), StblSub(entPhysicalGroup), StblGap(1),
                                 StblSub(entMappingGroup), StblSub(entGeneralGroup)};         // .1
}  // namespace
// The root sequence holds the single sub-identifier .1 below the prefix 1.3.6.1.2.1.47.
const STBL entity_mib[] = {StblHeader(kTableSequence, 1), StblSub(entityMIBObjects)};

// ----- SCTE HMS: 1.3.6.1.4.1.5591 -----
namespace {
const STBL propertyTable[] = {StblHeader(kTableGroup, 1), StblFun(AnalogTable)};             // .1.1.1
const STBL currentAlarmTable[] = {StblHeader(kTableGroup, 1), StblFun(AlarmTable)};          // .1.1.2
const STBL discretePropertyTable[] = {StblHeader(kTableGroup, 1), StblFun(DiscreteTable)};   // .1.1.3
// The alarm and discrete tables follow the property table at .1.1.2 and .1.1.3, each served whole
// by its one handler.
const STBL propertyIdent[] = {StblHeader(kTableGroup, 3), StblSub(propertyTable), StblSub(currentAlarmTable),
                              StblSub(discretePropertyTable)};                              // .1.1
// .1.11.2.1.1.1.1.1.1: heCommonEntry
const STBL heCommonTable[] = {StblHeader(kTableGroup, 1), StblFun(HeCommonTable)};
// heCommonTable is .1 of this group, and its single entry puts HeCommonTable at
// .1.11.2.1.1.1.1.1.1.
const STBL heCommonParams[] = {StblHeader(kTableGroup, 1), StblSub(heCommonTable)};        // .1.11.2.1.1.1.1
// .1.11.2.1.1.1.2: heCommonLog scalars .1, .2, .4 and the log table .3.1
const STBL heCommonLogTable[] = {StblHeader(kTableGroup, 1), StblFun(HeCommonLogTable)};
// The same handler is entered for scalars .1, .2 and .4, while .3 descends into the log table
// whose handler sits at .3.1.
const STBL heCommonLog[] = {StblHeader(kTableGroup, 4), StblFun(HandleSelectedHecommonObjects),
                            StblFun(HandleSelectedHecommonObjects), StblSub(heCommonLogTable),
                            StblFun(HandleSelectedHecommonObjects)};
// Params at .1 and the log at .2 below heCommonObjects, which is itself .1.11.2.1.1.1.
const STBL heCommonObjects[] = {StblHeader(kTableGroup, 2), StblSub(heCommonParams), StblSub(heCommonLog)};
// Together with heCommon and heCommonL4 these are single-entry tables that each add one .1 level
// between .1.11.2 and the objects.
const STBL heCommonL5[] = {StblHeader(kTableGroup, 1), StblSub(heCommonObjects)};          // .1.11.2.1.1
const STBL heCommonL4[] = {StblHeader(kTableGroup, 1), StblSub(heCommonL5)};               // .1.11.2.1
const STBL heCommon[] = {StblHeader(kTableGroup, 1), StblSub(heCommonL4)};                 // .1.11.2
// The optics groups (.1.11.1.1-4) and the RF amplifier group (.1.11.4.1) hold no
// objects on this controller.
const STBL heTransportObjects[] = {StblHeader(kTableGroup, 2), StblGap(1), StblSub(heCommon)};  // .1.11
// Gap(9) covers .2 through .10, so the header's 3 entries reach .11, the transport objects.
const STBL scteHmsProperty[] = {StblHeader(kTableGroup, 3), StblSub(propertyIdent), StblGap(9),
                                StblSub(heTransportObjects)};                               // .1
}  // namespace
// Root of the SCTE slot: .1 below 1.3.6.1.4.1.5591.
const STBL scteRoot_mib[] = {StblHeader(kTableSequence, 1), StblSub(scteHmsProperty)};

// ----- the maker's MIB: 1.3.6.1.4.1.61937 -----
namespace {
const STBL stringTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulBatStringTable)};        // .1.1.1.4.3
const STBL batteryTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulBatBatteryTable)};      // .1.1.1.4.4
// Virtual strings and virtual jars sit at .1.1.1.4.6 and .7.
const STBL virtualStringTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulBatVirtualStringTable)};
const STBL virtualBatteryTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulBatVirtualBatteryTable)};
const STBL bankTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulBatBankTable)};            // .1.1.1.4.19
// Position sets the sub-identifier: strings at .3, jars at .4, virtual tables at .6 and .7, banks
// at .19. ZulBatValues is entered for the other seventeen positions, so which scalar is meant must
// be settled inside that handler from the request.
const STBL zulBat[] = {StblHeader(kTableGroup, 22),                                         // .1.1.1.4
                       StblFun(ZulBatValues), StblFun(ZulBatValues), StblSub(stringTable),
                       StblSub(batteryTable), StblFun(ZulBatValues), StblSub(virtualStringTable),
                       StblSub(virtualBatteryTable), StblFun(ZulBatValues), StblFun(ZulBatValues),
                       StblFun(ZulBatValues), StblFun(ZulBatValues), StblFun(ZulBatValues),
                       StblFun(ZulBatValues), StblFun(ZulBatValues), StblFun(ZulBatValues),
                       StblFun(ZulBatValues), StblFun(ZulBatValues), StblFun(ZulBatValues),
                       StblSub(bankTable), StblFun(ZulBatValues), StblFun(ZulBatValues),
                       StblFun(ZulBatValues)};
// All ten scalars .1.1.1.6.1.1 to .10 go to ZulDranelValues; the header's 10 must stay equal to
// the entries listed.
const STBL dranelScalars[] = {StblHeader(kTableGroup, 10),                                  // .1.1.1.6.1
                              StblFun(ZulDranelValues), StblFun(ZulDranelValues), StblFun(ZulDranelValues),
                              StblFun(ZulDranelValues), StblFun(ZulDranelValues), StblFun(ZulDranelValues),
                              StblFun(ZulDranelValues), StblFun(ZulDranelValues), StblFun(ZulDranelValues),
                              StblFun(ZulDranelValues)};
const STBL dranelJarTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulDranelJarTable)};
const STBL dranelInputTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulDranelInputTable)};
const STBL dranelOutputTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulDranelOutputTable)};
// Scalars at .1, then the jar, input and output tables at .2 to .4, each table's handler one level
// lower, as with .1.1.1.6.2.1 for the jars.
const STBL zulDranel[] = {StblHeader(kTableGroup, 4), StblSub(dranelScalars), StblSub(dranelJarTable),
                          StblSub(dranelInputTable), StblSub(dranelOutputTable)};           // .1.1.1.6
// Seven scalars at .1.1.1.8.1.1 to .7, all served by ZulTQ7Objects.
const STBL tq7Scalars[] = {StblHeader(kTableGroup, 7),                                      // .1.1.1.8.1
                           StblFun(ZulTQ7Objects), StblFun(ZulTQ7Objects), StblFun(ZulTQ7Objects),
                           StblFun(ZulTQ7Objects), StblFun(ZulTQ7Objects), StblFun(ZulTQ7Objects),
                           StblFun(ZulTQ7Objects)};
const STBL zulTQ7[] = {StblHeader(kTableGroup, 1), StblSub(tq7Scalars)};                  // .1.1.1.8
// .1.1.1.5.1.t.1.1: the remote-unit entries, t = 1 units ... 6 Modbus devices.
const STBL raUnitEntry[] = {StblHeader(kTableGroup, 1), StblFun(ZulRaUnitTable)};
const STBL raInputEntry[] = {StblHeader(kTableGroup, 1), StblFun(ZulRaInputTable)};
const STBL raOutputEntry[] = {StblHeader(kTableGroup, 1), StblFun(ZulRaOutputTable)};
const STBL raUgmEntry[] = {StblHeader(kTableGroup, 1), StblFun(ZulRaUgmTable)};
const STBL raFcsEntry[] = {StblHeader(kTableGroup, 1), StblFun(ZulRaFcsTable)};
const STBL raDeviceEntry[] = {StblHeader(kTableGroup, 1), StblFun(ZulRaMbiDeviceTable)};
// Each of these wraps one entry table, giving the .t.1 level; with the entry's single handler that
// makes the handler path .t.1.1.
const STBL raUnitTable[] = {StblHeader(kTableGroup, 1), StblSub(raUnitEntry)};
const STBL raInputTable[] = {StblHeader(kTableGroup, 1), StblSub(raInputEntry)};
const STBL raOutputTable[] = {StblHeader(kTableGroup, 1), StblSub(raOutputEntry)};
const STBL raUgmTable[] = {StblHeader(kTableGroup, 1), StblSub(raUgmEntry)};
const STBL raFcsTable[] = {StblHeader(kTableGroup, 1), StblSub(raFcsEntry)};
const STBL raDeviceTable[] = {StblHeader(kTableGroup, 1), StblSub(raDeviceEntry)};
// Order gives t: units 1, inputs 2, outputs 3, then the Ugm, Fcs and device tables at 4 to 6.
const STBL remoteAgent[] = {StblHeader(kTableGroup, 6), StblSub(raUnitTable), StblSub(raInputTable),
                            StblSub(raOutputTable), StblSub(raUgmTable), StblSub(raFcsTable),
                            StblSub(raDeviceTable)};                                       // .1.1.1.5.1
const STBL zulRemote[] = {StblHeader(kTableGroup, 1), StblSub(remoteAgent)};              // .1.1.1.5
// Gap(3) leaves .1 to .3 empty and Gap(1) leaves .7, so the batteries are .4, the remote units .5,
// the small controller .6 and the TQ7 objects .8.
const STBL zulBatteryAgent[] = {StblHeader(kTableGroup, 6), StblGap(3), StblSub(zulBat),
                                StblSub(zulRemote), StblSub(zulDranel), StblGap(1),
                                StblSub(zulTQ7)};                                           // .1.1.1
const STBL zulAgents[] = {StblHeader(kTableGroup, 1), StblSub(zulBatteryAgent)};          // .1.1
const STBL entityStatusTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulEntityStatusTable)};  // .1.2.1.1.1
// The entity status table at .1.2.1.1.1, the product id handler at .1.2.1.1.2.
const STBL zulEntityGroup[] = {StblHeader(kTableGroup, 2), StblSub(entityStatusTable),
                               StblFun(ZulProductId)};                                      // .1.2.1.1
const STBL zulEntity1[] = {StblHeader(kTableGroup, 1), StblSub(zulEntityGroup)};          // .1.2.1
const STBL zulEntity[] = {StblHeader(kTableGroup, 1), StblSub(zulEntity1)};               // .1.2
// .1.3: the facilities (.1, no objects on this controller) and the thermal groups (.2.1).
const STBL thermalGroupTable[] = {StblHeader(kTableGroup, 1), StblFun(ZulThermalinkGroupTable)};  // .1.3.2.1.3
const STBL thermalTemperatureTable[] = {StblHeader(kTableGroup, 1),
                                        StblFun(ZulThermalinkTemperatureTable)};           // .1.3.2.1.4
// System values at .1 and .2, the group and temperature tables at .3 and .4, each table's handler
// one level lower.
const STBL thermalink[] = {StblHeader(kTableGroup, 4), StblFun(ZulThermalinkSystemValues),
                           StblFun(ZulThermalinkSystemValues), StblSub(thermalGroupTable),
                           StblSub(thermalTemperatureTable)};                              // .1.3.2.1
const STBL zulThermal[] = {StblHeader(kTableGroup, 1), StblSub(thermalink)};              // .1.3.2
// Gap(1) stands for the facilities at .1.3.1, leaving the thermal subtree at .1.3.2.
const STBL zulFacilitiesAndThermal[] = {StblHeader(kTableGroup, 2), StblGap(1), StblSub(zulThermal)};  // .1.3
// Agents at .1.1, entity status at .1.2, facilities and thermal at .1.3.
const STBL zulProducts[] = {StblHeader(kTableGroup, 3), StblSub(zulAgents), StblSub(zulEntity),
                            StblSub(zulFacilitiesAndThermal)};                             // .1
}  // namespace
// Root of the maker's slot: .1 below 1.3.6.1.4.1.61937.
const STBL zulRoot_mib[] = {StblHeader(kTableSequence, 1), StblSub(zulProducts)};

// Each slot pairs a 7-word prefix with its root table and a name. The zeroed last entry ends
// FindAgentXSlot's search, and ProcessRequest refuses any slot whose length is 0.
const AgentXmibs_t agentXmibs[kAgentXSlots] = {
    {7, {1, 3, 6, 1, 2, 1, 47}, entity_mib, "entity_mib"},
    {7, {1, 3, 6, 1, 4, 1, 5591}, scteRoot_mib, "scteRoot_mib"},
    {7, {1, 3, 6, 1, 4, 1, 61937}, zulRoot_mib, "zulRoot_mib"},
    {0, {0}, nullptr, nullptr},
};

// Linear search by name that stops at the first entry of length 0; a null or unknown name gives
// null.
const AgentXmibs_t* FindAgentXSlot(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < kAgentXSlots && agentXmibs[i].len != 0; ++i) {
    // The length test runs first, so strcmp never sees the terminal entry's null name.
    if (std::strcmp(agentXmibs[i].name, name) == 0) return &agentXmibs[i];
  }
  return nullptr;
}
