// Test fixture for the property code: small index tables and the common volatile
// record in ordinary memory, hung on the segment pointers for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/records/property_records.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"

namespace property_test {

// An index segment in an 8-byte aligned local buffer.
class LocalIndexTable {
 public:
  // words_ is rounded up by a whole word, so it covers IndexSegmentSize(rows) bytes with 8-byte
  // alignment: 100 bytes gives 12 + 1 = 13 words, or 104 bytes.
  LocalIndexTable(uint16_t rows, uint8_t indexes)
      : words_(IndexSegmentSize(rows) / sizeof(uint64_t) + 1, 0) {
    InitIndexColumn(table(), indexes, oidIndex, rows);
  }
  IndexColumn* table() { return reinterpret_cast<IndexColumn*>(words_.data()); }

 private:
  std::vector<uint64_t> words_;
};

class PropertyFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kAnalogRows = 6;
  static constexpr uint16_t kDiscreteRows = 6;
  static constexpr uint16_t kAlarmRows = 3;
  static constexpr SegmentKey kArrayKey = 4711;

  // The current global pointers are saved first, so TearDown can restore them whatever the test
  // changed.
  void SetUp() override {
    saved_ = {ptrAnalogPropertyTable, ptrDiscretePropertyTable, ptrCurrentAlarmTableIndex,
              ptrCommonVolatileMemory};
    // All records are zeroed before the globals point at them, so each test starts from empty
    // records.
    std::memset(static_cast<void*>(&volatile_), 0, sizeof(volatile_));
    std::memset(static_cast<void*>(analog_), 0, sizeof(analog_));
    std::memset(static_cast<void*>(discrete_), 0, sizeof(discrete_));
    ptrAnalogPropertyTable = analogTable_.table();
    ptrDiscretePropertyTable = discreteTable_.table();
    ptrCurrentAlarmTableIndex = alarmTable_.table();
    ptrCommonVolatileMemory = &volatile_;
  }
  void TearDown() override {
    ptrAnalogPropertyTable = saved_.analog;
    ptrDiscretePropertyTable = saved_.discrete;
    ptrCurrentAlarmTableIndex = saved_.alarms;
    ptrCommonVolatileMemory = saved_.common;
  }

  // Column and index become the last two arcs, so Oid(3, 2) ends in ...1.2.3.2.
  static OID Oid(uint16_t column, uint16_t index) {
    return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, column, index});
  }

  // Rows in walk order.
  static std::vector<uint16_t> Walk(const IndexColumn* table) {
    // Rows are followed from kFirstOfWalk until kNoRow. The size check stops after
    // usMaximumNumberOfRows + 1 rows, so a chain that cycles still ends, and a result longer than
    // the maximum reveals the cycle.
    std::vector<uint16_t> rows;
    for (uint16_t r = NextLogicalRow(table, kFirstOfWalk);
         r != kNoRow && rows.size() <= table->usMaximumNumberOfRows; r = NextLogicalRow(table, r)) {
      rows.push_back(r);
    }
    return rows;
  }

  // The second argument is the indexes count given to InitIndexColumn; the analog table gets none.
  LocalIndexTable analogTable_{kAnalogRows, 0};
  LocalIndexTable discreteTable_{kDiscreteRows, 3};
  LocalIndexTable alarmTable_{kAlarmRows, 3};
  CommonVolatileMemory volatile_;
  AnalogProperties analog_[kAnalogRows + 2];
  DiscreteProperties discrete_[kDiscreteRows + 2];

 private:
  struct Saved {
    IndexColumn* analog;
    IndexColumn* discrete;
    IndexColumn* alarms;
    CommonVolatileMemory* common;
  } saved_{};
};

}  // namespace property_test
