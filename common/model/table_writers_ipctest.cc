// The setup apply and the discovery racing in two processes over the real segments:
// each adds the same jars again and again. Without the exclusion the jar index soon
// holds a jar twice; with it, never, and the two are never inside at once.
#include "common/model/table_writers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/db/index_table.h"
#include "common/model/battery_model.h"
#include "common/testing/shared_database.h"

namespace {

constexpr int kRounds = 300;
constexpr int kJars = 6;

struct Tally {
  int inside;       // writers in their section right now
  int overlaps;     // times a writer found the other inside
  int duplicates;   // jar keys found on more than one row
  int rounds[2];    // sections each writer completed
};

int RowsWithKey(int s, int j) {
  int count = 0;
  for (uint16_t row = 0; row < ptrZulBatBatteryIndex->usMaximumNumberOfRows; ++row) {
    const IndexRow& entry = ptrZulBatBatteryIndex->Row(row);
    if (entry.eRowStatus != notInService && entry.sRowIndex[0] == s && entry.sRowIndex[1] == j) {
      ++count;
    }
  }
  return count;
}

// One writer: adds jars 1..kJars of string 1, checks each is there once, erases them.
void Write(Tally* tally, int who, bool (*begin)(CommonVolatileMemory*),
           void (*end)(CommonVolatileMemory*)) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  while (tally->rounds[who] < kRounds) {
    if (!begin(cvm)) {
      sched_yield();
      continue;
    }
    if (__atomic_fetch_add(&tally->inside, 1, __ATOMIC_SEQ_CST) != 0) {
      __atomic_fetch_add(&tally->overlaps, 1, __ATOMIC_SEQ_CST);
    }
    for (int j = 1; j <= kJars; ++j) CreateBattery(1, j, 2000);
    for (int j = 1; j <= kJars; ++j) {
      if (RowsWithKey(1, j) > 1) __atomic_fetch_add(&tally->duplicates, 1, __ATOMIC_SEQ_CST);
    }
    for (int j = 1; j <= kJars; ++j) EraseJar(1 * kJarKeyStringFactor + j);
    __atomic_fetch_sub(&tally->inside, 1, __ATOMIC_SEQ_CST);
    end(cvm);
    ++tally->rounds[who];
  }
}

class TableWritersTest : public site_testing::SharedDatabaseTest {};

TEST_F(TableWritersTest, EachBacksOffWhileTheOtherRuns) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  ASSERT_TRUE(BeginDiscovery(cvm));
  EXPECT_FALSE(BeginSetupApply(cvm));
  EXPECT_EQ(0, cvm->ucSetupRunning) << "a refused apply leaves its word down";
  EndDiscovery(cvm);
  ASSERT_TRUE(BeginSetupApply(cvm));
  EXPECT_FALSE(BeginDiscovery(cvm));
  EXPECT_EQ(0u, cvm->discovering);
  EndSetupApply(cvm);
  EXPECT_TRUE(BeginDiscovery(cvm));
  EndDiscovery(cvm);
}

TEST_F(TableWritersTest, RacingWritersNeverAddTheSameJarTwice) {
  ASSERT_NE(kNoRow, CreateString(1));
  void* shared = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  ASSERT_NE(MAP_FAILED, shared);
  Tally* tally = new (shared) Tally{};
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    Write(tally, 1, BeginDiscovery, EndDiscovery);
    _exit(0);
  }
  Write(tally, 0, BeginSetupApply, EndSetupApply);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(kRounds, tally->rounds[0]);
  EXPECT_EQ(kRounds, tally->rounds[1]);
  EXPECT_EQ(0, tally->overlaps);
  EXPECT_EQ(0, tally->duplicates);
  munmap(shared, sizeof(Tally));
}

}  // namespace
