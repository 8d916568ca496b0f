/*
 * Builds the agent's alarm and test mails and hands them to a single outbox kept in this file.
 * Each mail refreshes its own settings copy and copies it into the shared message buffer. It then
 * fills subject and body from the alarm-log entry and the site's shared-memory records, and queues
 * a copy. The outbox is set up on the first mail if MailInit has not run, and MailTurn must be
 * called regularly to move mails out. A test mail's outcome reaches uiTestEmailState through the
 * outbox's done callback.
 */
#include "mibagent/mail/email_alarm.h"

#include <cstdio>
#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/platform/platform.h"
#include "common/records/alarm_log_records.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/index_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"
#include "mibagent/mail/mail_settings.h"
#include "mibagent/mail/mail_text.h"
#include "mibagent/mail/mail_transport.h"

namespace {

// MailStop and MailTurn do nothing until g_outboxReady is set, either by MailInit or by the first
// queued mail.
MailOutbox g_outbox;
bool g_outboxReady = false;
EmailSettingsCopy g_alarmSettings;
EmailSettingsCopy g_testSettings;
// Built here, then copied into the outbox.
EmailMessage g_message;

// Texts of the site's records, terminated within their fields.
struct FactTexts {
  // Each array has one byte more than the field it copies, so CopyField can always add a
  // terminator even when the source field is full.
  char siteName[kEntityTextBytes + 1];
  char location[sizeof(ZulBatAgentDefinations::cZulBatLocation) + 1];
  char stringName[kStringNameBytes + 1];
  char ipv4[sizeof(CommonVolatileMemory::ipv4String) + 1];
};

// Copies at most N-1 bytes and terminates. For an 81-byte array and an 80-byte field, all 80 bytes
// are copied and out[80] becomes '\0'; a longer field is cut.
template <size_t N>
void CopyField(char (&out)[N], const void* field, size_t size) {
  const size_t n = size < N - 1 ? size : N - 1;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

// location and ipv4 always point into texts and stay empty strings after the memset when their
// segment is detached. siteName and stringName stay null unless their row is found, and a string
// is looked up only for a positive stringNumber.
MailSiteFacts GatherFacts(FactTexts* texts, int stringNumber) {
  std::memset(texts, 0, sizeof(*texts));
  MailSiteFacts facts{nullptr, texts->location, nullptr, texts->ipv4};
  if (SegmentAttached(ptrEntPhysicalTableIndex) && SegmentAttached(ptrEntityPhyObjects)) {
    const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, 1);
    if (row != kNoRow) {
      CopyField(texts->siteName, ptrEntityPhyObjects[row].entPhysicalAlias, kEntityTextBytes);
      facts.siteName = texts->siteName;
    }
  }
  if (SegmentAttached(ptrZulBatAgentObjects)) {
    CopyField(texts->location, ptrZulBatAgentObjects->cZulBatLocation,
              sizeof(ZulBatAgentDefinations::cZulBatLocation));
  }
  if (stringNumber > 0 && SegmentAttached(ptrZulBatStringObjects)) {
    const uint16_t row = StringRowOf(stringNumber);
    if (row != kNoRow) {
      CopyField(texts->stringName, ptrZulBatStringObjects[row].zulBatStringName, kStringNameBytes);
      facts.stringName = texts->stringName;
    }
  }
  if (SegmentAttached(ptrCommonVolatileMemory)) {
    CopyField(texts->ipv4, ptrCommonVolatileMemory->ipv4String,
              sizeof(CommonVolatileMemory::ipv4String));
  }
  return facts;
}

void EntryTime(char* text, uint16_t logRow) {
  DateAndTime when{};
  const AlarmLog* log = ptrAlarmLog;
  // A detached log, or a row past the ring's end, falls back to formatting with no time record
  // given.
  if (SegmentAttached(log) && logRow < kAlarmLogEntries) {
    const AlarmLogTime& t = log->alarmLogEntry[logRow].alarmLogDateAndTime;
    // The log keeps tm-style fields, with years counted from 1900 and months from 0, so both are
    // shifted: tm_mon 0 becomes month 1.
    when.intYear = static_cast<int16_t>(t.tm_year + 1900);
    when.intMonth = static_cast<int16_t>(t.tm_mon + 1);
    when.intDay = static_cast<int16_t>(t.tm_mday);
    when.intHour = static_cast<int16_t>(t.tm_hour);
    when.intMinute = static_cast<int16_t>(t.tm_min);
    when.intSecond = static_cast<int16_t>(t.tm_sec);
    GetTimeAndDateString(text, &when);
    return;
  }
  GetTimeAndDateString(text, nullptr);
}

// Done callback of the outbox. Alarm mails leave the state word alone; a test mail's outcome sets
// it to sent or failed.
void TestMailDone(MailKind kind, int result) {
  if (kind != MailKind::kTest || !SegmentAttached(ptrCommonVolatileMemory)) return;
  ptrCommonVolatileMemory->uiTestEmailState = result == kMailSent ? kTestEmailSent : kTestEmailFailed;
}

// Settings of the copy, ready to send; null when e-mail is off or unreadable.
const EmailMessage* Settings(EmailSettingsCopy* copy) {
  RefreshEmailSettings(copy);
  if (!copy->loaded || copy->settings.emailEnable == 0) return nullptr;
  return &copy->settings;
}

void EnsureOutbox() {
  if (!g_outboxReady) MailInit();
}

}  // namespace

void MailInit() {
  OutboxInit(&g_outbox, ChildProcessMailTransport(), platform::CurrentPlatform().waitScale,
             TestMailDone);
  g_outboxReady = true;
}

void MailStop() {
  if (g_outboxReady) OutboxStop(&g_outbox);
}

void MailTurn() {
  if (g_outboxReady) OutboxTurn(&g_outbox, get_ticks());
}

void ServeTestEmailRequest() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm) || cvm->uiTestEmailState != kTestEmailRequested) return;
  EnsureOutbox();
  // The state word stays at requested while the test mail waits or runs, so this check keeps each
  // later call from queueing it again.
  if (OutboxHolds(&g_outbox, MailKind::kTest)) return;  // already on its way
  // Only a mail that could not be queued fails here; otherwise the done callback sets the final
  // state.
  if (TestEmail() != 0) cvm->uiTestEmailState = kTestEmailFailed;
}

int EmailAlarm(uint16_t logRow, uint16_t logIndex, const char* sentence, int32_t state,
               int stringNumber) {
  const EmailMessage* settings = Settings(&g_alarmSettings);
  if (settings == nullptr) return -1;
  EnsureOutbox();
  // g_message is shared by both mail kinds. OutboxQueue copies it into a slot, so the next call
  // may overwrite it.
  g_message = *settings;
  BuildAlarmSubject(g_message.subject, sizeof(g_message.subject), state, sentence);
  char timeText[kTimeAndDateStringSize];
  EntryTime(timeText, logRow);
  FactTexts texts;
  const MailSiteFacts facts = GatherFacts(&texts, stringNumber);
  BuildAlarmBody(g_message.body, sizeof(g_message.body), g_message.subject, timeText, facts,
                 logRow, logIndex);
  OutboxQueue(&g_outbox, g_message, MailKind::kAlarm, get_ticks());
  return 0;
}

int TestEmail() {
  const EmailMessage* settings = Settings(&g_testSettings);
  if (settings == nullptr) return -1;
  EnsureOutbox();
  g_message = *settings;
  std::snprintf(g_message.subject, sizeof(g_message.subject), "%s", "Email Test");
  char timeText[kTimeAndDateStringSize];
  GetTimeAndDateString(timeText, nullptr);
  FactTexts texts;
  const MailSiteFacts facts = GatherFacts(&texts, 0);
  BuildTestBody(g_message.body, sizeof(g_message.body), g_message.subject, timeText, facts);
  OutboxQueue(&g_outbox, g_message, MailKind::kTest, get_ticks());
  return 0;
}

const MailCounters& MailCountersNow() { return g_outbox.counters; }

void UseMailTransportForTest(const MailTransport& transport) {
  OutboxInit(&g_outbox, transport, 1.0, TestMailDone);
  g_outboxReady = true;
  g_alarmSettings.loaded = false;
  g_testSettings.loaded = false;
}
