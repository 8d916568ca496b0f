/*
 * Drives CurrentAlarmTableUpdate through the fixture's alarm index. It covers listing, updating
 * and clearing one alarm, a nominal report for an unlisted OID, a full table and an absent table.
 */
#include "common/property/current_alarm_table.h"

#include <gtest/gtest.h>

#include "common/testing/property_fixture.h"

namespace {

using site_testing::PropertyFixture;

class CurrentAlarmTableTest : public PropertyFixture {};

TEST_F(CurrentAlarmTableTest, AlarmIsListedUpdatedAndClearedByNominal) {
  const OID oid = Oid(3, 1);
  ASSERT_EQ(CurrentAlarmTableUpdate(&oid, 95, heCommonHIHI), 0);
  uint16_t row = SearchForOid(ptrCurrentAlarmTableIndex, &oid);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->Row(row).sRowIndex[0], 95);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->Row(row).sRowIndex[1], heCommonHIHI);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 1);
  // Walk yielding only this row shows the new entry is the one listed row in the table's order.
  EXPECT_EQ(Walk(ptrCurrentAlarmTableIndex), std::vector<uint16_t>{row});

  ASSERT_EQ(CurrentAlarmTableUpdate(&oid, 85, heCommonHI), 0);
  // The second report must reuse the same row rather than claim another, so the count stays at 1.
  EXPECT_EQ(SearchForOid(ptrCurrentAlarmTableIndex, &oid), row);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->Row(row).sRowIndex[0], 85);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->Row(row).sRowIndex[1], heCommonHI);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 1);

  ASSERT_EQ(CurrentAlarmTableUpdate(&oid, 50, heCommonNominal), 0);
  EXPECT_EQ(SearchForOid(ptrCurrentAlarmTableIndex, &oid), kNoRow);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 0);
  // After the nominal report the row is unlisted: the search misses it, the count is back to 0 and
  // the walk is empty.
  EXPECT_TRUE(Walk(ptrCurrentAlarmTableIndex).empty());
}

TEST_F(CurrentAlarmTableTest, NominalForUnlistedOid_AddsNothing) {
  const OID oid = Oid(3, 1);
  EXPECT_EQ(CurrentAlarmTableUpdate(&oid, 50, heCommonNominal), 0);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 0);
}

TEST_F(CurrentAlarmTableTest, FullTable_AnswersNoRowAndKeepsTheListedAlarms) {
  for (uint16_t n = 1; n <= kAlarmRows; ++n) {
    const OID oid = Oid(3, n);
    ASSERT_EQ(CurrentAlarmTableUpdate(&oid, 1, heCommonDiscreteMajor), 0);
  }
  const OID extra = Oid(3, 99);
  // With all kAlarmRows rows taken, a new OID gets kNoRow, is not listed, and the count stays at
  // kAlarmRows.
  EXPECT_EQ(CurrentAlarmTableUpdate(&extra, 1, heCommonLO), kNoRow);
  EXPECT_EQ(SearchForOid(ptrCurrentAlarmTableIndex, &extra), kNoRow);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, kAlarmRows);
  const OID listed = Oid(3, 2);
  // An OID that is already listed is still updated, because its row is found before any free row
  // is needed.
  EXPECT_EQ(CurrentAlarmTableUpdate(&listed, 2, heCommonDiscreteMinor), 0) << "updates still work";
}

TEST_F(CurrentAlarmTableTest, AbsentTable_AnswersNoRow) {
  // With the index pointer null the call answers kNoRow before touching any row.
  ptrCurrentAlarmTableIndex = nullptr;
  const OID oid = Oid(3, 1);
  EXPECT_EQ(CurrentAlarmTableUpdate(&oid, 95, heCommonHIHI), kNoRow);
}

}  // namespace
