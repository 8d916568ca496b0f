// Runs in a private IPC namespace: it creates the database's real keys.
#include "common/db/shared_memory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/testing/shared_database.h"
#include "gtest/gtest.h"

namespace {

using Database = site_testing::SharedDatabaseTest;

// Looking each key up with size 0 finds an existing segment without creating one, so this checks
// that the fixture created or attached every catalogue entry (ActiveSegments equals the count) and
// that the size the kernel recorded for each segment matches the catalogue size.
TEST_F(Database, EverySegmentIsCreatedWithItsRecordSize) {
  const CatalogueEntry* entries = nullptr;
  int count = SegmentCatalogue(&entries);
  EXPECT_EQ(ActiveSegments, count);
  for (int i = 0; i < count; ++i) {
    int id = shmget(entries[i].key, 0, 0666);
    ASSERT_GE(id, 0) << entries[i].name;
    struct shmid_ds info;
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, entries[i].size) << entries[i].name;
  }
}

TEST_F(Database, SecondDaemonSeesTheTablesAndOnlyReleasesTheirLocks) {
  int16_t string7[3] = {7, 0, 0};
  uint16_t row = EntityAdd(ptrZulBatStringIndex, string7, active);
  ASSERT_NE(row, kNoRow);
  // Leaving the lock set before the second start shows that re-creation clears it to accessOk
  // while the row count and the row itself survive.
  ptrZulBatStringIndex->eIndexLock = locked;  // as left by a crashed process
  ptrCommonVolatileMemory->mainTaskLoops = 41;

  // The old address is kept only to show that the second start maps the segment anew rather than
  // reusing this process's pointer.
  IndexColumn* before = ptrZulBatStringIndex;
  ASSERT_EQ(CreateAllSharedMemory(), 0);  // what another daemon does at start
  EXPECT_NE(ptrZulBatStringIndex, before) << "a fresh attachment";
  EXPECT_EQ(ptrZulBatStringIndex->eIndexLock, accessOk);
  EXPECT_EQ(ptrZulBatStringIndex->intNumberOfRows, 1);
  EXPECT_EQ(EntityFind(ptrZulBatStringIndex, string7), row);
  EXPECT_EQ(ptrCommonVolatileMemory->mainTaskLoops, 41u);
}

// The marker checked first is what makes a later InitSharedConstantMemory skip the texts, so the
// text overwritten below must still read "changed" afterwards.
TEST_F(Database, ConstantTextsAreWrittenOncePerSegment) {
  EXPECT_EQ(ptrCommonConstantMemory->initialized, kConstantInitialized);
  EXPECT_STREQ(ptrCommonConstantMemory->electrolyteSensorText1, "Electrolyte Sensor Connection");
  EXPECT_STREQ(ptrCommonConstantMemory->electrolyteSensorText5, "Electrolyte Sensor Com");
  std::strcpy(ptrCommonConstantMemory->electrolyteSensorText3, "changed");
  EXPECT_EQ(InitSharedConstantMemory(), 0);
  EXPECT_STREQ(ptrCommonConstantMemory->electrolyteSensorText3, "changed");
}

// rk_remMbi is skipped because it names no table: its byte count is 0, and the case list below
// shows GetRef reporting it as an unknown key.
TEST_F(Database, EveryReferenceKeyButTheTablelessNamesAnAttachedTable) {
  for (int32_t key = refString; key <= rk_remDev; ++key) {
    if (key == rk_remMbi) continue;
    EXPECT_NE(GetRef(static_cast<refKey>(key)), nullptr) << key;
    EXPECT_GT(GetRefBytes(static_cast<refKey>(key)), 0u) << key;
  }
  EXPECT_EQ(GetRefBytes(refString), kMaxStrings * sizeof(ZulBatStringDefinations));
  EXPECT_EQ(GetRefBytes(rk_remMbi), 0u);
}

// Offset 24 resolves to base plus 24 and back again. The failing cases cover offset 0, eRef none,
// the tableless key, an offset equal to the table size (one past the end), a negative offset and
// an odd one.
TEST_F(Database, ReferencesResolveInsideTheirTableOrFallBackToAReadableDummy) {
  char* strings = reinterpret_cast<char*>(ptrZulBatStringObjects);
  EXPECT_EQ(GetSharedMemoryPointer(24, refString), strings + 24);
  EXPECT_EQ(GetSharedMemoryOffset(strings + 24, refString), 24);

  struct Case {
    int32_t offset;
    refKey key;
    const char* message;
  } cases[] = {
      {0, refString, "ERROR - pointer Failed!"},
      {24, rk_none, "GetSharedMemoryPointer() ERROR - eRef = 0"},
      {24, rk_remMbi, "GetRef() ERROR - Unknown reference key 25"},
      {static_cast<int32_t>(GetRefBytes(refString)), refString, "ERROR - offset Failed!"},
      {-2, refString, "ERROR - offset Failed!"},
      {25, refString, "ERROR - offset Failed!"},
  };
  void* dummy = nullptr;
  for (const Case& c : cases) {
    // Each failure prints its message to stdout, so stdout is captured around the call to match
    // the expected text.
    testing::internal::CaptureStdout();
    void* address = GetSharedMemoryPointer(c.offset, c.key);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(address, nullptr);
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    // The first failing address is remembered so every later case can be compared with it.
    if (dummy == nullptr) dummy = address;
    EXPECT_EQ(address, dummy) << "every failure resolves to the same dummy word";
    EXPECT_EQ(*static_cast<uint16_t*>(address), 0);
  }
}

// A plain TEST builds the database itself; the segment is also attached directly as a second
// process would, then destroyed with DetachAllSharedMemory(1).
TEST(DatabaseEnd, DestroyRemovesTheKeysWhileOthersKeepTheirAttachment) {
  ASSERT_EQ(CreateAllSharedMemory(), 0);
  // Another process's view of the volatile record.
  int id = shmget(9999, 0, 0666);
  ASSERT_GE(id, 0);
  auto* other = static_cast<CommonVolatileMemory*>(shmat(id, nullptr, 0));
  ASSERT_NE(other, reinterpret_cast<void*>(-1));
  ptrCommonVolatileMemory->mainTaskLoops = 5;

  DetachAllSharedMemory(1);
  EXPECT_EQ(ActiveSegments, 0);
  EXPECT_EQ(ptrCommonVolatileMemory, nullptr);
  EXPECT_LT(shmget(9999, 0, 0666), 0) << "the key no longer finds the old segment";
  // A System V segment marked for removal stays mapped until its last detach, while its key stops
  // finding it at once.
  EXPECT_EQ(other->mainTaskLoops, 5u) << "the other attachment stays readable";
  EXPECT_EQ(shmdt(other), 0);
}

}  // namespace
