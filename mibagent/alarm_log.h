// The alarm log of mibagent: every confirmed alarm transition goes through
// AlarmLogAddEntry, which records it in the current alarm table, the event log, the
// ring of the last 100 transitions in shared memory and finally the trap and e-mail.
#ifndef MIBAGENT_ALARM_LOG_H_
#define MIBAGENT_ALARM_LOG_H_

#include <cstddef>
#include <cstdint>

#include "common/records/alarm_log_records.h"
#include "common/records/oid.h"

constexpr uint16_t kAlarmLogLastIndex = 27485;  // index numbers run 1..27485, then wrap
constexpr size_t kAlarmEventBufferBytes = 200;

// Empties the log on the first call in the process only, so each mibagent start
// begins a fresh log while every housekeeping step may call it. Returns 0.
int AlarmLogInitialize();
// Empties `log` unconditionally (the work of the first AlarmLogInitialize).
void AlarmLogClear(AlarmLog* log);

// Records one transition (see the file comment). An absent text becomes
// "Alarm text Error". Returns 0; -1 when the alarm log segment is not attached (the
// alarm table and event log are still updated).
int AlarmLogAddEntry(const OID* oid, int16_t value, int32_t state, const char* text,
                     int analog);

// Ring position (0..99) of the entry with log index `index`, or kNoRow.
uint16_t FindAlarmLogEntry(uint16_t index);

// Builds the event-log line of one transition into `out` (no spaces:
// "Analog Alarm,1.3.6...,105,HIHI,Jar Voltage"). Returns the characters written.
int FormatAlarmEventLine(char* out, size_t size, const OID* oid, int16_t value, int32_t state,
                         const char* text, int analog);
// Builds the line into the process's event buffer and queues it on the Event queue
// without waiting. Returns 0, -1 when the queue refused it (dropped and counted).
int ConstructEventLogEntry(const OID* oid, int16_t value, int32_t state, const char* text,
                           int analog);

// Copy of the text of the most recent entry, terminated.
const char* LastAlarmText();

#endif  // MIBAGENT_ALARM_LOG_H_
