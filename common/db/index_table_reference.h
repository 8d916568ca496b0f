// The walk order computed the slow, literal way: for every active row in storage order
// select, among the active rows still without a position, the one with the smallest
// (high, low) key, the later row winning on equal keys. Quadratic in the capacity; the
// oracle that tests and benchmarks hold AssignWalkPositions against. Not for daemons.
#pragma once

#include "common/records/index_records.h"

inline void SelectionSortWalkOrder(IndexColumn* table) {
  IndexRow* rows = table->Row();
  const uint16_t capacity = table->usMaximumNumberOfRows;
  uint16_t highest = 0;
  uint16_t next = 0;
  for (uint16_t r = 0; r < capacity; ++r) rows[r].usLogicalPosition = kNoRow;
  for (uint16_t r = 0; r < capacity; ++r) {
    if (rows[r].eRowStatus != active) continue;
    highest = r;
    uint16_t smallest = kNoRow;
    for (uint16_t c = 0; c < capacity; ++c) {
      if (rows[c].eRowStatus != active || rows[c].usLogicalPosition != kNoRow) continue;
      if (smallest == kNoRow) {
        smallest = c;
        continue;
      }
      const IndexRow& s = rows[smallest];
      const IndexRow& x = rows[c];
      // "<=": on equal keys the later row replaces the earlier one.
      if (x.longHashHigh < s.longHashHigh ||
          (x.longHashHigh == s.longHashHigh && x.longHashLow <= s.longHashLow)) {
        smallest = c;
      }
    }
    rows[smallest].usLogicalPosition = next++;
  }
  table->usHighestActiveRow = highest;
}
