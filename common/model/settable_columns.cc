/*
 * Reads a numeric column out of a record at its descriptor's byte offset, copying with memcpy so
 * any field alignment works. 16-bit and 32-bit fields come out signed, bytes unsigned, and every
 * other kind yields false.
 */
#include "common/model/settable_columns.h"

#include <cstring>

bool ColumnValue(const SettableColumn& column, const void* record, int32_t* value) {
  const uint8_t* field = static_cast<const uint8_t*>(record) + column.offset;
  switch (column.kind) {
    case ColumnKind::kInt16: {
      int16_t v;
      std::memcpy(&v, field, sizeof(v));
      *value = v;
      return true;
    }
    case ColumnKind::kInt32: {
      int32_t v;
      std::memcpy(&v, field, sizeof(v));
      *value = v;
      return true;
    }
    case ColumnKind::kByte:
      *value = field[0];
      return true;
    default:
      return false;
  }
}
