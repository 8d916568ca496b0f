// Records and values reached through an offset that was read from shared memory: a
// property's (eRef, valueOffset), a value's own trap text, a property-table row's
// (segment key, offset). Any process, the web interface or a damaged data file may
// have written that offset, so it is checked before anything is read: the whole value
// must lie inside its segment, at an address aligned for its width. On the ARM926EJ-S
// an unaligned 16- or 32-bit load does not fault, it returns rotated data (or the
// kernel fixes it up slowly), so a misaligned offset is refused like one past the end.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/records/catalogue.h"

// The address of the `bytes` bytes at `offset` in the `segmentBytes`-long segment at
// `segment`; null when the segment is not attached, when the bytes do not lie wholly
// inside it, or when the address is not a multiple of `alignment`. Reports nothing.
void* SharedSpan(void* segment, uint32_t segmentBytes, int64_t offset, uint32_t bytes,
                 uint32_t alignment);

// The record of type T at `offset` in a segment, or null as SharedSpan.
template <typename T>
T* SharedRecord(void* segment, uint32_t segmentBytes, int64_t offset) {
  // SharedSpan has checked the address against alignof(T), so it does hold a T.
  return static_cast<T*>(SharedSpan(segment, segmentBytes, offset, sizeof(T), alignof(T)));
}

// The `bytes` bytes at (key, offset) in the object table that `key` names, or null.
// A refusal is reported on the console as GetSharedMemoryPointer() always has: an
// absent key ("eRef value"), an unknown key (GetRef), an unattached table or offset 0
// ("pointer"), and an offset that leaves the table or is misaligned ("offset").
void* ResolveSharedValue(refKey key, int32_t offset, uint32_t bytes, uint32_t alignment);

// Copies the T at (key, offset) into *out. Returns 0, or -1 with *out untouched when
// ResolveSharedValue refused the offset: the caller answers "no value".
template <typename T>
int ReadSharedValue(refKey key, int32_t offset, T* out) {
  const void* value = ResolveSharedValue(key, offset, sizeof(T), alignof(T));
  if (value == nullptr) return -1;
  std::memcpy(out, value, sizeof(T));
  return 0;
}

// A text of at most `bytes` characters at (key, offset), or null. It need not be
// terminated within them: readers stop after `bytes`.
inline const char* SharedText(refKey key, int32_t offset, uint32_t bytes) {
  return static_cast<const char*>(ResolveSharedValue(key, offset, bytes, 1));
}
