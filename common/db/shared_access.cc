/*
 * Turns an offset read from shared memory into a pointer only after checking bounds and alignment.
 * SharedSpan does the checks and reports nothing. ResolveSharedValue finds the table behind a
 * reference key and prints each refusal on the console.
 */
#include "common/db/shared_access.h"

#include <cstdio>

#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"

void* SharedSpan(void* segment, uint32_t segmentBytes, int64_t offset, uint32_t bytes,
                 uint32_t alignment) {
  if (!SegmentAttached(segment)) return nullptr;
  // The offset is widened to 64 bits, so a negative int32 is caught here. Subtracting only after
  // offset <= segmentBytes is known keeps the check from wrapping: with 100 segment bytes, offset
  // 98 and width 4, 4 > 2 is refused.
  if (offset < 0 || offset > segmentBytes || bytes > segmentBytes - offset) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(segment) + static_cast<uintptr_t>(offset);
  if (alignment > 1 && address % alignment != 0) return nullptr;
  return static_cast<char*>(segment) + offset;
}

void* ResolveSharedValue(refKey key, int32_t offset, uint32_t bytes, uint32_t alignment) {
  static const char* kFunction = "GetSharedMemoryPointer()";
  char detail[48];
  // An absent key is reported, but the code does not return here. GetRef below decides the result.
  if (key == rk_none) {
    std::printf("GetSharedMemoryPointer() ERROR - eRef = 0\n\r");
    std::snprintf(detail, sizeof(detail), "eRef=%d", static_cast<int>(key));
    HandleErrorNoLog(-1, "eRef value", detail, kFunction);
  }
  void* base = GetRef(key);
  // An offset of 0 is no reference at all.
  if (base == nullptr || offset == 0) {
    std::snprintf(detail, sizeof(detail), "ref=%p", base);
    HandleErrorNoLog(-1, "pointer", detail, kFunction);
    return nullptr;
  }
  // The table's catalogue size is the bound, so the value's whole width must end inside the table.
  void* value = SharedSpan(base, GetRefBytes(key), offset, bytes, alignment);
  if (value == nullptr) {
    std::snprintf(detail, sizeof(detail), "eRef=%d, offset %d, width %u", static_cast<int>(key),
                  static_cast<int>(offset), static_cast<unsigned>(bytes));
    HandleErrorNoLog(-1, "offset", detail, kFunction);
  }
  return value;
}
