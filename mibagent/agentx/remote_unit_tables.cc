#include "mibagent/agentx/remote_unit_tables.h"

#include "common/db/shared_memory.h"
#include "common/records/catalogue.h"
#include "common/records/remote_unit_records.h"
#include "mibagent/agentx/column_cells.h"

namespace {

using U = ZulRaUnitTableDefinations;
const ColumnDesc kUnitColumns[] = {
    NONE,
    RO16(U, usZulRaUnitStatus),
    RW16(U, usZulRaUnitControl, 0, 8),
    RO16(U, sZulRaUnitTemperature),
    RO16(U, usZulRaUnitHumidity),
    RO16(U, usZulRaUnitAcVoltage),
    RO16(U, usZulRaUnitBusVoltage),
    RO32(U, uiZulRaUnitPolls),
    RO32(U, uiZulRaUnitErrors),
};

using I = ZulRaInputTableDefinations;
const ColumnDesc kInputColumns[] = {
    NONE,
    NONE,
    RW16(I, usZulRaInputMode, 0, 3),
    RW16(I, sZulRaInputDigitalThreshold, 0, 1000),
    RO16(I, usZulRaInputDigitalState),
    RWTXT(I, cZulRaInputText),
    RWTXT(I, cZulRaInputLowText),
    RWTXT(I, cZulRaInputHighText),
    RO16(I, zulRaInputAnalogRawValue),
    RO16(I, zulRaInputAnalogValue),
    RW16(I, sZulRaInputAnalogSlopeNumerator, -32000, 32000),
    RW16(I, sZulRaInputAnalogSlopeDenominator, 1, 32000),
    RW16(I, sZulRaInputAnalogOffsetNumerator, -32000, 32000),
    RW16(I, sZulRaInputAnalogOffsetDenominator, 1, 32000),
    RWTXT(I, cZulRaInputAnalogUnits),
    RW16(I, sZulRaInputAnalogDecimalPlaces, 0, 2),
};

constexpr uint16_t kOutputRequestedStateColumn = 7;
using O = ZulRaOutputTableDefinations;
const ColumnDesc kOutputColumns[] = {
    NONE,
    NONE,
    RO16(O, usZulRaOutputType),
    // Writable with a range no value meets (maximum -1 below minimum 0): the mode is
    // the poller's to interpret, so every SET is refused with badValue.
    RW32(O, uiZulRaOutputMode, 0, -1),
    RWTXT(O, cZulRaOutputText),
    RWTXT(O, cZulRaOutputState1Text),
    RWTXT(O, cZulRaOutputState2Text),
    RW16(O, usZulRaOutputRequestedState, 1, 2),
    RO16(O, usZulRaOutputPresentState),
    ROTXT(O, cZulRaOutputPresentStateText),
};

using G = ZulRaUgmTableDefinations;
const ColumnDesc kUgmColumns[] = {
    NONE,
    RO16(G, sZulRaUgmDifferentialVoltage),
    RO16(G, sZulRaUgmCommonModeVoltage),
    RO16(G, sZulRaUgmReferenceError),
    RO16(G, usZulRaUgmTroubleAlarm),
    RO16(G, sZulRaUgmNegativeBatteryVoltage),
    RO16(G, sZulRaUgmPositiveBatteryVoltage),
    RO16(G, usZulRaUgmTroubleHints),
};

using F = ZulRaFcsTableDefinations;
const ColumnDesc kFcsColumns[] = {
    NONE,
    RO16(F, usZulRaFcsFloatSensorStatus),
};

using D = ZulRaDeviceTableDefinations;
const ColumnDesc kDeviceColumns[] = {
    NONE,
    NONE,
    RO8(D, ucZulRaMbiDeviceType),
    RWTXT(D, cZulRaDeviceName),
    RO8(D, ucZulRaMbiDeviceState),
    RO32(D, uiZulRaMbiDevicePolls),
    RO32(D, uiZulRaMbiDeviceErrors),
    RO16(D, usZulRaMbiDeviceComStatus),
};

template <size_t N>
constexpr uint16_t ColumnCount(const ColumnDesc (&)[N]) {
  return static_cast<uint16_t>(N - 1);
}
static_assert(ColumnCount(kUnitColumns) == 8 && ColumnCount(kInputColumns) == 15 &&
                  ColumnCount(kOutputColumns) == 9 && ColumnCount(kUgmColumns) == 7 &&
                  ColumnCount(kFcsColumns) == 1 && ColumnCount(kDeviceColumns) == 7,
              "the columns of each entry");

// One cell of record `row` of `records` (capacity `rows`); a committed SET raises the
// update word `Flag` of that record.
template <typename Record, size_t N>
int RecordCell(const ColumnDesc (&columns)[N], Record* records, int rows, uint16_t row,
               uint16_t column, uint16_t Record::*flag) {
  if (!SegmentAttached(records) || row >= rows) return kWalkNoSuchName;
  Record& record = records[row];
  const int result = ServeColumnOf(columns, column, &record);
  if (flag != nullptr && result == kWalkNoError && IsCommit()) ++(record.*flag);
  return result;
}

int UnitCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kUnitColumns, ptrZulRaUnitTableObjects, kMaxRemoteUnits, row, column,
                    &U::usZulRaUnitUpdateRequired);
}

int InputCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kInputColumns, ptrZulRaInputTableObjects, kMaxRemoteInputs, row, column,
                    &I::usZulRaInputUpdateRequired);
}

int OutputCell(uint16_t column, uint16_t row, const RowKey&) {
  // An output the poller drives itself takes no requested state from outside.
  if (column == kOutputRequestedStateColumn && SegmentAttached(ptrZulRaOutputTableObjects) &&
      row < kMaxRemoteOutputs && ptrZulRaOutputTableObjects[row].uiZulRaOutputMode != 0) {
    return kWalkNoSuchName;  // this row only: GETNEXT goes on to the next output
  }
  return RecordCell(kOutputColumns, ptrZulRaOutputTableObjects, kMaxRemoteOutputs, row, column,
                    &O::usZulRaOutputUpdateRequired);
}

int UgmCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kUgmColumns, ptrZulRaUgmTableObjects, kMaxUgm, row, column,
                    static_cast<uint16_t G::*>(nullptr));
}

int FcsCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kFcsColumns, ptrZulRaFcsTableObjects, kMaxFcs, row, column,
                    static_cast<uint16_t F::*>(nullptr));
}

int DeviceCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kDeviceColumns, ptrZulRaDeviceTableObjects, kMaxModbusDevices, row, column,
                    &D::usZulRaDeviceUpdateRequired);
}

}  // namespace

int ZulRaUnitTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kUnitColumns), IntegerIndexKeys(&ptrZulRaUnitIndex), UnitCell);
}

int ZulRaInputTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kInputColumns), IntegerIndexKeys(&ptrZulRaInputIndex),
                    InputCell);
}

int ZulRaOutputTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kOutputColumns), IntegerIndexKeys(&ptrZulRaOutputIndex),
                    OutputCell);
}

int ZulRaUgmTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kUgmColumns), IntegerIndexKeys(&ptrZulRaUgmIndex), UgmCell);
}

int ZulRaFcsTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kFcsColumns), IntegerIndexKeys(&ptrZulRaFcsIndex), FcsCell);
}

int ZulRaMbiDeviceTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kDeviceColumns), IntegerIndexKeys(&ptrZulRaDeviceIndex),
                    DeviceCell);
}
