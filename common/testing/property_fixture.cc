/*
 * Prepares each property test: SetUp zeroes the volatile record and both property arrays, then
 * hangs the three local index tables and the volatile record on the segment pointers, and TearDown
 * restores them; Oid and Walk help build identifiers and list a table's rows.
 */
#include "common/testing/property_fixture.h"

#include <cstring>

#include "common/db/index_table.h"

namespace site_testing {

void PropertyFixture::SetUp() {
  std::memset(static_cast<void*>(&volatile_), 0, sizeof(volatile_));
  std::memset(static_cast<void*>(analog_), 0, sizeof(analog_));
  std::memset(static_cast<void*>(discrete_), 0, sizeof(discrete_));
  segments_.Hang(&ptrAnalogPropertyTable, analogTable_.table());
  segments_.Hang(&ptrDiscretePropertyTable, discreteTable_.table());
  segments_.Hang(&ptrCurrentAlarmTableIndex, alarmTable_.table());
  segments_.Hang(&ptrCommonVolatileMemory, &volatile_);
}

void PropertyFixture::TearDown() { segments_.Restore(); }

OID PropertyFixture::Oid(uint16_t column, uint16_t index) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, column, index});
}

std::vector<uint16_t> PropertyFixture::Walk(const IndexColumn* table) {
  std::vector<uint16_t> rows;
  // Starts at kFirstOfWalk and stops at kNoRow, or once more rows than the table's maximum have
  // been collected, so a chain that loops still ends.
  for (uint16_t r = NextLogicalRow(table, kFirstOfWalk);
       r != kNoRow && rows.size() <= table->usMaximumNumberOfRows; r = NextLogicalRow(table, r)) {
    rows.push_back(r);
  }
  return rows;
}

}  // namespace site_testing
