// The analog and discrete property tables: OID-indexed rows that point at property
// records by (segment key, byte offset), walked by the SNMP agent and the alarm check.
#pragma once

#include <cstdint>

#include "common/records/property_records.h"
#include "common/records/index_records.h"
#include "common/records/oid.h"

// Publishes `oid` (record at `offset` in segment `key`); a row already holding the OID
// is returned as it is. Returns the row, kNoRow when the table is absent or full.
uint16_t AddPropertyEntry(IndexColumn* table, const OID* oid, uint32_t offset,
                          int numberOfValues, SegmentKey key);

// Unpublishes the record's row, drops its current-alarm listing and zeroes the record.
// Analog records belong to any table but the discrete one, discrete records only to
// the discrete table; a mismatched pair is refused. Returns the row, or kNoRow.
uint16_t RemovePropertyEntry(IndexColumn* table, AnalogProperties* record);
uint16_t RemovePropertyEntry(IndexColumn* table, DiscreteProperties* record);
// The same for the row published under `oid`; the record itself is left as it is.
uint16_t RemovePropertyEntryByOid(IndexColumn* table, const OID* oid);

// A disabled row keeps its place but walks and alarm checks pass it over. Return the
// record's row, or kNoRow when it has none or the row is free.
uint16_t DisablePropertyEntry(IndexColumn* table, const AnalogProperties* record);
uint16_t DisablePropertyEntry(IndexColumn* table, const DiscreteProperties* record);
uint16_t EnablePropertyEntry(IndexColumn* table, const AnalogProperties* record);
uint16_t EnablePropertyEntry(IndexColumn* table, const DiscreteProperties* record);
