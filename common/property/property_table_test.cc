/*
 * Checks the property-table functions against the tables and record arrays that PropertyFixture
 * sets up. Each case adds rows, either directly with AddPropertyEntry or through
 * AnalogPropertyInit, and then asserts on row status, row count and the order Walk reports.
 */
#include "common/property/property_table.h"

#include <gtest/gtest.h>

#include "common/property/current_alarm_table.h"
#include "common/property/properties.h"
#include "common/testing/property_fixture.h"

namespace {

using site_testing::PropertyFixture;
using Rows = std::vector<uint16_t>;

class PropertyTableTest : public PropertyFixture {
 protected:
  // Element n gets Oid(3, n + 1), so elements 0, 1 and 2 publish OIDs ending in 1, 2 and 3.
  // Returns the row that AnalogPropertyInit reports.
  uint16_t InitAnalog(int element) {
    const OID oid = Oid(3, static_cast<uint16_t>(element + 1));
    return AnalogPropertyInit(&oid, analog_, kArrayKey, element, 40, refString, enableAll, 1, 2,
                              8, 9, 1, "Voltage");
  }
};

TEST_F(PropertyTableTest, SameOidTwice_ReturnsFirstRowAndAddsNothing) {
  const OID oid = Oid(3, 1);
  const uint16_t first = AddPropertyEntry(ptrAnalogPropertyTable, &oid, 0, 0, kArrayKey);
  ASSERT_NE(first, kNoRow);
  // Offset 84 and key 999 differ from the first add, yet the row keeps key kArrayKey and offset 0
  // and the count stays at 1.
  EXPECT_EQ(AddPropertyEntry(ptrAnalogPropertyTable, &oid, 84, 0, 999), first);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(first).kTargetMemoryKey, kArrayKey);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(first).uiTargetMemoryOffset, 0u);
}

TEST_F(PropertyTableTest, BadArguments_AddNothing) {
  const OID empty = MakeOid({});
  EXPECT_EQ(AddPropertyEntry(ptrAnalogPropertyTable, &empty, 0, 0, kArrayKey), kNoRow);
  EXPECT_EQ(AddPropertyEntry(ptrAnalogPropertyTable, nullptr, 0, 0, kArrayKey), kNoRow);
  const OID oid = Oid(3, 1);
  // A null table is refused just like a null or empty OID, and none of the three calls adds a row.
  EXPECT_EQ(AddPropertyEntry(nullptr, &oid, 0, 0, kArrayKey), kNoRow);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 0);
}

TEST_F(PropertyTableTest, Rows_WalkInOidOrder) {
  // The elements are added in the order 2, 0, 1, yet the walk must give 0, 1, 2, so walk order
  // follows the OID and not insertion.
  InitAnalog(2);
  InitAnalog(0);
  InitAnalog(1);
  Rows walk = Walk(ptrAnalogPropertyTable);
  ASSERT_EQ(walk.size(), 3u);
  EXPECT_EQ(walk, (Rows{analog_[0].usAnalogIndexRow, analog_[1].usAnalogIndexRow,
                        analog_[2].usAnalogIndexRow}));
}

TEST_F(PropertyTableTest, DisabledRow_IsSkippedByWalksUntilEnabled) {
  for (int n = 0; n < 3; ++n) InitAnalog(n);
  const uint16_t middle = analog_[1].usAnalogIndexRow;
  // Disabling returns the row and sets it to createAndWait, after which the walk lists only
  // elements 0 and 2.
  EXPECT_EQ(DisablePropertyEntry(ptrAnalogPropertyTable, &analog_[1]), middle);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(middle).eRowStatus, createAndWait);
  EXPECT_EQ(Walk(ptrAnalogPropertyTable),
            (Rows{analog_[0].usAnalogIndexRow, analog_[2].usAnalogIndexRow}));
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 3) << "a disabled row stays taken";

  EXPECT_EQ(EnablePropertyEntry(ptrAnalogPropertyTable, &analog_[1]), middle);
  EXPECT_EQ(Walk(ptrAnalogPropertyTable).size(), 3u);
}

// Three records without a usable row: one with kNoRow, one with an index one past the last row,
// and one with free row 0. Each call answers kNoRow, and row 0 stays free.
TEST_F(PropertyTableTest, DisableOrEnableWithoutRow_AnswersNoRow) {
  AnalogProperties unpublished{};
  unpublished.usAnalogIndexRow = kNoRow;
  EXPECT_EQ(DisablePropertyEntry(ptrAnalogPropertyTable, &unpublished), kNoRow);
  unpublished.usAnalogIndexRow = kAnalogRows;  // beyond the capacity
  EXPECT_EQ(EnablePropertyEntry(ptrAnalogPropertyTable, &unpublished), kNoRow);
  unpublished.usAnalogIndexRow = 0;  // a free row must not come to life
  EXPECT_EQ(EnablePropertyEntry(ptrAnalogPropertyTable, &unpublished), kNoRow);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(0).eRowStatus, notInService);
}

TEST_F(PropertyTableTest, ReinitOfDisabledProperty_ReusesItsRow) {
  InitAnalog(0);
  const uint16_t row = analog_[0].usAnalogIndexRow;
  DisablePropertyEntry(ptrAnalogPropertyTable, &analog_[0]);
  // Re-initialising the disabled element takes back its old row instead of a new one, leaves the
  // count at 1 and makes the row active again.
  EXPECT_EQ(InitAnalog(0), row);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(row).eRowStatus, active);
}

TEST_F(PropertyTableTest, RemoveByOid_FreesRowButLeavesRecord) {
  InitAnalog(0);
  const uint16_t row = analog_[0].usAnalogIndexRow;
  // The row is disabled first, to show that removal by OID still finds a createAndWait row.
  DisablePropertyEntry(ptrAnalogPropertyTable, &analog_[0]);
  const OID oid = Oid(3, 1);
  EXPECT_EQ(RemovePropertyEntryByOid(ptrAnalogPropertyTable, &oid), row);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(row).eRowStatus, notInService);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(row).oidIndex.usOIDLength, 0);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 0);
  // The record stays initialised, unlike after RemovePropertyEntry.
  EXPECT_EQ(analog_[0].usInitialized, kAnalogPropertyReady);
  // A second removal finds nothing, because the row's OID length is now 0.
  EXPECT_EQ(RemovePropertyEntryByOid(ptrAnalogPropertyTable, &oid), kNoRow);
}

TEST_F(PropertyTableTest, RemovingEveryRow_LetsTheTableFillUpAgain) {
  // Fills every row, frees each one through AnalogPropertyRemove, then fills the table again; each
  // of the kAnalogRows freed rows must be taken again.
  for (int n = 0; n < kAnalogRows; ++n) ASSERT_NE(InitAnalog(n), kNoRow);
  for (int n = 0; n < kAnalogRows; ++n) ASSERT_NE(AnalogPropertyRemove(&analog_[n]), kNoRow);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 0);
  for (int n = 0; n < kAnalogRows; ++n) EXPECT_NE(InitAnalog(n), kNoRow) << n;
}

TEST_F(PropertyTableTest, RecordOfTheWrongKind_IsRefused) {
  InitAnalog(0);
  const uint16_t row = analog_[0].usAnalogIndexRow;
  // An analog record is refused by the discrete table.
  EXPECT_EQ(RemovePropertyEntry(ptrDiscretePropertyTable, &analog_[0]), kNoRow);
  // A discrete record pointed at a live analog row is refused by the analog table; the row stays
  // active and the analog record keeps its row.
  discrete_[0].usDiscreteIndexRow = row;
  EXPECT_EQ(RemovePropertyEntry(ptrAnalogPropertyTable, &discrete_[0]), kNoRow);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(row).eRowStatus, active);
  EXPECT_EQ(analog_[0].usAnalogIndexRow, row);
}

}  // namespace
