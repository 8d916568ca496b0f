// The current alarm table: one active row per property in alarm now, holding the
// alarm value (sRowIndex[0]) and the AlarmState code (sRowIndex[1]).
#pragma once

#include <cstdint>

#include "common/records/oid.h"

// A nominal state (1) removes the OID's listing, any other state adds or updates it.
// Returns 0, or kNoRow when the table is absent or full (the alarm is then not listed).
uint16_t CurrentAlarmTableUpdate(const OID* oid, int16_t alarmValue, int32_t alarmState);
