/*
 * Restore undoes hangs newest first, so two hangs on one pointer end at its original value, and it
 * frees the buffers only after that.
 */
#include "common/testing/local_segments.h"

#include <algorithm>

namespace site_testing {

void LocalSegments::ClearOwned() {
  for (std::vector<uint64_t>& buffer : buffers_) std::fill(buffer.begin(), buffer.end(), 0);
}

void LocalSegments::Restore() {
  while (!restores_.empty()) {
    restores_.back()();
    restores_.pop_back();
  }
  buffers_.clear();
}

LocalIndexTable::LocalIndexTable(uint16_t rows, uint8_t indexes, IndexType type)
    : words_(IndexSegmentSize(rows) / sizeof(uint64_t) + 1, 0) {
  InitIndexColumn(table(), indexes, type, rows);
}

}  // namespace site_testing
