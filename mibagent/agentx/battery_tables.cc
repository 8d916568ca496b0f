#include "mibagent/agentx/battery_tables.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "alarm/properties.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/maintenance_mode.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/records/remote_unit_records.h"
#include "common/util/date_time.h"
#include "mibagent/agentx/column_cells.h"
#include "mibagent/agentx/subagent.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/snmp_context.h"
#include "mibagent/agentx/table_walk.h"

namespace {

constexpr uint32_t kFcsEntity = kFcsEntityOffset;
// Segment of the small controller's jar voltage properties.
constexpr SegmentKey kDranelJarVoltageKey = 1116213;

int ServeInteger16(int16_t value) {
  if (IsSet()) return kWalkNoSuchName;
  return HandleIntegerRO(&value);
}

// Float-current sensor numbered `entity` (string number + 130), or null.
ZulRaFcsTableDefinations* FcsRecord(uint32_t entity) {
  if (!SegmentAttached(ptrZulRaFcsIndex) || !SegmentAttached(ptrZulRaFcsTableObjects)) return nullptr;
  const uint16_t index = static_cast<uint16_t>(entity);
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
  const int result = HandleIntegerFromChar(&fcs->ucZulRaFcsFloatCurrentPolarity, 2, 1);
  if (result == kWalkNoError && IsCommit()) ++fcs->usZulRaFcsUpdateRequired;
  return result;
}

// ----- strings -----

using S = ZulBatStringDefinations;
const ColumnDesc kStringColumns[] = {
    NONE,
    NONE,
    RO16(S, usZulBatStringJars),
    RO16(S, usZulBatStringStatus),
    RW16(S, zulBatStringControl, 1, 2),
    RWTXT(S, zulBatStringName),
    RO16(S, usZulBatStringVoltage),
    RW16(S, sZulBatStringFloatCurrent, -1000, 100),
    RW32(S, ulZulBatStringConnectionAdmittance, 100, 100000),
    RW8(S, ucZulBatStringEqualizationControl, 1, 2),
    RO16(S, usZulBatStringJarVoltageDeltaHiRes),
    RO16(S, sZulBatStringDischargeCurrent),
    RO16(S, usZulBatStringDischargeStatus),
    RO16(S, usZulBatStringRippleCurrent),
    RO16(S, usZulBatStringSensorComStatus),
    RW16(S, usZulBatStringDischargeEvents, -1, 0),
    RO32(S, uiZulBatStringDischargeSeconds),
    RW32(S, uiZulBatStringDischargeSecondsTotal, -1, 0),
    RW16(S, usZulBatStringDischargeThreshold, 0, 7000),
    NONE,  // 19: float-current sensor status
    RWTXT(S, cZulBatStringBatteryModel),
    DATE(S, uiZulBatStringBatteryInstallDate),
    DATE(S, uiZulBatStringBatteryManufactureDate),
    RO8(S, ubZulBatStringBatteryWarrantyPeriod),
    RO8(S, ucZulBatStringVirtualString),
    RO8(S, ucZulBatStringJarsPerSubString),
    RO8(S, ucZulBatStringSubStringsPerString),
    RO8(S, ucZulBatStringPolarityControl),
    RW8(S, ucZulBatStringDischargeCurrentRim, 0, 8),
    RW8(S, ucZulBatStringDischargeCurrentInput, 1, 6),
    RWTXT(S, cZulBatStringBatteryManuf),
    RO8(S, ucZulBatStringBatteryBank),
    RW8(S, ucZulBatStringAggregateBlockThreshold, 0, 40),
    RW16(S, sZulBatStringAggregateAdmittanceThreshold, -100, 0),
    RO16(S, usZulBatStringAggregateAdmitStatus),
    NONE,  // 35: float-current sensor polarity
    RW8(S, ucZulBatStringDischargeCurrentPolarity, 1, 2),
    RW16(S, usZulBatStringMaxRechargeLogTime, 0, 5760),
};
constexpr uint16_t kStringColumnCount = 37;
static_assert(sizeof(kStringColumns) / sizeof(kStringColumns[0]) == kStringColumnCount + 1,
              "one description per string column");

int StringCell(uint16_t column, uint16_t row, const RowKey& key) {
  if (!SegmentAttached(ptrZulBatStringObjects) || row >= kMaxStrings) return kWalkNoSuchName;
  S& string = ptrZulBatStringObjects[row];
  if (column == 19) return IsSet() ? kWalkNoSuchName : FcsStatus(key.words[0] + kFcsEntity);
  if (column == 35) return FcsPolarity(key.words[0] + kFcsEntity);
  const int result = ServeColumnOf(kStringColumns, column, &string);
  if (result == kWalkNoError && IsCommit()) ++string.usZulBatStringUpdateRequired;
  return result;
}

// ----- jars (physical and virtual) -----

using J = ZulBatJarDefinations;
const ColumnDesc kJarColumns[] = {
    NONE,
    NONE,
    NONE,
    RO16(J, usZulBatJarSensorStatus),
    RW16(J, usZulBatJarSensorControl, 1, 4),
    RW16(J, usZulBatJarSensorLedControl, 1, 6),
    RWTXT(J, cZulBatJarName),
    RO16(J, usZulBatJarVoltage),
    RO16(J, sZulBatJarTemperature),
    RO16(J, usZulBatJarCellAdmittance),
    OCTETS8(J, cZulBatJarAdmittanceTime),
    RW16(J, usZulBatJarCellInitialAdmittance, 0, 10000),
    OCTETS8(J, cZulBatJarInitialAdmittanceTime),
    RO16(J, sZulBatJarCellAdmittanceChange),
    RO16(J, usZulBatJarSensorVersion),
    RO16(J, usZulBatJarElectrolyteLevel),
    RO16(J, usZulBatJarVoltageHiRes),
    NONE,  // 17: string number
    NONE,  // 18: jar number
    NONE,  // 19: sensor hardware version text
    RW32(J, uiZulBatBatterySensorAddress, 0, 16777214),
    RO16(J, zulBatBatteryMeasuredCellAdmittance),
    RO16(J, zulBatBatterySpuriousResistance),
};
constexpr uint16_t kJarColumnCount = 22;
static_assert(sizeof(kJarColumns) / sizeof(kJarColumns[0]) == kJarColumnCount + 1,
              "one description per jar column");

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
      std::snprintf(text, sizeof(text), "%d.%d", version / 16, version % 16);
      snmp_leaf(kLeafString, text);
      return kWalkNoError;
    }
    default: break;
  }
  const int result = ServeColumnOf(kJarColumns, column, &jar);
  if (result == kWalkNoError && IsCommit()) {
    if (column == 11) EncodeDateAndTime(reinterpret_cast<uint8_t*>(jar.cZulBatJarInitialAdmittanceTime), nullptr);
    ++jar.usZulBatJarUpdateRequired;
  }
  return result;
}

// ----- virtual strings -----

using V = ZulBatVirtualStringDefinations;
const ColumnDesc kVirtualStringColumns[] = {
    NONE,
    NONE,
    RO16(V, usZulBatVirtualStringJars),
    RO16(V, usZulBatVirtualStringStatus),
    RW16(V, usZulBatVirtualStringControl, 1, 2),
    RWTXT(V, ucZulBatVirtualStringName),
    RO16(V, usZulBatVirtualStringVoltage),
    RW16(V, sZulBatVirtualStringCurrent, -1000, 100),
    NONE,
    RW8(V, ucZulBatVirtualStringEqualizationControl, 1, 2),
    RO16(V, usZulBatVirtualStringJarVoltageDeltaHiRes),
    RO16(V, sZulBatVirtualStringDischargeCurrent),
    RO16(V, usZulBatVirtualStringDischargeStatus),
    RO16(V, usZulBatVirtualStringRippleCurrent),
    RO16(V, usZulBatVirtualStringSensorComStatus),
    RW16(V, usZulBatVirtualStringDischargeEvents, -1, 0),
    RO32(V, uiZulBatVirtualStringDischargeSeconds),
    RW32(V, uiZulBatVirtualStringDischargeSecondsTotal, -1, 0),
    RW16(V, usZulBatVirtualStringDischargeThreshold, 0, 7000),
    NONE,  // 19: float-current sensor status
    RWTXT(V, cZulBatVirtualStringBatteryModel),
    DATE(V, uiZulBatVirtualStringBatteryInstallDate),
    DATE(V, uiZulBatVirtualStringBatteryManufactureDate),
    RO8(V, ubZulBatVirtualStringBatteryWarrantyPeriod),
    RW8(V, ucZulBatVirtualStringDischargeCurrentRim, 0, 8),
    RW8(V, ucZulBatVirtualStringDischargeCurrentInput, 1, 6),
    ROTXT(V, cZulBatVirtualStringBatteryManuf),
    RO8(V, ucZulBatVirtualStringBatteryBank),
    ROTXT(V, cZulBatVirtualStringSerialNumber),
    ROTXT(V, cZulBatVirtualStringSoftwareVersion),
    ROTXT(V, cZulBatVirtualStringHardwareVersion),
    RO16(V, usZulBatVirtualStringRemaingCapacity),
    RO16(V, usZulBatVirtualStringStateOfCharge),
    RO8(V, ucZulBatVirtualStringStateOfHealth),
    RO16(V, usZulBatVirtualStringBatteryPackAlarms),
    RW8(V, ucZulBatVirtualStringAggregateBlockThreshold, 0, 40),
    RW16(V, sZulBatVirtualStringAggregateAdmittanceThreshold, -100, 0),
    RO16(V, usZulBatVirtualStringAggregateAdmitStatus),
    RW8(V, ucZulBatVirtualStringCurrentSensor, 0, 6),
    RW8(V, ucZulBatVirtualStringUGM, 0, 6),
    RO16(V, usZulBatVirtualStringBatteryPackAlarmStatus),
    NONE,  // 41: float-current sensor polarity
    RW8(V, ucZulBatVirtualStringDischargeCurrentPolarity, 1, 2),
    RW16(V, usZulBatVirtualStringMaxRechargeLogTime, 0, 5760),
};
constexpr uint16_t kVirtualStringColumnCount = 43;
static_assert(sizeof(kVirtualStringColumns) / sizeof(kVirtualStringColumns[0]) ==
                  kVirtualStringColumnCount + 1,
              "one description per virtual string column");

int VirtualStringCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulBatVirtualStringObjects) || row >= kMaxVirtualStrings) return kWalkNoSuchName;
  V& string = ptrZulBatVirtualStringObjects[row];
  const uint32_t sensor = string.ucZulBatVirtualStringCurrentSensor + kFcsEntity;
  if (column == 19) return IsSet() ? kWalkNoSuchName : FcsStatus(sensor);
  if (column == 41) return FcsPolarity(sensor);
  const int result = ServeColumnOf(kVirtualStringColumns, column, &string);
  if (result == kWalkNoError && IsCommit()) ++string.usZulBatVirtualStringUpdateRequired;
  return result;
}

// ----- banks -----

using B = ZulBatBankDefinations;
const ColumnDesc kBankColumns[] = {
    NONE,
    NONE,
    RO16(B, usZulBatBankStrings),
    RW16(B, usZulBatBankEstimatedLoad, 0, 10000),
    RO16(B, usZulBatBankVoltage),
    RO16(B, sZulBatBankMeasuredDischargeCurrent),
    RO16(B, usZulBatBankDischargeStatus),
    RO16(B, usZulBatBankTotalAmpHours),
    RO16(B, usZulBatBankTotalAdjustedAmpHours),
    NONE,  // 9: estimated run time, low 16 bits
    RO16(B, usZulBatBankAdjustedEstimatedRuntime),
    RO16(B, usZulBatBankRemainingRuntime),
    RO16(B, usZulBatBankDischargeTime),
};
constexpr uint16_t kBankColumnCount = 12;
static_assert(sizeof(kBankColumns) / sizeof(kBankColumns[0]) == kBankColumnCount + 1,
              "one description per bank column");

int BankCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulBatBankObjects) || row >= kMaxBanks) return kWalkNoSuchName;
  B& bank = ptrZulBatBankObjects[row];
  if (column == 9) return ServeInteger16(static_cast<int16_t>(bank.uiZulBatBankEstimatedRunTime & 0xFFFF));
  const int result = ServeColumnOf(kBankColumns, column, &bank);
  if (result == kWalkNoError && IsCommit()) ++bank.usZulBatBankUpdateRequired;
  return result;
}

// ----- the small controller -----

int DranelJarCell(uint16_t column, uint16_t row, const RowKey&) {
  if (column != 3) return kCellNoColumn;
  if (!SegmentAttached(ptrZulDranelObjects) || row >= kDranelJarVoltages) return kWalkNoSuchName;
  return HandleIntegerRO(&ptrZulDranelObjects->usZulDranelJarVoltage[row]);
}

using DI = ZulDranelInputDefinations;
const ColumnDesc kDranelInputColumns[] = {
    NONE,
    NONE,
    RO16(DI, usZulDranelInputState),
    RWTXT(DI, cZulDranelInputText),
    RWTXT(DI, cZulDranelInputLowText),
    RWTXT(DI, cZulDranelInputHighText),
    RW8(DI, ucZulDranelInputMode, 1, 4),
    RO16(DI, usZulDranelInputEts),
    RO8(DI, ucZulDranelInputEtsStatus),
    RO16(DI, usZulDranelInputPolls),
    RO16(DI, usZulDranelInputErrors),
};

int DranelInputCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulDranelInputObjects) || row >= kDranelInputs) return kWalkNoSuchName;
  DI& input = ptrZulDranelInputObjects[row];
  const int result = ServeColumnOf(kDranelInputColumns, column, &input);
  if (result == kWalkNoError && IsCommit()) ++input.usZulDranelUpdateRequired;
  return result;
}

using DO = ZulDranelOutputDefinations;
const ColumnDesc kDranelOutputColumns[] = {
    NONE,
    NONE,
    RO16(DO, usZulDranelOutputMode),
    RW16(DO, usZulDranelOutputRequestedState, 1, 2),
    RO16(DO, usZulDranelOutputPresentState),
    RWTXT(DO, cZulDranelOutputText),
    RWTXT(DO, cZulDranelOutputState1Text),
    RWTXT(DO, cZulDranelOutputState2Text),
};

int DranelOutputCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulDranelOutputObjects) || row >= kDranelOutputs) return kWalkNoSuchName;
  DO& output = ptrZulDranelOutputObjects[row];
  const int result = ServeColumnOf(kDranelOutputColumns, column, &output);
  if (result == kWalkNoError && IsCommit()) ++output.usZulDranelUpdateRequired;
  return result;
}

const uint16_t kDranelInputRows = kDranelInputs;
const uint16_t kDranelOutputRows = kDranelOutputs;

#undef RO16
#undef RW16
#undef RO32
#undef RW32
#undef RO8
#undef RW8
#undef ROTXT
#undef RWTXT
#undef DATE
#undef OCTETS8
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
  const uint16_t scalar = op[-1];
  int result;
  switch (scalar) {
    case 1: result = HandleInteger(&agent.usZulBatMeasurementInterval, 32000, 0); break;
    case 2: return HandleIntegerRO(&agent.usZulBatStrings);
    case 5: result = HandleString(agent.cZulBatLocation, sizeof(agent.cZulBatLocation), 32, 0, 0); break;
    case 8: return HandleIntegerFromCharRO(&agent.ucZulBatEnableVirtualStrings);
    case 9: return Handle4ByteIntegerRO(&common.uiBatterySensorPolls);
    case 10: return Handle4ByteIntegerRO(&common.uiBatterySensorErrors);
    case 11: return Handle4ByteIntegerRO(&common.totalRemPolls);
    case 12: return Handle4ByteIntegerRO(&common.totalRemErrors);
    case 13: case 14: case 15: case 16:
      return Handle4ByteIntegerRO(&agent.uiZulBatOutputControl[scalar - 13]);
    case 17: result = Handle4ByteInteger(&ptrCommonNonvolatileMemory->minimumAlarmTime, 99999, 0); break;
    case 18: return HandleIntegerRO(&agent.usZulBatControllerStatus);
    // Maintenance mode: on (2) or off (1), its timeout in minutes and what is left of
    // it; main ends it when the timeout has passed.
    case 20: result = HandleIntegerFromChar(&agent.ucZulBatMaintenanceMode, kMaintenanceOn, kMaintenanceOff); break;
    case 21: result = HandleInteger(&agent.usZulBatMaintenanceTimeoutTime, kMaintenanceTimeoutMax, kMaintenanceTimeoutMin); break;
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
  return ServeTable(op, kJarColumnCount, IntegerIndexKeys(&ptrZulBatVirtualBatteryIndex), BatteryMIB);
}

int ZulBatBankTable(uint16_t* op) {
  return ServeTable(op, kBankColumnCount, IntegerIndexKeys(&ptrZulBatBankIndex), BankCell);
}

int ZulDranelValues(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
  if (!SegmentAttached(ptrZulDranelObjects)) return kWalkNoSuchName;
  if (IsSet()) return kWalkNoSuchName;
  ZulDranelDefs& dranel = *ptrZulDranelObjects;
  switch (op[-1]) {
    case 1: return HandleIntegerRO(&dranel.usZulDranelStrings);
    case 2: return HandleIntegerRO(&dranel.usZulDranelJarsPerString);
    case 3: return HandleIntegerRO(&dranel.sZulDranelTemperature);
    case 4: return HandleIntegerRO(&dranel.usZulDranelLineVoltage);
    case 5: return HandleIntegerRO(&dranel.sZulDranelCurrent);
    case 6: case 7:
      if (!SegmentAttached(ptrZulDranelInputObjects)) return kWalkNoSuchName;
      return HandleIntegerRO(&ptrZulDranelInputObjects[op[-1] - 6].usZulDranelInputState);
    case 8: return HandleIntegerRO(&dranel.usZulDranelOutput);
    case 9: return HandleIntegerRO(&dranel.usZulDranelStringvoltage);
    case 10: return HandleIntegerRO(&dranel.usZulDranelTamper);
    default: return kWalkNoSuchName;
  }
}

int ZulDranelJarTable(uint16_t* op) {
  return ServeTable(op, 3, IntegerIndexKeys(&ptrZulDranelJarIndex), DranelJarCell);
}

int ZulDranelInputTable(uint16_t* op) {
  return ServeTable(op, 10, CountedKeys(&kDranelInputRows), DranelInputCell);
}

int ZulDranelOutputTable(uint16_t* op) {
  return ServeTable(op, 7, CountedKeys(&kDranelOutputRows), DranelOutputCell);
}

int ZulTQ7Objects(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  if (instance != kWalkNoError) return instance;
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
    case 6: return ServeInteger16(common.cDischarge != 0 ? 2 : 1);
    case 7: return HandleIntegerRO(&agent.usZulSCThumbDriveStatus);
    default: return kWalkNoSuchName;
  }
}

void InitZulDranelMIB() {
  std::printf("InitZulDranelMIB() START\r");
  IndexColumn* table = ptrZulDranelJarIndex;
  if (!SegmentAttached(table) || !SegmentAttached(ptrZulDranelObjects)) return;
  for (int16_t s = 1; s <= 2; ++s) {
    for (int16_t j = 1; j <= 4; ++j) {
      const int16_t indexes[3] = {s, j, 0};
      const uint16_t row = EntityAdd(table, indexes, active);
      if (row >= kDranelJarVoltages) continue;  // the index is full
      std::printf("InitZulDranelMIB() batteryRow %d, s %d, j %d, Index %d.%d\r\n", row, s, j,
                  table->Row(row).sRowIndex[0], table->Row(row).sRowIndex[1]);
      const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 2, 1, 3, static_cast<uint16_t>(s),
                               static_cast<uint16_t>(j)});
      const int32_t offset =
          static_cast<int32_t>(offsetof(ZulDranelDefs, usZulDranelJarVoltage) + row * sizeof(uint16_t));
      // Published without enabled limits: a controller without the small board would
      // otherwise raise a LOLO alarm for every one of its eight zero voltages.
      AnalogPropertyInit(&oid, ptrZulDranelJarVoltageAP, kDranelJarVoltageKey, row, offset, rk_dranel,
                         disableAnalog, 1000, 1100, 1400, 1500, 100, "Jar Voltage");
      ptrZulDranelObjects->usZulDranelJarVoltage[row] = 0;
    }
  }
}
