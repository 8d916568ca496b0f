// The alarm log: a ring of the last 100 alarm transitions in shared memory, served
// over SNMP as the common log table and read by the trap and e-mail code.
#pragma once

#include "common/records/property_records.h"
#include "common/records/layout.h"
#include "common/records/oid.h"

constexpr int kAlarmLogEntries = 100;
constexpr int kAlarmLogTextChars = 32;

// Broken-down local time in the board C library's `struct tm` layout (32-bit ARM),
// so the SNMP code can hand it to the time helpers field by field. Only seconds to
// year are filled.
struct AlarmLogTime {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;       // 0..11
  int32_t tm_year;      // years since 1900
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
  int32_t tm_gmtoff;
  AddressSlot tm_zone;  // never set
};
SITE_ASSERT_SIZE(AlarmLogTime, 44);

// A counted text. One byte beyond the 32 characters holds the terminator, so a full
// 32-character text stays terminated.
struct String {
  uint32_t uiStringLength;                   // characters in use, 0..32
  char cStringValue[kAlarmLogTextChars + 1];
};
SITE_ASSERT_OFFSET(String, cStringValue, 4);
SITE_ASSERT_SIZE(String, 40);

struct AlarmLogEntry {
  uint16_t usAlarmLogEntryIndex;      // log index number, the SNMP table index
  OID alarmLogOID;                    // property that changed
  int16_t sAlarmLogValue;             // value that caused the transition
  AlarmState eAlarmLogState;          // new state
  AlarmLogTime alarmLogDateAndTime;
  String alarmLogText;
  uint8_t commonNeStatus;             // always 0
  int32_t longAlarmLogPosixTime;      // the same moment, seconds since the epoch
};
SITE_ASSERT_OFFSET(AlarmLogEntry, alarmLogOID, 2);
SITE_ASSERT_OFFSET(AlarmLogEntry, sAlarmLogValue, 68);
SITE_ASSERT_OFFSET(AlarmLogEntry, eAlarmLogState, 72);
SITE_ASSERT_OFFSET(AlarmLogEntry, alarmLogDateAndTime, 76);
SITE_ASSERT_OFFSET(AlarmLogEntry, alarmLogText, 120);
SITE_ASSERT_OFFSET(AlarmLogEntry, commonNeStatus, 160);
SITE_ASSERT_OFFSET(AlarmLogEntry, longAlarmLogPosixTime, 164);
SITE_ASSERT_SIZE(AlarmLogEntry, 168);

struct AlarmLog {
  uint16_t usNumberOfEntries;         // valid entries, 0..100
  uint16_t usNextAlarmLogRow;         // ring position of the next entry, 0..99
  uint16_t usNextAvailableIndex;      // log index number of the next entry, 1..27485
  AlarmLogEntry alarmLogEntry[kAlarmLogEntries];
  uint16_t usLastAlarmLogIndex;       // index number of the latest entry, 0 before the first
};
SITE_ASSERT_OFFSET(AlarmLog, alarmLogEntry, 8);
SITE_ASSERT_OFFSET(AlarmLog, usLastAlarmLogIndex, 16808);
SITE_ASSERT_SIZE(AlarmLog, 16812);
