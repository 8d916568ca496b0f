// Operations on index tables: add, find, walk, delete and sort the rows of an
// IndexColumn. Every operation answers kNoRow (32766) for an absent or locked table,
// no match, no free row or an out-of-range row; nothing here allocates or throws.
#pragma once

#include "common/records/catalogue.h"
#include "common/records/index_records.h"
#include "common/records/oid.h"

// Largest table whose walk positions are computed with the per-call scratch arrays:
// the analog property table, the catalogue's largest, so every table fits. Larger
// tables fall back to the selection sort.
constexpr uint16_t kMaxSortedRows = kAnalogPropertyRows;
static_assert(kDiscretePropertyRows <= kMaxSortedRows && kMaxJars <= kMaxSortedRows,
              "every table of the catalogue is sorted with the scratch arrays");

// Words an IndexFindRow request may hold: a length word, 32 components and the word
// after them (the discrete value index or the string table's integer index).
constexpr uint32_t kIndexRequestWords = 2 + kMaxOidComponents;

// Set by IndexFindRow: the value index that followed a matched OID (one-index OID
// tables), 1 for the first row of a walk, else 0. Per process.
extern uint32_t uiDiscreteValueIndex;

// Sets up a table once per segment (header flag 0xCCCC); always releases the lock.
uint16_t InitIndexColumn(IndexColumn* table, uint8_t numberOfIndexes, IndexType type,
                         uint16_t maximumRows);

// Adds a row keyed by the table's integer indexes, or updates the status of the active
// row that already has them, and sorts. Returns the row.
uint16_t EntityAdd(IndexColumn* table, const int16_t* indexes, RowStatus status);
// Writes the given row without sorting (tables being rebuilt); accepted while the table
// is unlocked or holds the caller's lock value.
uint16_t EntityAddRow(IndexColumn* table, const int16_t* indexes, RowStatus status,
                      uint16_t row, int32_t lockValue);
// Adds rows (indexes[0], 1..count) as active; returns the last row, or kNoRow when any
// of them could not be added.
uint16_t CreateRows(IndexColumn* table, const int16_t* indexes, int count);

// First active row whose integer indexes equal the request; sorts first when that row
// has no walk position. Refuses while the table is locked.
uint16_t EntityFind(IndexColumn* table, const int16_t* indexes);
// The same match without the lock test and without sorting; a row whose first index
// is 0 never matches.
uint16_t FindTheEntityRow(const IndexColumn* table, const int16_t* indexes);
// FindTheEntityRow with the integer indexes given one by one (unused ones 0); an
// absent table has no row.
uint16_t FindIndexedRow(const IndexColumn* table, int first, int second = 0, int third = 0);
uint16_t FindTheIndexRow(const IndexColumn* table, const int16_t* indexes);

uint16_t EntityDelete(IndexColumn* table, const int16_t* indexes);
// Frees a row and sorts; a row that is already free is left as it is.
uint16_t IndexRowDelete(IndexColumn* table, uint16_t row);
uint16_t FindFirstAvailableRow(const IndexColumn* table);
uint16_t SearchForOid(const IndexColumn* table, const OID* oid);

// SNMP lookup. request[0] is the OID or string length (OID and string tables) or the
// first index (integer tables); the components or further indexes follow. The request
// holds requestWords words; nothing beyond them is read. flags bit 0 set with
// request[0] == 0 asks for the first row of a walk.
uint16_t IndexFindRow(IndexColumn* table, const uint16_t* request, uint32_t flags,
                      uint32_t requestWords = kIndexRequestWords);

// Next active row in walk order; kFirstOfWalk asks for the first.
uint16_t NextLogicalRow(const IndexColumn* table, uint16_t row);
// NextLogicalRow while the table is unlocked, else kNoRow.
uint16_t EntityNext(const IndexColumn* table, uint16_t row);
// The active row holding that walk position.
uint16_t FindIndexLogicalRow(const IndexColumn* table, uint16_t position);
// kNoRow when the row count exceeds the capacity, else 0.
uint16_t CheckMaximumRows(const IndexColumn* table);

// Recomputes every walk position and usHighestActiveRow. While
// CommonVolatileMemory.sortDisabled is set it only marks the sort as owed
// (ucSortPending). Returns 0, or kNoRow for an absent table.
uint16_t SortUsingHash(IndexColumn* table);
// Ends a suspension of sorting: clears sortDisabled and sorts every attached index
// table whose sort was asked for meanwhile, by any process.
void ResumeSorting();
// Does a sort owed to the table (or to every attached table) once sortDisabled is
// clear, whoever cleared it: lookups and adds call it, so a table never keeps stale
// positions after a suspension that ended without ResumeSorting.
void SortIfOwed(IndexColumn* table);
void SortOwedTables();
uint16_t EntitySort(IndexColumn* table);
// Stores (and returns) the sort key of an integer-indexed row.
uint32_t IntegerHash(IndexColumn* table, uint16_t row);
// Stores both sort words of an OID-indexed row; returns the low word.
uint32_t OidHash(IndexColumn* table, uint16_t row);

// Stores the lock value while the table is free or already holds it, then releases
// the table again; a table never stays locked across calls. Returns 0.
int LockIndexTable(IndexColumn* table, int32_t lockValue);

// Console dumps, printed only inside the console-debug guard.
void IndexColumnDisplay(const IndexColumn* table);
void IndexColumnHeaderDisplay(const IndexColumn* table);
// Every active row in walk order.
void IndexEntryDisplay(const IndexColumn* table);
void IndexRowDisplay(const IndexColumn* table, uint16_t row);
// The one-line text of a row used by the dumps; returns what snprintf returns.
int FormatIndexRow(const IndexColumn* table, uint16_t row, char* text, uint32_t size);

// How SortUsingHash orders the active rows, replaceable so that tests and benchmarks
// can run the same operations over a reference ordering. Returns the previous one;
// null restores the built-in ordering.
using WalkOrderFunction = void (*)(IndexColumn* table);
WalkOrderFunction SetWalkOrderFunction(WalkOrderFunction order);
// The built-in ordering (lock and sortDisabled are handled by SortUsingHash).
void AssignWalkPositions(IndexColumn* table);
