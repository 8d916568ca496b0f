/*
 * Serves the six remote-unit tables. Each public handler passes ServeTable the table's column
 * count, integer index keys over that table's index segment, and a cell function for one row.
 * Every cell function goes through RecordCell. RecordCell checks the row against the record
 * array's capacity and lets ServeColumnOf read or write the column in that record. After a
 * successful commit it increments the record's update word. The UGM and FCS tables pass a null
 * member pointer, so commits to them raise no update word.
 */
#include "mibagent/agentx/remote_unit_tables.h"

#include "common/db/shared_memory.h"
#include "common/records/catalogue.h"
#include "common/records/remote_unit_records.h"
#include "mibagent/agentx/column_cells.h"

namespace {

using U = ZulRaUnitTableDefinations;
using I = ZulRaInputTableDefinations;
using O = ZulRaOutputTableDefinations;
using G = ZulRaUgmTableDefinations;
using F = ZulRaFcsTableDefinations;
using D = ZulRaDeviceTableDefinations;

// One cell of record `row` of `records` (capacity `rows`); a committed SET raises the
// update word `Flag` of that record.
template <typename Record, size_t N>
int RecordCell(const SettableColumn (&columns)[N], Record* records, int rows, uint16_t row,
               uint16_t column, uint16_t Record::*flag) {
  // Checked before indexing `records`: a detached segment, or a row outside 0..rows-1, answers
  // no-such-name without touching memory.
  if (!SegmentAttached(records) || row >= rows) return kWalkNoSuchName;
  Record& record = records[row];
  const int result = ServeColumnOf(columns, column, &record);
  // Only the commit pass of a successful SET counts; the check pass and GETs leave the word alone.
  // The word is incremented rather than set, so two commits before it is consumed leave 2, and as
  // a uint16_t it wraps after 65535.
  if (flag != nullptr && result == kWalkNoError && IsCommit()) ++(record.*flag);
  return result;
}

int UnitCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kRemoteUnitColumns, ptrZulRaUnitTableObjects, kMaxRemoteUnits, row, column,
                    &U::usZulRaUnitUpdateRequired);
}

int InputCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kRemoteInputColumns, ptrZulRaInputTableObjects, kMaxRemoteInputs, row, column,
                    &I::usZulRaInputUpdateRequired);
}

int OutputCell(uint16_t column, uint16_t row, const RowKey&) {
  // An output the poller drives itself takes no requested state from outside.
  if (column == kRemoteOutputRequestedStateColumn && SegmentAttached(ptrZulRaOutputTableObjects) &&
      row < kMaxRemoteOutputs && ptrZulRaOutputTableObjects[row].uiZulRaOutputMode != 0) {
    return kWalkNoSuchName;  // this row only: GETNEXT goes on to the next output
  }
  return RecordCell(kRemoteOutputColumns, ptrZulRaOutputTableObjects, kMaxRemoteOutputs, row, column,
                    &O::usZulRaOutputUpdateRequired);
}

int UgmCell(uint16_t column, uint16_t row, const RowKey&) {
  // The typed null member pointer lets the template deduce Record as G while leaving no update
  // word to raise; FcsCell below does the same for F.
  return RecordCell(kRemoteUgmColumns, ptrZulRaUgmTableObjects, kMaxUgm, row, column,
                    static_cast<uint16_t G::*>(nullptr));
}

int FcsCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kRemoteFcsColumns, ptrZulRaFcsTableObjects, kMaxFcs, row, column,
                    static_cast<uint16_t F::*>(nullptr));
}

int DeviceCell(uint16_t column, uint16_t row, const RowKey&) {
  return RecordCell(kRemoteDeviceColumns, ptrZulRaDeviceTableObjects, kMaxModbusDevices, row, column,
                    &D::usZulRaDeviceUpdateRequired);
}

}  // namespace

int ZulRaUnitTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kRemoteUnitColumns), IntegerIndexKeys(&ptrZulRaUnitIndex), UnitCell);
}

int ZulRaInputTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kRemoteInputColumns), IntegerIndexKeys(&ptrZulRaInputIndex),
                    InputCell);
}

int ZulRaOutputTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kRemoteOutputColumns), IntegerIndexKeys(&ptrZulRaOutputIndex),
                    OutputCell);
}

int ZulRaUgmTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kRemoteUgmColumns), IntegerIndexKeys(&ptrZulRaUgmIndex), UgmCell);
}

int ZulRaFcsTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kRemoteFcsColumns), IntegerIndexKeys(&ptrZulRaFcsIndex), FcsCell);
}

int ZulRaMbiDeviceTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kRemoteDeviceColumns), IntegerIndexKeys(&ptrZulRaDeviceIndex),
                    DeviceCell);
}
