// The controller's time-zone offsets, kept in the common records so that the web
// interface and the data files show local times.
#pragma once

#include <cstdint>

// Local offset from UTC in seconds, east positive; queues a debug record.
int TimeOffset();
// utcSeconds + TimeOffset(); stores the offset in whole minutes in gmtTimeOffset.
int64_t AdjustForLocalTime(int64_t utcSeconds);
// West-positive zone offset in seconds, daylight saving included; saved as well.
int GetTimeZoneOffset();
// Stores the offset in timezoneOffset and asks main to save it, when it changed.
void SaveTimeZoneOffset(int seconds);
