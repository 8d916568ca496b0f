/*
 * Unit tests of the outbox's timing and outcomes, run on a simulated millisecond clock that
 * RunUntil advances in 10 ms turns. transport_ is given the clock, and transport_.results lists
 * the outcomes each test wants reported. The tests then read back its record of starts, subjects
 * and abandons. RecordDone keeps every done callback in g_done. Log queue keys are switched to
 * test values in SetUp and restored in TearDown.
 */
#include "mibagent/mail/mail_outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/log/log_queues.h"
#include "mibagent/mail/outbox_test_support.h"

namespace {

struct Done {
  MailKind kind;
  int result;
};
// Global because done is a plain function pointer with no context argument; SetUp clears it.
std::vector<Done> g_done;
void RecordDone(MailKind kind, int result) { g_done.push_back({kind, result}); }

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogQueueKeys(0x5a17f3, 0x5a17f4, 0x5a17f5);  // give-ups are reported: keys no site uses
    g_done.clear();
    transport_.now = &now_;
    OutboxInit(&box_, transport_.Transport(), 1.0, RecordDone);
  }
  // Restores the site's queue keys for whatever runs after the test.
  void TearDown() override { SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey); }

  EmailMessage Mail(const char* subject) { return ScriptedMail(subject); }
  // Runs the outbox's turns every 10 ms up to `untilMs`.
  void RunUntil(uint32_t untilMs) {
    // The signed difference keeps the loop right if the clock wraps.
    while (static_cast<int32_t>(untilMs - now_) > 0) {
      OutboxTurn(&box_, now_);
      now_ += 10;
    }
    // A last turn at untilMs itself, so an event due exactly then is still handled.
    OutboxTurn(&box_, now_);
  }

  uint32_t now_ = 1000;
  ScriptedTransport transport_;
  MailOutbox box_;
};

// Seven attempts: the first at once, then each retry after its step's wait, counted
// from the failure before it.
TEST_F(OutboxTest, FailingAlarmMail_IsRetriedOnTheScheduleThenReportedOnce) {
  const struct {
    const char* step;
    uint32_t waitMs;
  } expected[] = {{"first retry", 30000},   {"second retry", 60000}, {"third retry", 120000},
                  {"fourth retry", 240000}, {"fifth retry", 480000}, {"last retry", 900000}};
  // The table repeats the schedule literally, so any change to kMailRetrySchedule fails here
  // first.
  ASSERT_EQ(kMailRetrySteps, 6);
  for (int i = 0; i < kMailRetrySteps; ++i) {
    EXPECT_STREQ(kMailRetrySchedule[i].name, expected[i].step);
    EXPECT_EQ(kMailRetrySchedule[i].waitMs, expected[i].waitMs);
  }
  // Ten failures are more than the seven attempts made, so every attempt fails.
  transport_.results.assign(10, kMailFailed);
  OutboxQueue(&box_, Mail("New HIHI Alarm"), MailKind::kAlarm, now_);
  RunUntil(now_ + 40 * 60 * 1000);
  ASSERT_EQ(transport_.startedAt.size(), 7u);
  // Each failure is seen on the turn after its start (10 ms later).
  for (int i = 0; i < kMailRetrySteps; ++i) {
    // Example: the first start at 1000 fails and is seen at 1010, so the retry is due at 31010 and
    // the gap is 30010.
    EXPECT_EQ(transport_.startedAt[i + 1] - transport_.startedAt[i], expected[i].waitMs + 10)
        << expected[i].step;
  }
  const uint32_t total = transport_.startedAt.back() - transport_.startedAt.front();
  // The waits add up to 1 830 000 ms; with six 10 ms polling delays the total is 1 830 060 ms.
  EXPECT_GE(total, 30u * 60 * 1000);
  EXPECT_LE(total, 31u * 60 * 1000);
  ASSERT_EQ(g_done.size(), 1u);
  EXPECT_EQ(g_done[0].result, kMailFailed);
  EXPECT_EQ(box_.counters.givenUp, 1u);
  EXPECT_EQ(box_.counters.failures, 7u);
  EXPECT_EQ(OutboxPending(&box_), 0);
}

TEST_F(OutboxTest, MailAcceptedAfterRetries_IsNeverSentAgain) {
  // Starts come at t, t+30 010 and t+90 020; the third succeeds, so nothing more runs in the hour.
  transport_.results = {kMailFailed, kMailFailed, kMailSent};
  OutboxQueue(&box_, Mail("New LO Alarm"), MailKind::kAlarm, now_);
  RunUntil(now_ + 60 * 60 * 1000);
  EXPECT_EQ(transport_.startedAt.size(), 3u);
  ASSERT_EQ(g_done.size(), 1u);
  EXPECT_EQ(g_done[0].result, kMailSent);
  EXPECT_EQ(box_.counters.sent, 1u);
  EXPECT_EQ(box_.counters.consecutiveFailures, 0u);
  EXPECT_EQ(box_.counters.givenUp, 0u);
}

TEST_F(OutboxTest, FailedTestMail_IsAnsweredAtOnceWithoutRetry) {
  transport_.results = {kMailFailed};
  OutboxQueue(&box_, Mail("Email Test"), MailKind::kTest, now_);
  EXPECT_TRUE(OutboxHolds(&box_, MailKind::kTest));
  RunUntil(now_ + 60 * 60 * 1000);
  EXPECT_EQ(transport_.startedAt.size(), 1u);
  ASSERT_EQ(g_done.size(), 1u);
  EXPECT_EQ(g_done[0].kind, MailKind::kTest);
  EXPECT_EQ(g_done[0].result, kMailFailed);
  EXPECT_FALSE(OutboxHolds(&box_, MailKind::kTest));
}

TEST_F(OutboxTest, MailsLeaveInQueueOrderOneAtATime) {
  for (const char* s : {"a", "b", "c"}) OutboxQueue(&box_, Mail(s), MailKind::kAlarm, now_);
  OutboxTurn(&box_, now_);
  EXPECT_EQ(transport_.startedAt.size(), 1u);  // the second waits for the first
  RunUntil(now_ + 100);
  EXPECT_EQ(transport_.subjects, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(OutboxTest, FullOutbox_DropsTheOldestWaitingMailAndCountsIt) {
  transport_.results = {kMailRunning};  // the first transfer stalls
  OutboxQueue(&box_, Mail("in flight"), MailKind::kAlarm, now_);
  OutboxTurn(&box_, now_);
  for (int i = 1; i < kOutboxSlots; ++i) {
    char subject[16];
    std::snprintf(subject, sizeof(subject), "m%d", i);
    EXPECT_EQ(OutboxQueue(&box_, Mail(subject), MailKind::kAlarm, now_), 0);
  }
  EXPECT_EQ(OutboxPending(&box_), kOutboxSlots);
  // The outbox is full: "newest" evicts m1, the oldest waiting mail, then "newer" evicts m2, and
  // each call returns 1.
  EXPECT_EQ(OutboxQueue(&box_, Mail("newest"), MailKind::kAlarm, now_), 1);
  EXPECT_EQ(OutboxQueue(&box_, Mail("newer"), MailKind::kAlarm, now_), 1);
  EXPECT_EQ(box_.counters.dropped, 2u);
  EXPECT_EQ(OutboxPending(&box_), kOutboxSlots);
  std::vector<std::string> held;
  for (const OutboxSlot& s : box_.slot) held.emplace_back(s.mail.subject);
  auto holds = [&](const char* s) { return std::find(held.begin(), held.end(), s) != held.end(); };
  EXPECT_TRUE(holds("in flight"));  // the running transfer is never the one dropped
  EXPECT_FALSE(holds("m1"));
  EXPECT_FALSE(holds("m2"));
  EXPECT_TRUE(holds("m3"));
  EXPECT_TRUE(holds("newest"));
  EXPECT_TRUE(holds("newer"));
}

TEST_F(OutboxTest, StalledTransfer_IsEndedAtTheLimitAndRetried) {
  transport_.results = {kMailRunning, kMailSent};
  OutboxQueue(&box_, Mail("stalled"), MailKind::kAlarm, now_);
  // The transfer starts on the first turn. At limit minus 20 ms it has run under 300 000 ms, and
  // the next 40 ms cross the limit.
  RunUntil(now_ + kMailAttemptLimitMs - 20);
  EXPECT_EQ(transport_.abandoned, 0);
  RunUntil(now_ + 40);
  EXPECT_EQ(transport_.abandoned, 1);
  EXPECT_EQ(box_.counters.failures, 1u);
  RunUntil(now_ + kMailRetrySchedule[0].waitMs + 100);
  EXPECT_EQ(transport_.startedAt.size(), 2u);
  EXPECT_EQ(box_.counters.sent, 1u);
}

TEST_F(OutboxTest, TransferThatCannotStart_CountsAsAFailedAttempt) {
  transport_.startFails = true;
  OutboxQueue(&box_, Mail("x"), MailKind::kAlarm, now_);
  OutboxTurn(&box_, now_);
  EXPECT_EQ(box_.counters.attempts, 1u);
  EXPECT_EQ(box_.counters.failures, 1u);
  // A negative handle never becomes active; the failure schedules the first retry 30 s later.
  EXPECT_EQ(OutboxPending(&box_), 1);  // waiting for its first retry
  transport_.startFails = false;
  RunUntil(now_ + kMailRetrySchedule[0].waitMs + 100);
  EXPECT_EQ(box_.counters.sent, 1u);
}

TEST_F(OutboxTest, WaitScale_ShortensTheRetryWaits) {
  OutboxInit(&box_, transport_.Transport(), 0.01, RecordDone);
  transport_.results = {kMailFailed, kMailSent};
  OutboxQueue(&box_, Mail("x"), MailKind::kAlarm, now_);
  RunUntil(now_ + 400);
  EXPECT_EQ(transport_.startedAt.size(), 2u);
  // 30 000 ms times 0.01 is 300 ms, plus the 10 ms until the failure is polled.
  EXPECT_EQ(transport_.startedAt[1] - transport_.startedAt[0], 300u + 10u);
}

TEST_F(OutboxTest, RefusedForGood_IsNeitherRetriedNorCountedAsAnOutage) {
  for (MailKind kind : {MailKind::kAlarm, MailKind::kTest}) {
    // SetUp is called again for each kind to recreate the outbox and clear g_done; gtest's own
    // SetUp ran once before the loop.
    SetUp();
    transport_.startedAt.clear();
    transport_.results = {kMailRefused, kMailSent};
    OutboxQueue(&box_, Mail("refused"), kind, now_);
    RunUntil(now_ + 60 * 60 * 1000);
    EXPECT_EQ(transport_.startedAt.size(), 1u);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].result, kMailFailed);
    EXPECT_EQ(box_.counters.refused, 1u);
    // A refusal means the server answered, so no outage is opened.
    EXPECT_EQ(box_.counters.outages, 0u);
    EXPECT_EQ(OutboxPending(&box_), 0);
  }
}

TEST_F(OutboxTest, UnknownOutcome_IsRetriedAndCountedNotLostOrRepeatedSilently) {
  transport_.results = {kMailUnknown, kMailSent};
  OutboxQueue(&box_, Mail("maybe"), MailKind::kAlarm, now_);
  RunUntil(now_ + kMailRetrySchedule[0].waitMs + 100);
  EXPECT_EQ(transport_.startedAt.size(), 2u);
  // An unknown outcome of an alarm mail is retried on the normal schedule, 30 s later.
  EXPECT_EQ(box_.counters.unknownOutcomes, 1u);
  EXPECT_EQ(box_.counters.sent, 1u);
}

TEST_F(OutboxTest, StalledAfterItsDataWentOut_IsAnUnknownOutcome) {
  transport_.results = {kMailRunning, kMailSent};
  // abandonResult makes the timed-out transfer report kMailUnknown. It is counted as unknown and
  // opens no outage.
  transport_.abandonResult = kMailUnknown;
  OutboxQueue(&box_, Mail("stalled"), MailKind::kAlarm, now_);
  RunUntil(now_ + kMailAttemptLimitMs + 20);
  EXPECT_EQ(transport_.abandoned, 1);
  EXPECT_EQ(box_.counters.unknownOutcomes, 1u);
  EXPECT_EQ(box_.counters.outages, 0u);
}

}  // namespace
