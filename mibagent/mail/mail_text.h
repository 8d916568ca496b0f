// The texts of the alarm and test mails: the sentence built from an alarm-log entry,
// the subject and the body. Pure functions of what they are given, so every byte can
// be checked; mail_compose.cc gathers the site's facts from the database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/oid.h"

// What the body takes from the site's records. Null texts are not printed.
struct MailSiteFacts {
  const char* siteName;    // alias of entity 1, null when there is no entity 1
  const char* location;    // the battery agent's location
  const char* stringName;  // name of the alarm's string, null when it does not exist
  const char* ipv4;        // the controller's address for the link
};

// ", RIM %d", ", ROM %d", ", FCS %d", ", UGM %d" for entity numbers 111-114, 121-124,
// 131-136, 141-142; an empty text otherwise.
void GetDeviceString(char* out, size_t size, int entity);

// Room for the longest sentence: a 32-character text and the longest suffix.
constexpr int kMailSentenceChars = 120;

// The entry's text followed by the suffix its OID calls for (maker subtree only):
// string, jar, virtual string and jar, remote device, thermal group or entity, and the
// value in its unit. virtualStringMode is ucZulBatEnableVirtualStrings. Returns the
// length written.
int BuildAlarmSentence(char* out, size_t size, const char* text, const OID& oid, int16_t value,
                       int virtualStringMode);
// Component 15 of a string or jar OID of the battery agent, else 0.
int AlarmStringNumber(const OID& oid);

// "Restored", "New HIHI", ... by alarm state; "" for another state.
const char* AlarmSubjectWord(int32_t state);
void BuildAlarmSubject(char* out, size_t size, int32_t state, const char* sentence);

// The alarm mail's body (cleared to `size` first). timeText: the entry's time as
// GetTimeAndDateString writes it.
void BuildAlarmBody(char* out, size_t size, const char* subject, const char* timeText,
                    const MailSiteFacts& facts, int logRow, int logIndex);
// The test mail's body; timeText is the time of sending.
void BuildTestBody(char* out, size_t size, const char* subject, const char* timeText,
                   const MailSiteFacts& facts);

// SMTP carries lines ended by CR LF; the texts are built with bare LF here and there.
// Writes `text` with each LF, CR or CR LF as CR LF, the content unchanged; cut at a
// line end or character that does not fit (always terminated). Returns the length.
size_t ToSmtpLines(char* out, size_t size, const char* text);
