/*
 * Builds the database rows that a discovered remote unit would have, for tests of the poller. It
 * creates an entity named "unit" and its unit-index row. It then adds the rows for the unit's
 * type, which comes from the entity number: six inputs, four outputs, one FCS row or one UGM row.
 * Each row is seeded with the fields the poller reads. It returns false only when the entity or
 * the unit row cannot be created.
 */
#include "auxpoll/unit_rows_test_support.h"

#include <cstdio>

#include "auxpoll/pbus_frame.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/entity.h"
#include "common/records/remote_unit_records.h"

namespace auxpoll_testing {

bool AddUnitRows(uint16_t entity) {
  const int16_t unitIndex[3] = {static_cast<int16_t>(entity), 0, 0};
  if (CreateEntity(entity, "unit") == kNoRow) return false;
  const uint16_t row = EntityAdd(ptrZulRaUnitIndex, unitIndex, active);
  if (row == kNoRow) return false;
  // The type comes from the tens digit: entity 123 gives 123 / 10 - 10 = 2. A type that matches
  // none of the four branches gets only the unit row.
  const int type = entity / 10 - 10;
  if (type == kPbusRim) {
    // Input rows are keyed (entity, n, 0) for n = 1..6, so each input sits under its unit in index
    // order.
    for (int16_t n = 1; n <= 6; ++n) {
      const int16_t index[3] = {static_cast<int16_t>(entity), n, 0};
      const uint16_t in = EntityAdd(ptrZulRaInputIndex, index, active);
      ptrZulRaInputTableObjects[in].usZulRaInputMode = 1;
      ptrZulRaInputTableObjects[in].sZulRaInputDigitalThreshold = 100;
      ptrZulRaInputTableObjects[in].sZulRaInputAnalogSlopeNumerator = 1;
      ptrZulRaInputTableObjects[in].sZulRaInputAnalogSlopeDenominator = 1;
      ptrZulRaInputTableObjects[in].sZulRaInputAnalogOffsetDenominator = 1;
      ptrZulRaInputTableObjects[in].usZulRaInputDigitalState = 1;
    }
  } else if (type == kPbusRom) {
    for (int16_t n = 1; n <= 4; ++n) {
      const int16_t index[3] = {static_cast<int16_t>(entity), n, 0};
      const uint16_t out = EntityAdd(ptrZulRaOutputIndex, index, active);
      ptrZulRaOutputTableObjects[out].usZulRaOutputRequestedState = 1;
      // snprintf writes at most 36 bytes and always terminates, so the state texts fit the record
      // field.
      std::snprintf(ptrZulRaOutputTableObjects[out].cZulRaOutputState1Text, 36, "Open");
      std::snprintf(ptrZulRaOutputTableObjects[out].cZulRaOutputState2Text, 36, "Closed");
    }
  } else if (type == kPbusFcs) {
    // The FCS and UGM rows reuse the unit's own index, giving one such row per unit.
    const uint16_t fcs = EntityAdd(ptrZulRaFcsIndex, unitIndex, active);
    ptrZulRaFcsTableObjects[fcs].usZulRaFcsSamples = 10;
    ptrZulRaFcsTableObjects[fcs].ucZulRaFcsFloatCurrentPolarity = 1;
  } else if (type == kPbusUgm) {
    EntityAdd(ptrZulRaUgmIndex, unitIndex, active);
  }
  return true;
}

}  // namespace auxpoll_testing
