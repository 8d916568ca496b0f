// Test fixture for the property code: small index tables and the common volatile
// record in ordinary memory, hung on the segment pointers for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "common/testing/local_segments.h"

namespace site_testing {

class PropertyFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kAnalogRows = 6;
  static constexpr uint16_t kDiscreteRows = 6;
  static constexpr uint16_t kAlarmRows = 3;
  static constexpr SegmentKey kArrayKey = 4711;

  void SetUp() override;
  void TearDown() override;

  static OID Oid(uint16_t column, uint16_t index);

  // Rows in walk order.
  static std::vector<uint16_t> Walk(const IndexColumn* table);

  LocalIndexTable analogTable_{kAnalogRows, 0, oidIndex};
  LocalIndexTable discreteTable_{kDiscreteRows, 3, oidIndex};
  LocalIndexTable alarmTable_{kAlarmRows, 3, oidIndex};
  CommonVolatileMemory volatile_;
  AnalogProperties analog_[kAnalogRows + 2];
  DiscreteProperties discrete_[kDiscreteRows + 2];
  // Fixtures built on this one hang their own records here too.
  LocalSegments segments_;
};

}  // namespace site_testing
