/*
 * Keeps the shared current alarm index in step with one property's alarm state. A nominal state
 * blanks and unlists the OID's row, and any other state rewrites the listed row's value and state
 * or claims a free row for a new OID. Every change in which rows are listed re-sorts the table by
 * hash.
 */
#include "common/property/current_alarm_table.h"

#include "common/records/property_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"

namespace {
}  // namespace

uint16_t CurrentAlarmTableUpdate(const OID* oid, int16_t alarmValue, int32_t alarmState) {
  IndexColumn* table = ptrCurrentAlarmTableIndex;
  if (!SegmentAttached(table) || oid == nullptr) return kNoRow;
  uint16_t row = SearchForOid(table, oid);
  if (row != kNoRow) {
    IndexRow& entry = table->Row(row);
    if (alarmState == heCommonNominal) {
      entry.oidIndex.usOIDLength = 0;
      entry.eRowStatus = notInService;
      entry.usLogicalPosition = kNoRow;
      // Guarded so the row count never drops below zero.
      if (table->intNumberOfRows > 0) --table->intNumberOfRows;
      SortUsingHash(table);
    } else {
      entry.sRowIndex[0] = alarmValue;
      entry.sRowIndex[1] = static_cast<int16_t>(alarmState);
    }
    return 0;
  }
  if (alarmState == heCommonNominal) return 0;
  // An OID with no components or more than kMaxOidComponents is refused before a row is claimed,
  // so a bad OID never reaches copyOIDfar.
  if (oid->usOIDLength == 0 || oid->usOIDLength > kMaxOidComponents) return kNoRow;
  row = FindFirstAvailableRow(table);
  if (row == kNoRow) return kNoRow;
  IndexRow& entry = table->Row(row);
  copyOIDfar(&entry.oidIndex, oid);
  entry.sRowIndex[0] = alarmValue;
  entry.sRowIndex[1] = static_cast<int16_t>(alarmState);
  entry.sRowIndex[2] = 0;
  OidHash(table, row);
  entry.eRowStatus = active;
  // Capped at usMaximumNumberOfRows so the count never exceeds the table size.
  if (table->intNumberOfRows < table->usMaximumNumberOfRows) ++table->intNumberOfRows;
  SortUsingHash(table);
  return 0;
}
