/*
 * Keeps the index-table rows that publish property records. AddPropertyEntry finds the row that
 * already holds the OID, or takes a free one. It points that row at the record's segment key and
 * offset and marks it active. Removal clears the row to notInService and drops the OID's
 * current-alarm listing; the record overloads also zero the record. Enable and disable switch a
 * published row between active and createAndWait. Changes that alter what a walk sees end in
 * SortUsingHash.
 */
#include "common/property/property_table.h"

#include <cstring>

#include "common/property/current_alarm_table.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"

namespace {

// The lengths must match before memcmp runs, and memcmp then reads only usOIDLength components of
// each OID; two 3-component OIDs compare 6 bytes.
bool SameOid(const OID& a, const OID& b) {
  return a.usOIDLength == b.usOIDLength &&
         std::memcmp(a.usOIDValue, b.usOIDValue, a.usOIDLength * sizeof(uint16_t)) == 0;
}

// The row published under `oid`, enabled or disabled. Disabled rows must be found too:
// a re-published or removed property that was disabled would otherwise leave its old
// row behind for good.
uint16_t FindPublishedRow(const IndexColumn* table, const OID* oid) {
  // An OID with a bad length gives kNoRow before any row is compared.
  if (oid == nullptr || oid->usOIDLength == 0 || oid->usOIDLength > kMaxOidComponents) {
    return kNoRow;
  }
  // Scans every slot up to capacity, because free rows can lie between taken ones.
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if ((row.eRowStatus == active || row.eRowStatus == createAndWait) &&
        SameOid(row.oidIndex, *oid)) {
      return r;
    }
  }
  return kNoRow;
}

// Frees a published row: the walk loses it and its current-alarm listing goes with it.
void UnpublishRow(IndexColumn* table, uint16_t row) {
  IndexRow& entry = table->Row(row);
  // The OID is copied out before the row is cleared, so the current-alarm update below still
  // receives it.
  OID oid;
  copyOIDfar(&oid, &entry.oidIndex);
  // A zero length keeps this row from matching any later OID lookup.
  entry.oidIndex.usOIDLength = 0;
  entry.eRowStatus = notInService;
  entry.usLogicalPosition = kNoRow;
  entry.ptrProperties = 0;
  entry.kTargetMemoryKey = 0;
  entry.uiTargetMemoryOffset = 0;
  if (table->intNumberOfRows > 0) --table->intNumberOfRows;
  CurrentAlarmTableUpdate(&oid, 0, heCommonNominal);
  SortUsingHash(table);
}

// The tables are told apart by pointer identity, so any table other than the discrete one counts
// as analog.
bool IsDiscreteTable(const IndexColumn* table) { return table == ptrDiscretePropertyTable; }

// Clears the record's row field first and returns the old row even when it was out of range or
// already free; only an in-range published row is unpublished. Example: field 7 with row 7 already
// free gives 7 and leaves the table unchanged.
uint16_t RemoveRow(IndexColumn* table, uint16_t* rowField) {
  const uint16_t row = *rowField;
  if (row == kNoRow) return kNoRow;
  *rowField = kNoRow;
  if (row < table->usMaximumNumberOfRows && table->Row(row).eRowStatus != notInService) {
    UnpublishRow(table, row);
  }
  return row;
}

uint16_t SetRowStatus(IndexColumn* table, uint16_t row, RowStatus status) {
  if (!SegmentAttached(table) || row >= table->usMaximumNumberOfRows) return kNoRow;
  IndexRow& entry = table->Row(row);
  // A free row holds no property; giving it a status would publish garbage.
  if (entry.eRowStatus == notInService) return kNoRow;
  // Re-sorts only when the status really changes, so repeating a disable costs nothing.
  if (entry.eRowStatus != status) {
    entry.eRowStatus = status;
    SortUsingHash(table);
  }
  return row;
}

}  // namespace

uint16_t AddPropertyEntry(IndexColumn* table, const OID* oid, uint32_t offset,
                          int numberOfValues, SegmentKey key) {
  if (!SegmentAttached(table) || oid == nullptr) return kNoRow;
  if (oid->usOIDLength == 0 || oid->usOIDLength > kMaxOidComponents) return kNoRow;
  uint16_t row = FindPublishedRow(table, oid);
  // An active row is returned as it is, so a second add with another key or offset changes
  // nothing.
  if (row != kNoRow && table->Row(row).eRowStatus == active) return row;
  // A createAndWait row is taken over and overwritten, and it keeps its place.
  const bool reused = row != kNoRow;
  if (!reused) row = FindFirstAvailableRow(table);
  if (row == kNoRow) return kNoRow;
  IndexRow& entry = table->Row(row);
  copyOIDfar(&entry.oidIndex, oid);
  entry.sRowIndex[0] = static_cast<int16_t>(numberOfValues);
  entry.sRowIndex[1] = 0;
  entry.sRowIndex[2] = 0;
  entry.kTargetMemoryKey = key;
  entry.uiTargetMemoryOffset = offset;
  entry.ucBlockAlarmCheck = 0;
  entry.eRowStatus = active;
  // A disabled row was never taken off the count, so only a newly taken row adds to it.
  if (!reused) ++table->intNumberOfRows;
  // The row's hash is set from the new OID before the sort.
  OidHash(table, row);
  SortUsingHash(table);
  return row;
}

uint16_t RemovePropertyEntry(IndexColumn* table, AnalogProperties* record) {
  if (!SegmentAttached(table) || record == nullptr || IsDiscreteTable(table)) return kNoRow;
  const uint16_t row = RemoveRow(table, &record->usAnalogIndexRow);
  if (row == kNoRow) return kNoRow;
  // Zeroing happens only when the record held a row; kNoRow leaves the record untouched.
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  return row;
}

uint16_t RemovePropertyEntry(IndexColumn* table, DiscreteProperties* record) {
  if (!SegmentAttached(table) || record == nullptr || !IsDiscreteTable(table)) return kNoRow;
  const uint16_t row = RemoveRow(table, &record->usDiscreteIndexRow);
  if (row == kNoRow) return kNoRow;
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  return row;
}

uint16_t RemovePropertyEntryByOid(IndexColumn* table, const OID* oid) {
  if (!SegmentAttached(table)) return kNoRow;
  const uint16_t row = FindPublishedRow(table, oid);
  if (row == kNoRow) return kNoRow;
  UnpublishRow(table, row);
  return row;
}

uint16_t DisablePropertyEntry(IndexColumn* table, const AnalogProperties* record) {
  if (record == nullptr) return kNoRow;
  return SetRowStatus(table, record->usAnalogIndexRow, createAndWait);
}

uint16_t DisablePropertyEntry(IndexColumn* table, const DiscreteProperties* record) {
  if (record == nullptr) return kNoRow;
  return SetRowStatus(table, record->usDiscreteIndexRow, createAndWait);
}

uint16_t EnablePropertyEntry(IndexColumn* table, const AnalogProperties* record) {
  if (record == nullptr) return kNoRow;
  return SetRowStatus(table, record->usAnalogIndexRow, active);
}

uint16_t EnablePropertyEntry(IndexColumn* table, const DiscreteProperties* record) {
  if (record == nullptr) return kNoRow;
  return SetRowStatus(table, record->usDiscreteIndexRow, active);
}
