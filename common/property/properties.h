// Creating, refreshing and removing analog and discrete property records. A record is
// created once and from then on only refreshed: every start re-publishes it and
// re-binds its value, but keeps the limits and alarm settings the operator gave it.
#pragma once

#include <cstdint>

#include "common/records/property_records.h"
#include "common/records/oid.h"
#include "common/db/shared_memory.h"

// Creates or refreshes analog property `element` of `array` (segment `key`) over the
// i16 value at (ref, valueOffset) and publishes it under `oid`. Limits and enables are
// taken only when the record is created. Returns the table row, kNoRow when the array
// is absent or the table is full (the record is then set up but not published).
uint16_t AnalogPropertyInit(const OID* oid, AnalogProperties* array, SegmentKey key, int element,
                            int32_t valueOffset, refKey ref, int enableBits, int16_t lolo,
                            int16_t lo, int16_t hi, int16_t hihi, int16_t deadband,
                            const char* trapText);
// Unpublishes and zeroes an initialised record; returns the row it held, else kNoRow.
uint16_t AnalogPropertyRemove(AnalogProperties* record);

// Creates or refreshes discrete property `element` of `array` (segment `key`) over the
// u16 value at (ref, valueOffset) and publishes it under `oid`. Returns 1 when the
// record was set up anew (the caller then sets the per-value alarms) or on error, 0
// when an existing record was kept.
int DiscretePropertyInit(const OID* oid, DiscreteProperties* array, SegmentKey key, int element,
                         int32_t valueOffset, refKey ref, int numberOfValues,
                         const char* trapText);
uint16_t DiscretePropertyRemove(DiscreteProperties* record);

// Index (0..4) of the first valid value equal to `value`, or kNoRow; 0 is never a value.
uint16_t DiscretePropertiesFindValue(const DiscreteProperties* record, uint16_t value);
