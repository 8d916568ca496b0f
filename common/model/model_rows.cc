/*
 * Maps string, jar, substring, entity and remote-unit numbers to rows through the shared index
 * tables. It also maps them to records of the remote-unit tables. Each row lookup passes
 * FindIndexedRow's answer through only when it lies below the capacity of the matching record
 * array, and gives kNoRow otherwise. The record accessors build on the row lookups and hand
 * RecordAt the row together with that same capacity.
 */
#include "common/model/model_rows.h"

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/catalogue.h"
#include "common/records/index_records.h"

uint16_t StringRowOf(int s) {
  const uint16_t row = FindIndexedRow(ptrZulBatStringIndex, s);
  // Any index answer at or past the capacity, kNoRow included, becomes kNoRow, so callers can
  // index the records without a second bounds check.
  return row < kMaxStrings ? row : kNoRow;
}

uint16_t JarRowOf(int s, int j) {
  const uint16_t row = FindIndexedRow(ptrZulBatBatteryIndex, s, j);
  return row < kMaxJars ? row : kNoRow;
}

uint16_t VirtualStringRowOf(int e) {
  const uint16_t row = FindIndexedRow(ptrZulBatVirtualStringIndex, e);
  return row < kMaxVirtualStrings ? row : kNoRow;
}

uint16_t VirtualJarRowOf(int e, int k) {
  const uint16_t row = FindIndexedRow(ptrZulBatVirtualBatteryIndex, e, k);
  // Virtual jars share the jar capacity kMaxJars, not the virtual-string one.
  return row < kMaxJars ? row : kNoRow;
}

uint16_t EntityRowOf(int entity) {
  const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
  return row < kMaxEntities ? row : kNoRow;
}

uint16_t RemoteUnitRowOf(int entity) {
  const uint16_t row = FindIndexedRow(ptrZulRaUnitIndex, entity);
  return row < kMaxRemoteUnits ? row : kNoRow;
}
// Two-key lookups match (entity, member number), for example unit 112 input 3.
uint16_t RemoteInputRowOf(int entity, int input) {
  const uint16_t row = FindIndexedRow(ptrZulRaInputIndex, entity, input);
  return row < kMaxRemoteInputs ? row : kNoRow;
}
uint16_t RemoteOutputRowOf(int entity, int output) {
  const uint16_t row = FindIndexedRow(ptrZulRaOutputIndex, entity, output);
  return row < kMaxRemoteOutputs ? row : kNoRow;
}
uint16_t RemoteFcsRowOf(int entity) {
  const uint16_t row = FindIndexedRow(ptrZulRaFcsIndex, entity);
  return row < kMaxFcs ? row : kNoRow;
}
uint16_t RemoteUgmRowOf(int entity) {
  const uint16_t row = FindIndexedRow(ptrZulRaUgmIndex, entity);
  return row < kMaxUgm ? row : kNoRow;
}
uint16_t RemoteDeviceRowOf(int entity, int device) {
  const uint16_t row = FindIndexedRow(ptrZulRaDeviceIndex, entity, device);
  return row < kMaxModbusDevices ? row : kNoRow;
}

// The row from RemoteUnitRowOf goes to RecordAt with the same capacity, which yields null when the
// row is absent.
ZulRaUnitTableDefinations* RemoteUnitOf(int entity) {
  return RecordAt(ptrZulRaUnitTableObjects, RemoteUnitRowOf(entity), kMaxRemoteUnits);
}
ZulRaInputTableDefinations* RemoteInputOf(int entity, int input) {
  return RecordAt(ptrZulRaInputTableObjects, RemoteInputRowOf(entity, input), kMaxRemoteInputs);
}
ZulRaOutputTableDefinations* RemoteOutputOf(int entity, int output) {
  return RecordAt(ptrZulRaOutputTableObjects, RemoteOutputRowOf(entity, output), kMaxRemoteOutputs);
}
ZulRaFcsTableDefinations* RemoteFcsOf(int entity) {
  return RecordAt(ptrZulRaFcsTableObjects, RemoteFcsRowOf(entity), kMaxFcs);
}
ZulRaUgmTableDefinations* RemoteUgmOf(int entity) {
  return RecordAt(ptrZulRaUgmTableObjects, RemoteUgmRowOf(entity), kMaxUgm);
}
ZulRaDeviceTableDefinations* RemoteDeviceOf(int entity, int device) {
  return RecordAt(ptrZulRaDeviceTableObjects, RemoteDeviceRowOf(entity, device), kMaxModbusDevices);
}
