// One published property of a model object (string, jar, substring): its column,
// trap text, segment, the array its records live in, where its value sits in the
// object record, and the defaults a new record starts with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/property_records.h"
#include "common/records/layout.h"
#include "common/records/oid.h"
#include "common/db/shared_memory.h"

struct AnalogPropertyDesc {
  uint16_t column;
  const char* trapText;
  SegmentKey key;
  AnalogProperties* const* array;
  size_t field;  // offset of the value in the object record
  int enableBits;
  int16_t lolo, lo, hi, hihi, deadband;
};

struct DiscretePropertyDesc {
  uint16_t column;
  const char* trapText;
  SegmentKey key;
  DiscreteProperties* const* array;
  size_t field;
  int values;
};

// Publishes (or refreshes) the property of object row `row`, whose records are
// `recordSize` bytes each.
void InitAnalog(const AnalogPropertyDesc& desc, const OID& oid, uint16_t row, size_t recordSize,
                refKey ref);
void InitDiscrete(const DiscretePropertyDesc& desc, const OID& oid, uint16_t row, size_t recordSize,
                  refKey ref);

// Unpublishes and clears the record of object row `row` (nothing when the segment is
// absent). A record that never got a table row (the table was full) is cleared too,
// so a later object in the same row starts with the default limits, not a stranger's.
void RemoveAnalog(AnalogProperties* const* array, uint16_t row);
void RemoveDiscrete(DiscreteProperties* const* array, uint16_t row);
