/*
 * Runs PropertySortBatch against a local database. Alone, it suspends sorting, holds a sort asked
 * for inside it, and sorts both property tables at its end. Nested in an outer suspension, it
 * restores that suspension and leaves both sorts pending until ResumeSorting.
 */
#include "common/model/sort_batch.h"

#include <gtest/gtest.h>

#include "common/testing/local_database.h"

namespace {

class PropertySortBatchTest : public ::testing::Test {
 protected:
  site_testing::LocalDatabase db_;
};

TEST_F(PropertySortBatchTest, AloneSortsBothTablesAtItsEndAndResumesSorting) {
  ptrCommonVolatileMemory->sortDisabled = 0;
  {
    PropertySortBatch batch;
    EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1);
    // While sorting is suspended, a sort request only marks the table pending.
    SortUsingHash(ptrAnalogPropertyTable);
    EXPECT_EQ(ptrAnalogPropertyTable->ucSortPending, 1) << "sorts wait for the batch's end";
  }
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
  EXPECT_EQ(ptrAnalogPropertyTable->ucSortPending, 0);
  EXPECT_EQ(ptrDiscretePropertyTable->ucSortPending, 0);
}

TEST_F(PropertySortBatchTest, InsideAnOuterSuspension_LeavesTheSortsOwedToItsEnd) {
  // The destructor's sorts only mark both tables pending here; ResumeSorting later performs them.
  ptrCommonVolatileMemory->sortDisabled = 1;  // a discovery holds sorting
  { PropertySortBatch batch; }
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1);
  EXPECT_EQ(ptrAnalogPropertyTable->ucSortPending, 1);
  EXPECT_EQ(ptrDiscretePropertyTable->ucSortPending, 1);
  ResumeSorting();
  EXPECT_EQ(ptrAnalogPropertyTable->ucSortPending, 0);
}

}  // namespace
