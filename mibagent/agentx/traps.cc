/*
 * Builds SNMPv2 notifications and sends them through net-snmp's AgentX session. A caller selects a
 * binding list of BER-encoded OIDs in selectedList/selectedListEnd; snmp_trap1 decodes each OID,
 * fetches its value through ProcessRequest as a GET and turns the result in scon into a varbind
 * behind snmpTrapOID.0. SendAlarmTrap writes the alarm-log index into its list, sends, clears the
 * selection and then mails a sentence built from the log entry. Every send is checked against
 * whether main_session was open, and TrapOutage decides when Report logs an outage beginning or
 * ending.
 */
#include "mibagent/agentx/traps.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/records/alarm_log_records.h"
#include "common/records/battery_records.h"
#include "common/records/index_records.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "mibagent/agentx/dispatcher.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/mib_tree.h"
#include "mibagent/agentx/notifications.h"
#include "mibagent/mail/email_alarm.h"
#include "mibagent/mail/mail_text.h"

// The sub-agent's session with the master, defined by net-snmp's agent library (its
// AgentX sub-agent part); no installed header declares it.
extern "C" netsnmp_session* main_session;

const uint32_t notification_oid[] = {1, 3, 6, 1, 4, 1, 5591, 1, 0, 5};
const size_t notification_oid_length = sizeof(notification_oid) / sizeof(notification_oid[0]);

namespace {

const char* const kTag = "AgentX";

// Enterprise OIDs handed to snmp_trap1 (the notification itself carries only
// snmpTrapOID.0 = notification_oid).
const uint32_t genericEnterprise[] = {7, 1, 3, 6, 1, 2, 1, 1, 2};
const uint32_t enterpriset[] = {7, 1, 3, 6, 1, 4, 1, 5591, 1};
const uint32_t enterpriseE[] = {8, 1, 3, 6, 1, 2, 1, 47, 2};

// Name of the first binding of every notification; its value is notification_oid.
const oid objid_snmptrap[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// 1.3.6.1.4.1.5591.1.11.2.1.1.1.2 in BER content bytes.
#define HE_COMMON_LOG 43, 6, 1, 4, 1, 0xAB, 0x57, 1, 11, 2, 1, 1, 1, 2
constexpr size_t kColumnOidBytes = 20;  // heCommonLogEntry column and 3-byte instance
// Each column entry is tag, length and 20 content bytes: the 14 bytes of HE_COMMON_LOG plus three
// more make 17, so the three instance bytes start 2 + 17 = 19 bytes into each 22-byte entry.
constexpr size_t kInstanceOffset = 2 + 17;
// Rewritten in place by AlarmTrapBindings: the first five entries end in three instance bytes,
// while the last, 16-byte entry has no instance field.
uint8_t heCommonVBlist[] = {
    6, kColumnOidBytes, HE_COMMON_LOG, 3, 1, 2, 0, 0, 0,
    6, kColumnOidBytes, HE_COMMON_LOG, 3, 1, 3, 0, 0, 0,
    6, kColumnOidBytes, HE_COMMON_LOG, 3, 1, 4, 0, 0, 0,
    6, kColumnOidBytes, HE_COMMON_LOG, 3, 1, 5, 0, 0, 0,
    6, kColumnOidBytes, HE_COMMON_LOG, 3, 1, 6, 0, 0, 0,
    6, 16, HE_COMMON_LOG, 4, 0,
};
#undef HE_COMMON_LOG
// 5 * 22 + 18 = 128 bytes; a change to any entry's length must keep this and kInstanceOffset in
// step.
static_assert(sizeof(heCommonVBlist) == 5 * (2 + kColumnOidBytes) + 2 + 16, "alarm trap binding list");

// The list selected for the next notification.
const uint8_t* selectedList = nullptr;
// Read by snmp_trap1; null sends snmpTrapOID.0 alone.
const uint8_t* selectedListEnd = nullptr;

char TrapCommunityString[33];
// Consecutive failed SendTheTrap calls; any non-negative result resets it to 0.
int16_t trapErrorCount = 0;
// One outage record shared by SendV2Trap, snmp_trap and CheckTrapDelivery.
TrapOutage trapOutage;

// The sub-agent library's session with the master: open while one is connected,
// cleared when the master hangs up (the library then schedules the reconnection).
bool MasterConnected() { return main_session != nullptr; }

void Report(const TrapOutageNotice& notice) {
  if (notice.kind == TrapOutageNotice::kBegins) {
    HandleError(-1, "Trap send", "no SNMP master, traps are lost until it is back", kTag);
  } else if (notice.kind == TrapOutageNotice::kEnds) {
    char detail[64];
    // Three traps lost in the outage give "SNMP master back, 3 traps lost".
    std::snprintf(detail, sizeof detail, "SNMP master back, %u traps lost",
                  static_cast<unsigned>(notice.lost));
    HandleErrorRestored(-1, "Trap send", detail, kTag);
  }
}

// Every notification goes through here: the send and its bookkeeping.
void SendV2Trap(netsnmp_variable_list* list) {
  // The session is read before the send, so each trap is counted against the state it was handed
  // over in.
  const bool connected = MasterConnected();
  send_v2trap(list);
  Report(trapOutage.Sent(connected));
}

void SetupCommunityString() { std::snprintf(TrapCommunityString, sizeof(TrapCommunityString), "%s", "public"); }

}  // namespace

void EncodeOIDword(uint8_t* place, uint16_t index) {
  // Always three bytes, so the list's lengths never change; index 300 gives 0x80, 0x82 (300 >> 7 =
  // 2) and 0x2C (300 & 0x7F = 44).
  place[0] = static_cast<uint8_t>(0x80 | ((index >> 14) & 0x7F));
  place[1] = static_cast<uint8_t>(0x80 | ((index >> 7) & 0x7F));
  place[2] = static_cast<uint8_t>(index & 0x7F);
}

const uint8_t* AlarmTrapBindings(uint16_t index, size_t* length) {
  for (int column = 0; column < 5; ++column) {
    // Column 0 is written at byte 19 and column 4 at 4 * 22 + 19 = 107.
    EncodeOIDword(heCommonVBlist + column * (2 + kColumnOidBytes) + kInstanceOffset, index);
  }
  *length = sizeof(heCommonVBlist);
  return heCommonVBlist;
}

uint32_t NextDescriptorOid(const uint8_t** cursor, const uint8_t* end, uint32_t* components,
                           uint32_t maxComponents) {
  const uint8_t* p = *cursor;
  // A null cursor, fewer than two bytes left or a tag other than 6 returns 0 and leaves the cursor
  // where it was.
  if (p == nullptr || end - p < 2 || p[0] != 6) return 0;
  const uint32_t bytes = p[1];
  // A zero length or one running past end also returns 0; only a whole entry moves the cursor.
  if (bytes == 0 || static_cast<size_t>(end - p - 2) < bytes) return 0;
  *cursor = p + 2 + bytes;
  return OIDbytesToStruct(p + 2, bytes, components, maxComponents);
}

int snmp_trap1(const uint32_t* enterprise, int generic, int specific, const char* community) {
  (void)enterprise;
  (void)generic;
  (void)specific;
  (void)community;
  std::printf("snmp_trap1() START <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\r");
  netsnmp_variable_list* list = nullptr;
  oid trapOid[16];
  // Copied into net-snmp's oid type, whose width need not be 32 bits.
  for (size_t i = 0; i < notification_oid_length; ++i) trapOid[i] = notification_oid[i];
  snmp_varlist_add_variable(&list, objid_snmptrap, OID_LENGTH(objid_snmptrap), ASN_OBJECT_ID,
                            trapOid, notification_oid_length * sizeof(oid));
  int result = 0;
  const AgentXmibs_t& scte = agentXmibs[1];
  const uint8_t* cursor = selectedList;
  uint32_t components[kMaxRequestComponents];
  while (cursor != nullptr && cursor < selectedListEnd) {
    const uint32_t count = NextDescriptorOid(&cursor, selectedListEnd, components, kMaxRequestComponents);
    // A count of 0 ends the list; any entries after a bad one are not sent.
    if (count == 0) break;
    oid name[kMaxRequestComponents];
    for (uint32_t i = 0; i < count; ++i) name[i] = components[i];
    result = ProcessRequest(scte, RequestKind::kGet, components, count, nullptr);
    if (result != kWalkNoError) {
      // A binding the walk does not serve is still sent, as a null value; result keeps the last
      // binding's outcome, which snmp_trap1 returns.
      snmp_varlist_add_variable(&list, name, count, ASN_NULL, nullptr, 0);
      continue;
    }
    // Octet strings take strlen bytes from outptr, OID values are decoded from BER bytes, and
    // every other type goes out as an INTEGER from intval.
    switch (scon.asntyp) {
      case kAsnOctetString:
        snmp_varlist_add_variable(&list, name, count, ASN_OCTET_STR, scon.outptr, scon.strlen);
        break;
      case kAsnObjectId: {
        uint32_t value[kMaxRequestComponents];
        const uint32_t n = OIDbytesToStruct(scon.outptr, scon.strlen, value, kMaxRequestComponents);
        oid valueOid[kMaxRequestComponents];
        for (uint32_t i = 0; i < n; ++i) valueOid[i] = value[i];
        snmp_varlist_add_variable(&list, name, count, ASN_OBJECT_ID, valueOid, n * sizeof(oid));
        break;
      }
      default: {
        // Widened to long, the size the ASN_INTEGER value is added with.
        const long integer = scon.intval;
        snmp_varlist_add_variable(&list, name, count, ASN_INTEGER, &integer, sizeof(integer));
        break;
      }
    }
  }
  SendV2Trap(list);
  snmp_free_varbind(list);
  std::printf("snmp_trap1() END  \r");
  return result;
}

void SendTheTrap(int generic, int specific) {
  const char* const tag = "SendTheTrap()";
  const time_t now = time(nullptr);
  std::printf("\n\r%s START generic %d, specific %d, %s", tag, generic, specific, ctime(&now));
  SetupCommunityString();
  scon.flags = 0;
  const int result =
      snmp_trap1(generic == 6 ? enterpriset : genericEnterprise, generic, specific, TrapCommunityString);
  // A negative result counts as a failure; the third consecutive failure (count 3) also logs the
  // restart message.
  if (result < 0) {
    ++trapErrorCount;
    std::printf("%s Trap Sending error! errorCount %d <<<<<<<<<<<<<<<<<<<<<<<<<\r\n", tag, trapErrorCount);
    HandleError(-1, "Trap send", "SendTheTrap()", kTag);
    if (trapErrorCount > 2) HandleError(-1, "Too many Sequential traps", "Restart Subagent", kTag);
  } else {
    trapErrorCount = 0;
  }
}

int16_t TrapErrorCount() { return trapErrorCount; }

void snmp_trap(int enterprise, int generic, int specific) {
  (void)enterprise;
  std::printf("snmp_trap() START generic %d, specific %d <<<<<<<<<<<<<<<<<<<<<<<<<<\r\n", generic, specific);
  // Counted against the session just as SendV2Trap counts its sends.
  const bool connected = MasterConnected();
  send_easy_trap(generic, specific);
  Report(trapOutage.Sent(connected));
}

void SendAlarmTrap(uint16_t alarmLogIndex) {
  std::printf("\n\r%s START AlarmLogIndex %d \r\n", "SendAlarmTrap()", alarmLogIndex);
  size_t length = 0;
  selectedList = AlarmTrapBindings(alarmLogIndex, &length);
  // The selection lasts only for this SendTheTrap call and is cleared after it, so a later
  // notification starts with none.
  selectedListEnd = selectedList + length;
  SendTheTrap(6, 5);
  selectedList = nullptr;
  selectedListEnd = nullptr;

  // The mail's sentence, from the entry just written.
  const AlarmLog* log = ptrAlarmLog;
  if (!SegmentAttached(log)) return;
  // The entry count from shared memory is capped at the array size before the search.
  const int entries = log->usNumberOfEntries < kAlarmLogEntries ? log->usNumberOfEntries : kAlarmLogEntries;
  uint16_t row = kNoRow;
  for (int i = 0; i < entries && row == kNoRow; ++i) {
    if (log->alarmLogEntry[i].usAlarmLogEntryIndex == alarmLogIndex) row = static_cast<uint16_t>(i);
  }
  // No entry with this index means no mail.
  if (row == kNoRow) return;
  const AlarmLogEntry& entry = log->alarmLogEntry[row];
  char text[kAlarmLogTextChars + 1];
  // Copied and terminated because the stored text may fill all its characters.
  std::memcpy(text, entry.alarmLogText.cStringValue, kAlarmLogTextChars);
  text[kAlarmLogTextChars] = '\0';
  const int virtualStrings =
      SegmentAttached(ptrZulBatAgentObjects) ? ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings : 0;
  char sentence[kMailSentenceChars];
  BuildAlarmSentence(sentence, sizeof(sentence), text, entry.alarmLogOID, entry.sAlarmLogValue,
                     virtualStrings);
  std::printf("SendAlarmTrap() END '%s'\r\n", sentence);
  EmailAlarm(row, alarmLogIndex, sentence, entry.eAlarmLogState, AlarmStringNumber(entry.alarmLogOID));
}

void SendConfigChangeTrap() {
  // No bindings: snmpTrapOID.0 alone.
  selectedList = nullptr;
  selectedListEnd = nullptr;
  SetupCommunityString();
  // Sent outside SendTheTrap, so its result does not touch trapErrorCount.
  snmp_trap1(enterpriseE, 6, 1, TrapCommunityString);
}

TrapOutageNotice TrapOutage::Sent(bool masterConnected) {
  // With the session open the trap is delivered, and Seen ends any outage with its count; the
  // test's last step ends one this way with a count of 1.
  if (masterConnected) return Seen(true);
  ++lost_;
  ++lostTotal_;
  // Only the first lost trap of an outage returns kBegins; later ones are only counted.
  if (down_) return {TrapOutageNotice::kNone, 0};
  down_ = true;
  return {TrapOutageNotice::kBegins, 0};
}

TrapOutageNotice TrapOutage::Seen(bool masterConnected) {
  // kEnds comes only when the master is back during an outage; lost_ restarts at 0 while
  // lostTotal_ keeps growing.
  if (!masterConnected || !down_) return {TrapOutageNotice::kNone, 0};
  const uint32_t lost = lost_;
  down_ = false;
  lost_ = 0;
  return {TrapOutageNotice::kEnds, lost};
}

// Lets the loop report an outage's end without waiting for the next trap.
void CheckTrapDelivery() { Report(trapOutage.Seen(MasterConnected())); }

uint32_t TrapsLost() { return trapOutage.lostTotal(); }
