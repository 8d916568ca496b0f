// The one function that serves a field of a record for the request in progress. The
// columns themselves (kind, place, size and writable range of each field) are
// described in common/model/settable_columns.h, where main's file readers check the
// values they load against the same ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/model/settable_columns.h"
#include "common/util/date_time.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/snmp_context.h"
#include "mibagent/agentx/table_walk.h"

// A field of a record: its bytes must lie inside the record, which the static
// tables of settable_columns.h guarantee through offsetof/sizeof.
inline int ServeColumn(const SettableColumn& column, uint8_t* record) {
  uint8_t* field = record + column.offset;
  switch (column.kind) {
    case ColumnKind::kInt16: return HandleFarInteger(field, column.max, column.min);
    case ColumnKind::kInt32: return HandleFarLongInteger(field, column.max, column.min);
    case ColumnKind::kByte: return HandleIntegerFromChar(field, column.max, column.min);
    case ColumnKind::kText: return HandleString(field, column.bytes, static_cast<uint16_t>(column.max), 0, 0);
    case ColumnKind::kDate: {
      if (IsSet()) return kWalkNoSuchName;
      uint32_t seconds;
      std::memcpy(&seconds, field, sizeof(seconds));
      return HandleDateRO(seconds);
    }
    case ColumnKind::kOctets8: return HandleString(field, column.bytes, 0, kEncodedDateAndTimeLength, 0);
    case ColumnKind::kNone: break;
  }
  return kCellNoColumn;
}

template <size_t N>
inline int ServeColumnOf(const SettableColumn (&columns)[N], uint16_t column, void* record) {
  if (column >= N || columns[column].kind == ColumnKind::kNone) return kCellNoColumn;
  return ServeColumn(columns[column], static_cast<uint8_t*>(record));
}

