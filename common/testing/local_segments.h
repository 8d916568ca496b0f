// Database segments in ordinary process memory, for tests that need no System V
// segment: local memory hung on the segment pointers with the previous pointers put
// back afterwards, and index tables in aligned local buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/db/index_table.h"
#include "common/records/index_records.h"

namespace site_testing {

// Hangs memory on segment pointers (ptrCommonVolatileMemory, ...) and puts every
// previous pointer back on Restore() or when destroyed, the last hung first.
class LocalSegments {
 public:
  LocalSegments() = default;
  ~LocalSegments() { Restore(); }
  LocalSegments(const LocalSegments&) = delete;
  LocalSegments& operator=(const LocalSegments&) = delete;

  // Points `*pointer` at the caller's memory.
  template <typename T>
  void Hang(T** pointer, T* memory) {
    T* const previous = *pointer;
    restores_.push_back([pointer, previous] { *pointer = previous; });
    *pointer = memory;
  }

  // Points `*pointer` at `bytes` of zeroed memory owned here, 8-byte aligned as a
  // segment is, and returns it.
  template <typename T>
  T* Allocate(T** pointer, size_t bytes) {
    buffers_.emplace_back(bytes / sizeof(uint64_t) + 1, 0);
    T* memory = reinterpret_cast<T*>(buffers_.back().data());
    Hang(pointer, memory);
    return memory;
  }

  // Zeroes all memory owned here, index tables included (set them up again after).
  void ClearOwned();

  // Puts the pointers back and frees the memory owned here.
  void Restore();

 private:
  std::vector<std::function<void()>> restores_;
  std::vector<std::vector<uint64_t>> buffers_;  // a moved vector keeps its storage
};

// An index segment of `rows` rows in an 8-byte aligned local buffer, set up as a
// daemon sets up its segment.
class LocalIndexTable {
 public:
  LocalIndexTable(uint16_t rows, uint8_t indexes, IndexType type);

  IndexColumn* table() { return reinterpret_cast<IndexColumn*>(words_.data()); }
  const IndexColumn* table() const { return reinterpret_cast<const IndexColumn*>(words_.data()); }
  IndexRow& row(uint16_t n) { return table()->Row(n); }
  uint32_t bytes() const { return IndexSegmentSize(table()->usMaximumNumberOfRows); }

 private:
  std::vector<uint64_t> words_;
};

}  // namespace site_testing
