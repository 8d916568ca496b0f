// Index tables: fixed-capacity rows, each the lookup key and walk position of the
// object record with the same row number.
#pragma once

#include "common/records/layout.h"
#include "common/records/oid.h"
#include "common/records/sentinels.h"

constexpr uint16_t kNoRow = kNoValue;        // no row: not found, none free, failed
constexpr uint16_t kFirstOfWalk = 65535;      // NextLogicalRow: start from the first row
constexpr uint16_t kIndexColumnReady = 0xCCCC;
constexpr int16_t kIndexRowReady = static_cast<int16_t>(0xEEEE);

enum IndexType : int32_t { integerIndex = 1, oidIndex = 2, stringIndex = 5 };

enum IndexLock : int32_t {
  accessOk = 1,
  locked = 2,
  addJarsToSubstring = 3,
  addJarsToVirtualString = 4,
};

enum RowStatus : int32_t {
  active = 1,
  notInService = 2,
  notReady = 3,
  createAndGo = 4,
  createAndWait = 5,
  destroy = 6,
};

struct IndexRow {
  int16_t rowFlag;                  // 0xEEEE after set-up
  OID oidIndex;                     // OID index, or the string index
  int16_t sRowIndex[3];             // integer indexes; 0 = no index
  AddressSlot ptrProperties;        // process-local address, never followed
  RowStatus eRowStatus;             // notInService marks a free row
  uint32_t longHashHigh;            // sort key, compared first
  uint32_t longHashLow;
  uint16_t usLogicalPosition;       // 0-based walk position; kNoRow = none
  SegmentKey kTargetMemoryKey;      // segment of the record the row points at
  uint32_t uiTargetMemoryOffset;    // byte offset of that record in its segment
  uint8_t ucBlockAlarmCheck;        // 1 = alarm checking skips this row
  char cSpare[3];
};
SITE_ASSERT_OFFSET(IndexRow, oidIndex, 2);
SITE_ASSERT_OFFSET(IndexRow, sRowIndex, 68);
SITE_ASSERT_OFFSET(IndexRow, ptrProperties, 76);
SITE_ASSERT_OFFSET(IndexRow, eRowStatus, 80);
SITE_ASSERT_OFFSET(IndexRow, longHashHigh, 84);
SITE_ASSERT_OFFSET(IndexRow, usLogicalPosition, 92);
SITE_ASSERT_OFFSET(IndexRow, kTargetMemoryKey, 96);
SITE_ASSERT_OFFSET(IndexRow, ucBlockAlarmCheck, 104);
SITE_ASSERT_SIZE(IndexRow, 108);

// Header of every index segment; the rows follow it in the same segment. The three
// names of the board's code share the layout.
struct IndexColumn {
  uint16_t intColumnFlag;           // 0xCCCC once set up
  uint16_t intNumberOfRows;         // rows not notInService
  uint16_t usMaximumNumberOfRows;   // capacity
  uint16_t ucharSizeOfRow;          // for display only
  IndexType itRowIndexType;
  uint8_t ucNumberOfIndexes;        // 0..3 integer indexes per row
  // Non-zero: a sort was asked for while sorting was suspended, and is still owed
  // (ResumeSorting does it). Kept in what was padding, so the layout is unchanged.
  uint8_t ucSortPending;
  IndexLock eIndexLock;
  uint16_t usHighestActiveRow;
  // The rows start here; the capacity is the segment's, so they are reached
  // through Row() rather than a declared array.
  IndexRow* Row() { return reinterpret_cast<IndexRow*>(this + 1); }
  const IndexRow* Row() const { return reinterpret_cast<const IndexRow*>(this + 1); }
  IndexRow& Row(uint32_t n) { return Row()[n]; }
  const IndexRow& Row(uint32_t n) const { return Row()[n]; }
};
SITE_ASSERT_OFFSET(IndexColumn, itRowIndexType, 8);
SITE_ASSERT_OFFSET(IndexColumn, ucNumberOfIndexes, 12);
SITE_ASSERT_OFFSET(IndexColumn, ucSortPending, 13);
SITE_ASSERT_OFFSET(IndexColumn, eIndexLock, 16);
SITE_ASSERT_OFFSET(IndexColumn, usHighestActiveRow, 20);
SITE_ASSERT_SIZE(IndexColumn, 24);

using IntIndexColumn = IndexColumn;
using OidIndexColumn = IndexColumn;

// Bytes of an index segment holding `rows` rows.
constexpr uint32_t IndexSegmentSize(uint32_t rows) {
  return sizeof(IndexColumn) + rows * sizeof(IndexRow);
}
