/*
 * Returns the volatile record only while its segment is attached, otherwise null.
 */
#include "common/db/volatile_memory.h"

#include "common/db/shared_memory.h"

CommonVolatileMemory* Cvm() {
  return SegmentAttached(ptrCommonVolatileMemory) ? ptrCommonVolatileMemory : nullptr;
}
