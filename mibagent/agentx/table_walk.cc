/*
 * Walks tables for the sub-agent. A key source visits the (key, row) pairs of a table, and
 * ServeTable answers GET and SET by exact match. It answers GETNEXT with the smallest key after
 * the request's, column by column. Keys are 16-bit words compared word by word, with a prefix
 * ordered first. Every search rescans the whole source, so sources may visit rows in any order. A
 * visitor returns false to stop a scan early.
 */
#include "mibagent/agentx/table_walk.h"

#include <cstring>

#include "common/records/property_records.h"
#include "common/db/shared_memory.h"
#include "mibagent/agentx/snmp_context.h"

// For example, {1,2} against {1,2,3} gives -1, and {1,3} against {1,2,9} gives 1.
int CompareRowKeys(const uint16_t* a, uint32_t aLength, const uint16_t* b, uint32_t bLength) {
  const uint32_t common = aLength < bLength ? aLength : bLength;
  for (uint32_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

namespace {

// Rows that may be active: 0..usHighestActiveRow, never beyond the capacity.
uint32_t RowsToScan(const IndexColumn* table) {
  // A missing segment or an index table not marked ready yields no rows.
  if (!SegmentAttached(table) || table->intColumnFlag != kIndexColumnReady) return 0;
  uint32_t rows = static_cast<uint32_t>(table->usHighestActiveRow) + 1;
  // For example, a highest active row of 9 with a capacity of 5 scans rows 0..4.
  if (rows > table->usMaximumNumberOfRows) rows = table->usMaximumNumberOfRows;
  return rows;
}

uint32_t IndexCountOf(const IndexColumn* table) {
  // Keys carry at most three index words.
  return table->ucNumberOfIndexes > 3 ? 3 : table->ucNumberOfIndexes;
}

void ScanIntegerKeys(const void* context, KeyVisitor visit, void* state) {
  const IndexColumn* table = *static_cast<const IndexColumn* const*>(context);
  const uint32_t rows = RowsToScan(table);
  for (uint32_t r = 0; r < rows; ++r) {
    const IndexRow& entry = table->Row(r);
    if (entry.eRowStatus != active) continue;
    RowKey key{};
    key.length = static_cast<uint16_t>(IndexCountOf(table));
    // Each index value is narrowed to 16 bits.
    for (uint32_t i = 0; i < key.length; ++i) key.words[i] = static_cast<uint16_t>(entry.sRowIndex[i]);
    if (!visit(state, key, static_cast<uint16_t>(r))) return;
  }
}

// Fills the row's OID as an index: length word, components.
bool OidKey(const IndexRow& entry, RowKey* key) {
  // An empty or overlong OID gives no key, and the row is skipped. An OID of three components
  // becomes {3, c1, c2, c3}, four words.
  const uint16_t length = entry.oidIndex.usOIDLength;
  if (length == 0 || length > kMaxOidComponents) return false;
  key->words[0] = length;
  std::memcpy(key->words + 1, entry.oidIndex.usOIDValue, length * sizeof(uint16_t));
  key->length = static_cast<uint16_t>(length + 1);
  return true;
}

void ScanOidKeys(const void* context, KeyVisitor visit, void* state) {
  const IndexColumn* table = *static_cast<const IndexColumn* const*>(context);
  const uint32_t rows = RowsToScan(table);
  for (uint32_t r = 0; r < rows; ++r) {
    const IndexRow& entry = table->Row(r);
    RowKey key{};
    if (entry.eRowStatus != active || !OidKey(entry, &key)) continue;
    if (!visit(state, key, static_cast<uint16_t>(r))) return;
  }
}

void ScanDiscreteKeys(const void* context, KeyVisitor visit, void* state) {
  const IndexColumn* table = *static_cast<const IndexColumn* const*>(context);
  const uint32_t rows = RowsToScan(table);
  for (uint32_t r = 0; r < rows; ++r) {
    const IndexRow& entry = table->Row(r);
    RowKey key{};
    if (entry.eRowStatus != active || !OidKey(entry, &key)) continue;
    // The row keeps the number of values it was published with; the record itself
    // is checked when the cell is served.
    int values = entry.sRowIndex[0];
    // Never more values than there are slots.
    if (values > kDiscreteValueSlots) values = kDiscreteValueSlots;
    for (int v = 1; v <= values; ++v) {
      // The value number goes after the OID. The base key keeps its length, so the next value
      // overwrites the same word.
      key.words[key.length] = static_cast<uint16_t>(v);
      RowKey withValue = key;
      ++withValue.length;
      if (!visit(state, withValue, static_cast<uint16_t>(r))) return;
    }
  }
}

void ScanCountedKeys(const void* context, KeyVisitor visit, void* state) {
  // Keys run 1..count for rows 0..count-1. A count of 0 gives no keys.
  const uint16_t count = *static_cast<const uint16_t*>(context);
  for (uint16_t n = 1; n <= count; ++n) {
    RowKey key{};
    key.length = 1;
    key.words[0] = n;
    if (!visit(state, key, static_cast<uint16_t>(n - 1))) return;
  }
}

struct NextSearch {
  // best holds the smallest key seen so far that lies after after.
  const uint16_t* after;  // null: the first key
  uint32_t afterLength;
  bool found;
  RowKey best;
  uint16_t row;
};

bool VisitNext(void* state, const RowKey& key, uint16_t row) {
  NextSearch* search = static_cast<NextSearch*>(state);
  if (search->after != nullptr &&
      CompareRowKeys(key.words, key.length, search->after, search->afterLength) <= 0) {
    return true;
  }
  if (!search->found || CompareRowKeys(key.words, key.length, search->best.words, search->best.length) < 0) {
    search->best = key;
    search->row = row;
    search->found = true;
  }
  return true;
}

struct ExactSearch {
  const uint16_t* words;
  uint32_t length;
  bool found;
  RowKey key;
  uint16_t row;
};

bool VisitExact(void* state, const RowKey& key, uint16_t row) {
  ExactSearch* search = static_cast<ExactSearch*>(state);
  if (CompareRowKeys(key.words, key.length, search->words, search->length) != 0) return true;
  search->found = true;
  search->key = key;
  search->row = row;
  // Returning false stops the scan at the first match.
  return false;
}

bool FindNextKey(const KeySource& keys, const uint16_t* after, uint32_t afterLength,
                 RowKey* key, uint16_t* row) {
  NextSearch search{after, afterLength, false, {}, kNoRow};
  keys.scan(keys.context, VisitNext, &search);
  if (!search.found) return false;
  *key = search.best;
  *row = search.row;
  return true;
}

void WriteKey(uint16_t* op, uint16_t column, const RowKey& key) {
  // Rewrites the request OID from op as the column followed by the key. objend marks where the
  // response name ends.
  ClearObjidFrom(op);
  op[0] = column;
  std::memcpy(op + 1, key.words, key.length * sizeof(uint16_t));
  scon.objend = op + 1 + key.length;
}

}  // namespace

// The pointer to the table pointer is kept, so each scan reads whichever table is attached at that
// moment.
KeySource IntegerIndexKeys(const IndexColumn* const* table) { return {ScanIntegerKeys, table}; }
KeySource OidIndexKeys(const IndexColumn* const* table) { return {ScanOidKeys, table}; }
KeySource DiscreteValueKeys(const IndexColumn* const* table) { return {ScanDiscreteKeys, table}; }
KeySource CountedKeys(const uint16_t* count) { return {ScanCountedKeys, count}; }

int ServeTable(uint16_t* op, uint16_t columns, const KeySource& keys, CellFunction cell) {
  const uint32_t available = RequestWordsAt(op);
  if (!IsGetNext()) {
    // A GET or SET needs a column in range and at least one index word.
    if (available < 2 || op[0] < 1 || op[0] > columns) return kWalkNoSuchName;
    ExactSearch search{op + 1, available - 1, false, {}, kNoRow};
    keys.scan(keys.context, VisitExact, &search);
    if (!search.found) return kWalkNoSuchName;
    scon.objend = op + available;
    const int result = cell(op[0], search.row, search.key);
    // For an exact request, "not here" and "no column" both mean noSuchName.
    return (result == kWalkNotHere || result == kCellNoColumn) ? kWalkNoSuchName : result;
  }

  // GETNEXT: the request's column and the index words after it (a prefix at most
  // one word longer than any key is enough to order it).
  uint16_t column = available >= 1 ? op[0] : 0;
  uint16_t after[kRowKeyWords + 1];
  uint32_t afterLength = 0;
  if (available >= 2) {
    afterLength = available - 1;
    if (afterLength > kRowKeyWords + 1) afterLength = kRowKeyWords + 1;
    std::memcpy(after, op + 1, afterLength * sizeof(uint16_t));
  }
  // With no column, or no index words, the walk starts from the first key. Column 0 becomes column
  // 1.
  bool fromFirst = afterLength == 0;
  if (column == 0) {
    column = 1;
    fromFirst = true;
  }
  // Each later column starts again from its first key.
  for (; column <= columns; ++column, fromFirst = true) {
    RowKey key{};
    uint16_t row = kNoRow;
    const uint16_t* from = fromFirst ? nullptr : after;
    uint32_t fromLength = fromFirst ? 0 : afterLength;
    while (FindNextKey(keys, from, fromLength, &key, &row)) {
      WriteKey(op, column, key);
      const int result = cell(column, row, key);
      // The cell has no such column, so the walk moves to the next column. For example, entity
      // column 1 goes on to column 2.
      if (result == kCellNoColumn) break;
      // A value or a real error ends the walk.
      if (result != kWalkNotHere && result != kWalkNoSuchName) return result;
      // No value in this row: the next row of the same column.
      std::memcpy(after, key.words, key.length * sizeof(uint16_t));
      afterLength = key.length;
      from = after;
      fromLength = afterLength;
    }
  }
  // Nothing left in any column: the OID is cleared and "not here" is returned, so the caller moves
  // past this table.
  ClearObjidFrom(op);
  return kWalkNotHere;
}

uint16_t HandleIntegerIndex(const IndexColumn* table, const uint16_t* indexes, uint32_t count) {
  ExactSearch search{indexes, count, false, {}, kNoRow};
  // IntegerIndexKeys takes a pointer to a pointer. The scan runs before return, so a local holder
  // is enough.
  const IndexColumn* const holder = table;
  KeySource keys = IntegerIndexKeys(&holder);
  keys.scan(keys.context, VisitExact, &search);
  // Returns kNoRow when no active row has these index words.
  return search.found ? search.row : kNoRow;
}
