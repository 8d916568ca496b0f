/*
 * Tests the entity functions against ordinary arrays in place of the shared segments. SetUp zeroes
 * the volatile memory, records and status arrays, then hangs them and two local index tables on
 * the global segment pointers; TearDown puts the previous pointers back. Each test therefore
 * starts with empty tables, so the first entity created lands in row 0.
 */
#include "common/model/entity.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/testing/local_segments.h"

namespace {

// The entity segments in ordinary memory, swapped in for the test's lifetime.
class EntityTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The arrays are cleared before they are hung, so no record looks initialised and no status
    // record carries values left by an earlier test.
    std::memset(static_cast<void*>(&volatileMemory_), 0, sizeof(volatileMemory_));
    std::memset(static_cast<void*>(records_), 0, sizeof(records_));
    std::memset(static_cast<void*>(status_), 0, sizeof(status_));
    segments_.Hang(&ptrCommonVolatileMemory, &volatileMemory_);
    segments_.Hang(&ptrEntPhysicalTableIndex, entities_.table());
    segments_.Hang(&ptrEntPhysicalContainsTableIndex, contains_.table());
    segments_.Hang(&ptrEntityPhyObjects, records_);
    segments_.Hang(&ptrZulEntityStatusTableObjects, status_);
  }
  void TearDown() override { segments_.Restore(); }

  CommonVolatileMemory volatileMemory_;
  // The entity index has one integer column; the containment index below has two, parent and
  // child.
  site_testing::LocalIndexTable entities_{kMaxEntities, 1, integerIndex};
  site_testing::LocalIndexTable contains_{kMaxEntities, 2, integerIndex};
  EntityPhyDefinations records_[kMaxEntities];
  ZulEntityStatusTableDefinations status_[kMaxEntities];
  site_testing::LocalSegments segments_;
};

TEST_F(EntityTable, CreateEntity_FillsContainerFieldsAndContainmentRow) {
  // On empty tables the first entity gets row 0 and the next gets row 1.
  ASSERT_EQ(CreateEntity(1, "Site Controller"), 0);
  const uint16_t row = CreateEntity(234, "RIM");
  ASSERT_EQ(row, 1);
  const EntityPhyDefinations& record = records_[row];
  EXPECT_STREQ(record.entPhysicalDescr, "RIM");
  // 234 rounded down to its hundred gives 200.
  EXPECT_EQ(record.entPhysicalContainedIn, 200);
  EXPECT_EQ(record.entPhysicalClass, kEntityClassContainer);
  EXPECT_EQ(record.entPhysicalParentRelPos, 1);
  EXPECT_EQ(record.entPhysicalIsFRU, 1);
  const int16_t containment[2] = {1, 234};
  // The containment row is keyed by the controller entity, expected here to be 1, and the child
  // 234.
  EXPECT_EQ(FindTheEntityRow(ptrEntPhysicalContainsTableIndex, containment), 1);
  // Entity 1 rounds down to 0, so the site controller is contained in 0.
  EXPECT_EQ(records_[0].entPhysicalContainedIn, 0);
}

TEST_F(EntityTable, CreateEntity_AgainKeepsRowAndDescriptionWhenNoneGiven) {
  const uint16_t row = CreateEntity(105, "FCS");
  // A second call for entity 105 returns the same row; the checks below show no extra row in
  // either index and no change to the description.
  EXPECT_EQ(CreateEntity(105, ""), row);
  EXPECT_STREQ(records_[row].entPhysicalDescr, "FCS");
  EXPECT_EQ(ptrEntPhysicalTableIndex->intNumberOfRows, 1);
  EXPECT_EQ(ptrEntPhysicalContainsTableIndex->intNumberOfRows, 1);
}

TEST_F(EntityTable, CreateEntity_LongDescriptionIsCutAndTerminated) {
  const char* text = "A description far longer than the thirty-five characters of the field";
  const uint16_t row = CreateEntity(3, text);
  // The field holds 35 characters, so the copy is cut to 35 and terminated.
  EXPECT_EQ(std::strlen(records_[row].entPhysicalDescr), 35u);
  EXPECT_EQ(std::strncmp(records_[row].entPhysicalDescr, text, 35), 0);
  // A zero in the following field shows the cut copy did not run past its own field.
  EXPECT_EQ(records_[row].entPhysicalVendorType[0], 0);  // the next field is untouched
}

TEST_F(EntityTable, CreateEntity_FullTableGivesNoRow) {
  // kMaxEntities distinct entities fill the index, so one more entity gets kNoRow.
  for (uint16_t e = 1; e <= kMaxEntities; ++e) ASSERT_NE(CreateEntity(e, "x"), kNoRow);
  EXPECT_EQ(CreateEntity(kMaxEntities + 1, "x"), kNoRow);
}

TEST_F(EntityTable, InitEntityObject_FillsOnce) {
  const uint16_t row = CreateEntity(1, "Site Controller");
  EXPECT_EQ(InitEntityObject(row, 1, "ZUL-Dranel-XC", 3), 1);
  const EntityPhyDefinations& record = records_[row];
  EXPECT_STREQ(record.entPhysicalMfgName, "Arvane Instruments");
  EXPECT_STREQ(record.entPhysicalModelName, "ZUL-Dranel-XC");
  EXPECT_STREQ(record.entPhysicalAlias, "ZUL-Dranel-XC");
  EXPECT_EQ(record.entPhysicalClass, 3);
  EXPECT_EQ(record.usEntPhysicalIndex, 1);
  EXPECT_EQ(record.usEntityPhysicalInitialized, kEntityPhysicalReady);

  // An initialised record (alias maybe set by an operator) is left alone.
  EntityPhyDefinations before = record;
  // The second call returns 0, and the memcmp shows not one byte of the record changed.
  EXPECT_EQ(InitEntityObject(row, 7, "Other", 9), 0);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof(record)), 0);
  EXPECT_EQ(InitEntityObject(kNoRow, 1, "ZUL", 3), 0);
}

TEST_F(EntityTable, InitEntityObject_ZeroIndexKeepsTheStoredOne) {
  // Row 2 was never created, but its zeroed record is not yet marked ready, so it is filled while
  // its stored index 17 is kept.
  records_[2].usEntPhysicalIndex = 17;
  EXPECT_EQ(InitEntityObject(2, 0, "RIM", 9), 1);
  EXPECT_EQ(records_[2].usEntPhysicalIndex, 17);
}

TEST_F(EntityTable, InitEntityExtensionAlarms_ResetsCommunicationStatus) {
  // Non-default values are set first so the reset below can be seen.
  status_[4].zulEntityComStatus = 2;
  status_[4].sequentialErrors = 12;
  EXPECT_EQ(InitEntityExtensionAlarms(105, 4, "FCS"), 0);
  EXPECT_EQ(status_[4].zulEntityComStatus, 1);
  EXPECT_EQ(status_[4].sequentialErrors, 0);
  EXPECT_EQ(status_[4].usZulEntityStatusInitialized, kEntityStatusReady);
  EXPECT_EQ(InitEntityExtensionAlarms(105, kNoRow, "FCS"), kNoRow);
  // kMaxEntities is one past the last row and is refused like kNoRow.
  EXPECT_EQ(InitEntityExtensionAlarms(105, kMaxEntities, "FCS"), kNoRow);
}

}  // namespace
