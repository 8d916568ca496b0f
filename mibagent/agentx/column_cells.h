// Columns of the maker-subtree tables described as data: the kind, place, size and
// writable range of each field of a record, and the one function that serves such a
// field for the request in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/util/date_time.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/snmp_context.h"
#include "mibagent/agentx/table_walk.h"

// How one column of a record is served. Columns are described as data; the few
// that are computed are handled by the table's own code before this is consulted.
enum class Kind : uint8_t { kNone, kInt16, kInt32, kByte, kText, kDate, kOctets8 };

struct ColumnDesc {
  Kind kind;
  uint16_t offset;
  uint16_t bytes;  // field size (texts)
  int32_t max;     // max == min: read-only
  int32_t min;
};

#define RO16(R, f) {Kind::kInt16, offsetof(R, f), sizeof(R::f), 0, 0}
#define RW16(R, f, lo, hi) {Kind::kInt16, offsetof(R, f), sizeof(R::f), hi, lo}
#define RO32(R, f) {Kind::kInt32, offsetof(R, f), sizeof(R::f), 0, 0}
#define RW32(R, f, lo, hi) {Kind::kInt32, offsetof(R, f), sizeof(R::f), hi, lo}
#define RO8(R, f) {Kind::kByte, offsetof(R, f), sizeof(R::f), 0, 0}
#define RW8(R, f, lo, hi) {Kind::kByte, offsetof(R, f), sizeof(R::f), hi, lo}
#define ROTXT(R, f) {Kind::kText, offsetof(R, f), sizeof(R::f), 0, 0}
#define RWTXT(R, f) {Kind::kText, offsetof(R, f), sizeof(R::f), 32, 0}
#define DATE(R, f) {Kind::kDate, offsetof(R, f), sizeof(R::f), 0, 0}
#define OCTETS8(R, f) {Kind::kOctets8, offsetof(R, f), sizeof(R::f), 0, 0}
#define NONE {Kind::kNone, 0, 0, 0, 0}

// A field of a record: its bytes must lie inside the record, which the static
// tables built with the macros above guarantee through offsetof/sizeof.
inline int ServeColumn(const ColumnDesc& column, uint8_t* record) {
  uint8_t* field = record + column.offset;
  switch (column.kind) {
    case Kind::kInt16: return HandleFarInteger(field, column.max, column.min);
    case Kind::kInt32: return HandleFarLongInteger(field, column.max, column.min);
    case Kind::kByte: return HandleIntegerFromChar(field, column.max, column.min);
    case Kind::kText: return HandleString(field, column.bytes, static_cast<uint16_t>(column.max), 0, 0);
    case Kind::kDate: {
      if (IsSet()) return kWalkNoSuchName;
      uint32_t seconds;
      std::memcpy(&seconds, field, sizeof(seconds));
      return HandleDateRO(seconds);
    }
    case Kind::kOctets8: return HandleString(field, column.bytes, 0, kEncodedDateAndTimeLength, 0);
    case Kind::kNone: break;
  }
  return kCellNoColumn;
}

template <size_t N>
inline int ServeColumnOf(const ColumnDesc (&columns)[N], uint16_t column, void* record) {
  if (column >= N || columns[column].kind == Kind::kNone) return kCellNoColumn;
  return ServeColumn(columns[column], static_cast<uint8_t*>(record));
}

