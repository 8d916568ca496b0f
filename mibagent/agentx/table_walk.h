// Conceptual tables of the MIB: finding the row a request names (GET/SET) or the
// row that follows it (GETNEXT), column by column. A row is known by its key, the
// words that follow the column in the OID. The next row is always the one with the
// smallest key above the request's, whatever order the index table keeps, so a walk
// never repeats or goes back.
#pragma once

#include <cstdint>

#include "common/records/index_records.h"
#include "common/db/index_table.h"

// Words of one row key: an OID index (length word and 32 components) and the value
// number of a discrete property.
constexpr int kRowKeyWords = 2 + kMaxOidComponents;

struct RowKey {
  uint16_t length;
  uint16_t words[kRowKeyWords];
};

// Lexicographic order of OID suffixes: a key that is a prefix of another is smaller.
int CompareRowKeys(const uint16_t* a, uint32_t aLength, const uint16_t* b, uint32_t bLength);

// Visits one key; returns false to stop the scan.
using KeyVisitor = bool (*)(void* state, const RowKey& key, uint16_t row);

// The rows of one table, visited in any order.
struct KeySource {
  void (*scan)(const void* context, KeyVisitor visit, void* state);
  const void* context;
};

// Key sources over an index table: integer indexes (as many as the table has), the
// row's OID (length word first), or the OID followed by each discrete value number.
KeySource IntegerIndexKeys(const IndexColumn* const* table);
KeySource OidIndexKeys(const IndexColumn* const* table);
KeySource DiscreteValueKeys(const IndexColumn* const* table);
// Keys 1..count of a table without index structure; the row is key - 1.
KeySource CountedKeys(const uint16_t* count);

// A column that the table does not serve at all (GETNEXT goes on to the next column,
// GET answers noSuchName).
constexpr int kCellNoColumn = 7;

// Serves column `column` of a row. `key` is the row's key as written into the OID.
using CellFunction = int (*)(uint16_t column, uint16_t row, const RowKey& key);

// The table whose column sub-identifier is at `op` (objid word after the entry):
// GET/SET name one cell exactly; GETNEXT moves to the next existing cell, column by
// column (columns 1..columns), and answers kWalkNotHere past the last one. Cells that
// answer kWalkNotHere or kWalkNoSuchName in a GETNEXT (no reading) are skipped.
int ServeTable(uint16_t* op, uint16_t columns, const KeySource& keys, CellFunction cell);

// The row holding exactly these integer indexes, or kNoRow (GET lookups).
uint16_t HandleIntegerIndex(const IndexColumn* table, const uint16_t* indexes, uint32_t count);
