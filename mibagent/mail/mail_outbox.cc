/*
 * Keeps up to kOutboxSlots mails in fixed slots and drives at most one background transfer at a
 * time through a pluggable transport. OutboxQueue stores a copy that is due at once. Each
 * OutboxTurn polls the running transfer and settles its outcome as sent, retried later, refused or
 * given up, then starts the oldest due mail. Order numbers and tick deadlines are compared by
 * signed difference, so counter wrap keeps their order. Failures, give-ups and drops during an
 * outage or an overflow are counted in box->outage and reported when it begins and ends.
 */
#include "mibagent/mail/mail_outbox.h"

#include <cstdio>
#include <cstring>

#include "common/log/handle_error.h"

// Seven attempts in about 31 minutes: quick retries for a server that restarts, longer
// ones for an outage.
const RetryStep kMailRetrySchedule[] = {
    {"first retry", 30 * 1000},      {"second retry", 60 * 1000},    {"third retry", 2 * 60 * 1000},
    {"fourth retry", 4 * 60 * 1000}, {"fifth retry", 8 * 60 * 1000}, {"last retry", 15 * 60 * 1000},
};
// Six steps, so an alarm mail gets seven attempts. The unscaled waits add up to 1 830 000 ms,
// about 30.5 minutes.
const int kMailRetrySteps =
    static_cast<int>(sizeof(kMailRetrySchedule) / sizeof(kMailRetrySchedule[0]));

namespace {

// The signed difference survives tick wrap: now 5 and due 0xFFFFFFF0 differ by 21, so the mail is
// due.
bool Due(uint32_t nowMs, uint32_t dueMs) { return static_cast<int32_t>(nowMs - dueMs) >= 0; }

// Only the eviction path calls this; the active slot is skipped so a running transfer is never the
// mail dropped.
int OldestWaiting(const MailOutbox* box) {
  int oldest = -1;
  for (int i = 0; i < kOutboxSlots; ++i) {
    const OutboxSlot& s = box->slot[i];
    if (!s.used || i == box->active) continue;
    if (oldest < 0 || static_cast<int32_t>(s.order - box->slot[oldest].order) < 0) oldest = i;
  }
  return oldest;
}

// The due mail queued first; retries wait their turn behind nothing.
int NextDue(const MailOutbox* box, uint32_t nowMs) {
  int next = -1;
  for (int i = 0; i < kOutboxSlots; ++i) {
    const OutboxSlot& s = box->slot[i];
    if (!s.used || !Due(nowMs, s.dueMs)) continue;
    if (next < 0 || static_cast<int32_t>(s.order - box->slot[next].order) < 0) next = i;
  }
  return next;
}

// The slot is freed before done runs, so the callback already sees the mail gone from OutboxHolds
// and OutboxPending.
void Finish(MailOutbox* box, int index, int result) {
  OutboxSlot& s = box->slot[index];
  const MailKind kind = s.kind;
  s.used = false;
  if (box->done != nullptr) box->done(kind, result);
}

// A queued record keeps 120 characters: the server and the counts come first.
constexpr size_t kLogDetailChars = 240;

void ServerOf(const EmailMessage& mail, char* out, size_t size) {
  // serverName may fill all 80 chars without a terminator, so the precision bounds the read. 80
  // chars, a colon, at most five port digits and the NUL fit the 88-byte buffers.
  std::snprintf(out, size, "%.*s:%u", kMailFieldChars, mail.serverName,
                static_cast<unsigned>(mail.serverPort));
}

void ServerDown(MailOutbox* box, const EmailMessage& mail, const char* why) {
  MailOutage& o = box->outage;
  // Every failed attempt is counted, but only the first of an outage logs a line and adds to
  // counters.outages.
  ++o.failedAttempts;
  if (o.serverDown) return;
  o.serverDown = true;
  ++box->counters.outages;
  char server[kMailFieldChars + 8];
  ServerOf(mail, server, sizeof(server));
  char detail[kLogDetailChars];
  std::snprintf(detail, sizeof(detail), "%s down, mails kept and retried: %s", server, why);
  HandleError(-1, "SMTP Server", detail, "Mail()");
}

// The server answered: the outage, if any, is over; its counts in one line.
void ServerUp(MailOutbox* box, const EmailMessage& mail) {
  MailOutage& o = box->outage;
  if (!o.serverDown) return;
  char server[kMailFieldChars + 8];
  ServerOf(mail, server, sizeof(server));
  char detail[kLogDetailChars];
  std::snprintf(detail, sizeof(detail), "%s back: %u failed tries, %u given up, %u dropped", server,
                static_cast<unsigned>(o.failedAttempts), static_cast<unsigned>(o.givenUp),
                static_cast<unsigned>(o.dropped));
  HandleErrorRestored(-1, "SMTP Server", detail, "Mail()");
  o = MailOutage{};  // drops so far are in this line
}

void GiveUp(MailOutbox* box, int index) {
  OutboxSlot& s = box->slot[index];
  ++box->counters.givenUp;
  std::printf("Mail() '%s' given up after %d attempt(s): %s\n\r", s.mail.subject, s.failedAttempts,
              s.lastError);
  // During an outage the give-up only joins the count that ServerUp reports later; otherwise it
  // gets its own error line. The console line is printed either way.
  if (box->outage.serverDown) {
    ++box->outage.givenUp;  // in the outage's count
  } else {
    char detail[kLogDetailChars];
    std::snprintf(detail, sizeof(detail), "given up after %d tries: %s; '%s'", s.failedAttempts,
                  s.lastError, s.mail.subject);
    HandleError(-1, "SMTP Server", detail, "Mail()");
  }
  Finish(box, index, kMailFailed);
}

// Schedules the next attempt, or gives the mail up. A test mail is answered at once:
// the operator is waiting for the result.
void RetryOrGiveUp(MailOutbox* box, int index, uint32_t nowMs) {
  OutboxSlot& s = box->slot[index];
  // failedAttempts was raised just before this. After the first failure retriesDone is 0 and step
  // 0 (30 s) applies; after the seventh it is 6, equal to kMailRetrySteps, so the mail is given
  // up.
  const int retriesDone = s.failedAttempts - 1;
  if (s.kind == MailKind::kTest || retriesDone >= kMailRetrySteps) {
    GiveUp(box, index);
    return;
  }
  const RetryStep& step = kMailRetrySchedule[retriesDone];
  // With waitScale 0.01, the 30 000 ms step becomes 300 ms.
  const uint32_t wait = static_cast<uint32_t>(step.waitMs * box->waitScale);
  s.dueMs = nowMs + wait;
  std::printf("Mail() '%s' failed (%s), %s in %u ms\n\r", s.mail.subject, s.lastError, step.name,
              static_cast<unsigned>(wait));
}

void AttemptFailed(MailOutbox* box, int index, uint32_t nowMs, int result, const char* why) {
  OutboxSlot& s = box->slot[index];
  ++box->counters.failures;
  ++box->counters.consecutiveFailures;
  std::snprintf(s.lastError, sizeof(s.lastError), "%s", why[0] != '\0' ? why : "transfer failed");
  ++s.failedAttempts;
  char server[kMailFieldChars + 8];
  ServerOf(s.mail, server, sizeof(server));
  char detail[kLogDetailChars];
  if (result == kMailRefused) {
    // The server answered: it is up, and a retry would only be refused again.
    ++box->counters.refused;
    ServerUp(box, s.mail);
    std::snprintf(detail, sizeof(detail), "%s not retried, %s; '%s'", server, s.lastError,
                  s.mail.subject);
    HandleError(-1, "SMTP Server", detail, "Mail()");
    Finish(box, index, kMailFailed);
    return;
  }
  if (result == kMailUnknown) {
    // Sent again rather than lost; the NOC may see it twice, and the log says so.
    ++box->counters.unknownOutcomes;
    // Same test as RetryOrGiveUp, so the logged line tells whether a resend will really follow.
    const bool retry = s.kind == MailKind::kAlarm && s.failedAttempts - 1 < kMailRetrySteps;
    std::snprintf(detail, sizeof(detail), "%s %s: %s; '%s'", server,
                  retry ? "may get it twice, sent again" : "may not have it, not sent again",
                  s.lastError, s.mail.subject);
    HandleError(-1, "SMTP Server", detail, "Mail()");
    RetryOrGiveUp(box, index, nowMs);
    return;
  }
  // Only plain failures mark an outage; refusals and unknown outcomes never call ServerDown.
  ServerDown(box, s.mail, s.lastError);
  RetryOrGiveUp(box, index, nowMs);
}

// The first drop outside an outage logs one line and sets overflowing; later drops only add to the
// counts.
void Dropped(MailOutbox* box, const EmailMessage& mail) {
  ++box->counters.dropped;
  MailOutage& o = box->outage;
  ++o.dropped;
  if (o.serverDown || o.overflowing) return;  // counted; reported when it ends
  o.overflowing = true;
  char server[kMailFieldChars + 8];
  ServerOf(mail, server, sizeof(server));
  char detail[kLogDetailChars];
  std::snprintf(detail, sizeof(detail), "%d mails wait for %s, oldest dropped, drops counted",
                kOutboxSlots, server);
  HandleError(-1, "Mail outbox full", detail, "OutboxQueue()");
}

// The outbox is empty again: an overflow outside an outage is over.
void Drained(MailOutbox* box) {
  MailOutage& o = box->outage;
  // An overflow ends only once every slot is empty, not when a single slot frees.
  if (!o.overflowing || OutboxPending(box) != 0) return;
  o.overflowing = false;
  if (o.serverDown) return;  // the outage's line will count them
  char detail[kLogDetailChars];
  std::snprintf(detail, sizeof(detail), "%u dropped while full", static_cast<unsigned>(o.dropped));
  HandleErrorRestored(-1, "Mail outbox full", detail, "OutboxQueue()");
  o.dropped = 0;
}

}  // namespace

void OutboxInit(MailOutbox* box, const MailTransport& transport, double waitScale,
                void (*done)(MailKind, int)) {
  // Zeroing clears every slot, counter and outage flag. active and handle then get -1, because 0
  // would name a real slot.
  std::memset(box, 0, sizeof(*box));
  box->transport = transport;
  box->waitScale = waitScale > 0 ? waitScale : 1.0;
  box->done = done;
  box->active = -1;
  box->handle = -1;
}

int OutboxQueue(MailOutbox* box, const EmailMessage& mail, MailKind kind, uint32_t nowMs) {
  int dropped = 0;
  int free = -1;
  for (int i = 0; i < kOutboxSlots && free < 0; ++i) {
    if (!box->slot[i].used) free = i;
  }
  if (free < 0) {
    free = OldestWaiting(box);
    Dropped(box, mail);
    // The evicted mail is reported to done as failed, so a dropped test mail still gets its
    // result.
    Finish(box, free, kMailFailed);
    dropped = 1;
  }
  OutboxSlot& s = box->slot[free];
  s.used = true;
  s.kind = kind;
  s.failedAttempts = 0;
  s.order = box->nextOrder++;
  s.dueMs = nowMs;
  s.lastError[0] = '\0';
  s.mail = mail;
  return dropped;
}

void OutboxTurn(MailOutbox* box, uint32_t nowMs) {
  if (box->active >= 0) {
    char why[kMailErrorChars] = {};
    int result = box->transport.poll(box->handle, why, sizeof(why), box->transport.context);
    if (result == kMailRunning) {
      // Unsigned subtraction gives the elapsed time across tick wrap.
      if (nowMs - box->startedMs < kMailAttemptLimitMs) return;
      // The abandon result replaces kMailRunning: kMailUnknown or kMailFailed then flows through
      // AttemptFailed like a polled result.
      result = box->transport.abandon(box->handle, box->transport.context);
      std::snprintf(why, sizeof(why), "session not over within %u s",
                    static_cast<unsigned>(kMailAttemptLimitMs / 1000));
    }
    const int index = box->active;
    // active is cleared before the outcome is handled, so the slot may be freed and NextDue below
    // can start the next mail in this same turn.
    box->active = -1;
    box->handle = -1;
    if (result == kMailSent) {
      ++box->counters.sent;
      box->counters.consecutiveFailures = 0;
      ServerUp(box, box->slot[index].mail);
      Finish(box, index, kMailSent);
    } else {
      AttemptFailed(box, index, nowMs, result, why);
    }
    Drained(box);
  }
  const int next = NextDue(box, nowMs);
  if (next < 0) return;
  ++box->counters.attempts;
  char why[kMailErrorChars] = {};
  const int handle =
      box->transport.start(box->slot[next].mail, why, sizeof(why), box->transport.context);
  // A start that fails never becomes active: the attempt fails at once and the slot waits for its
  // retry.
  if (handle < 0) {
    AttemptFailed(box, next, nowMs, kMailFailed, why);
    return;
  }
  box->active = next;
  box->handle = handle;
  box->startedMs = nowMs;
}

void OutboxStop(MailOutbox* box) {
  if (box->active < 0) return;
  // The abandon result is discarded. The slot stays used, with its due time and failedAttempts
  // unchanged, so a later turn would start it again.
  box->transport.abandon(box->handle, box->transport.context);
  box->active = -1;
  box->handle = -1;
}

int OutboxPending(const MailOutbox* box) {
  int n = 0;
  for (const OutboxSlot& s : box->slot) n += s.used ? 1 : 0;
  return n;
}

bool OutboxHolds(const MailOutbox* box, MailKind kind) {
  for (const OutboxSlot& s : box->slot) {
    if (s.used && s.kind == kind) return true;
  }
  return false;
}
