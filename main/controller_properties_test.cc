/*
 * Checks that RegisterControllerProperties puts one analog and two discrete rows in the property
 * tables, each pointing at its word of the agent record, and that a second call at a later start
 * adds nothing.
 */
#include "main/controller_properties.h"

#include <cstddef>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/testing/property_fixture.h"
#include "gtest/gtest.h"

namespace {

// Hangs a zeroed agent record and one property record per property on the segment pointers, so the
// registration finds every segment attached instead of returning at its first check.
class ControllerProperties : public site_testing::PropertyFixture {
 protected:
  void SetUp() override {
    PropertyFixture::SetUp();
    segments_.Hang(&ptrZulBatAgentObjects, &agent_);
    segments_.Hang(&ptrZulSCFreeDriveSpaceAP, &freeSpace_);
    segments_.Hang(&ptrZulSCThumbDriveStatusDP, &thumbDrive_);
    segments_.Hang(&ptrZulBatControllerStatusDP, &status_);
  }
  ZulBatAgentDefinations agent_{};
  AnalogProperties freeSpace_{};
  DiscreteProperties thumbDrive_{};
  DiscreteProperties status_{};
};

// Each is found by its OID in its table and reads its own word of the agent record;
// registering again at the next start adds no second row.
TEST_F(ControllerProperties, ThreeRowsThatReadTheAgentRecord) {
  // Two passes stand for two starts against the same tables.
  for (int start = 0; start < 2; ++start) {
    RegisterControllerProperties();
    const OID freeSpace = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 8, 1, 2, 0});
    const OID thumbDrive = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 8, 1, 7, 0});
    const OID status = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 18, 0});
    EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &freeSpace), freeSpace_.usAnalogIndexRow);
    EXPECT_EQ(SearchForOid(ptrDiscretePropertyTable, &thumbDrive), thumbDrive_.usDiscreteIndexRow);
    EXPECT_EQ(SearchForOid(ptrDiscretePropertyTable, &status), status_.usDiscreteIndexRow);
    EXPECT_NE(freeSpace_.usAnalogIndexRow, kNoRow);
    // Exactly one analog and two discrete rows after either pass, so the second registration added
    // no row for an OID already present.
    EXPECT_EQ(Walk(ptrAnalogPropertyTable).size(), 1u);
    EXPECT_EQ(Walk(ptrDiscretePropertyTable).size(), 2u);
    EXPECT_EQ(freeSpace_.eRef, rk_ctlr);
    EXPECT_EQ(freeSpace_.valueOffset,
              static_cast<int32_t>(offsetof(ZulBatAgentDefinations, usZulSCFreeDriveSpace)));
    EXPECT_EQ(thumbDrive_.valueOffset,
              static_cast<int32_t>(offsetof(ZulBatAgentDefinations, usZulSCThumbDriveStatus)));
    EXPECT_EQ(status_.valueOffset,
              static_cast<int32_t>(offsetof(ZulBatAgentDefinations, usZulBatControllerStatus)));
    EXPECT_STREQ(status_.strTrapText, "Controller Status");
  }
}

}  // namespace
