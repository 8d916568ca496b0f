// The outbox between the agent's loop and the SMTP server. The loop only queues a
// mail and looks in once in a while; the transfer runs in the background (a child
// process per mail, mail_transport.h), so a slow or absent server never holds up the
// alarm checks or SNMP requests. A failed alarm mail is tried again on a growing
// schedule for about half an hour, then given up; a mail the server refuses for good
// (5xx) is not tried again. A mail whose data went out unanswered may have arrived:
// its retry is reported as such. Fixed capacity: when full, the oldest waiting mail
// is dropped and counted.
//
// Error log: one line when the server stops taking mail (an outage) and one with the
// counts when it takes mail again; failed attempts, give-ups and drops in between are
// counted, not logged one by one. A refusal and an unknown outcome get a line each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mibagent/mail/email_message.h"

// Room for the burst of a string that loses its sensors (40 jar alarms at once), so
// that none of them is dropped while a slow server takes each in turn.
constexpr int kOutboxSlots = 48;
constexpr int kMailErrorChars = 120;

enum class MailKind : uint8_t { kAlarm, kTest };
enum MailPollResult : int {
  kMailSent = 0,
  kMailFailed = -1,   // not sent, worth a retry
  kMailRefused = -2,  // refused for good (5xx): never retried
  kMailUnknown = -3,  // the data went out unanswered: it may have arrived
  kMailRunning = 1,
};

// How a mail leaves. Tests drive the outbox with a transport of their own.
struct MailTransport {
  // Starts the transfer in the background: a handle >= 0, or -1 with the reason.
  int (*start)(const EmailMessage& mail, char* why, size_t whySize, void* context);
  // kMailRunning, or the outcome (with the reason unless kMailSent).
  int (*poll)(int handle, char* why, size_t whySize, void* context);
  // Ends a transfer that ran past its limit; its result no longer counts. kMailUnknown
  // when the message's data had started to go out, else kMailFailed.
  int (*abandon)(int handle, void* context);
  void* context;
};

// Waits before each retry of an alarm mail; the mail is given up after the last.
struct RetryStep {
  const char* name;
  uint32_t waitMs;
};
extern const RetryStep kMailRetrySchedule[];
extern const int kMailRetrySteps;
// A transfer still running after this is ended: a failed attempt, or an unknown
// outcome once its data had gone out. Above the longest wait for a single reply.
constexpr uint32_t kMailAttemptLimitMs = 300 * 1000;

struct OutboxSlot {
  bool used;
  MailKind kind;
  uint8_t failedAttempts;
  uint32_t order;  // queue order: the smallest is the oldest
  uint32_t dueMs;  // not tried before this tick
  char lastError[kMailErrorChars];
  EmailMessage mail;
};

struct MailCounters {
  uint32_t attempts;
  uint32_t failures;             // failed attempts
  uint32_t consecutiveFailures;  // failed attempts since the last success
  uint32_t sent;
  uint32_t givenUp;          // mails reported as finally failed
  uint32_t dropped;          // dropped unsent because the outbox was full
  uint32_t refused;          // mails refused for good (5xx)
  uint32_t unknownOutcomes;  // data sent, no answer: retried, may arrive twice
  uint32_t outages;          // spells without a mail accepted, each logged once
};

// The spell since the server stopped taking mail, or since the outbox overflowed.
struct MailOutage {
  bool serverDown;   // a failed attempt since the last mail accepted
  bool overflowing;  // a mail dropped since the outbox was last empty
  uint32_t failedAttempts;
  uint32_t givenUp;
  uint32_t dropped;
};

struct MailOutbox {
  MailTransport transport;
  double waitScale;  // factor on the retry waits (the simulated site runs faster)
  // Told when a mail has left (kMailSent) or was given up (kMailFailed).
  void (*done)(MailKind kind, int result);
  OutboxSlot slot[kOutboxSlots];
  uint32_t nextOrder;
  int active;  // slot being transferred, -1 none
  int handle;
  uint32_t startedMs;
  MailCounters counters;
  MailOutage outage;
};

void OutboxInit(MailOutbox* box, const MailTransport& transport, double waitScale,
                void (*done)(MailKind, int));
// Queues a copy of the mail, due at once. 0, or 1 when the oldest waiting mail had to
// be dropped to make room.
int OutboxQueue(MailOutbox* box, const EmailMessage& mail, MailKind kind, uint32_t nowMs);
// Looks at the running transfer and starts the next due mail. Never waits.
void OutboxTurn(MailOutbox* box, uint32_t nowMs);
// Ends a running transfer (daemon stop).
void OutboxStop(MailOutbox* box);
int OutboxPending(const MailOutbox* box);
bool OutboxHolds(const MailOutbox* box, MailKind kind);
