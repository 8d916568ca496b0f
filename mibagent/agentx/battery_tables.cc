/*
 * Serves the battery, string, virtual string, bank, small-controller and controller objects to the
 * SNMP walk. Each table handler gives ServeTable a column count, a source of row keys and a cell
 * function. A cell function bounds-checks the row, handles its special columns itself and passes
 * the rest to ServeColumnOf with its column table. After a successful commit it adds one to that
 * record's update word. Scalar handlers first resolve the instance with HandleScalarGetNext, then
 * switch on the scalar number stored just before op. Settable scalars fall through to a shared
 * commit step, while read-only ones return directly.
 */
#include "mibagent/agentx/battery_tables.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/property/properties.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/maintenance_mode.h"
#include "common/model/settable_columns.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/records/remote_unit_records.h"
#include "common/util/date_time.h"
#include "mibagent/agentx/column_cells.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/snmp_context.h"
#include "mibagent/agentx/table_walk.h"

namespace {

constexpr uint32_t kFcsEntity = kFcsEntityOffset;
// Segment of the small controller's jar voltage properties.
constexpr SegmentKey kDranelJarVoltageKey = 1116213;

// The value is a local copy, so a set would have nowhere to go and is refused as no-such-name.
int ServeInteger16(int16_t value) {
  if (IsSet()) return kWalkNoSuchName;
  return HandleIntegerRO(&value);
}

// Float-current sensor numbered `entity` (string number + 130), or null.
ZulRaFcsTableDefinations* FcsRecord(uint32_t entity) {
  if (!SegmentAttached(ptrZulRaFcsIndex) || !SegmentAttached(ptrZulRaFcsTableObjects))
    return nullptr;
  const uint16_t index = static_cast<uint16_t>(entity);
  // Looks the sensor number up in the float-current sensor index. A row at or beyond kMaxFcs is
  // treated as not found.
  const uint16_t row = HandleIntegerIndex(ptrZulRaFcsIndex, &index, 1);
  if (row >= kMaxFcs) return nullptr;
  return &ptrZulRaFcsTableObjects[row];
}

int FcsStatus(uint32_t entity) {
  ZulRaFcsTableDefinations* fcs = FcsRecord(entity);
  if (fcs == nullptr) return kWalkNoSuchName;
  return HandleIntegerRO(&fcs->usZulRaFcsFloatSensorStatus);
}

// The polarity belongs to the sensor's record, so its own update word is raised.
int FcsPolarity(uint32_t entity) {
  ZulRaFcsTableDefinations* fcs = FcsRecord(entity);
  if (fcs == nullptr) return kWalkNoSuchName;
  const int result = HandleIntegerFromChar(&fcs->ucZulRaFcsFloatCurrentPolarity,
                                           kFcsPolarityColumn.max, kFcsPolarityColumn.min);
  // The update word is raised only when a set commits, not on the earlier set phases or on reads.
  if (result == kWalkNoError && IsCommit()) ++fcs->usZulRaFcsUpdateRequired;
  return result;
}

// ----- strings -----

using S = ZulBatStringDefinations;
int StringCell(uint16_t column, uint16_t row, const RowKey& key) {
  if (!SegmentAttached(ptrZulBatStringObjects) || row >= kMaxStrings) return kWalkNoSuchName;
  S& string = ptrZulBatStringObjects[row];
  // Column 19 is the read-only status of the string's float sensor, whose number comes from the
  // first index word. Column 35 is that sensor's settable polarity.
  if (column == 19) return IsSet() ? kWalkNoSuchName : FcsStatus(key.words[0] + kFcsEntity);
  if (column == 35) return FcsPolarity(key.words[0] + kFcsEntity);
  const int result = ServeColumnOf(kStringColumns, column, &string);
  // Any other committed column marks the string record for update. The special columns raise only
  // the sensor's word.
  if (result == kWalkNoError && IsCommit()) ++string.usZulBatStringUpdateRequired;
  return result;
}

// ----- jars (physical and virtual) -----

using J = ZulBatJarDefinations;
// Serves both the physical and the virtual jar tables, so key.words holds the row's two index
// values.
int BatteryMIB(uint16_t column, uint16_t row, const RowKey& key) {
  if (!SegmentAttached(ptrZulBatBatteryObjects) || row >= kMaxJars) return kWalkNoSuchName;
  J& jar = ptrZulBatBatteryObjects[row];
  switch (column) {
    case 17: return ServeInteger16(static_cast<int16_t>(key.words[0]));
    case 18: return ServeInteger16(static_cast<int16_t>(key.words[1]));
    case 19: {
      if (IsSet()) return kWalkNoSuchName;
      char text[16];
      const uint16_t version = jar.usZulBatBatterySensorHardwareVersion;
      // The version splits into nibbles; for example, 35 (0x23) reads as "2.3".
      std::snprintf(text, sizeof(text), "%d.%d", version / 16, version % 16);
      snmp_leaf(kLeafString, text);
      return kWalkNoError;
    }
    default: break;
  }
  const int result = ServeColumnOf(kJarColumns, column, &jar);
  if (result == kWalkNoError && IsCommit()) {
    // Committing column 11 also re-encodes the jar's initial admittance time through
    // EncodeDateAndTime.
    if (column == 11)
      EncodeDateAndTime(reinterpret_cast<uint8_t*>(jar.cZulBatJarInitialAdmittanceTime), nullptr);
    ++jar.usZulBatJarUpdateRequired;
  }
  return result;
}

// ----- virtual strings -----

using V = ZulBatVirtualStringDefinations;
int VirtualStringCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulBatVirtualStringObjects) || row >= kMaxVirtualStrings)
    return kWalkNoSuchName;
  V& string = ptrZulBatVirtualStringObjects[row];
  // Virtual strings take the sensor number from the record's current-sensor field, not from the
  // row key.
  const uint32_t sensor = string.ucZulBatVirtualStringCurrentSensor + kFcsEntity;
  if (column == 19) return IsSet() ? kWalkNoSuchName : FcsStatus(sensor);
  if (column == 41) return FcsPolarity(sensor);
  const int result = ServeColumnOf(kVirtualStringColumns, column, &string);
  if (result == kWalkNoError && IsCommit()) ++string.usZulBatVirtualStringUpdateRequired;
  return result;
}

// ----- banks -----

using B = ZulBatBankDefinations;
int BankCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulBatBankObjects) || row >= kMaxBanks) return kWalkNoSuchName;
  B& bank = ptrZulBatBankObjects[row];
  if (column == 9)
    return ServeInteger16(static_cast<int16_t>(bank.uiZulBatBankEstimatedRunTime & 0xFFFF));
  const int result = ServeColumnOf(kBankColumns, column, &bank);
  if (result == kWalkNoError && IsCommit()) ++bank.usZulBatBankUpdateRequired;
  return result;
}

// ----- the small controller -----

int DranelJarCell(uint16_t column, uint16_t row, const RowKey&) {
  // Only column 3 exists. Other columns return kCellNoColumn, which is distinct from no-such-name.
  if (column != 3) return kCellNoColumn;
  if (!SegmentAttached(ptrZulDranelObjects) || row >= kDranelJarVoltages) return kWalkNoSuchName;
  return HandleIntegerRO(&ptrZulDranelObjects->usZulDranelJarVoltage[row]);
}

using DI = ZulDranelInputDefinations;
int DranelInputCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulDranelInputObjects) || row >= kDranelInputs) return kWalkNoSuchName;
  DI& input = ptrZulDranelInputObjects[row];
  const int result = ServeColumnOf(kDranelInputColumns, column, &input);
  if (result == kWalkNoError && IsCommit()) ++input.usZulDranelUpdateRequired;
  return result;
}

using DO = ZulDranelOutputDefinations;
int DranelOutputCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulDranelOutputObjects) || row >= kDranelOutputs) return kWalkNoSuchName;
  DO& output = ptrZulDranelOutputObjects[row];
  const int result = ServeColumnOf(kDranelOutputColumns, column, &output);
  if (result == kWalkNoError && IsCommit()) ++output.usZulDranelUpdateRequired;
  return result;
}

// Static storage, because CountedKeys is given the addresses of these counts.
const uint16_t kDranelInputRows = kDranelInputs;
const uint16_t kDranelOutputRows = kDranelOutputs;

#undef NONE

}  // namespace

int ZulBatValues(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
  if (!SegmentAttached(ptrZulBatAgentObjects) || !SegmentAttached(ptrCommonVolatileMemory) ||
      !SegmentAttached(ptrCommonNonvolatileMemory)) {
    return kWalkNoSuchName;
  }
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  // The scalar number is the element just before the instance that HandleScalarGetNext checked.
  const uint16_t scalar = op[-1];
  int result;
  switch (scalar) {
    case 1: result = HandleInteger(&agent.usZulBatMeasurementInterval, 32000, 0); break;
    case 2: return HandleIntegerRO(&agent.usZulBatStrings);
    case 5:
      result = HandleString(agent.cZulBatLocation, sizeof(agent.cZulBatLocation),
                            static_cast<uint16_t>(kLocationColumn.max), 0, 0);
      break;
    case 8: return HandleIntegerFromCharRO(&agent.ucZulBatEnableVirtualStrings);
    case 9: return Handle4ByteIntegerRO(&common.uiBatterySensorPolls);
    case 10: return Handle4ByteIntegerRO(&common.uiBatterySensorErrors);
    case 11: return Handle4ByteIntegerRO(&common.totalRemPolls);
    case 12: return Handle4ByteIntegerRO(&common.totalRemErrors);
    case 13:
    case 14:
    case 15:
    // The four output words map in order; for example, scalar 15 reads element 2.
    case 16: return Handle4ByteIntegerRO(&agent.uiZulBatOutputControl[scalar - 13]);
    case 17:
      // This value lives in nonvolatile memory, yet a commit raises the agent record's update word
      // below.
      result = Handle4ByteInteger(&ptrCommonNonvolatileMemory->minimumAlarmTime, 99999, 0);
      break;
    case 18: return HandleIntegerRO(&agent.usZulBatControllerStatus);
    // Maintenance mode: on (2) or off (1), its timeout in minutes and what is left of
    // it; main ends it when the timeout has passed.
    case 20:
      // The limits are passed maximum first, so only the on and off values are accepted.
      result =
          HandleIntegerFromChar(&agent.ucZulBatMaintenanceMode, kMaintenanceOn, kMaintenanceOff);
      break;
    case 21:
      result = HandleInteger(&agent.usZulBatMaintenanceTimeoutTime, kMaintenanceTimeoutMax,
                             kMaintenanceTimeoutMin);
      break;
    case 22: return HandleIntegerRO(&agent.usZulBatMaintenanceRemaining);
    default: return kWalkNoSuchName;
  }
  if (result == kWalkNoError && IsCommit()) ++agent.usZulBatUpdateRequired;
  return result;
}

int ZulBatStringTable(uint16_t* op) {
  return ServeTable(op, kStringColumnCount, IntegerIndexKeys(&ptrZulBatStringIndex), StringCell);
}

int ZulBatBatteryTable(uint16_t* op) {
  return ServeTable(op, kJarColumnCount, IntegerIndexKeys(&ptrZulBatBatteryIndex), BatteryMIB);
}

int ZulBatVirtualStringTable(uint16_t* op) {
  return ServeTable(op, kVirtualStringColumnCount, IntegerIndexKeys(&ptrZulBatVirtualStringIndex),
                    VirtualStringCell);
}

int ZulBatVirtualBatteryTable(uint16_t* op) {
  return ServeTable(op, kJarColumnCount, IntegerIndexKeys(&ptrZulBatVirtualBatteryIndex),
                    BatteryMIB);
}

int ZulBatBankTable(uint16_t* op) {
  return ServeTable(op, kBankColumnCount, IntegerIndexKeys(&ptrZulBatBankIndex), BankCell);
}

int ZulDranelValues(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
  if (!SegmentAttached(ptrZulDranelObjects)) return kWalkNoSuchName;
  // Every small-controller scalar is read-only.
  if (IsSet()) return kWalkNoSuchName;
  ZulDranelDefs& dranel = *ptrZulDranelObjects;
  switch (op[-1]) {
    case 1: return HandleIntegerRO(&dranel.usZulDranelStrings);
    case 2: return HandleIntegerRO(&dranel.usZulDranelJarsPerString);
    case 3: return HandleIntegerRO(&dranel.sZulDranelTemperature);
    case 4: return HandleIntegerRO(&dranel.usZulDranelLineVoltage);
    case 5: return HandleIntegerRO(&dranel.sZulDranelCurrent);
    case 6:
    case 7:
      if (!SegmentAttached(ptrZulDranelInputObjects)) return kWalkNoSuchName;
      // Scalars 6 and 7 read the state of input rows 0 and 1.
      return HandleIntegerRO(&ptrZulDranelInputObjects[op[-1] - 6].usZulDranelInputState);
    case 8: return HandleIntegerRO(&dranel.usZulDranelOutput);
    case 9: return HandleIntegerRO(&dranel.usZulDranelStringvoltage);
    case 10: return HandleIntegerRO(&dranel.usZulDranelTamper);
    default: return kWalkNoSuchName;
  }
}

int ZulDranelJarTable(uint16_t* op) {
  // Only column 3 of the three is served (see DranelJarCell).
  return ServeTable(op, 3, IntegerIndexKeys(&ptrZulDranelJarIndex), DranelJarCell);
}

int ZulDranelInputTable(uint16_t* op) {
  // The input and output tables have fixed row counts rather than an index.
  return ServeTable(op, 10, CountedKeys(&kDranelInputRows), DranelInputCell);
}

int ZulDranelOutputTable(uint16_t* op) {
  return ServeTable(op, 7, CountedKeys(&kDranelOutputRows), DranelOutputCell);
}

int ZulTQ7Objects(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
  // Every controller scalar is read-only.
  if (IsSet()) return kWalkNoSuchName;
  if (!SegmentAttached(ptrZulBatAgentObjects) || !SegmentAttached(ptrCommonVolatileMemory)) {
    return kWalkNoSuchName;
  }
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  switch (op[-1]) {
    case 1: return HandleIntegerRO(&agent.sZulBatTemperature);
    case 2: return HandleIntegerRO(&agent.usZulSCFreeDriveSpace);
    case 3: return HandleIntegerRO(&agent.usZulSCFreeThumbDriveSpace);
    case 4: return HandleStringRO(common.linuxVersion, sizeof(common.linuxVersion));
    case 5: return ServeInteger16(static_cast<int16_t>(common.eFlashDriveStatus));
    // The discharge flag is shown as 2 when set and 1 when clear.
    case 6: return ServeInteger16(common.cDischarge != 0 ? 2 : 1);
    case 7: return HandleIntegerRO(&agent.usZulSCThumbDriveStatus);
    default: return kWalkNoSuchName;
  }
}

// Adds two strings of four jars to the jar index, eight rows in all. Each new row gets an analog
// property that points at its voltage slot, and that voltage is cleared.
void InitZulDranelMIB() {
  std::printf("InitZulDranelMIB() START\r");
  IndexColumn* table = ptrZulDranelJarIndex;
  if (!SegmentAttached(table) || !SegmentAttached(ptrZulDranelObjects)) return;
  for (int16_t s = 1; s <= 2; ++s) {
    for (int16_t j = 1; j <= 4; ++j) {
      const int16_t indexes[3] = {s, j, 0};
      const uint16_t row = EntityAdd(table, indexes, active);
      // A row at or beyond kDranelJarVoltages gets neither a property nor a cleared voltage.
      if (row >= kDranelJarVoltages) continue;  // the index is full
      std::printf("InitZulDranelMIB() batteryRow %d, s %d, j %d, Index %d.%d\r\n", row, s, j,
                  table->Row(row).sRowIndex[0], table->Row(row).sRowIndex[1]);
      const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 2, 1, 3,
                               static_cast<uint16_t>(s), static_cast<uint16_t>(j)});
      // The property's offset is the jar's voltage within ZulDranelDefs; for example, row 3 is the
      // array start plus 6 bytes.
      const int32_t offset = static_cast<int32_t>(offsetof(ZulDranelDefs, usZulDranelJarVoltage) +
                                                  row * sizeof(uint16_t));
      // Published without enabled limits: a controller without the small board would
      // otherwise raise a LOLO alarm for every one of its eight zero voltages.
      AnalogPropertyInit(&oid, ptrZulDranelJarVoltageAP, kDranelJarVoltageKey, row, offset,
                         rk_dranel, disableAnalog, 1000, 1100, 1400, 1500, 100, "Jar Voltage");
      // Starts each published voltage at zero.
      ptrZulDranelObjects->usZulDranelJarVoltage[row] = 0;
    }
  }
}
