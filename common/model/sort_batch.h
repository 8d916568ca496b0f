// Suspends index sorting for a batch of property changes and sorts both property tables
// once at the end, so publishing a unit's or a substring's dozen properties costs one
// sort instead of one per property.
#pragma once

#include <cstdint>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/common_records.h"

class PropertySortBatch {
 public:
  PropertySortBatch() {
    if (SegmentAttached(ptrCommonVolatileMemory)) {
      saved_ = ptrCommonVolatileMemory->sortDisabled;
      ptrCommonVolatileMemory->sortDisabled = 1;
    }
  }
  ~PropertySortBatch() {
    if (!SegmentAttached(ptrCommonVolatileMemory)) return;
    // Inside an outer suspension (a discovery) the sorts stay owed to its end.
    if (saved_ == 0) {
      ResumeSorting();
    } else {
      ptrCommonVolatileMemory->sortDisabled = saved_;
    }
    SortUsingHash(ptrAnalogPropertyTable);
    SortUsingHash(ptrDiscretePropertyTable);
  }
  PropertySortBatch(const PropertySortBatch&) = delete;
  PropertySortBatch& operator=(const PropertySortBatch&) = delete;

 private:
  uint16_t saved_ = 0;
};
