// Kept property-segment mappings (private IPC namespace): one mapping per segment
// however often it is reached, and never a stale one after main removes a segment or
// creates it anew under the same key.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/property/property_segments.h"

namespace {

constexpr SegmentKey kKey = static_cast<SegmentKey>(0x5E6701);
constexpr size_t kBytes = 4096;

// A segment under kKey whose first bytes hold `text`, made as main makes one.
int MakeSegment(const char* text) {
  const int id = shmget(static_cast<key_t>(kKey), kBytes, IPC_CREAT | IPC_EXCL | 0666);
  if (id < 0) return id;
  void* address = shmat(id, nullptr, 0);
  std::strcpy(static_cast<char*>(address), text);
  shmdt(address);
  return id;
}

void RemoveSegment(int id) { shmctl(id, IPC_RMID, nullptr); }

int AttachCount(int id) {
  struct shmid_ds status;
  return shmctl(id, IPC_STAT, &status) == 0 ? static_cast<int>(status.shm_nattch) : -1;
}

TEST(PropertySegments, OneMappingKeptAcrossReads) {
  const int id = MakeSegment("first");
  ASSERT_GE(id, 0);
  void* a = AttachPropertySegment(kKey);
  ASSERT_TRUE(SegmentAttached(a));
  EXPECT_EQ(ReleasePropertySegment(a), 0);
  void* b = AttachPropertySegment(kKey);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(static_cast<const char*>(b), "first");
  EXPECT_EQ(AttachCount(id), 1);
  ReleasePropertySegment(b);
  RemoveSegment(id);
}

TEST(PropertySegments, SegmentMadeAnewIsMappedAnew) {
  const int first = MakeSegment("old");
  ASSERT_GE(first, 0);
  void* old = AttachPropertySegment(kKey);
  ASSERT_TRUE(SegmentAttached(old));
  ReleasePropertySegment(old);

  RemoveSegment(first);  // main removes it; our kept mapping alone holds it now
  EXPECT_FALSE(SegmentAttached(AttachPropertySegment(kKey)));
  EXPECT_EQ(AttachCount(first), -1) << "the kept mapping of a removed segment is dropped";

  const int second = MakeSegment("new");
  ASSERT_GE(second, 0);
  void* fresh = AttachPropertySegment(kKey);
  ASSERT_TRUE(SegmentAttached(fresh));
  EXPECT_STREQ(static_cast<const char*>(fresh), "new");
  ReleasePropertySegment(fresh);
  RemoveSegment(second);
}

TEST(PropertySegments, CatalogueSizes) {
  const CatalogueEntry* entries = nullptr;
  const int count = SegmentCatalogue(&entries);
  ASSERT_GT(count, 0);
  EXPECT_EQ(CatalogueSegmentBytes(entries[count - 1].key), entries[count - 1].size);
  EXPECT_EQ(CatalogueSegmentBytes(kKey), 0u);
}

}  // namespace
