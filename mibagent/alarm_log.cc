/*
 * Records each alarm transition. AlarmLogAddEntry updates the current alarm table and queues an
 * event-log line built by FormatAlarmEventLine. It then writes the transition into a 100-row ring
 * in the shared AlarmLog segment and sends a trap carrying the new entry's index number. The
 * ring's next row, entry count and next index number live in that segment and advance only after
 * the row is written. FindAlarmLogEntry maps an index number back to a ring row. Process-local
 * buffers keep the last event line and the last stored text, which LastAlarmText returns.
 */
#include "mibagent/alarm_log.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/property/current_alarm_table.h"
#include "common/records/common_records.h"
#include "common/records/index_records.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "mibagent/agentx/notifications.h"

namespace {

// AlarmLogAddEntry stores this in place of a null text. FormatAlarmEventLine has its own fallback
// of a single space.
constexpr const char* kMissingText = "Alarm text Error";

static_assert(kAlarmLogEntries == 100, "the ring keeps the last 100 transitions");
// The copy loop in AlarmLogAddEntry writes up to kAlarmLogTextChars characters and then a
// terminator at that index, so the field needs one byte more.
static_assert(sizeof(String::cStringValue) == kAlarmLogTextChars + 1,
              "a full 32-character text must keep its terminator");

// Lives in the process, not the segment, so the first AlarmLogInitialize of each process clears
// the shared log.
bool g_logInitialized = false;
char alarmText[kAlarmLogTextChars + 1];
char AlarmEventBuffer[kAlarmEventBufferBytes];

const char* StateWord(int32_t state) {
  switch (state) {
    case 1: return "Nom,";
    case 2: return "HIHI,";
    case 3: return "HI,";
    case 4: return "LO,";
    case 5: return "LOLO,";
    case 6: return "DisMaj,";
    case 7: return "DisMin,";
    default: return "????,";
  }
}

// Appends to `out` while room lasts; `used` keeps counting so truncation is harmless.
void Append(char* out, size_t size, size_t* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// vsnprintf returns the length it would have written, so after truncation `used` can pass `size`.
// The early return and the clamp in FormatAlarmEventLine rely on that. A negative result (encoding
// error) adds nothing.
void Append(char* out, size_t size, size_t* used, const char* format, ...) {
  if (*used >= size) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out + *used, size - *used, format, args);
  va_end(args);
  if (n > 0) *used += static_cast<size_t>(n);
}

}  // namespace

// Index numbers start at 1 and rows at 0. Old rows are not wiped: a count of 0 keeps
// FindAlarmLogEntry from looking at them.
void AlarmLogClear(AlarmLog* log) {
  log->usNextAvailableIndex = 1;
  log->usNumberOfEntries = 0;
  log->usNextAlarmLogRow = 0;
  log->usLastAlarmLogIndex = 0;
}

// With the segment unattached the flag stays false, so a later call clears the log once the
// segment appears.
int AlarmLogInitialize() {
  if (g_logInitialized) return 0;
  AlarmLog* log = ptrAlarmLog;
  if (!SegmentAttached(log)) return 0;
  AlarmLogClear(log);
  g_logInitialized = true;
  return 0;
}

int FormatAlarmEventLine(char* out, size_t size, const OID* oid, int16_t value, int32_t state,
                         const char* text, int analog) {
  // A zero size leaves no room even for the terminator.
  if (size == 0) return 0;
  // Keeps the result terminated even if every Append is refused.
  out[0] = '\0';
  size_t used = 0;
  Append(out, size, &used, "%s", analog != 0 ? "Analog Alarm," : "Discrete Alarm,");
  int length = oid != nullptr ? oid->usOIDLength : 0;
  // A damaged length would read past usOIDValue. For example, a length of 200 is cut to
  // kMaxOidComponents.
  if (length > kMaxOidComponents) length = kMaxOidComponents;
  for (int i = 0; i < length; ++i) {
    Append(out, size, &used, i == 0 ? "%u" : ".%u", static_cast<unsigned>(oid->usOIDValue[i]));
  }
  Append(out, size, &used, ",%d,%s", static_cast<int>(value), StateWord(state));
  // Texts come from shared records and need not be terminated within their field.
  Append(out, size, &used, "%.*s", kAlarmLogTextChars,
         text != nullptr ? text : " ");
  // Returns the characters actually in the buffer. If a line needs 250 characters and size is 200,
  // the result is 199.
  return static_cast<int>(used < size ? used : size - 1);
}

int ConstructEventLogEntry(const OID* oid, int16_t value, int32_t state, const char* text,
                           int analog) {
  // Zeroing removes the tail of a longer earlier line beyond the new terminator.
  std::memset(AlarmEventBuffer, 0, sizeof(AlarmEventBuffer));
  FormatAlarmEventLine(AlarmEventBuffer, sizeof(AlarmEventBuffer), oid, value, state, text,
                       analog);
  // Never waited for: with the drainer gone the queue stays full, and a wait here
  // would stop alarm checks and SNMP answers. The queue layer counts the lost line and
  // reports the count; the transition itself is kept in the alarm log.
  return LogEvent(static_cast<const char*>(AlarmEventBuffer)) == 0 ? 0 : -1;
}

// The table update and event line come first, so both happen even when the log segment is missing
// and -1 is returned.
int AlarmLogAddEntry(const OID* oid, int16_t value, int32_t state, const char* text,
                     int analog) {
  if (text == nullptr) text = kMissingText;
  // The time is read once, so the broken-down fields and the POSIX time of the entry agree.
  time_t now = time(nullptr);
  struct tm local;
  std::memset(&local, 0, sizeof(local));
  localtime_r(&now, &local);

  CurrentAlarmTableUpdate(oid, value, state);
  // The result is ignored: a refused event line does not stop the log entry or the trap.
  ConstructEventLogEntry(oid, value, state, text, analog);

  AlarmLog* log = ptrAlarmLog;
  if (!SegmentAttached(log)) return -1;
  // A ring position damaged in shared memory must not send the write out of the ring.
  if (log->usNextAlarmLogRow >= kAlarmLogEntries) log->usNextAlarmLogRow = 0;
  AlarmLogEntry& entry = log->alarmLogEntry[log->usNextAlarmLogRow];
  // FindAlarmLogEntry and the trap identify the entry by this number, not by its row.
  entry.usAlarmLogEntryIndex = log->usNextAvailableIndex;
  copyOIDfar(&entry.alarmLogOID, oid);
  entry.sAlarmLogValue = value;
  entry.eAlarmLogState = static_cast<AlarmState>(state);
  entry.commonNeStatus = 0;
  entry.alarmLogDateAndTime.tm_sec = local.tm_sec;
  entry.alarmLogDateAndTime.tm_min = local.tm_min;
  entry.alarmLogDateAndTime.tm_hour = local.tm_hour;
  entry.alarmLogDateAndTime.tm_mday = local.tm_mday;
  entry.alarmLogDateAndTime.tm_mon = local.tm_mon;
  entry.alarmLogDateAndTime.tm_year = local.tm_year;
  entry.longAlarmLogPosixTime = static_cast<int32_t>(now);

  uint32_t copied = 0;
  // Reads at most 32 bytes, so an unterminated text stays in bounds. A 40-character text stores
  // its first 32 characters with length 32.
  while (copied < kAlarmLogTextChars && text[copied] != '\0') {
    entry.alarmLogText.cStringValue[copied] = text[copied];
    alarmText[copied] = text[copied];
    ++copied;
  }
  entry.alarmLogText.cStringValue[copied] = '\0';
  alarmText[copied] = '\0';
  entry.alarmLogText.uiStringLength = copied;

  // The count saturates at 100. After that, each write overwrites the oldest row.
  if (log->usNumberOfEntries < kAlarmLogEntries) ++log->usNumberOfEntries;
  log->usLastAlarmLogIndex = log->usNextAvailableIndex;
  // Wraps from kAlarmLogLastIndex to 1, so 0 is never issued as an index number.
  log->usNextAvailableIndex =
      log->usNextAvailableIndex < kAlarmLogLastIndex ? log->usNextAvailableIndex + 1 : 1;
  log->usNextAlarmLogRow = log->usNextAlarmLogRow + 1 < kAlarmLogEntries
                               ? log->usNextAlarmLogRow + 1 : 0;
  // Sent last, after the counters already name this entry as the latest.
  SendAlarmTrap(log->usLastAlarmLogIndex);
  return 0;
}

// Linear search over the first min(count, 100) rows. Until the ring wraps, rows fill from 0, so
// unused rows are not examined.
uint16_t FindAlarmLogEntry(uint16_t index) {
  const AlarmLog* log = ptrAlarmLog;
  if (!SegmentAttached(log)) return kNoRow;
  // Guards a count damaged above the ring size.
  int entries = log->usNumberOfEntries < kAlarmLogEntries ? log->usNumberOfEntries
                                                          : kAlarmLogEntries;
  for (int position = 0; position < entries; ++position) {
    if (log->alarmLogEntry[position].usAlarmLogEntryIndex == index) {
      return static_cast<uint16_t>(position);
    }
  }
  return kNoRow;
}

// Process-local: it shows the text last added by this process, not by others sharing the segment.
const char* LastAlarmText() { return alarmText; }
