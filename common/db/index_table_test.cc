/*
 * Tests the index-table operations in common/db/index_table.h against local tables with a zeroed
 * common volatile record hung in place of the shared one. The largest part drives two identical
 * tables through the same random operations, one ordered by the built-in AssignWalkPositions and
 * one by SelectionSortWalkOrder, and requires the two to stay equal byte for byte after every
 * step. Fixture tests then pin down adding, counting, deleting, locking, suspended sorting, sort
 * keys, SNMP lookups and the console dumps. Each fixture's SetUp must run before any table
 * operation, because sorting reads sortDisabled through the hung record.
 */
#include "common/db/index_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/records/common_records.h"
#include "common/db/index_table_reference.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/testing/local_segments.h"

namespace {

using site_testing::LocalIndexTable;

// Points the common volatile record at a zeroed local copy for the test's lifetime.
class WithVolatileMemory : public ::testing::Test {
 protected:
  // Zeroing clears sortDisabled, so every test starts with sorting enabled unless it sets the word
  // itself.
  void SetUp() override {
    std::memset(static_cast<void*>(&volatileMemory_), 0, sizeof(volatileMemory_));
    segments_.Hang(&ptrCommonVolatileMemory, &volatileMemory_);
  }
  void TearDown() override { segments_.Restore(); }

  CommonVolatileMemory volatileMemory_;
  site_testing::LocalSegments segments_;
};

// Publishes an OID the way the property tables do: an existing active row is reused,
// otherwise the first free row is filled, keyed by OidHash and the table sorted.
uint16_t PublishOid(IndexColumn* table, const OID& oid) {
  // A row is reused only when SearchForOid finds an active row with the whole OID, so publishing
  // the same OID twice never takes a second row.
  uint16_t row = SearchForOid(table, &oid);
  if (row != kNoRow) return row;
  // Bypassing EntityAdd means the row count, the sort key and the sort are each done by hand here,
  // in that order; a new row sorted before OidHash would be placed by whatever key its row held
  // before.
  row = FindFirstAvailableRow(table);
  if (row == kNoRow) return kNoRow;
  IndexRow& entry = table->Row(row);
  copyOIDfar(&entry.oidIndex, &oid);
  entry.eRowStatus = active;
  ++table->intNumberOfRows;
  OidHash(table, row);
  SortUsingHash(table);
  return row;
}

// The OID length is zeroed before IndexRowDelete frees the row and sorts, so the freed row holds
// no OID.
uint16_t UnpublishOid(IndexColumn* table, const OID& oid) {
  const uint16_t row = SearchForOid(table, &oid);
  if (row == kNoRow) return kNoRow;
  table->Row(row).oidIndex.usOIDLength = 0;
  return IndexRowDelete(table, row);
}

// Rows in walk order, following NextLogicalRow from the start.
std::vector<uint16_t> Walk(const IndexColumn* table) {
  std::vector<uint16_t> rows;
  // Stops at kNoRow, which NextLogicalRow returns after the last active row in walk order.
  for (uint16_t r = NextLogicalRow(table, kFirstOfWalk); r != kNoRow; r = NextLogicalRow(table, r)) {
    rows.push_back(r);
    // Guards against positions that form a cycle: collecting more rows than the capacity ends the
    // loop, and the oversized result then fails the caller's size check.
    if (rows.size() > table->usMaximumNumberOfRows) break;
  }
  return rows;
}

// Turns a brace list into a vector, so EXPECT_EQ can compare it with Walk's result.
std::vector<uint16_t> Rows(std::initializer_list<uint16_t> rows) { return rows; }

// ---------------------------------------------------------------------------------
// The walk order against the literal selection sort.

struct RandomRun {
  // Parameter name, used both in failure messages and as the generated test name.
  const char* name;
  IndexType type;
  // Number of integer indexes (or OID indexes) passed to LocalIndexTable.
  uint8_t indexes;
  uint16_t capacity;
  int operations;
  // Seed for mt19937; a fixed seed makes a failing step reproducible.
  uint32_t seed;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const RandomRun& run) { return out << run.name; }

// Two tables driven through the same operations: A orders its rows with the built-in
// ordering, B with the selection sort. After every operation the two segments must be
// identical byte for byte, positions, highest active row and counts included.
class WalkOrderMatchesSelectionSort : public WithVolatileMemory,
                                      public ::testing::WithParamInterface<RandomRun> {
 protected:
  // A runs with whatever ordering is installed; B runs with the selection sort installed around
  // the one call. The previous function is restored at once, so A's next operation uses the
  // built-in ordering again.
  template <typename Operation>
  void Apply(LocalIndexTable& a, LocalIndexTable& b, Operation operation) {
    operation(a.table());
    WalkOrderFunction previous = SetWalkOrderFunction(SelectionSortWalkOrder);
    operation(b.table());
    SetWalkOrderFunction(previous);
  }

  // Returns "" when the tables match, so ASSERT_EQ against "" prints the first difference. The
  // header memcmp covers every header field, though the message names only the highest active row
  // and the row count.
  static std::string Difference(LocalIndexTable& a, LocalIndexTable& b) {
    if (std::memcmp(a.table(), b.table(), sizeof(IndexColumn)) != 0) {
      return "header: highest " + std::to_string(a.table()->usHighestActiveRow) + " vs " +
             std::to_string(b.table()->usHighestActiveRow) + ", rows " +
             std::to_string(a.table()->intNumberOfRows) + " vs " +
             std::to_string(b.table()->intNumberOfRows);
    }
    for (uint16_t r = 0; r < a.table()->usMaximumNumberOfRows; ++r) {
      // Rows are compared whole, keys and indexes included, not just positions and statuses.
      if (std::memcmp(&a.row(r), &b.row(r), sizeof(IndexRow)) != 0) {
        return "row " + std::to_string(r) + ": position " +
               std::to_string(a.row(r).usLogicalPosition) + " vs " +
               std::to_string(b.row(r).usLogicalPosition) + ", status " +
               std::to_string(a.row(r).eRowStatus) + " vs " + std::to_string(b.row(r).eRowStatus);
      }
    }
    return "";
  }
};

// Runs one RandomRun, comparing A and B after every step.
TEST_P(WalkOrderMatchesSelectionSort, AfterEveryOperation) {
  const RandomRun run = GetParam();
  LocalIndexTable a(run.capacity, run.indexes, run.type);
  LocalIndexTable b(run.capacity, run.indexes, run.type);
  std::mt19937 random(run.seed);
  // Draws a value in 0..n-1.
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };

  // Index values from a range that fills the table, plus values that collide in the
  // integer key (1000 in the second index equals 1 in the first) and odd ones.
  int span = 2;
  while (span * span < run.capacity * 3 / 2) ++span;
  // With one index the span exceeds the capacity by half plus two, so adds both fill the table and
  // hit free values. With two indexes the loop above picks the smallest span whose square reaches
  // 1.5 times the capacity; for capacity 40 it stops at 8, because 7*7=49 < 60 and 8*8=64.
  if (run.indexes == 1) span = run.capacity + run.capacity / 2 + 2;
  auto indexValue = [&]() -> int16_t {
    // Each odd value (1000, -1, 0) comes up once in 40 draws; the other 37 give 1..span.
    const int choice = pick(40);
    if (choice == 0) return 1000;
    if (choice == 1) return -1;
    if (choice == 2) return 0;
    return static_cast<int16_t>(1 + pick(span));
  };
  auto randomStatus = [&]() -> RowStatus {
    static const RowStatus kStatuses[] = {active, active, active, active, notInService,
                                          createAndWait, notReady, destroy};
    // Four of the eight entries are active, so half the statuses drawn are active.
    return kStatuses[pick(8)];
  };

  // OIDs shaped like property OIDs; variants that differ only in components 0 to 5
  // have equal keys, short ones exercise the length word.
  std::vector<OID> oids;
  // Builds 1.5 times the capacity plus four OIDs, plus variants, so publishing can run out of
  // rows.
  for (int i = 0; i < run.capacity + run.capacity / 2 + 4; ++i) {
    OID oid{};
    // One OID in ten is short (3 to 9 components); the rest have 10 to 15.
    const int length = pick(10) == 0 ? 3 + pick(7) : 10 + pick(6);
    for (int c = 0; c < length; ++c) oid.usOIDValue[c] = static_cast<uint16_t>(1 + pick(4));
    // Component 6 gets one fixed value whenever the OID reaches it.
    if (length > 6) oid.usOIDValue[6] = 61937;
    oid.usOIDLength = static_cast<uint16_t>(length);
    oids.push_back(oid);
    if (pick(4) == 0) {
      oid.usOIDValue[2] = static_cast<uint16_t>(oid.usOIDValue[2] + 7);
      oids.push_back(oid);
    }
  }

  const bool oidTable = run.type == oidIndex;
  uint16_t peak = 0;
  for (int step = 0; step < run.operations; ++step) {
    int16_t indexes[3] = {indexValue(), indexValue(), indexValue()};
    // Row used by the row-addressed operations; always within the capacity.
    const uint16_t row = static_cast<uint16_t>(pick(run.capacity));
    const OID& oid = oids[pick(static_cast<int>(oids.size()))];
    const RowStatus status = randomStatus();
    // Mostly adds during the first two thirds, so that the tables run full.
    int kind = pick(100);
    // During the first two thirds, three draws in four are forced to an add, on top of the 40 in
    // 100 that already are.
    if (step < run.operations * 2 / 3 && pick(4) != 0) kind = 0;
    std::string what;
    // Shares of kind: add 40, delete by key 15, IndexRowDelete 8, EntityAddRow 7, status change 8,
    // key rewrite 5, EntityFind 5, SortUsingHash 4, CreateRows 4, toggle of sortDisabled 4.
    if (kind < 40) {
      if (oidTable) {
        what = "publish";
        Apply(a, b, [&](IndexColumn* t) { PublishOid(t, oid); });
      } else {
        what = "EntityAdd";
        Apply(a, b, [&](IndexColumn* t) { EntityAdd(t, indexes, status); });
      }
    } else if (kind < 55) {
      if (oidTable) {
        what = "unpublish";
        Apply(a, b, [&](IndexColumn* t) { UnpublishOid(t, oid); });
      } else {
        what = "EntityDelete";
        Apply(a, b, [&](IndexColumn* t) { EntityDelete(t, indexes); });
      }
    } else if (kind < 63) {
      what = "IndexRowDelete";
      Apply(a, b, [&](IndexColumn* t) { IndexRowDelete(t, row); });
    } else if (kind < 70) {
      // Rows written during a rebuild; sorted later by someone else.
      what = "EntityAddRow";
      // With accessOk as the lock value, EntityAddRow accepts only while the table is unlocked.
      Apply(a, b, [&](IndexColumn* t) { EntityAddRow(t, indexes, status, row, accessOk); });
    } else if (kind < 78) {
      // Status changed in place (a property disabled or enabled), with or without sort.
      const bool sort = pick(2) == 0;
      what = sort ? "status change and sort" : "status change";
      const RowStatus next = pick(2) == 0 ? active : createAndWait;
      Apply(a, b, [&](IndexColumn* t) {
        // Free (notInService) rows are skipped, because a status written directly does not adjust
        // intNumberOfRows.
        if (t->Row(row).eRowStatus != notInService) t->Row(row).eRowStatus = next;
        if (sort) SortUsingHash(t);
      });
    } else if (kind < 83) {
      // A key rewritten under a row that keeps its old position.
      what = "key rewritten";
      Apply(a, b, [&](IndexColumn* t) {
        if (oidTable) {
          // The key changes but no sort follows, so the row keeps a position computed from its old
          // key until something sorts.
          copyOIDfar(&t->Row(row).oidIndex, &oid);
          OidHash(t, row);
        } else {
          for (int i = 0; i < 3; ++i) t->Row(row).sRowIndex[i] = indexes[i];
          IntegerHash(t, row);
        }
      });
    } else if (kind < 88) {
      what = "EntityFind";
      Apply(a, b, [&](IndexColumn* t) { EntityFind(t, indexes); });
    } else if (kind < 92) {
      what = "SortUsingHash";
      Apply(a, b, [&](IndexColumn* t) { SortUsingHash(t); });
    } else if (kind < 96) {
      what = "CreateRows";
      const int count = 1 + pick(4);
      Apply(a, b, [&](IndexColumn* t) { CreateRows(t, indexes, count); });
    } else {
      // Bulk changes with sorting suspended, as a process rebuilding tables does.
      volatileMemory_.sortDisabled = volatileMemory_.sortDisabled == 0 ? 1 : 0;
      // The toggle touches neither table, but it changes what the following sorts do.
      what = volatileMemory_.sortDisabled ? "sorting suspended" : "sorting resumed";
    }
    // Peak is read from A only; B is equal to A at this point or the assertion below has already
    // stopped the run.
    if (a.table()->intNumberOfRows > peak) peak = a.table()->intNumberOfRows;
    const std::string difference = Difference(a, b);
    // ASSERT stops at the first divergence and reports the step and the operation that caused it.
    ASSERT_EQ(difference, "") << "step " << step << " (" << what << ")";
  }
  // The tables end with rows in them and a final sort; the walk visits every active
  // row once, in position order.
  volatileMemory_.sortDisabled = 0;
  // sortDisabled was cleared just above, so this sort really recomputes positions instead of only
  // marking one as owed.
  Apply(a, b, [](IndexColumn* t) { SortUsingHash(t); });
  ASSERT_EQ(Difference(a, b), "");
  const std::vector<uint16_t> walk = Walk(a.table());
  uint16_t activeRows = 0;
  // Counts every active row by scanning storage, independently of the walk.
  for (uint16_t r = 0; r < run.capacity; ++r) activeRows += a.row(r).eRowStatus == active;
  ASSERT_EQ(walk.size(), activeRows);
  // Along the walk, positions run 0, 1, 2 … with no gap.
  for (size_t p = 0; p < walk.size(); ++p) EXPECT_EQ(a.row(walk[p]).usLogicalPosition, p);
  // The run filled the table most of the way at some point.
  EXPECT_GT(peak, run.capacity * 3 / 4);
}

// Capacities range from a single row to 1700, with zero to three indexes and both integer and OID
// tables.
INSTANTIATE_TEST_SUITE_P(
    Tables, WalkOrderMatchesSelectionSort,
    ::testing::Values(RandomRun{"OneRowInteger", integerIndex, 1, 1, 300, 1},
                      RandomRun{"TwoRowsOid", oidIndex, 3, 2, 300, 2},
                      RandomRun{"SevenRowsTwoIndexes", integerIndex, 2, 7, 2000, 3},
                      RandomRun{"StringTable18", integerIndex, 1, 18, 2000, 4},
                      RandomRun{"Entities40", integerIndex, 2, 40, 3000, 5},
                      RandomRun{"NoIndexes40", integerIndex, 0, 40, 2000, 6},
                      RandomRun{"ThreeIndexes100", integerIndex, 3, 100, 3000, 7},
                      RandomRun{"CurrentAlarms100", oidIndex, 3, 100, 3000, 8},
                      RandomRun{"Jars720", integerIndex, 2, 720, 2500, 9},
                      RandomRun{"DiscreteProperties700", oidIndex, 3, 700, 2500, 10},
                      RandomRun{"AnalogProperties1700", oidIndex, 0, 1700, 3000, 11},
                      RandomRun{"Integer1700", integerIndex, 2, 1700, 3000, 12}),
    [](const ::testing::TestParamInfo<RandomRun>& tested) {
      // The name becomes the test name, so each run's name must be unique and usable as an
      // identifier.
      return std::string(tested.param.name);
    });

// Tables beyond the scratch arrays use the selection sort itself.
TEST_F(WithVolatileMemory, TableBeyondScratch_OrdersLikeSelectionSort) {
  // One row beyond kMaxSortedRows, which the header says falls back to the selection sort.
  LocalIndexTable a(kMaxSortedRows + 1, 1, integerIndex);
  LocalIndexTable b(kMaxSortedRows + 1, 1, integerIndex);
  for (LocalIndexTable* t : {&a, &b}) {
    for (uint16_t r : {0, 5, 900, 1700}) {
      // Keys fall as the row rises: rows 0, 5, 900 and 1700 get first indexes 3000, 2995, 2100 and
      // 1300. The walk therefore runs 1700, 900, 5, 0.
      const int16_t index[1] = {static_cast<int16_t>(3000 - r)};
      EntityAddRow(t->table(), index, active, r, accessOk);
    }
  }
  SortUsingHash(a.table());
  SelectionSortWalkOrder(b.table());
  // bytes() covers the header and every row, so positions, keys and the highest active row must
  // all match.
  EXPECT_EQ(std::memcmp(a.table(), b.table(), a.bytes()), 0);
  EXPECT_EQ(Walk(a.table()), Rows({1700, 900, 5, 0}));
  EXPECT_EQ(a.table()->usHighestActiveRow, 1700);
}

// ---------------------------------------------------------------------------------
// Set-up, adding and counting.

class IntegerTable : public WithVolatileMemory {
 protected:
  // Six rows keyed by two integer indexes, a string and a jar.
  LocalIndexTable jars_{6, 2, integerIndex};
  IndexColumn* t() { return jars_.table(); }
  uint16_t Add(int16_t string, int16_t jar, RowStatus status = active) {
    const int16_t indexes[2] = {string, jar};
    return EntityAdd(t(), indexes, status);
  }
};

// Re-initialising an already set-up table keeps its rows and count and only releases the lock.
TEST_F(IntegerTable, InitIndexColumn_SetsUpOnceAndAlwaysReleasesTheLock) {
  EXPECT_EQ(t()->intColumnFlag, kIndexColumnReady);
  EXPECT_EQ(t()->usMaximumNumberOfRows, 6);
  EXPECT_EQ(t()->ucharSizeOfRow, sizeof(IndexRow));
  // A freshly set-up table reports its last row (capacity minus one) as the highest active row.
  EXPECT_EQ(t()->usHighestActiveRow, 5);
  EXPECT_EQ(t()->eIndexLock, accessOk);
  for (uint16_t r = 0; r < 6; ++r) {
    EXPECT_EQ(jars_.row(r).rowFlag, kIndexRowReady);
    EXPECT_EQ(jars_.row(r).eRowStatus, notInService);
  }
  Add(1, 1);
  t()->eIndexLock = locked;  // left by a process that died while sorting
  InitIndexColumn(t(), 2, integerIndex, 6);
  EXPECT_EQ(t()->eIndexLock, accessOk);
  EXPECT_EQ(t()->intNumberOfRows, 1);
  EXPECT_EQ(jars_.row(0).eRowStatus, active);
}

// The same indexes map to the same row: the third add returns row 1 again, changes its status
// only, and leaves the count at 2.
TEST_F(IntegerTable, AddExistingIndexes_UpdatesStatusOfSameRow) {
  EXPECT_EQ(Add(1, 1), 0);
  EXPECT_EQ(Add(1, 2), 1);
  EXPECT_EQ(Add(1, 2, createAndWait), 1);
  EXPECT_EQ(jars_.row(1).eRowStatus, createAndWait);
  EXPECT_EQ(t()->intNumberOfRows, 2);
}

// A notInService add still writes the indexes, yet the row stays free and uncounted.
TEST_F(IntegerTable, AddNotInService_StoresRowWithoutCountingIt) {
  EXPECT_EQ(Add(2, 1, notInService), 0);
  EXPECT_EQ(jars_.row(0).sRowIndex[0], 2);
  EXPECT_EQ(t()->intNumberOfRows, 0);
  // The row is still free: the next add takes it.
  EXPECT_EQ(Add(3, 1), 0);
  EXPECT_EQ(t()->intNumberOfRows, 1);
}

// Setting an existing row to notInService counts it down and makes it the first free row again.
TEST_F(IntegerTable, ExistingRowSetFree_IsCountedDown) {
  Add(1, 1);
  Add(1, 2);
  EXPECT_EQ(Add(1, 2, notInService), 1);
  EXPECT_EQ(t()->intNumberOfRows, 1);
  EXPECT_EQ(FindFirstAvailableRow(t()), 1);
}

// CheckMaximumRows complains only when the count exceeds the capacity: 6 of 6 answers 0, and the
// count forced to 7 gives kNoRow.
TEST_F(IntegerTable, FullTable_AddReturnsNoRow) {
  for (int16_t jar = 1; jar <= 6; ++jar) ASSERT_NE(Add(1, jar), kNoRow);
  EXPECT_EQ(Add(1, 7), kNoRow);
  EXPECT_EQ(FindFirstAvailableRow(t()), kNoRow);
  EXPECT_EQ(CheckMaximumRows(t()), 0);
  t()->intNumberOfRows = 7;
  EXPECT_EQ(CheckMaximumRows(t()), kNoRow);
}

// Keys are 1003000 in row 0, 1001000 in row 1 and 1002000 in row 2. Deleting row 2 leaves the walk
// 1, 0, clears its first index, and lowers the highest active row to 1.
TEST_F(IntegerTable, DeleteMiddleOfThree_WalkVisitsTheOthersInKeyOrder) {
  Add(1, 3);
  Add(1, 1);
  Add(1, 2);
  const int16_t middle[2] = {1, 2};
  EXPECT_EQ(EntityDelete(t(), middle), 2);
  EXPECT_EQ(t()->intNumberOfRows, 2);
  EXPECT_EQ(jars_.row(2).sRowIndex[0], 0);
  EXPECT_EQ(NextLogicalRow(t(), kFirstOfWalk), 1);
  EXPECT_EQ(NextLogicalRow(t(), 1), 0);
  EXPECT_EQ(NextLogicalRow(t(), 0), kNoRow);
  EXPECT_EQ(t()->usHighestActiveRow, 1);
}

// Row 3 is free and within range, so it is returned unchanged; row 6 is past the last row, giving
// kNoRow.
TEST_F(IntegerTable, DeleteFreeRow_ChangesNothing) {
  Add(1, 1);
  EXPECT_EQ(IndexRowDelete(t(), 3), 3);
  EXPECT_EQ(t()->intNumberOfRows, 1);
  EXPECT_EQ(IndexRowDelete(t(), 6), kNoRow);
}

TEST_F(IntegerTable, EqualKeys_LaterRowWalksFirst) {
  // (0, 1000) and (1, 0) share the key 1 000 000.
  const int16_t first[2] = {0, 1000};
  const int16_t second[2] = {1, 0};
  // EntityAddRow writes without sorting; the explicit SortUsingHash below then decides the order
  // of the equal keys.
  EntityAddRow(t(), first, active, 1, accessOk);
  EntityAddRow(t(), second, active, 4, accessOk);
  ASSERT_EQ(jars_.row(1).longHashLow, jars_.row(4).longHashLow);
  SortUsingHash(t());
  EXPECT_EQ(Walk(t()), Rows({4, 1}));
  EXPECT_EQ(t()->usHighestActiveRow, 4);
}

// With no active row the highest active row falls to 0 and neither the walk nor position 0 finds
// anything.
TEST_F(IntegerTable, EmptyTable_HasNoWalkAndHighestRowZero) {
  Add(1, 1);
  IndexRowDelete(t(), 0);
  EXPECT_EQ(t()->usHighestActiveRow, 0);
  EXPECT_EQ(NextLogicalRow(t(), kFirstOfWalk), kNoRow);
  EXPECT_EQ(FindIndexLogicalRow(t(), 0), kNoRow);
}

// CreateRows with first index 4 adds jars 1..3 in rows 0..2.
TEST_F(IntegerTable, CreateRows_AddsJarsOneToCount) {
  const int16_t string[2] = {4, 0};
  EXPECT_EQ(CreateRows(t(), string, 3), 2);
  EXPECT_EQ(Walk(t()), Rows({0, 1, 2}));
  for (int16_t jar = 1; jar <= 3; ++jar) EXPECT_EQ(jars_.row(jar - 1).sRowIndex[1], jar);
  // Jars 1..3 already exist and are only updated; jars 4..6 take rows 3..5, and jar 7 finds no
  // row, so the call gives kNoRow with six rows counted.
  EXPECT_EQ(CreateRows(t(), string, 7), kNoRow);  // only six rows
  EXPECT_EQ(t()->intNumberOfRows, 6);
}

// With sorting suspended, the rows keep the positions they had, even though EntityFind would
// otherwise sort a row that lacks one.
TEST_F(IntegerTable, SortDisabled_LeavesPositionsUntilResumed) {
  volatileMemory_.sortDisabled = 1;
  Add(1, 2);
  Add(1, 1);
  const int16_t jar[2] = {1, 1};
  EXPECT_EQ(EntityFind(t(), jar), 1);
  // A sort would have put row 1 first.
  EXPECT_EQ(jars_.row(0).usLogicalPosition, 0);
  volatileMemory_.sortDisabled = 0;
  SortUsingHash(t());
  EXPECT_EQ(Walk(t()), Rows({1, 0}));
}

// Another process (main splitting a string) changes a table while a discovery holds
// sorting suspended: the sort it asked for is done when the suspension ends, by
// whoever ends it, though that process never touched the table.
TEST_F(IntegerTable, SortAskedForWhileSuspended_IsDoneWhenTheSuspensionEnds) {
  // Only t() is changed while sorting is suspended; untouched shows that ResumeSorting leaves a
  // table alone when no sort was asked for on it.
  LocalIndexTable untouched{4, 1, integerIndex};
  segments_.Hang(&ptrZulBatVirtualStringIndex, t());
  segments_.Hang(&ptrZulBatStringIndex, untouched.table());
  volatileMemory_.sortDisabled = 1;
  Add(1, 2);
  Add(1, 1);
  SortUsingHash(t());
  const int16_t jar[2] = {1, 1};
  EXPECT_EQ(EntityFind(t(), jar), 1);
  // With sortDisabled set, SortUsingHash only marked the sort as owed.
  EXPECT_NE(Walk(t()), Rows({1, 0})) << "not sorted yet";
  EXPECT_NE(t()->ucSortPending, 0);
  EXPECT_EQ(untouched.table()->ucSortPending, 0);

  // ResumeSorting clears the word and sorts t() because of its ucSortPending mark, then leaves the
  // table unlocked.
  ResumeSorting();
  EXPECT_EQ(volatileMemory_.sortDisabled, 0);
  EXPECT_EQ(Walk(t()), Rows({1, 0}));
  EXPECT_EQ(t()->ucSortPending, 0);
  EXPECT_EQ(t()->eIndexLock, accessOk);
}

// A suspension ended by a writer that just clears the word (not ResumeSorting): rows
// added meanwhile are found by an exact lookup and covered by scans bounded by the
// highest active row, and the owed sort is done by the next lookup, in any process.
TEST_F(IntegerTable, SuspensionEndedByClearingTheWord_LosesNoRow) {
  // Before the suspension the only active row is 0, so the highest active row starts at 0.
  Add(1, 1);
  ASSERT_EQ(t()->usHighestActiveRow, 0);
  volatileMemory_.sortDisabled = 1;
  Add(2, 1);
  Add(2, 2);
  EXPECT_GE(t()->usHighestActiveRow, 2) << "scans bounded by the highest row must reach the new rows";
  volatileMemory_.sortDisabled = 0;  // cleared directly, no ResumeSorting
  EXPECT_GE(t()->usHighestActiveRow, 2);

  // On an integer table the words are the indexes themselves; two words cover both.
  const uint16_t request[2] = {2, 2};
  EXPECT_EQ(IndexFindRow(t(), request, 0, 2), 2) << "exact lookup of the last row added";
  EXPECT_EQ(t()->ucSortPending, 0) << "the owed sort follows the word";
  EXPECT_EQ(t()->usHighestActiveRow, 2);
  EXPECT_EQ(Walk(t()), Rows({0, 1, 2}));
}

// EntityAddRow leaves row 3 without a walk position, so EntityFind must sort before answering.
TEST_F(IntegerTable, FindOfRowWithoutPosition_SortsTheTable) {
  Add(1, 1);
  const int16_t jar[2] = {1, 2};
  EXPECT_EQ(EntityAddRow(t(), jar, active, 3, accessOk), 3);
  EXPECT_EQ(jars_.row(3).usLogicalPosition, kNoRow);
  EXPECT_EQ(EntityFind(t(), jar), 3);
  EXPECT_EQ(Walk(t()), Rows({0, 3}));
}

// ---------------------------------------------------------------------------------
// Locks.

TEST_F(IntegerTable, LockedTable_RefusesAddFindNextButNotPlainFind) {
  // A locked table refuses EntityFind, EntityAdd and EntityNext. FindTheEntityRow and
  // FindTheIndexRow skip the lock test and still find row 0.
  Add(1, 1);
  t()->eIndexLock = locked;
  const int16_t jar[2] = {1, 1};
  EXPECT_EQ(EntityFind(t(), jar), kNoRow);
  EXPECT_EQ(Add(1, 2), kNoRow);
  EXPECT_EQ(EntityNext(t(), kFirstOfWalk), kNoRow);
  EXPECT_EQ(FindTheEntityRow(t(), jar), 0);
  EXPECT_EQ(FindTheIndexRow(t(), jar), 0);
  t()->eIndexLock = accessOk;
  EXPECT_EQ(EntityNext(t(), kFirstOfWalk), 0);
}

// A table locked with one value refuses a different one, accepts its own, and refuses a row past
// the capacity or a null table.
TEST_F(IntegerTable, EntityAddRow_AcceptsOnlyFreeTableOrCallersLock) {
  const int16_t jar[2] = {2, 5};
  t()->eIndexLock = addJarsToVirtualString;
  EXPECT_EQ(EntityAddRow(t(), jar, active, 2, addJarsToSubstring), kNoRow);
  EXPECT_EQ(EntityAddRow(t(), jar, active, 2, addJarsToVirtualString), 2);
  t()->eIndexLock = accessOk;
  EXPECT_EQ(EntityAddRow(t(), jar, active, 6, accessOk), kNoRow);  // one past the rows
  EXPECT_EQ(EntityAddRow(nullptr, jar, active, 0, accessOk), kNoRow);
}

// The count tracks passes to and from free: active from free makes 1, createAndWait keeps 1,
// notInService drops to 0 and stays there when repeated, and notReady brings it back to 1.
TEST_F(IntegerTable, EntityAddRow_CountsRowsPassingToAndFromFree) {
  const int16_t jar[2] = {2, 5};
  struct Case {
    RowStatus status;
    uint16_t rows;
  } cases[] = {{active, 1}, {createAndWait, 1}, {notInService, 0}, {notInService, 0}, {notReady, 1}};
  for (const Case& c : cases) {
    EntityAddRow(t(), jar, c.status, 2, accessOk);
    EXPECT_EQ(t()->intNumberOfRows, c.rows) << "status " << c.status;
  }
}

// Either way the lock ends released and 0 is returned; a null table also returns 0.
TEST_F(IntegerTable, LockIndexTable_NeverLeavesTheTableLocked) {
  EXPECT_EQ(LockIndexTable(t(), addJarsToSubstring), 0);
  EXPECT_EQ(t()->eIndexLock, accessOk);
  t()->eIndexLock = locked;
  EXPECT_EQ(LockIndexTable(t(), addJarsToSubstring), 0);
  EXPECT_EQ(t()->eIndexLock, accessOk);
  EXPECT_EQ(LockIndexTable(nullptr, locked), 0);
}

// Console output goes to a temporary file while the test runs.
class ConsoleCapture {
 public:
  // Keeps the previous output to restore in the destructor; Debug_Init runs before the output is
  // redirected to the temporary file.
  ConsoleCapture() : previous_(ConsoleDebugGuard().telnetDebugPtr), file_(tmpfile()) {
    Debug_Init();
    SetConsoleDebugOutput(file_);
  }
  ~ConsoleCapture() {
    SetConsoleDebugOutput(previous_);
    fclose(file_);
  }
  // With the output set to null nothing is written; On points it back at the same file.
  void Off() { SetConsoleDebugOutput(nullptr); }
  void On() { SetConsoleDebugOutput(file_); }
  // Flushes and rewinds before reading, so everything written so far is returned, from the start.
  std::string Text() {
    fflush(file_);
    rewind(file_);
    std::string text;
    for (int c = fgetc(file_); c != EOF; c = fgetc(file_)) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  FILE* previous_;
  FILE* file_;
};

// Both refusals happen while the output is off and again while it is on; only the second pair may
// appear, and the expected text is exact, trailing space and line ends included.
TEST_F(IntegerTable, LockMessages_PrintOnlyWhileConsoleDebuggingIsOn) {
  Add(1, 1);
  t()->eIndexLock = locked;
  const int16_t jar[2] = {1, 2};
  ConsoleCapture console;
  console.Off();
  EXPECT_EQ(EntityAddRow(t(), jar, active, 1, addJarsToSubstring), kNoRow);
  EXPECT_EQ(EntityNext(t(), kFirstOfWalk), kNoRow);
  console.On();
  EXPECT_EQ(EntityAddRow(t(), jar, active, 1, addJarsToSubstring), kNoRow);
  EXPECT_EQ(EntityNext(t(), kFirstOfWalk), kNoRow);
  EXPECT_EQ(console.Text(),
            "EntityAddRow() ERROR - Table Locked, processID 2\r\n"
            "EntityNext() ERROR - Table Locked, processID 2 \r\n");
}

// Row 1 holds (1,1) and row 0 holds (1,2), so row 1 must be printed first; rfind at 0 checks that
// the header line starts the text.
TEST_F(IntegerTable, ColumnDisplay_ListsRowsInWalkOrder) {
  Add(1, 2);
  Add(1, 1);
  ConsoleCapture console;
  IndexColumnDisplay(t());
  const std::string text = console.Text();
  const size_t second = text.find("IndexRowDisplay() row    0");
  const size_t first = text.find("IndexRowDisplay() row    1");
  EXPECT_EQ(text.rfind("IndexColumnDisplay() flag 0xcccc, rows 2 of 6", 0), 0u) << text;
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

// ---------------------------------------------------------------------------------
// Finding and walking.

TEST_F(IntegerTable, FindTheEntityRow_NeverMatchesAZeroFirstIndex) {
  // Row 0 has first index 0: FindTheEntityRow will not match it, though EntityFind still returns
  // row 0 for the same request.
  Add(0, 4);
  Add(2, 4);
  const int16_t zero[2] = {0, 4};
  const int16_t two[2] = {2, 4};
  EXPECT_EQ(FindTheEntityRow(t(), zero), kNoRow);
  EXPECT_EQ(EntityFind(t(), zero), 0);
  EXPECT_EQ(FindTheEntityRow(t(), two), 1);
}

// Rows 0..4 hold active, notReady, createAndGo, createAndWait and destroy; FindFirstAvailableRow
// answers row 4.
TEST_F(IntegerTable, FindFirstAvailableRow_SkipsRowsInUse) {
  const RowStatus statuses[] = {active, notReady, createAndGo, createAndWait, destroy};
  for (uint16_t r = 0; r < 5; ++r) {
    const int16_t jar[2] = {1, static_cast<int16_t>(r + 1)};
    EntityAddRow(t(), jar, statuses[r], r, accessOk);
  }
  EXPECT_EQ(FindFirstAvailableRow(t()), 4);
}

// Keys put the walk at rows 2, 1, 0, the reverse of storage.
TEST_F(IntegerTable, Walk_PassesOverStaleRowsWhereverStored) {
  Add(1, 3);
  Add(1, 2);
  Add(1, 1);
  ASSERT_EQ(Walk(t()), Rows({2, 1, 0}));
  // Row 1 (position 1) is disabled without a sort: it keeps its position, and the
  // row after it in walk order is stored before it.
  jars_.row(1).eRowStatus = createAndWait;
  EXPECT_EQ(Walk(t()), Rows({2, 0}));
  // Position 1 belongs to a row that is no longer active, so no row holds it.
  EXPECT_EQ(FindIndexLogicalRow(t(), 1), kNoRow);
  EXPECT_EQ(FindIndexLogicalRow(t(), 2), 0);
  // Row 6 is past the capacity.
  EXPECT_EQ(NextLogicalRow(t(), 6), kNoRow);
  EXPECT_EQ(NextLogicalRow(t(), 5), kNoRow);  // a free row has no position
}

// ---------------------------------------------------------------------------------
// Sort keys.

TEST(IntegerHash, KeyFromIndexes) {
  // With n indexes the key is first*1000000, plus second*1000, plus third. With none it comes from
  // the row: row 3 gives 30.
  struct Case {
    uint8_t indexes;
    int16_t values[3];
    uint16_t row;
    uint32_t key;
  } cases[] = {
      {1, {7, 9, 9}, 0, 7000000},
      {2, {7, 9, 9}, 0, 7009000},
      {3, {7, 9, 9}, 0, 7009009},
      {0, {7, 9, 9}, 3, 30},
      {2, {-1, 0, 0}, 0, 4293967296u},  // wraps as 32-bit unsigned
      {1, {5000, 0, 0}, 0, 705032704u},
  };
  for (const Case& c : cases) {
    LocalIndexTable table(4, c.indexes, integerIndex);
    IndexRow& row = table.row(c.row);
    std::memcpy(row.sRowIndex, c.values, sizeof(row.sRowIndex));
    // Seeding longHashHigh with 99 shows that IntegerHash clears the high word.
    row.longHashHigh = 99;
    EXPECT_EQ(IntegerHash(table.table(), c.row), c.key) << int(c.indexes) << " indexes";
    EXPECT_EQ(row.longHashLow, c.key);
    EXPECT_EQ(row.longHashHigh, 0u);
  }
}

// Fixed expected words for three OIDs; a change to OidHash shows up here before it shows up in any
// walk order.
TEST(OidHash, KnownAnswers) {
  struct Case {
    std::initializer_list<uint16_t> oid;
    uint8_t indexes;
    uint32_t low;
    uint32_t high;
  } cases[] = {
      // A jar voltage property: components 8 to 13 in the low word.
      {{1, 3, 6, 1, 4, 1, 61937, 1, 2, 4, 1, 7, 3, 5}, 0, 21056665u, 485617938u},
      // Twenty components: only the last ten count, and the sum wraps.
      {{1, 3, 6, 1, 4, 1, 61937, 1, 2, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,
        65535, 65535, 65535},
       3, 2946855203u, 787607826u},
      // Eight components: nothing beyond component 7, component 8 reads as 0.
      {{1, 3, 6, 1, 4, 1, 5591, 2}, 1, 0u, (9u << 25) + (5591u << 8) + 32u},
  };
  for (const Case& c : cases) {
    LocalIndexTable table(2, c.indexes, oidIndex);
    table.row(1).oidIndex = MakeOid(c.oid);
    EXPECT_EQ(OidHash(table.table(), 1), c.low);
    EXPECT_EQ(table.row(1).longHashLow, c.low);
    EXPECT_EQ(table.row(1).longHashHigh, c.high);
  }
}

// Published into rows 0, 1 and 2 with 11, 14 and 10 components; the walk 2, 0, 1 follows length
// first.
TEST_F(WithVolatileMemory, OidTable_OrdersShorterOidsFirst) {
  LocalIndexTable table(4, 3, oidIndex);
  PublishOid(table.table(), MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 1, 1}));
  PublishOid(table.table(),
             MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 4, 1, 7, 3, 5}));
  PublishOid(table.table(), MakeOid({1, 3, 6, 1, 4, 1, 65535, 65535, 65535, 65535}));
  EXPECT_EQ(Walk(table.table()), Rows({2, 0, 1}));
}

// ---------------------------------------------------------------------------------
// Lookups.

TEST_F(WithVolatileMemory, SearchForOid_MatchesOnlyTheWholeOidOfActiveRows) {
  // Two published OIDs, where one is a prefix of the other, must not match each other.
  LocalIndexTable table(4, 0, oidIndex);
  const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 6, 2});
  PublishOid(table.table(), MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 6}));
  const uint16_t row = PublishOid(table.table(), oid);
  EXPECT_EQ(SearchForOid(table.table(), &oid), row);
  EXPECT_EQ(SearchForOid(table.table(), nullptr), kNoRow);
  const OID longer = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 6, 2, 1});
  EXPECT_EQ(SearchForOid(table.table(), &longer), kNoRow);
  const OID empty{};
  EXPECT_EQ(SearchForOid(table.table(), &empty), kNoRow);
  // Once the row is no longer active the same OID finds nothing.
  table.row(row).eRowStatus = createAndWait;
  EXPECT_EQ(SearchForOid(table.table(), &oid), kNoRow);
}

// One IndexFindRow request, with the row and the uiDiscreteValueIndex it should leave.
struct FindCase {
  const char* name;
  std::vector<uint16_t> request;  // word 0 first
  uint32_t flags;
  uint16_t row;
  uint32_t valueIndex;
};

// A one-index OID table: publishes two OIDs, the second disabled.
class IndexFindRowOnOidTable : public WithVolatileMemory {
 protected:
  // Rows 0 and 1 stay active; row 2 is published and then disabled, so lookups that reach only row
  // 2 must fail.
  void SetUp() override {
    WithVolatileMemory::SetUp();
    PublishOid(table_.table(), MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 14, 1}));  // row 0
    PublishOid(table_.table(), MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 12, 1}));  // row 1
    PublishOid(table_.table(), MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 14, 2}));  // row 2
    table_.row(2).eRowStatus = createAndWait;
  }
  LocalIndexTable table_{4, 1, oidIndex};
};

TEST_F(IndexFindRowOnOidTable, Lookups) {
  // The length word counts the trailing value index when there is one: 14 covers 13 components
  // plus the index 4 that lands in uiDiscreteValueIndex.
  const std::vector<FindCase> cases = {
      {"first of walk", {0}, 1, 1, 1},
      {"exact request starting with 0", {0}, 0, 2, 0},
      {"OID with value index", {14, 1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 14, 1, 4}, 0, 0, 4},
      {"OID alone", {13, 1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 12, 1}, 0, 1, 0},
      {"walk from a given OID", {14, 1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 12, 1, 2}, 1, 1, 2},
      {"disabled row", {13, 1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 14, 2}, 0, kNoRow, 0},
      {"request shorter than the row's OID", {12, 1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 14, 1},
       0, kNoRow, 0},
      {"unknown", {13, 1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 99, 1}, 0, kNoRow, 0},
  };
  for (const FindCase& c : cases) {
    // Seeding with 77 shows that every lookup writes the value index, 0 included.
    uiDiscreteValueIndex = 77;
    EXPECT_EQ(IndexFindRow(table_.table(), c.request.data(), c.flags,
                           static_cast<uint32_t>(c.request.size())),
              c.row)
        << c.name;
    EXPECT_EQ(uiDiscreteValueIndex, c.valueIndex) << c.name;
  }
}

// Integer tables match on their indexes; the string table matches on the name and then the integer
// index in the word after it.
TEST_F(WithVolatileMemory, IndexFindRow_IntegerAndStringTables) {
  LocalIndexTable strings(4, 1, integerIndex);
  LocalIndexTable jars(8, 2, integerIndex);
  LocalIndexTable names(4, 1, stringIndex);
  LocalIndexTable empty(4, 2, integerIndex);
  const int16_t string3[1] = {3};
  EntityAdd(strings.table(), string3, active);
  const int16_t jars32[2] = {3, 2};
  const int16_t jars31[2] = {3, 1};
  const int16_t jars02[2] = {0, 2};
  EntityAdd(jars.table(), jars32, active);
  EntityAdd(jars.table(), jars31, active);
  EntityAdd(jars.table(), jars02, active);
  const int16_t jars40[2] = {4, 0};
  EntityAdd(jars.table(), jars40, active);
  // The name row is written by hand, count included, and then sorted, since no add function here
  // stores a string key.
  names.row(2).oidIndex = MakeOid({'a', 'b'});
  names.row(2).sRowIndex[0] = 5;
  names.row(2).eRowStatus = active;
  names.table()->intNumberOfRows = 1;
  SortUsingHash(names.table());

  struct Case {
    const char* name;
    IndexColumn* table;
    std::vector<uint16_t> request;
    uint32_t flags;
    uint16_t row;
  } cases[] = {
      {"string by index", strings.table(), {3}, 0, 0},
      {"string missing", strings.table(), {4}, 0, kNoRow},
      {"jar by indexes", jars.table(), {3, 1}, 0, 1},
      {"first jar of walk", jars.table(), {0, 0}, 1, 2},
      {"zero index never matches", jars.table(), {4, 0}, 0, kNoRow},
      {"request too short for the indexes", jars.table(), {3}, 0, kNoRow},
      {"empty table", empty.table(), {1, 1}, 0, kNoRow},
      {"absent table", nullptr, {1, 1}, 0, kNoRow},
      {"name with index", names.table(), {2, 'a', 'b', 5}, 0, 2},
      {"name with other index", names.table(), {2, 'a', 'b', 6}, 0, kNoRow},
      {"name without its index word", names.table(), {2, 'a', 'b'}, 0, kNoRow},
      {"name of other length", names.table(), {1, 'a', 5}, 0, kNoRow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexFindRow(c.table, c.request.data(), c.flags,
                           static_cast<uint32_t>(c.request.size())),
              c.row)
        << c.name;
  }
}

// ---------------------------------------------------------------------------------
// Dumps.

TEST(FormatIndexRow, StaysWithinTheBuffer) {
  // With size 24, at most 23 characters and the terminator are written, and byte 24 keeps its
  // marker.
  LocalIndexTable table(2, 0, oidIndex);
  table.row(1).oidIndex = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 3, 1, 14, 1});
  char text[40];
  std::memset(text, '#', sizeof(text));
  FormatIndexRow(table.table(), 1, text, 24);
  EXPECT_EQ(std::strlen(text), 23u);
  EXPECT_EQ(text[24], '#');
  char full[320];
  FormatIndexRow(table.table(), 1, full, sizeof(full));
  EXPECT_NE(std::strstr(full, "1.3.6.1.4.1.61937.1.2.3.1.14.1"), nullptr) << full;
  // Row 2 is past this two-row table: the result is 0 with an empty string.
  EXPECT_EQ(FormatIndexRow(table.table(), 2, full, sizeof(full)), 0);
  EXPECT_STREQ(full, "");
}

}  // namespace
