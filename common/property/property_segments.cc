#include "common/property/property_segments.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

struct KeptSegment {
  SegmentKey key;
  int id;
  void* address;
  uint32_t bytes;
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

// The readable bytes of segment `id`: never more than the catalogue's record size,
// never more than the segment itself.
uint32_t ReadableBytes(SegmentKey key, int id) {
  const uint32_t catalogue = CatalogueSegmentBytes(key);
  struct shmid_ds status;
  if (id < 0 || shmctl(id, IPC_STAT, &status) != 0) return 0;
  return status.shm_segsz < catalogue ? static_cast<uint32_t>(status.shm_segsz) : catalogue;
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

void* AttachPropertySegment(SegmentKey key, uint32_t* bytes) {
  if (bytes != nullptr) *bytes = 0;
  const int id = shmget(static_cast<key_t>(key), 0, 0666);
  KeptSegment* kept = FindKept(key);
  if (kept != nullptr && kept->id == id && id >= 0) {
    if (bytes != nullptr) *bytes = kept->bytes;
    return kept->address;
  }
  if (kept != nullptr) {  // removed or created anew: drop the old mapping
    DetachExistingSharedMemory(kept->address);
    *kept = g_kept[--g_keptCount];
  }
  void* address = AttachExistingSharedMemory(key);
  if (!SegmentAttached(address)) return address;
  const uint32_t readable = ReadableBytes(key, id);
  if (bytes != nullptr) *bytes = readable;
  if (id >= 0 && g_keptCount < kKeptSegments) g_kept[g_keptCount++] = {key, id, address, readable};
  return address;
}

int ReleasePropertySegment(void* address) {
  for (int i = 0; i < g_keptCount; ++i)
    if (g_kept[i].address == address) return 0;
  return DetachExistingSharedMemory(address);
}
