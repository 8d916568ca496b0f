/*
 * Maps Modbus addresses onto the controller's shared-memory records. kBlocks gives each kind of
 * object a base address and strides for up to two object numbers. kRegisters names, for each
 * table, block and item, a reader and, for alarm limits, the property and column. FindRegister
 * decodes an address to a block location, then finds its register through an index built once;
 * ReadRegister turns the reader's value into a Modbus word, and CheckWrite and ApplyWrite validate
 * and store limit writes. A MapReadScope enables a row cache for one request, and
 * FormatRegisterList prints the map as Markdown.
 */
#include "sitemodbus/register_map.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/model_rows.h"
#include "common/model/settable_columns.h"
#include "common/records/battery_records.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/sentinels.h"

namespace {

using T = ModbusTable;
using B = MapBlock;
using V = RegisterValue;

// A virtual string of this type is a lithium pack behind a Modbus interface unit.
constexpr uint16_t kPackStringType = 4;
// One pack number per device of each interface unit; PackAt splits a pack number back into unit
// and device.
constexpr int kPacks = kMbiUnits * kMbiDevices;
// String and jar holding registers: property p, field f at item 6·p + f.
constexpr int kFieldsPerProperty = 6;
// Ties the six holding registers of each property to the column table that LimitField, CheckWrite
// and ApplyWrite index by def.field, 0 to 5.
static_assert(sizeof(kAnalogPropertyColumns) / sizeof(kAnalogPropertyColumns[0]) ==
                  kFieldsPerProperty,
              "LOLO, LO, HI, HIHI, deadband, enable");

// Each row gives block, description, base, the first number's low, high and stride, the second
// number's low, high and stride, and items per object. The address is base + first·stride +
// second·stride + item. For example, remote input unit 2, input 5 is 3000 + 2·10 + 5·1 + 0 = 3025.
const BlockLayout kBlocks[] = {
    {B::kController, "controller", 0, 0, 0, 0, 0, 0, 0, 100},
    {B::kString, "string s (1-18)", 1000, 1, kMaxStrings, 100, 0, 0, 0, 100},
    {B::kInputValue, "remote input unit u (1-4), input i (1-6)", 3000, 1, kRimUnits, 10, 1,
     kRimInputs, 1, 1},
    {B::kInputState, "remote input unit u (1-4), input i (1-6)", 3100, 1, kRimUnits, 10, 1,
     kRimInputs, 1, 1},
    {B::kRelay, "remote output unit u (1-4), relay o (1-4)", 3200, 1, kRomUnits, 10, 1, kRomOutputs,
     1, 1},
    {B::kPack, "battery pack p (1-32): interface unit m (1-4), device d (1-8), p = 8·(m-1) + d",
     4000, 1, kPacks, 100, 0, 0, 0, 100},
    {B::kJar, "string s (1-18), jar j (1-40)", 10000, 1, kMaxStrings, 1000, 1, kMaxJarsPerString,
     20, 20},
};
// These keep the blocks apart so each address decodes in at most one block. Locate depends on this
// because it stops at the first block that accepts an address.
static_assert(1000 + 100 * kMaxStrings + 99 < 3000, "strings end below the remote units");
static_assert(4000 + 100 * kPacks + 99 < 10000, "packs end below the jars");
static_assert(10000 + 1000 * kMaxStrings + 20 * kMaxJarsPerString + 19 <= 65535,
              "jars end inside the 16-bit address space");

// ----- the objects an address names; null when absent -----

const CommonVolatileMemory* Cvm() {
  // Null while the segment is not attached, so every controller register then reads as having no
  // value.
  return SegmentAttached(ptrCommonVolatileMemory) ? ptrCommonVolatileMemory : nullptr;
}
const ZulBatAgentDefinations* Agent() {
  return SegmentAttached(ptrZulBatAgentObjects) ? ptrZulBatAgentObjects : nullptr;
}
// The row of the last string or jar looked up inside one request (MapReadScope): the
// registers of one object follow each other, and each index search walks the table.
struct RowCache {
  // True only between MapReadScope's constructor and destructor; outside a request, every lookup
  // searches.
  bool on;
  // Whether the key and row below hold a lookup. A new scope starts with it false, so nothing
  // found before the request is reused.
  bool valid;
  // Keeps a jar key apart from a string key with the same first number.
  bool jar;
  uint16_t first, second, row;
};
// A single cache for the whole process, off until a MapReadScope turns it on.
RowCache g_rows = {false, false, false, 0, 0, 0};

// Returns the stored row when the cache is on and the key matches. Otherwise it searches with
// JarRowOf or StringRowOf and stores the result, including a not-found row, keeping the on flag as
// it was. A result stored while off is reused only after a scope starts, and a new scope clears
// valid first.
uint16_t ObjectRow(bool jar, uint16_t first, uint16_t second) {
  if (g_rows.on && g_rows.valid && g_rows.jar == jar && g_rows.first == first &&
      g_rows.second == second) {
    return g_rows.row;
  }
  const uint16_t row = jar ? JarRowOf(first, second) : StringRowOf(first);
  g_rows = {g_rows.on, true, jar, first, second, row};
  return row;
}
// The string number is searched in the string index for its record row; JarAt below keys on string
// and jar number together.
const ZulBatStringDefinations* StringAt(const MapLocation& at) {
  return RecordAt(ptrZulBatStringObjects, ObjectRow(false, at.first, 0), kMaxStrings);
}
const ZulBatJarDefinations* JarAt(const MapLocation& at) {
  return RecordAt(ptrZulBatBatteryObjects, ObjectRow(true, at.first, at.second), kMaxJars);
}
// The property arrays are indexed by the row of the string or jar record. The jar block therefore
// keys on string and jar, and every other block keys on the string alone.
uint16_t PropertyRow(const RegisterDef& def, const MapLocation& at) {
  return def.block == B::kJar ? ObjectRow(true, at.first, at.second)
                              : ObjectRow(false, at.first, 0);
}
// A remote input unit's entity id is kRimEntityBase plus its unit number. A unit with no row
// yields null, so all its registers read no value; RelayAt does the same for output units.
const ZulRaInputTableDefinations* InputAt(const MapLocation& at) {
  const int entity = kRimEntityBase + at.first;
  return RemoteUnitRowOf(entity) == kNoRow ? nullptr : RemoteInputOf(entity, at.second);
}
const ZulRaOutputTableDefinations* RelayAt(const MapLocation& at) {
  const int entity = kRomEntityBase + at.first;
  return RemoteUnitRowOf(entity) == kNoRow ? nullptr : RemoteOutputOf(entity, at.second);
}
// Pack p maps to unit (p−1)/kMbiDevices + 1 and device (p−1)%kMbiDevices + 1. With 8 devices per
// unit, pack 10 is unit 2, device 2. The virtual strings are then searched linearly, skipping rows
// with entity id 0 and rows not of the pack type; there is no row cache here.
const ZulBatVirtualStringDefinations* PackAt(const MapLocation& at) {
  if (!SegmentAttached(ptrZulBatVirtualStringObjects)) return nullptr;
  const int mbi = (at.first - 1) / kMbiDevices + 1;
  const int device = (at.first - 1) % kMbiDevices + 1;
  for (int row = 0; row < kMaxVirtualStrings; ++row) {
    const ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[row];
    if (v.usZulBatVirtualStringEntityID != 0 && v.usZulBatVirtualStringType == kPackStringType &&
        v.ucZulBatVirtualStringBatteryPackMbi == mbi &&
        v.ucZulBatVirtualStringBatteryPackDevice == device) {
      return &v;
    }
  }
  return nullptr;
}

// The alarm state of an analog property of a string or jar (AlarmState numbering).
bool AnalogState(const RegisterDef& def, const MapLocation& at, int32_t* state) {
  const uint16_t row = PropertyRow(def, at);
  // Jar properties can reach kMaxJars rows, string properties kMaxStrings.
  const int capacity = def.block == B::kJar ? kMaxJars : kMaxStrings;
  const AnalogProperties* p = RecordAt(*def.property, row, capacity);
  // Until the property reports kAnalogPropertyReady, its alarm registers have no value.
  if (p == nullptr || p->usInitialized != kAnalogPropertyReady) return false;
  *state = p->enumCurrentAlarmState;
  return true;
}

// Readers of the table below, one per kind of source.
#define READ(expr)                                                    \
  [](const RegisterDef&, const MapLocation& at, int32_t* v) -> bool { \
    (void)at;                                                         \
    return (expr);                                                    \
  }
// The getter is called twice, once for the null test and once to read, and both calls hit the row
// cache inside a request. The comma expression stores the field and yields true.
#define FIELD(getter, field) \
  READ((getter(at) != nullptr) && (*v = static_cast<int32_t>(getter(at)->field), true))
// The argument is pasted after Cvm()->, so an expression such as uiCountOfAnalogMajor +
// Cvm()->uiCountOfDiscreteMajor != 0 works as long as each later name repeats Cvm()->. AGENT
// behaves the same way with Agent().
#define CVM(field) READ((Cvm() != nullptr) && (*v = static_cast<int32_t>(Cvm()->field), true))
#define AGENT(field) READ((Agent() != nullptr) && (*v = static_cast<int32_t>(Agent()->field), true))

// 1 when AnalogStateInAlarm accepts the property's state, 0 otherwise. InMajorAlarm differs only
// in using AnalogStateMajor.
bool InAlarm(const RegisterDef& def, const MapLocation& at, int32_t* v) {
  int32_t state = 0;
  if (!AnalogState(def, at, &state)) return false;
  *v = AnalogStateInAlarm(state) ? 1 : 0;
  return true;
}
bool InMajorAlarm(const RegisterDef& def, const MapLocation& at, int32_t* v) {
  int32_t state = 0;
  if (!AnalogState(def, at, &state)) return false;
  *v = AnalogStateMajor(state) ? 1 : 0;
  return true;
}
// Used by the discrete-property readers: there is no value until the property reports
// kDiscretePropertyReady.
bool DiscreteInAlarm(const DiscreteProperties* p, int32_t* v) {
  if (p == nullptr || p->usInitialized != kDiscretePropertyReady) return false;
  *v = DiscreteStateInAlarm(p->enumDiscreteAlarmState) ? 1 : 0;
  return true;
}
// Finds the row with StringRowOf directly, outside the row cache.
bool StringComAlarm(const RegisterDef&, const MapLocation& at, int32_t* v) {
  return DiscreteInAlarm(
      RecordAt(ptrZulBatStringSensorComStatusDP, StringRowOf(at.first), kMaxStrings), v);
}
// The unit must have a row before the input is looked up. The discrete property is indexed by the
// input's own row and bounded by kMaxRemoteInputs.
bool InputAlarm(const RegisterDef&, const MapLocation& at, int32_t* v) {
  const int entity = kRimEntityBase + at.first;
  if (RemoteUnitRowOf(entity) == kNoRow) return false;
  return DiscreteInAlarm(
      RecordAt(ptrZulRaInputDigitalStateDP, RemoteInputRowOf(entity, at.second), kMaxRemoteInputs),
      v);
}
// def.field picks the column, 0 LOLO through 5 enable, and ColumnValue reads it from the property
// record. CheckWrite also uses this function to check that the target property exists and is
// ready.
bool LimitField(const RegisterDef& def, const MapLocation& at, int32_t* v) {
  const int capacity = def.block == B::kJar ? kMaxJars : kMaxStrings;
  const AnalogProperties* p = RecordAt(*def.property, PropertyRow(def, at), capacity);
  if (p == nullptr || p->usInitialized != kAnalogPropertyReady) return false;
  return ColumnValue(kAnalogPropertyColumns[def.field], p, v);
}
// Only a missing string fails the read. When no bank record is found, the reader still succeeds
// with kNoReading, which ReadRegister turns into kModbusNoReading.
bool BankRuntime(const RegisterDef&, const MapLocation& at, int32_t* v) {
  const ZulBatStringDefinations* s = StringAt(at);
  if (s == nullptr) return false;
  // Bank 0 means no bank, so the bank index is not searched for it.
  const uint16_t row = s->ucZulBatStringBatteryBank == 0
                           ? kNoRow
                           : FindIndexedRow(ptrZulBatBankIndex, s->ucZulBatStringBatteryBank);
  const ZulBatBankDefinations* bank = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  *v = bank == nullptr ? kNoReading : bank->usZulBatBankRemainingRuntime;
  return true;
}

// The four limit fields, the deadband and the enable bits of one alarm property.
#define LIMITS(block, p, name, unit, array)                                        \
  {T::kHoldingRegisters,                                                           \
   block,                                                                          \
   6 * (p) + 0,                                                                    \
   name " alarm limit LOLO",                                                       \
   unit,                                                                           \
   V::kSigned,                                                                     \
   LimitField,                                                                     \
   array,                                                                          \
   0},                                                                             \
      {T::kHoldingRegisters,                                                       \
       block,                                                                      \
       6 * (p) + 1,                                                                \
       name " alarm limit LO",                                                     \
       unit,                                                                       \
       V::kSigned,                                                                 \
       LimitField,                                                                 \
       array,                                                                      \
       1},                                                                         \
      {T::kHoldingRegisters,                                                       \
       block,                                                                      \
       6 * (p) + 2,                                                                \
       name " alarm limit HI",                                                     \
       unit,                                                                       \
       V::kSigned,                                                                 \
       LimitField,                                                                 \
       array,                                                                      \
       2},                                                                         \
      {T::kHoldingRegisters,                                                       \
       block,                                                                      \
       6 * (p) + 3,                                                                \
       name " alarm limit HIHI",                                                   \
       unit,                                                                       \
       V::kSigned,                                                                 \
       LimitField,                                                                 \
       array,                                                                      \
       3},                                                                         \
      {T::kHoldingRegisters,                                                       \
       block,                                                                      \
       6 * (p) + 4,                                                                \
       name " alarm deadband",                                                     \
       unit " (0-1000)",                                                           \
       V::kState,                                                                  \
       LimitField,                                                                 \
       array,                                                                      \
       4},                                                                         \
  {                                                                                \
    T::kHoldingRegisters, block, 6 * (p) + 5, name " alarm enable",                \
        "bits: 1 LOLO, 2 LO, 4 HI, 8 HIHI (0-15)", V::kState, LimitField, array, 5 \
  }

// Used as the value text of both the string state and the pack state registers.
const char kStringState[] =
    "0 empty, 1 normal, 2 disabled, 3 port shorted, 4 sensor not installed, 6 sensor fault, "
    "7 alarm, 8 discovering, 9 sensor disabled, 10 port disconnected, 11 no sensor answering";
const char kJarState[] =
    "0 unknown, 1 normal, 2 sensor fault, 3 measuring, 4 disabled, 5 string disabled, "
    "6 not installed, 7 admittance failed";

// Each row gives table, block, item, description, unit text, value kind, reader, property array
// (for alarm and limit readers) and field (the column for limits). Items must stay below kMaxItems
// and within their block's items count.
const RegisterDef kRegisters[] = {
    // ----- discrete inputs: alarm states, 1 = in alarm -----
    {T::kDiscreteInputs, B::kController, 0, "a major alarm is active", "1 yes", V::kBit,
     CVM(uiCountOfAnalogMajor + Cvm()->uiCountOfDiscreteMajor != 0), nullptr, 0},
    {T::kDiscreteInputs, B::kController, 1, "a minor alarm is active", "1 yes", V::kBit,
     CVM(uiCountOfAnalogMinor + Cvm()->uiCountOfDiscreteMinor != 0), nullptr, 0},
    {T::kDiscreteInputs, B::kController, 2, "a string discharges", "1 yes", V::kBit,
     AGENT(usZulBatControllerStatus == 1), nullptr, 0},
    {T::kDiscreteInputs, B::kString, 0, "string voltage alarm", "1 HI, HIHI, LO or LOLO", V::kBit,
     InAlarm, &ptrZulBatStringVoltageAP, 0},
    {T::kDiscreteInputs, B::kString, 1, "string voltage major alarm", "1 HIHI or LOLO", V::kBit,
     InMajorAlarm, &ptrZulBatStringVoltageAP, 0},
    {T::kDiscreteInputs, B::kString, 2, "float current alarm", "1 HI, HIHI, LO or LOLO", V::kBit,
     InAlarm, &ptrZulBatStringCurrentAP, 0},
    {T::kDiscreteInputs, B::kString, 3, "jar voltage spread alarm", "1 HI, HIHI, LO or LOLO",
     V::kBit, InAlarm, &ptrZulBatStringJarVoltageDeltaAP, 0},
    {T::kDiscreteInputs, B::kString, 4, "discharge current alarm", "1 HI, HIHI, LO or LOLO",
     V::kBit, InAlarm, &ptrZulBatStringDischargeCurrentAP, 0},
    {T::kDiscreteInputs, B::kString, 5, "string discharges", "1 yes", V::kBit,
     FIELD(StringAt, usZulBatStringDischargeStatus == 2), nullptr, 0},
    {T::kDiscreteInputs, B::kString, 6, "sensor communication alarm", "1 fault alarm", V::kBit,
     StringComAlarm, nullptr, 0},
    {T::kDiscreteInputs, B::kInputValue, 0, "remote input alarm", "1 in alarm", V::kBit, InputAlarm,
     nullptr, 0},
    {T::kDiscreteInputs, B::kJar, 0, "jar voltage alarm", "1 HI, HIHI, LO or LOLO", V::kBit,
     InAlarm, &ptrZulBatBatteryVoltageAP, 0},
    {T::kDiscreteInputs, B::kJar, 1, "jar voltage major alarm", "1 HIHI or LOLO", V::kBit,
     InMajorAlarm, &ptrZulBatBatteryVoltageAP, 0},
    {T::kDiscreteInputs, B::kJar, 2, "jar temperature alarm", "1 HI, HIHI, LO or LOLO", V::kBit,
     InAlarm, &ptrZulBatBatteryTemperatureAP, 0},
    {T::kDiscreteInputs, B::kJar, 3, "admittance change alarm", "1 HI, HIHI, LO or LOLO", V::kBit,
     InAlarm, &ptrZulBatBatteryCellCondChangeAP, 0},

    // ----- input registers: readings, states, counts -----
    {T::kInputRegisters, B::kController, 0, "register map version", "number", V::kState,
     READ((*v = kRegisterMapVersion, true)), nullptr, 0},
    {T::kInputRegisters, B::kController, 1, "controller status",
     "1 discharge, 2 major alarm, 3 minor alarm, 6 normal", V::kState,
     AGENT(usZulBatControllerStatus), nullptr, 0},
    {T::kInputRegisters, B::kController, 2, "controller ready", "0 starting, 1 ready", V::kState,
     CVM(usSiteControllerInitComplete == kSiteControllerInitDone), nullptr, 0},
    {T::kInputRegisters, B::kController, 3, "strings", "count", V::kState, AGENT(usZulBatStrings),
     nullptr, 0},
    {T::kInputRegisters, B::kController, 4, "battery sensors", "count", V::kState,
     CVM(uiTotalBatterySensors), nullptr, 0},
    {T::kInputRegisters, B::kController, 5, "analog major alarms", "count", V::kState,
     CVM(uiCountOfAnalogMajor), nullptr, 0},
    {T::kInputRegisters, B::kController, 6, "analog minor alarms", "count", V::kState,
     CVM(uiCountOfAnalogMinor), nullptr, 0},
    {T::kInputRegisters, B::kController, 7, "discrete major alarms", "count", V::kState,
     CVM(uiCountOfDiscreteMajor), nullptr, 0},
    {T::kInputRegisters, B::kController, 8, "discrete minor alarms", "count", V::kState,
     CVM(uiCountOfDiscreteMinor), nullptr, 0},
    {T::kInputRegisters, B::kController, 9, "maintenance mode", "1 off, 2 on", V::kState,
     AGENT(ucZulBatMaintenanceMode), nullptr, 0},
    {T::kInputRegisters, B::kString, 0, "string voltage", "0.1 V", V::kReading,
     FIELD(StringAt, usZulBatStringVoltage), nullptr, 0},
    {T::kInputRegisters, B::kString, 1, "float current", "0.01 A, signed", V::kSigned,
     FIELD(StringAt, sZulBatStringFloatCurrent), nullptr, 0},
    {T::kInputRegisters, B::kString, 2, "discharge current", "A, signed", V::kSigned,
     FIELD(StringAt, sZulBatStringDischargeCurrent), nullptr, 0},
    {T::kInputRegisters, B::kString, 3, "average temperature", "degC, signed", V::kSigned,
     FIELD(StringAt, zulBatStringAverageTemperature), nullptr, 0},
    {T::kInputRegisters, B::kString, 4, "string state", kStringState, V::kState,
     FIELD(StringAt, usZulBatStringStatus), nullptr, 0},
    {T::kInputRegisters, B::kString, 5, "discharge", "1 not discharging, 2 discharging", V::kState,
     FIELD(StringAt, usZulBatStringDischargeStatus), nullptr, 0},
    {T::kInputRegisters, B::kString, 6, "jars", "count", V::kState,
     FIELD(StringAt, usZulBatStringJars), nullptr, 0},
    {T::kInputRegisters, B::kString, 7, "bank", "1-16, 0 none", V::kState,
     FIELD(StringAt, ucZulBatStringBatteryBank), nullptr, 0},
    {T::kInputRegisters, B::kString, 8, "bank remaining run time", "minutes", V::kReading,
     BankRuntime, nullptr, 0},
    {T::kInputRegisters, B::kString, 9, "jar voltage spread", "0.001 V", V::kReading,
     FIELD(StringAt, usZulBatStringJarVoltageDeltaHiRes), nullptr, 0},
    {T::kInputRegisters, B::kString, 10, "sensor communication", "1 normal, 2 fault", V::kState,
     FIELD(StringAt, usZulBatStringSensorComStatus), nullptr, 0},
    {T::kInputRegisters, B::kInputValue, 0, "remote input analog value",
     "0.01 of the input's configured unit, signed", V::kSigned,
     FIELD(InputAt, zulRaInputAnalogValue), nullptr, 0},
    {T::kInputRegisters, B::kInputState, 0, "remote input contact", "1 low, 2 high", V::kState,
     FIELD(InputAt, usZulRaInputDigitalState), nullptr, 0},
    {T::kInputRegisters, B::kRelay, 0, "relay state", "1 state 1, 2 state 2", V::kState,
     FIELD(RelayAt, usZulRaOutputPresentState), nullptr, 0},
    {T::kInputRegisters, B::kPack, 0, "pack voltage", "0.1 V", V::kReading,
     FIELD(PackAt, usZulBatVirtualStringVoltage), nullptr, 0},
    {T::kInputRegisters, B::kPack, 1, "state of charge", "%", V::kReading,
     FIELD(PackAt, usZulBatVirtualStringStateOfCharge), nullptr, 0},
    {T::kInputRegisters, B::kPack, 2, "state of health", "%", V::kReading,
     FIELD(PackAt, ucZulBatVirtualStringStateOfHealth), nullptr, 0},
    {T::kInputRegisters, B::kPack, 3, "remaining capacity", "Ah", V::kReading,
     FIELD(PackAt, usZulBatVirtualStringRemaingCapacity), nullptr, 0},
    {T::kInputRegisters, B::kPack, 4, "pack alarms", "bits as the pack reports them", V::kState,
     FIELD(PackAt, usZulBatVirtualStringBatteryPackAlarms), nullptr, 0},
    {T::kInputRegisters, B::kPack, 5, "pack alarm status", "1 normal, 2 alarm", V::kState,
     FIELD(PackAt, usZulBatVirtualStringBatteryPackAlarmStatus), nullptr, 0},
    {T::kInputRegisters, B::kPack, 6, "pack state", kStringState, V::kState,
     FIELD(PackAt, usZulBatVirtualStringStatus), nullptr, 0},
    {T::kInputRegisters, B::kJar, 0, "jar voltage", "0.01 V", V::kReading,
     FIELD(JarAt, usZulBatJarVoltage), nullptr, 0},
    {T::kInputRegisters, B::kJar, 1, "jar voltage, fine", "0.001 V", V::kReading,
     FIELD(JarAt, usZulBatJarVoltageHiRes), nullptr, 0},
    {T::kInputRegisters, B::kJar, 2, "jar temperature", "degC, signed", V::kSigned,
     FIELD(JarAt, sZulBatJarTemperature), nullptr, 0},
    {T::kInputRegisters, B::kJar, 3, "admittance", "S", V::kReading,
     FIELD(JarAt, usZulBatJarCellAdmittance), nullptr, 0},
    {T::kInputRegisters, B::kJar, 4, "admittance change", "%, signed", V::kSigned,
     FIELD(JarAt, sZulBatJarCellAdmittanceChange), nullptr, 0},
    {T::kInputRegisters, B::kJar, 5, "jar sensor state", kJarState, V::kState,
     FIELD(JarAt, usZulBatJarSensorStatus), nullptr, 0},

    // ----- holding registers: alarm limits and enables, the only writable registers -----
    LIMITS(B::kString, 0, "string voltage", "0.1 V", &ptrZulBatStringVoltageAP),
    LIMITS(B::kString, 1, "float current", "0.01 A", &ptrZulBatStringCurrentAP),
    LIMITS(B::kString, 2, "jar voltage spread", "0.001 V", &ptrZulBatStringJarVoltageDeltaAP),
    LIMITS(B::kString, 3, "discharge current", "A", &ptrZulBatStringDischargeCurrentAP),
    LIMITS(B::kJar, 0, "jar voltage", "0.01 V", &ptrZulBatBatteryVoltageAP),
    LIMITS(B::kJar, 1, "jar temperature", "degC", &ptrZulBatBatteryTemperatureAP),
    LIMITS(B::kJar, 2, "admittance change", "%", &ptrZulBatBatteryCellCondChangeAP),
};

#undef READ
#undef FIELD
#undef CVM
#undef AGENT
#undef LIMITS

// Peels the numbers off from the largest stride down. For 12065 in the jar block: 12065 − 10000 =
// 2065, 2065/1000 is string 2 with 65 left, 65/20 is jar 3 with 5 left, and item 5 < 20 is
// accepted. A zero stride leaves its number at 0. A number outside its range, or an item past
// items, rejects the address.
bool Decode(const BlockLayout& b, uint16_t address, MapLocation* at) {
  if (address < b.base) return false;
  uint32_t rest = address - b.base;
  MapLocation found = {b.block, 0, 0, 0};
  if (b.firstStride != 0) {
    found.first = static_cast<uint16_t>(rest / b.firstStride);
    rest %= b.firstStride;
    if (found.first < b.firstLow || found.first > b.firstHigh) return false;
  }
  if (b.secondStride != 0) {
    found.second = static_cast<uint16_t>(rest / b.secondStride);
    rest %= b.secondStride;
    if (found.second < b.secondLow || found.second > b.secondHigh) return false;
  }
  if (rest >= b.items) return false;
  found.item = static_cast<uint16_t>(rest);
  *at = found;
  return true;
}

// Section headings for FormatRegisterList; the default covers the holding registers.
const char* TableName(ModbusTable t) {
  switch (t) {
    case T::kDiscreteInputs: return "Discrete inputs (function 02)";
    case T::kInputRegisters: return "Input registers (function 04)";
    default: return "Holding registers (functions 03, 06, 16)";
  }
}

// Appends to a bounded buffer, counting what did not fit.
struct Writer {
  char* out;
  size_t capacity;
  size_t used;
  // Once used reaches capacity, vsnprintf gets a null buffer and size 0 and only measures. used
  // keeps growing by what would have been written, so the caller learns the size it needed. Output
  // that is empty or fails leaves used as it was.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    char* at = used < capacity ? out + used : nullptr;
    const int n = std::vsnprintf(at, at != nullptr ? capacity - used : 0, format, args);
    va_end(args);
    if (n > 0) used += static_cast<size_t>(n);
  }
};

// Which register each (table, block, item) is: built once from the table, so that a
// request of 125 registers costs 125 lookups, not 125 walks of the table.
constexpr int kTables = 3;
// Must exceed every MapBlock value used as an index; the assert after the index checks kPack.
constexpr int kBlockKinds = 7;
// Covers the largest items count of any block, 100 for the controller, string and pack blocks.
constexpr int kMaxItems = 100;
// def holds the kRegisters position of each (table, block, item), or -1 for none. hasTable says
// whether a block has any register in a table, for InMap. The array is 3·7·100 int16 entries, 4200
// bytes.
struct RegisterIndex {
  int16_t def[kTables][kBlockKinds][kMaxItems];
  bool hasTable[kTables][kBlockKinds];
  // def() zero-fills first, then the loops set every entry to -1, because 0 is a valid position.
  RegisterIndex() : def(), hasTable() {
    for (auto& t : def)
      for (auto& b : t)
        for (int16_t& d : b) d = -1;
    for (size_t i = 0; i < sizeof kRegisters / sizeof kRegisters[0]; ++i) {
      const RegisterDef& r = kRegisters[i];
      // A later row with the same table, block and item replaces an earlier one.
      def[static_cast<int>(r.table)][static_cast<int>(r.block)][r.item] = static_cast<int16_t>(i);
      hasTable[static_cast<int>(r.table)][static_cast<int>(r.block)] = true;
    }
  }
};
static_assert(static_cast<int>(B::kPack) < kBlockKinds, "one index row per block");
const RegisterIndex& Index() {
  // Built on first use; C++ static initialisation makes that happen once even if two threads
  // arrive together.
  static const RegisterIndex index;
  return index;
}

// The block an address falls in; false outside every block. The block of the last
// address is tried first: a request's addresses follow each other.
bool Locate(uint16_t address, MapLocation* at) {
  // last persists across calls and changes only when another block accepts an address. A miss
  // costs at most one Decode per block, seven in all.
  static size_t last = 0;
  if (Decode(kBlocks[last], address, at)) return true;
  for (size_t b = 0; b < sizeof kBlocks / sizeof kBlocks[0]; ++b) {
    if (b != last && Decode(kBlocks[b], address, at)) {
      last = b;
      return true;
    }
  }
  return false;
}

}  // namespace

// Turns the row cache on and empties it. The destructor turns it off, after which ObjectRow
// searches every time.
MapReadScope::MapReadScope() { g_rows = {true, false, false, 0, 0, 0}; }
MapReadScope::~MapReadScope() { g_rows = {false, false, false, 0, 0, 0}; }

// The count is the number of rows in kBlocks; the array is static and lasts for the process.
const BlockLayout* MapBlocks(size_t* count) {
  *count = sizeof kBlocks / sizeof kBlocks[0];
  return kBlocks;
}

const RegisterDef* MapRegisters(size_t* count) {
  *count = sizeof kRegisters / sizeof kRegisters[0];
  return kRegisters;
}

// An unknown block falls back to the controller block instead of failing.
const BlockLayout& LayoutOf(MapBlock block) {
  for (const BlockLayout& b : kBlocks) {
    if (b.block == block) return b;
  }
  return kBlocks[0];
}

// Locate gives block and item, then the index says whether this table has a register there. at is
// written only on success.
const RegisterDef* FindRegister(ModbusTable table, uint16_t address, MapLocation* at) {
  MapLocation found;
  if (!Locate(address, &found)) return nullptr;
  const int16_t i = Index().def[static_cast<int>(table)][static_cast<int>(found.block)][found.item];
  if (i < 0) return nullptr;
  *at = found;
  return &kRegisters[i];
}

// True for any address in a block that has at least one register in the table, even at an item
// with no register of its own. In the input registers, item 50 of a string is in the map although
// no register sits there.
bool InMap(ModbusTable table, uint16_t address) {
  MapLocation found;
  return Locate(address, &found) &&
         Index().hasTable[static_cast<int>(table)][static_cast<int>(found.block)];
}

// A failed read gives 0 for a bit and kModbusNoReading for anything else. Readings and signed
// values equal to the controller's no-value markers, in 32-bit or 16-bit form, also become
// kModbusNoReading. Only the low 16 bits are kept, so a signed −5 goes out as 65531.
uint16_t ReadRegister(const RegisterDef& def, const MapLocation& at) {
  int32_t value = 0;
  if (!def.read(def, at, &value)) return def.value == V::kBit ? 0 : kModbusNoReading;
  switch (def.value) {
    case V::kBit: return value != 0 ? 1 : 0;
    case V::kReading:
    case V::kSigned:
      if (value == kNoReading || value == kNoValue || value == static_cast<int16_t>(kNoReading) ||
          value == static_cast<int16_t>(kNoValue)) {
        return kModbusNoReading;
      }
      return static_cast<uint16_t>(value);
    default: return static_cast<uint16_t>(value);
  }
}

// Returns 0 when the write may go ahead, or an exception code. The code is illegal address when
// the register is not a limit field or its property is missing or not ready, and illegal value
// when the value is outside the column's min and max.
uint8_t CheckWrite(const RegisterDef& def, const MapLocation& at, uint16_t value) {
  if (def.table != T::kHoldingRegisters || def.property == nullptr) return kExceptionIllegalAddress;
  int32_t present = 0;
  if (!LimitField(def, at, &present)) return kExceptionIllegalAddress;
  const SettableColumn& column = kAnalogPropertyColumns[def.field];
  // Limits are signed 16-bit; the deadband and the enable bits are small positive numbers.
  const int32_t wanted = column.kind == ColumnKind::kInt16 && column.min < 0
                             ? static_cast<int16_t>(value)
                             : static_cast<int32_t>(value);
  // For signed int16 columns the word is read as int16, so 65535 is checked as −1. Other columns
  // compare the raw value from 0 to 65535.
  if (wanted < column.min || wanted > column.max) return kExceptionIllegalValue;
  return 0;
}

// Copies the value straight into the property record at the column's offset, then increments
// usUpdateRequired. It does no range check of its own; that is CheckWrite's work. int16 columns
// take two bytes, and other columns take four, with the word zero-extended.
void ApplyWrite(const RegisterDef& def, const MapLocation& at, uint16_t value) {
  const int capacity = def.block == B::kJar ? kMaxJars : kMaxStrings;
  AnalogProperties* p = RecordAt(*def.property, PropertyRow(def, at), capacity);
  if (p == nullptr) return;
  const SettableColumn& column = kAnalogPropertyColumns[def.field];
  unsigned char* record = reinterpret_cast<unsigned char*>(p);
  if (column.kind == ColumnKind::kInt16) {
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(record + column.offset, &v, sizeof v);
  } else {
    const int32_t v = value;
    std::memcpy(record + column.offset, &v, sizeof v);
  }
  ++p->usUpdateRequired;
}

// Returns the length the full text needs plus one for the terminator, whether or not it fit, so a
// caller can compare it with capacity to see whether the output was cut. With capacity 0 nothing
// is written.
size_t FormatRegisterList(char* out, size_t capacity) {
  Writer w{out, capacity, 0};
  if (capacity > 0) out[0] = '\0';
  w.Add("# Modbus TCP register map\n\n");
  w.Add(
      "Made by `modbusmap` from the server's own table (sitemodbus/register_map.cc); a test\n"
      "keeps this file and the table the same. Map version %u (input register 0).\n\n",
      kRegisterMapVersion);
  w.Add("Addresses are the zero-based protocol addresses. Every object has a fixed block:\n\n");
  w.Add("| block | objects | address of item k |\n|---|---|---|\n");
  // Indexed by MapBlock value, so its order must follow that enum.
  const char* names[] = {"controller",           "string", "jar",         "remote input value",
                         "remote input contact", "relay",  "battery pack"};
  for (const BlockLayout& b : kBlocks) {
    w.Add("| %s | %s | ", names[static_cast<int>(b.block)], b.objects);
    // The letters for the formula column. A second stride of 1 prints without a factor, and "+ k"
    // appears only for blocks with more than one item. The input block prints 3000 + 10·u + i, the
    // jar block 10000 + 1000·s + 20·j + k.
    const char* first = b.block == B::kString || b.block == B::kJar ? "s"
                        : b.block == B::kPack                       ? "p"
                                                                    : "u";
    const char* second = b.block == B::kJar ? "j" : b.block == B::kRelay ? "o" : "i";
    w.Add("%u", b.base);
    if (b.firstStride != 0) w.Add(" + %u·%s", b.firstStride, first);
    if (b.secondStride > 1) w.Add(" + %u·%s", b.secondStride, second);
    if (b.secondStride == 1) w.Add(" + %s", second);
    if (b.items > 1) w.Add(" + k");
    w.Add(" |\n");
  }
  w.Add(
      "\nA reading without a value, and every register of an object that does not exist,\n"
      "reads %u (\"no reading\"); its discrete inputs read 0. Signed values are two's\n"
      "complement. Jar 3 of string 2: voltage at input register 10000 + 2000 + 60 + 0 = 12060.\n",
      kModbusNoReading);
  // One section per table, with its registers in kRegisters order.
  for (T t : {T::kDiscreteInputs, T::kInputRegisters, T::kHoldingRegisters}) {
    w.Add("\n## %s\n\n| block | k | what | unit or values |\n|---|---|---|---|\n", TableName(t));
    for (const RegisterDef& def : kRegisters) {
      if (def.table != t) continue;
      w.Add("| %s | %u | %s | %s |\n", names[static_cast<int>(def.block)], def.item, def.what,
            def.unit);
    }
  }
  w.Add(
      "\n## Writes and exceptions\n\n"
      "Only the holding registers above take writes (function 06 or 16), each checked against\n"
      "the range an SNMP SET of the same field takes: limits -32000 to 32000, deadband 0 to\n"
      "1000, enable bits 0 to 15. A written value is stored in the alarm property and the\n"
      "controller saves it in the string's data file on its next pass. A write of several\n"
      "registers is stored whole or not at all.\n\n"
      "| exception | when |\n|---|---|\n"
      "| 01 illegal function | any function but 02, 03, 04, 06 and 16 |\n"
      "| 02 illegal data address | an address outside the map; a write to an address that "
      "is not a holding register, or to a string or jar that does not exist |\n"
      "| 03 illegal data value | a count of 0 or above 2000 bits, 125 registers read or 123 "
      "written; a byte count that does not match; a value outside its range |\n"
      "| 0B gateway target failed to respond | a unit id other than the configured one, 0 and 255 "
      "|\n");
  // The + 1 counts the terminator that vsnprintf writes but leaves out of its count.
  return w.used + 1;
}
