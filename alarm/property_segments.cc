/*
 * Caches attached property segments so that repeated attaches of one key reuse a single mapping.
 * AttachPropertySegment asks shmget for the key's current id and returns the cached address while
 * that id is unchanged; otherwise it detaches the old mapping and attaches again.
 * ReleasePropertySegment detaches only addresses the cache does not hold.
 */
#include "alarm/property_segments.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

struct KeptSegment {
  SegmentKey key;
  int id;
  void* address;
};

// More than the catalogue's property segments, which is all that rows point at.
constexpr int kKeptSegments = 48;
KeptSegment g_kept[kKeptSegments];
int g_keptCount = 0;

KeptSegment* FindKept(SegmentKey key) {
  for (int i = 0; i < g_keptCount; ++i)
    if (g_kept[i].key == key) return &g_kept[i];
  return nullptr;
}

}  // namespace

uint32_t CatalogueSegmentBytes(SegmentKey key) {
  const CatalogueEntry* entries = nullptr;
  const int count = SegmentCatalogue(&entries);
  for (int i = 0; i < count; ++i) {
    if (entries[i].key == key) return entries[i].size;
  }
  return 0;
}

void* AttachPropertySegment(SegmentKey key) {
  const int id = shmget(static_cast<key_t>(key), 0, 0666);
  KeptSegment* kept = FindKept(key);
  if (kept != nullptr && kept->id == id && id >= 0) return kept->address;
  if (kept != nullptr) {  // removed or created anew: drop the old mapping
    // The stale mapping is detached, then the last entry is copied over its slot, so the table
    // shrinks without shifting and its order changes.
    DetachExistingSharedMemory(kept->address);
    *kept = g_kept[--g_keptCount];
  }
  void* address = AttachExistingSharedMemory(key);
  // Only a successful attach of an existing segment (id >= 0) is cached, and only while fewer than
  // 48 are held; past that, ReleasePropertySegment really detaches it.
  if (SegmentAttached(address) && id >= 0 && g_keptCount < kKeptSegments)
    g_kept[g_keptCount++] = {key, id, address};
  return address;
}

int ReleasePropertySegment(void* address) {
  for (int i = 0; i < g_keptCount; ++i)
    if (g_kept[i].address == address) return 0;
  return DetachExistingSharedMemory(address);
}
