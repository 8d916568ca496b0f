/*
 * Keeps shared-memory index tables, each an IndexColumn header followed by rows that hold integer
 * or OID indexes, a status, a two-word key and a walk position. Adds and deletes store a key
 * (IntegerHash or OidHash) and call SortUsingHash, which runs the replaceable walk-order function
 * to give every active row a position. Exact lookups scan rows in storage order, while walks
 * (NextLogicalRow, EntityNext, the first step of IndexFindRow) follow the positions. The
 * eIndexLock word, the ucSortPending mark and the common segment's sortDisabled word are shared by
 * all processes: while sorting is suspended a sort is only marked owed, and SortIfOwed performs it
 * on a later lookup or change.
 */
#include "common/db/index_table.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"

// Set only by IndexFindRow: zeroed on every call, then 1 on the first step of an OID or string
// walk, or the request word after a matched OID in a one-index OID table.
uint32_t uiDiscreteValueIndex = 0;

namespace {

// IndexCount clamps the header's count to this, so no loop looks past three indexes even if the
// header is damaged.
constexpr int kMaxIndexes = 3;


int IndexCount(const IndexColumn* table) {
  return table->ucNumberOfIndexes > kMaxIndexes ? kMaxIndexes : table->ucNumberOfIndexes;
}

// With the common segment detached there is no suspension word, so sorting counts as allowed.
bool SortingEnabled() {
  return !SegmentAttached(ptrCommonVolatileMemory) || ptrCommonVolatileMemory->sortDisabled == 0;
}

bool HasPosition(const IndexColumn* table, const IndexRow& row) {
  return row.usLogicalPosition < table->usMaximumNumberOfRows;
}

// Only the first IndexCount entries are compared; a table with no indexes matches every row.
bool IndexesEqual(const IndexColumn* table, const IndexRow& row, const int16_t* indexes) {
  for (int i = 0; i < IndexCount(table); ++i) {
    if (row.sRowIndex[i] != indexes[i]) return false;
  }
  return true;
}

// First active row whose integer indexes equal the request, or kNoRow.
uint16_t FindActiveRow(const IndexColumn* table, const int16_t* indexes) {
  // A null request is accepted only by a table without indexes, and then the first active row in
  // storage order is returned.
  if (indexes == nullptr && IndexCount(table) > 0) return kNoRow;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus == active && IndexesEqual(table, row, indexes)) return r;
  }
  return kNoRow;
}

// Keeps intNumberOfRows equal to the number of rows that are not free.
void CountStatusChange(IndexColumn* table, RowStatus before, RowStatus after) {
  // Only moves into or out of notInService change the count; for example active to notReady leaves
  // it alone. The count is never taken below zero.
  if (before == notInService && after != notInService) {
    ++table->intNumberOfRows;
  } else if (before != notInService && after == notInService && table->intNumberOfRows > 0) {
    --table->intNumberOfRows;
  }
}

// True when row a takes an earlier walk position than row b: smaller key (high word
// first), and on equal keys the later row in storage order.
bool WalksBefore(const IndexRow* rows, uint16_t a, uint16_t b) {
  // Example: keys (0, 1001000) and (0, 1002000) put the first row ahead. Rows 3 and 7 with equal
  // keys give row 7 first. The storage tie-break makes this a strict total order, which std::sort
  // below requires.
  if (rows[a].longHashHigh != rows[b].longHashHigh) {
    return rows[a].longHashHigh < rows[b].longHashHigh;
  }
  if (rows[a].longHashLow != rows[b].longHashLow) return rows[a].longHashLow < rows[b].longHashLow;
  return a > b;
}

// Positions by repeated selection of the smallest remaining key; used only for tables
// beyond the scratch arrays.
void SelectionOrder(IndexColumn* table) {
  // Quadratic in the capacity. Each pass over an active row picks the still-unplaced active row
  // that walks first, so the n-th active row met receives position n-1.
  IndexRow* rows = table->Row();
  const uint16_t capacity = table->usMaximumNumberOfRows;
  uint16_t highest = 0;
  uint16_t next = 0;
  // Clearing every position first makes kNoRow the inner loop's mark for rows not yet placed.
  for (uint16_t r = 0; r < capacity; ++r) rows[r].usLogicalPosition = kNoRow;
  for (uint16_t r = 0; r < capacity; ++r) {
    if (rows[r].eRowStatus != active) continue;
    highest = r;
    uint16_t best = kNoRow;
    for (uint16_t c = 0; c < capacity; ++c) {
      if (rows[c].eRowStatus != active || rows[c].usLogicalPosition != kNoRow) continue;
      if (best == kNoRow || !WalksBefore(rows, best, c)) best = c;
    }
    rows[best].usLogicalPosition = next++;
  }
  table->usHighestActiveRow = highest;
}

// Per process: SetWalkOrderFunction replaces it, and every sort this process runs goes through it.
WalkOrderFunction g_walkOrder = AssignWalkPositions;

// A static mutex in this process's memory; it orders threads of one process, not separate
// processes.
pthread_mutex_t g_lockMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

// The walk order is the order of the active rows by (key, storage order descending),
// the same order a selection sort over the rows gives. Positions left by the previous
// sort are used as a hint: rows that kept a position are taken in that order, checked
// to be still in order, and merged with the rows that have none, so an add or delete
// costs one pass over the table. Anything out of order is sorted again as a whole.
void AssignWalkPositions(IndexColumn* table) {
  // Capacities beyond the scratch arrays fall back to the full selection pass.
  const uint16_t capacity = table->usMaximumNumberOfRows;
  if (capacity > kMaxSortedRows) {
    SelectionOrder(table);
    return;
  }
  IndexRow* rows = table->Row();
  uint16_t kept[kMaxSortedRows];   // by previous position, then compacted
  uint16_t fresh[kMaxSortedRows];  // active rows without a usable position
  uint16_t freshCount = 0;
  uint16_t highest = 0;
  // Only the first capacity slots are used, indexed by each row's previous position.
  std::fill(kept, kept + capacity, kNoRow);
  for (uint16_t r = 0; r < capacity; ++r) {
    if (rows[r].eRowStatus != active) continue;
    highest = r;
    const uint16_t position = rows[r].usLogicalPosition;
    // A position out of range, or one already claimed by a row stored earlier, sends the row to
    // fresh. Example: rows 2 and 5 both at position 1, so row 2 keeps it and row 5 is re-sorted.
    if (position < capacity && kept[position] == kNoRow) {
      kept[position] = r;
    } else {
      fresh[freshCount++] = r;
    }
  }
  uint16_t keptCount = 0;
  bool inOrder = true;
  // Compacting in place is sound because keptCount never passes p.
  for (uint16_t p = 0; p < capacity; ++p) {
    if (kept[p] == kNoRow) continue;
    // A kept row whose key changed since the last sort breaks the order here.
    if (keptCount > 0 && !WalksBefore(rows, kept[keptCount - 1], kept[p])) inOrder = false;
    kept[keptCount++] = kept[p];
  }
  if (!inOrder) {
    // All kept rows join fresh and are sorted together; the room exists because active rows never
    // outnumber the capacity.
    std::copy(kept, kept + keptCount, fresh + freshCount);
    freshCount = static_cast<uint16_t>(freshCount + keptCount);
    keptCount = 0;
  }
  std::sort(fresh, fresh + freshCount,
            [rows](uint16_t a, uint16_t b) { return WalksBefore(rows, a, b); });

  for (uint16_t r = 0; r < capacity; ++r) rows[r].usLogicalPosition = kNoRow;
  uint16_t k = 0;
  uint16_t f = 0;
  uint16_t position = 0;
  // Merge of two sorted lists. Example: kept keys 1000 and 3000 with a fresh key 2000 get
  // positions 0, 1, 2 in key order.
  while (k < keptCount || f < freshCount) {
    const bool takeKept =
        f == freshCount || (k < keptCount && WalksBefore(rows, kept[k], fresh[f]));
    const uint16_t r = takeKept ? kept[k++] : fresh[f++];
    rows[r].usLogicalPosition = position++;
  }
  // The storage index of the last active row, or 0 when none is active.
  table->usHighestActiveRow = highest;
}

// Null restores the default; the previous function is returned so a caller can put it back.
WalkOrderFunction SetWalkOrderFunction(WalkOrderFunction order) {
  WalkOrderFunction previous = g_walkOrder;
  g_walkOrder = order != nullptr ? order : AssignWalkPositions;
  return previous;
}

// A table whose flag already reads ready keeps its rows and header, and maximumRows is then
// ignored. The result is 0, or kNoRow when the segment is detached.
uint16_t InitIndexColumn(IndexColumn* table, uint8_t numberOfIndexes, IndexType type,
                         uint16_t maximumRows) {
  if (!SegmentAttached(table)) return kNoRow;
  if (table->intColumnFlag != kIndexColumnReady) {
    std::memset(static_cast<void*>(table), 0, IndexSegmentSize(maximumRows));
    table->intColumnFlag = kIndexColumnReady;
    table->intNumberOfRows = 0;
    table->usMaximumNumberOfRows = maximumRows;
    table->ucNumberOfIndexes = numberOfIndexes;
    table->itRowIndexType = type;
    table->ucharSizeOfRow = sizeof(IndexRow);
    // Starts at the last row so scans bounded by it cover the whole table until a sort lowers it.
    table->usHighestActiveRow = static_cast<uint16_t>(maximumRows - 1);
    for (uint16_t r = 0; r < maximumRows; ++r) {
      IndexRow& row = table->Row(r);
      row.rowFlag = kIndexRowReady;
      row.eRowStatus = notInService;
      row.sRowIndex[0] = 0;
      row.ucBlockAlarmCheck = 0;
    }
  }
  // A lock left by a process that died while sorting is released here.
  table->eIndexLock = accessOk;
  return 0;
}

// Example with three indexes 2, 5, 7: 2*1000000 + 5*1000 + 7 = 2005007. With no indexes, or more
// than three, the key is row*10, so the walk follows storage order. The high word is zeroed, so
// only this key orders the row.
uint32_t IntegerHash(IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return 0;
  IndexRow& entry = table->Row(row);
  // Unsigned arithmetic: large indexes wrap as the board's 32-bit code does.
  const uint32_t i0 = static_cast<uint32_t>(static_cast<int32_t>(entry.sRowIndex[0]));
  // Negative indexes are sign-extended, then wrapped into the unsigned key.
  const uint32_t i1 = static_cast<uint32_t>(static_cast<int32_t>(entry.sRowIndex[1]));
  const uint32_t i2 = static_cast<uint32_t>(static_cast<int32_t>(entry.sRowIndex[2]));
  uint32_t key;
  switch (table->ucNumberOfIndexes) {
    case 1: key = i0 * 1000000u; break;
    case 2: key = i0 * 1000000u + i1 * 1000u; break;
    case 3: key = i0 * 1000000u + i1 * 1000u + i2; break;
    default: key = static_cast<uint32_t>(row) * 10u; break;
  }
  entry.longHashLow = key;
  entry.longHashHigh = 0;
  return key;
}

// Both words are stored, but only the low one is returned.
uint32_t OidHash(IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return 0;
  IndexRow& entry = table->Row(row);
  static constexpr uint32_t kWeights[10] = {1,       220,      64000,     128000,     1024000,
                                            8192000, 65536000, 524288000, 1048576000, 2097152000};
  const uint16_t* c = entry.oidIndex.usOIDValue;
  const int length = entry.oidIndex.usOIDLength > kMaxOidComponents
                         ? kMaxOidComponents
                         : entry.oidIndex.usOIDLength;
  // Example with length 10: only c[9]*1 + c[8]*220, because the loop stops once the component
  // index reaches 7.
  uint32_t low = 0;
  // The trailing components, the last with weight 1, down to component 8.
  for (int k = 0; k <= 9 && length - 1 - k > 7; ++k) low += kWeights[k] * c[length - 1 - k];
  // Length first, then components 6 to 8 (zero when the OID is shorter).
  const uint32_t high = (static_cast<uint32_t>(length + table->ucNumberOfIndexes) << 25) +
                        (static_cast<uint32_t>(c[6]) << 8) + static_cast<uint32_t>(c[7]) * 16u +
                        c[8];
  // Example: a 10-component OID in a one-index table has 11 << 25 at the top of the high word, so
  // longer OIDs walk after shorter ones.
  entry.longHashLow = low;
  entry.longHashHigh = high;
  return low;
}

// Returns 0 whether the sort ran or was only marked owed, and kNoRow only for a detached table.
uint16_t SortUsingHash(IndexColumn* table) {
  if (!SegmentAttached(table)) return kNoRow;
  if (!SortingEnabled()) {
    // Owed to the table: sorted by the first lookup or change, in any process, that
    // finds sorting allowed again (SortIfOwed), whoever cleared the word. Until then
    // the highest active row is unknown, so scans bounded by it cover every row.
    // Looked at again in case the suspension ended between the test and the mark.
    table->ucSortPending = 1;
    table->usHighestActiveRow = static_cast<uint16_t>(table->usMaximumNumberOfRows - 1);
    if (!SortingEnabled()) return 0;
  }
  // While the lock reads locked, EntityFind, EntityAdd, EntityNext and SortIfOwed in other
  // processes refuse the table instead of reading half-written positions.
  table->eIndexLock = locked;
  // The mark is cleared before sorting, so a suspension marked during the sort is not lost.
  table->ucSortPending = 0;
  g_walkOrder(table);
  table->eIndexLock = accessOk;
  return 0;
}

// A table already being sorted is left alone rather than sorted twice at once.
void SortIfOwed(IndexColumn* table) {
  if (SegmentAttached(table) && table->ucSortPending != 0 && SortingEnabled() &&
      table->eIndexLock == accessOk) {
    SortUsingHash(table);
  }
}

void SortOwedTables() {
  IndexColumn* tables[kMaxIndexTables];
  const int count = AttachedIndexTables(tables, kMaxIndexTables);
  for (int i = 0; i < count; ++i) SortIfOwed(tables[i]);
}

// The word must be cleared first; otherwise each owed sort would only be marked again.
void ResumeSorting() {
  if (SegmentAttached(ptrCommonVolatileMemory)) ptrCommonVolatileMemory->sortDisabled = 0;
  SortOwedTables();
}

uint16_t EntitySort(IndexColumn* table) { return SortUsingHash(table); }

// Refuses while the table is locked, and also when the common segment is detached.
uint16_t EntityFind(IndexColumn* table, const int16_t* indexes) {
  if (!SegmentAttached(table) || !SegmentAttached(ptrCommonVolatileMemory)) return kNoRow;
  if (table->eIndexLock != accessOk) return kNoRow;
  SortIfOwed(table);
  const uint16_t row = FindActiveRow(table, indexes);
  // A found row with no position, such as one written by EntityAddRow, is still returned; the sort
  // makes later walks include it.
  if (row != kNoRow && !HasPosition(table, table->Row(row))) {
    SortUsingHash(table);  // marks the sort as owed while sorting is suspended
  }
  return row;
}

// Neither locks nor sorts. Rows whose first index is 0 never match, and a null request is refused
// even for a table without indexes.
uint16_t FindTheEntityRow(const IndexColumn* table, const int16_t* indexes) {
  if (!SegmentAttached(table) || indexes == nullptr) return kNoRow;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus == active && row.sRowIndex[0] != 0 && IndexesEqual(table, row, indexes)) {
      return r;
    }
  }
  return kNoRow;
}

// Arguments are truncated to 16 bits. The third is passed always, but only the table's own index
// count is compared.
uint16_t FindIndexedRow(const IndexColumn* table, int first, int second, int third) {
  const int16_t indexes[3] = {static_cast<int16_t>(first), static_cast<int16_t>(second),
                              static_cast<int16_t>(third)};
  return FindTheEntityRow(table, indexes);
}

uint16_t FindTheIndexRow(const IndexColumn* table, const int16_t* indexes) {
  return FindTheEntityRow(table, indexes);
}

uint16_t EntityAdd(IndexColumn* table, const int16_t* indexes, RowStatus status) {
  if (!SegmentAttached(table) || table->eIndexLock != accessOk) return kNoRow;
  if (indexes == nullptr && IndexCount(table) > 0) return kNoRow;
  SortIfOwed(table);
  // The same search as EntityFind, but a missing common record must not let a second
  // row with the same indexes in.
  uint16_t row = FindActiveRow(table, indexes);
  // An active row with the same indexes is reused with its new status, so no duplicate is added.
  if (row != kNoRow) {
    if (!HasPosition(table, table->Row(row)) && SortingEnabled()) SortUsingHash(table);
    IndexRow& entry = table->Row(row);
    CountStatusChange(table, entry.eRowStatus, status);
    entry.eRowStatus = status;
    return row;
  }
  // The first free row in storage order is taken; a full table gives kNoRow.
  for (row = 0; row < table->usMaximumNumberOfRows; ++row) {
    if (table->Row(row).eRowStatus == notInService) break;
  }
  if (row >= table->usMaximumNumberOfRows) return kNoRow;
  IndexRow& entry = table->Row(row);
  for (int i = 0; i < IndexCount(table); ++i) entry.sRowIndex[i] = indexes[i];
  entry.eRowStatus = status;
  // A row added as notInService stays free and is not counted.
  if (status != notInService) ++table->intNumberOfRows;
  // The key must be stored before the sort, which orders rows by it.
  IntegerHash(table, row);
  SortUsingHash(table);
  return row;
}

// The caller chooses the row. This is accepted when the table is unlocked or locked with the
// caller's own lockValue. The row gets no position and no sort runs; a later EntityFind or
// EntityAdd that finds it starts the sort.
uint16_t EntityAddRow(IndexColumn* table, const int16_t* indexes, RowStatus status,
                      uint16_t row, int32_t lockValue) {
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return kNoRow;
  if (table->eIndexLock != accessOk && table->eIndexLock != lockValue) {
    if (ConsoleDebugEnabled()) {
      fprintf(ConsoleDebugGuard().telnetDebugPtr,
              "EntityAddRow() ERROR - Table Locked, processID %d\r\n",
             static_cast<int>(table->eIndexLock));
    }
    return kNoRow;
  }
  if (indexes == nullptr && IndexCount(table) > 0) return kNoRow;
  IndexRow& entry = table->Row(row);
  for (int i = 0; i < IndexCount(table); ++i) entry.sRowIndex[i] = indexes[i];
  CountStatusChange(table, entry.eRowStatus, status);
  entry.eRowStatus = status;
  entry.usLogicalPosition = kNoRow;
  IntegerHash(table, row);
  return row;
}

// The second index is replaced by 1 to count. Example: {4, x, 9} with count 3 adds {4,1,9},
// {4,2,9} and {4,3,9}, one sort each. A failure does not stop the loop, but the result is then
// kNoRow.
uint16_t CreateRows(IndexColumn* table, const int16_t* indexes, int count) {
  if (!SegmentAttached(table) || indexes == nullptr || count <= 0) return kNoRow;
  int16_t values[kMaxIndexes] = {0, 0, 0};
  for (int i = 0; i < IndexCount(table); ++i) values[i] = indexes[i];
  uint16_t last = kNoRow;
  bool failed = false;
  for (int n = 1; n <= count; ++n) {
    values[1] = static_cast<int16_t>(n);
    last = EntityAdd(table, values, active);
    if (last == kNoRow) failed = true;
  }
  return failed ? kNoRow : last;
}

// Freeing an already free row changes nothing and still returns the row. The first index is zeroed
// so that integer lookups skip the slot.
uint16_t IndexRowDelete(IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return kNoRow;
  IndexRow& entry = table->Row(row);
  if (entry.eRowStatus != notInService) {
    entry.eRowStatus = notInService;
    entry.usLogicalPosition = kNoRow;
    entry.sRowIndex[0] = 0;
    if (table->intNumberOfRows > 0) --table->intNumberOfRows;
    SortUsingHash(table);
  }
  return row;
}

// The lookup goes through EntityFind, so a locked table or detached common segment gives kNoRow.
uint16_t EntityDelete(IndexColumn* table, const int16_t* indexes) {
  const uint16_t row = EntityFind(table, indexes);
  if (row == kNoRow) return kNoRow;
  return IndexRowDelete(table, row);
}

uint16_t FindFirstAvailableRow(const IndexColumn* table) {
  if (!SegmentAttached(table)) return kNoRow;
  // A table whose count of non-free rows reaches capacity is reported full without a scan.
  if (table->intNumberOfRows >= table->usMaximumNumberOfRows) return kNoRow;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const RowStatus status = table->Row(r).eRowStatus;
    if (status != active && status != notReady && status != createAndGo &&
        status != createAndWait) {
      return r;
    }
  }
  return kNoRow;
}

// Needs an active row whose OID has the same length and the same components; a length of 0 or
// above the limit never matches.
uint16_t SearchForOid(const IndexColumn* table, const OID* oid) {
  if (!SegmentAttached(table) || oid == nullptr) return kNoRow;
  const uint16_t length = oid->usOIDLength;
  if (length == 0 || length > kMaxOidComponents) return kNoRow;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus != active || row.oidIndex.usOIDLength != length) continue;
    if (std::memcmp(row.oidIndex.usOIDValue, oid->usOIDValue, length * sizeof(uint16_t)) == 0) {
      return r;
    }
  }
  return kNoRow;
}

// kFirstOfWalk asks for position 0. Any other row must be in range and hold a position, or the
// walk ends.
uint16_t NextLogicalRow(const IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table)) return kNoRow;
  const uint16_t capacity = table->usMaximumNumberOfRows;
  uint32_t wanted = 0;
  if (row != kFirstOfWalk) {
    if (row >= capacity || !HasPosition(table, table->Row(row))) return kNoRow;
    wanted = table->Row(row).usLogicalPosition + 1u;
  }
  // The active row with the smallest position from the wanted one on. Positions held
  // by rows no longer active are passed over wherever those rows are stored.
  uint16_t best = kNoRow;
  // Example: active rows hold positions 0, 1 and 3 after a delete. From the row at 1 the wanted
  // position is 2; nothing holds it, so the row at 3 is returned. An exact hit stops the scan
  // early.
  uint32_t bestPosition = capacity;
  for (uint16_t r = 0; r < capacity; ++r) {
    const IndexRow& entry = table->Row(r);
    if (entry.eRowStatus != active) continue;
    const uint32_t position = entry.usLogicalPosition;
    if (position >= wanted && position < bestPosition) {
      best = r;
      bestPosition = position;
      if (position == wanted) break;
    }
  }
  return best;
}

// Refuses while the lock word holds any value other than accessOk, including during a sort.
uint16_t EntityNext(const IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table)) return kNoRow;
  if (table->eIndexLock != accessOk) {
    if (ConsoleDebugEnabled()) {
      fprintf(ConsoleDebugGuard().telnetDebugPtr,
              "EntityNext() ERROR - Table Locked, processID %d \r\n",
             static_cast<int>(table->eIndexLock));
    }
    return kNoRow;
  }
  return NextLogicalRow(table, row);
}

// Linear scan; positions at or above the capacity are refused.
uint16_t FindIndexLogicalRow(const IndexColumn* table, uint16_t position) {
  if (!SegmentAttached(table) || position >= table->usMaximumNumberOfRows) return kNoRow;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& entry = table->Row(r);
    if (entry.eRowStatus == active && entry.usLogicalPosition == position) return r;
  }
  return kNoRow;
}

// Returns 0 while the row count fits the capacity, and kNoRow once it exceeds it.
uint16_t CheckMaximumRows(const IndexColumn* table) {
  if (!SegmentAttached(table)) return kNoRow;
  return table->intNumberOfRows > table->usMaximumNumberOfRows ? kNoRow : 0;
}

// For OID and string tables, request[0] holds a component count and the components follow;
// requestWords bounds every read. Bit 0 of flags asks for a walk.
uint16_t IndexFindRow(IndexColumn* table, const uint16_t* request, uint32_t flags,
                      uint32_t requestWords) {
  uiDiscreteValueIndex = 0;
  if (!SegmentAttached(table) || request == nullptr || requestWords == 0) return kNoRow;
  const bool walk = (flags & 1u) != 0;
  if (!walk && request[0] == 0) return 2;
  // An empty table gives kNoRow for both walks and exact matches.
  if (table->intNumberOfRows == 0) return kNoRow;
  SortIfOwed(table);  // a walk needs the positions; an exact match never does
  const bool firstOfWalk = walk && request[0] == 0;
  const uint16_t capacity = table->usMaximumNumberOfRows;

  switch (table->itRowIndexType) {
    case oidIndex: {
      if (firstOfWalk) {
        uiDiscreteValueIndex = 1;
        return NextLogicalRow(table, kFirstOfWalk);
      }
      // The row's OID must be a prefix of the request's components.
      uint32_t requestLength = request[0];
      // Example: request {5, a, b, c, d, e} with requestWords 4 clamps the length to 3.
      if (requestLength > requestWords - 1) requestLength = requestWords - 1;
      for (uint16_t r = 0; r < capacity; ++r) {
        const IndexRow& entry = table->Row(r);
        const uint32_t length = entry.oidIndex.usOIDLength;
        if (entry.eRowStatus != active || length > requestLength || length > kMaxOidComponents) {
          continue;
        }
        // The first active row in storage order whose OID is a prefix wins, not the longest one.
        if (std::memcmp(entry.oidIndex.usOIDValue, request + 1, length * sizeof(uint16_t)) != 0) {
          continue;
        }
        // Example: a row OID of length 3 under a request of length 5 stores request[4]; the test
        // keeps that read within the request.
        if (table->ucNumberOfIndexes == 1 && length + 1 <= requestLength) {
          uiDiscreteValueIndex = request[length + 1];
        }
        return r;
      }
      return kNoRow;
    }
    case stringIndex: {
      if (firstOfWalk) {
        uiDiscreteValueIndex = 1;
        return NextLogicalRow(table, kFirstOfWalk);
      }
      const uint32_t length = request[0];
      const bool oneIndex = table->ucNumberOfIndexes == 1;
      // The components, and for a one-index table the word after them.
      if (length > kMaxOidComponents || length + (oneIndex ? 2u : 1u) > requestWords) {
        return kNoRow;
      }
      for (uint16_t r = 0; r < capacity; ++r) {
        const IndexRow& entry = table->Row(r);
        if (entry.eRowStatus != active || entry.oidIndex.usOIDLength != length) continue;
        if (std::memcmp(entry.oidIndex.usOIDValue, request + 1, length * sizeof(uint16_t)) != 0) {
          continue;
        }
        // Only the low 16 bits of the first index are compared.
        if (oneIndex && request[length + 1] != static_cast<uint16_t>(entry.sRowIndex[0])) continue;
        return r;
      }
      return kNoRow;
    }
    case integerIndex: {
      // An integer walk leaves uiDiscreteValueIndex at 0.
      if (firstOfWalk) return NextLogicalRow(table, kFirstOfWalk);
      const int count = IndexCount(table);
      if (static_cast<uint32_t>(count) > requestWords) return kNoRow;
      for (uint16_t r = 0; r < capacity; ++r) {
        const IndexRow& entry = table->Row(r);
        if (entry.eRowStatus != active || entry.sRowIndex[0] == 0) continue;
        bool equal = true;
        for (int i = 0; i < count && equal; ++i) {
          // Index bits are compared as unsigned, so an index of -1 matches the request word
          // 0xFFFF. A zero index never matches.
          equal = entry.sRowIndex[i] != 0 && static_cast<uint16_t>(entry.sRowIndex[i]) == request[i];
        }
        if (equal) return r;
      }
      return kNoRow;
    }
  }
  return kNoRow;
}

// Under the process mutex the lock word takes lockValue when it is free or already holds that
// value. The word is then set to accessOk, and 0 is returned in every case.
int LockIndexTable(IndexColumn* table, int32_t lockValue) {
  if (!SegmentAttached(table)) return 0;
  pthread_mutex_lock(&g_lockMutex);
  if (table->eIndexLock == accessOk || table->eIndexLock == lockValue) {
    table->eIndexLock = static_cast<IndexLock>(lockValue);
  }
  pthread_mutex_unlock(&g_lockMutex);
  table->eIndexLock = accessOk;
  return 0;
}

int FormatIndexRow(const IndexColumn* table, uint16_t row, char* text, uint32_t size) {
  // The text starts empty, so an invalid table or row leaves an empty string.
  if (text == nullptr || size == 0) return 0;
  text[0] = '\0';
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return 0;
  const IndexRow& entry = table->Row(row);
  int used = snprintf(text, size, "row %4u, logical %5u, status %d, index %d.%d, address 0x%08x, oid ",
                      row, entry.usLogicalPosition, static_cast<int>(entry.eRowStatus),
                      entry.sRowIndex[0], entry.sRowIndex[1], entry.ptrProperties);
  const int length = entry.oidIndex.usOIDLength > kMaxOidComponents ? kMaxOidComponents
                                                                     : entry.oidIndex.usOIDLength;
  // Components stop once the buffer is full. The return is snprintf's running count, which can
  // exceed size after truncation.
  for (int i = 0; i < length && used >= 0 && static_cast<uint32_t>(used) < size; ++i) {
    used += snprintf(text + used, size - used, i == 0 ? "%u" : ".%u", entry.oidIndex.usOIDValue[i]);
  }
  return used;
}

namespace {

void WriteHeader(FILE* out, const IndexColumn* table) {
  fprintf(out,
          "IndexColumnDisplay() flag 0x%04x, rows %u of %u, row size %u, type %d, indexes %u, "
          "lock %d, highest active %u\n\r",
          table->intColumnFlag, table->intNumberOfRows, table->usMaximumNumberOfRows,
          table->ucharSizeOfRow, static_cast<int>(table->itRowIndexType),
          table->ucNumberOfIndexes, static_cast<int>(table->eIndexLock),
          table->usHighestActiveRow);
}

void WriteRow(FILE* out, const IndexColumn* table, uint16_t row) {
  // Longer row text is cut at this size.
  char text[320];
  FormatIndexRow(table, row, text, sizeof(text));
  fprintf(out, "IndexRowDisplay() %s\n\r", text);
}

void WriteEntries(FILE* out, const IndexColumn* table) {
  uint16_t row = NextLogicalRow(table, kFirstOfWalk);
  // Bounded by the capacity so that damaged positions cannot loop the dump.
  for (uint16_t n = 0; row != kNoRow && n < table->usMaximumNumberOfRows; ++n) {
    WriteRow(out, table, row);
    row = NextLogicalRow(table, row);
  }
}

}  // namespace

// Each display writes only while StartTelnetDebug reports the debug stream open, and closes it
// with StopTelnetDebug afterwards.
void IndexColumnHeaderDisplay(const IndexColumn* table) {
  if (!SegmentAttached(table) || StartTelnetDebug() == 0) return;
  WriteHeader(ConsoleDebugGuard().telnetDebugPtr, table);
  StopTelnetDebug();
}

void IndexRowDisplay(const IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table) || StartTelnetDebug() == 0) return;
  WriteRow(ConsoleDebugGuard().telnetDebugPtr, table, row);
  StopTelnetDebug();
}

void IndexEntryDisplay(const IndexColumn* table) {
  if (!SegmentAttached(table) || StartTelnetDebug() == 0) return;
  WriteEntries(ConsoleDebugGuard().telnetDebugPtr, table);
  StopTelnetDebug();
}

// The header comes first, then the rows in walk order.
void IndexColumnDisplay(const IndexColumn* table) {
  if (!SegmentAttached(table) || StartTelnetDebug() == 0) return;
  WriteHeader(ConsoleDebugGuard().telnetDebugPtr, table);
  WriteEntries(ConsoleDebugGuard().telnetDebugPtr, table);
  StopTelnetDebug();
}
