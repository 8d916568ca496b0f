// Rows and records of the model's tables by number, and the numbering that ties the
// tables together. Every part of the model and every reader of it looks them up here:
// the row is always inside the records' capacity, kNoRow (or null) when absent.
#pragma once

#include <cstdint>

#include "common/records/catalogue.h"
#include "common/records/remote_unit_records.h"

// Entity number of the float-current sensor unit that belongs to string s.
constexpr int kFcsEntityOffset = 130;
// A substring's entity ID is parent * 100 + substring number.
constexpr int kSubstringIdFactor = 100;

// Entity numbers of the remote units: unit n of a kind is first + n - 1.
constexpr int kRimEntityFirst = 111;
constexpr int kRomEntityFirst = 121;
constexpr int kFcsEntityFirst = 131;
constexpr int kUgmEntityFirst = 141;
constexpr int kMbiEntityFirst = 151;
constexpr int kRimUnits = 4;
constexpr int kRomUnits = 4;
constexpr int kFcsUnits = 6;
constexpr int kUgmUnits = 2;
constexpr int kMbiUnits = 4;
constexpr int kRimInputs = 6;
constexpr int kRomOutputs = 4;
constexpr int kMbiDevices = 8;
static_assert(kRimUnits * kRimInputs == kMaxRemoteInputs, "input table holds every RIM input");
static_assert(kRomUnits * kRomOutputs == kMaxRemoteOutputs, "output table holds every output");
static_assert(kFcsUnits == kMaxFcs && kUgmUnits == kMaxUgm, "one row per FCS and UGM");
static_assert(kMbiUnits * kMbiDevices == kMaxModbusDevices, "device table holds every device");
// Unit n of a kind counted from its base: entity base + n.
constexpr int kRimEntityBase = kRimEntityFirst - 1;
constexpr int kRomEntityBase = kRomEntityFirst - 1;
constexpr int kFcsEntityBase = kFcsEntityFirst - 1;

// Row of string s / of jar j of string s in the index tables (and so in the string and
// jar records).
uint16_t StringRowOf(int stringNumber);
uint16_t JarRowOf(int stringNumber, int jarNumber);
// Row of substring (virtual string) entityId / of its jar k in the virtual indexes.
uint16_t VirtualStringRowOf(int entityId);
uint16_t VirtualJarRowOf(int entityId, int jar);
// Row of entity e in the entity tables.
uint16_t EntityRowOf(int entity);

// Rows and records of the remote units and their members by entity number.
uint16_t RemoteUnitRowOf(int entity);
uint16_t RemoteInputRowOf(int entity, int input);
uint16_t RemoteOutputRowOf(int entity, int output);
uint16_t RemoteFcsRowOf(int entity);
uint16_t RemoteUgmRowOf(int entity);
uint16_t RemoteDeviceRowOf(int entity, int device);
ZulRaUnitTableDefinations* RemoteUnitOf(int entity);
ZulRaInputTableDefinations* RemoteInputOf(int entity, int input);
ZulRaOutputTableDefinations* RemoteOutputOf(int entity, int output);
ZulRaFcsTableDefinations* RemoteFcsOf(int entity);
ZulRaUgmTableDefinations* RemoteUgmOf(int entity);
ZulRaDeviceTableDefinations* RemoteDeviceOf(int entity, int device);
