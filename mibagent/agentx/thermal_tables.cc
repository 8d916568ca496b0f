/*
 * Serves the thermal part of the MIB from shared-memory records: the system scalars and the group
 * and temperature tables. The table entry points hand ServeTable a column count, keys from the
 * matching integer index table and a cell function; ServeTable picks the row and column, and the
 * cell function checks the segment and row bound before ServeColumnOf serves the column from its
 * column description. A cell served without error while IsCommit() holds raises the record's
 * update word. Temperatures whose group is missing or disabled answer kWalkNoSuchName, so a
 * GETNEXT walks past them.
 */
#include "mibagent/agentx/thermal_tables.h"

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/catalogue.h"
#include "common/records/thermal_records.h"
#include "mibagent/agentx/column_cells.h"

namespace {

using S = ZulThermalinkSystemDefinations;
using G = ZulThermalinkGroupDefinations;
using T = ZulThermalinkTemperatureDefinations;

// A group switched off by its enable word hides its temperatures.
constexpr uint8_t kGroupDisabled = 2;

int GroupCell(uint16_t column, uint16_t row, const RowKey&) {
  // An unattached segment or a row beyond the group array answers kWalkNoSuchName, which a GETNEXT
  // skips rather than failing the walk.
  if (!SegmentAttached(ptrZulThermalinkGroupObjects) || row >= kMaxThermalGroups) {
    return kWalkNoSuchName;
  }
  G& group = ptrZulThermalinkGroupObjects[row];
  const int result = ServeColumnOf(kThermalGroupColumns, column, &group);
  // The update word rises only for a cell served with kWalkNoError while IsCommit() holds; a
  // failed SET or any other pass leaves it unchanged.
  if (result == kWalkNoError && IsCommit()) ++group.usZulThermalinkGroupUpdateRequired;
  return result;
}

// The group a temperature belongs to must exist and be enabled.
bool GroupServesItsTemperatures(const T& temperature) {
  if (!SegmentAttached(ptrZulThermalinkGroupObjects)) return false;
  // Whatever FindIndexedRow returns for the group number is bounded against kMaxThermalGroups
  // before the group array is read.
  const uint16_t row =
      FindIndexedRow(ptrZulThermalinkGroupIndex, temperature.ucZulThermalinkTemperatureGroupNumber);
  return row < kMaxThermalGroups &&
         ptrZulThermalinkGroupObjects[row].ucZulThermalinkGroupEnable != kGroupDisabled;
}

int TemperatureCell(uint16_t column, uint16_t row, const RowKey&) {
  if (!SegmentAttached(ptrZulThermalinkTemperatureObjects) || row >= kMaxThermalTemperatures) {
    return kWalkNoSuchName;
  }
  T& temperature = ptrZulThermalinkTemperatureObjects[row];
  if (!GroupServesItsTemperatures(temperature)) return kWalkNoSuchName;  // GETNEXT skips the row
  const int result = ServeColumnOf(kThermalTemperatureColumns, column, &temperature);
  if (result == kWalkNoError && IsCommit()) ++temperature.usZulThermalinkTemperatureUpdateRequired;
  return result;
}

}  // namespace

int ZulThermalinkSystemValues(uint16_t* op) {
  const int instance = HandleScalarGetNext(op);
  // Any result other than kWalkNoError is passed back unchanged; only after that does the word
  // before op select the scalar.
  if (instance != kWalkNoError) return instance;
  // Until main has configured the system record (thermal monitoring activated) its
  // words hold nothing to show.
  if (!SegmentAttached(ptrZulThermalinkSystemObjects) ||
      ptrZulThermalinkSystemObjects->usInitialized != kThermalSystemReady) {
    return kWalkNoSuchName;
  }
  S& system = *ptrZulThermalinkSystemObjects;
  int result;
  switch (op[-1]) {
    // The status scalar returns directly, so only the control scalar (case 2) reaches the commit
    // check and can raise the update word.
    case 1: return ServeColumn(kThermalSystemStatusColumn, reinterpret_cast<uint8_t*>(&system));
    case 2: result = ServeColumn(kThermalSystemControlColumn, reinterpret_cast<uint8_t*>(&system)); break;
    default: return kWalkNoSuchName;
  }
  if (result == kWalkNoError && IsCommit()) ++system.usZulThermalinkUpdateRequired;
  return result;
}

int ZulThermalinkGroupTable(uint16_t* op) {
  // Rows are found through the group index table's integer keys, and the column count comes from
  // the column description itself.
  return ServeTable(op, ColumnCount(kThermalGroupColumns), IntegerIndexKeys(&ptrZulThermalinkGroupIndex),
                    GroupCell);
}

int ZulThermalinkTemperatureTable(uint16_t* op) {
  return ServeTable(op, ColumnCount(kThermalTemperatureColumns),
                    IntegerIndexKeys(&ptrZulThermalinkTemperatureIndex), TemperatureCell);
}
