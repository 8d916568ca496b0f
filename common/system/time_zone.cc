/*
 * Works out the controller's offset from UTC and keeps it in the common nonvolatile record.
 * TimeOffset reads tm_gmtoff, east positive. GetTimeZoneOffset derives a west-positive offset with
 * mktime and saves it through SaveTimeZoneOffset, which writes only when both segments are
 * attached and the value changed.
 */
#include "common/system/time_zone.h"

#include <cstdio>
#include <ctime>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/util/date_time.h"

int TimeOffset() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int offset = static_cast<int>(local.tm_gmtoff);
  LogDebugf("time_offset(), Local time offset from GMT %d seconds  DST %d", offset,
            local.tm_isdst);
  return offset;
}

int64_t AdjustForLocalTime(int64_t utcSeconds) {
  const int offset = TimeOffset();
  if (SegmentAttached(ptrCommonNonvolatileMemory)) {
    ptrCommonNonvolatileMemory->gmtTimeOffset = static_cast<int16_t>(offset / 60);
  }
  return utcSeconds + offset;
}

int GetTimeZoneOffset() {
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  utc.tm_isdst = 0;  // the UTC fields read as local standard time
  tm local{};
  localtime_r(&now, &local);
  // Under EST5 the UTC fields read as local time fall 18000 s after now, giving 18000; in daylight
  // time 3600 is taken off, giving 14400.
  int offset = static_cast<int>(mktime(&utc) - now);
  if (local.tm_isdst > 0) offset -= 3600;
  std::printf("GetTimeZoneOffset() isdst %d, offset %d\n\r", local.tm_isdst, offset);
  SaveTimeZoneOffset(offset);
  return offset;
}

void SaveTimeZoneOffset(int seconds) {
  if (!SegmentAttached(ptrCommonNonvolatileMemory) || !SegmentAttached(ptrCommonVolatileMemory)) return;
  if (ptrCommonNonvolatileMemory->timezoneOffset == seconds) return;
  ptrCommonNonvolatileMemory->timezoneOffset = seconds;
  ptrCommonVolatileMemory->writeNonvolatileDataFile++;
}
