// What the outbox writes to the error log, read back from the Error queue: one line
// when the server stops taking mail and one with the counts when it is back, however
// many mails failed, were given up or dropped in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/log_capture.h"
#include "mibagent/mail/mail_outbox.h"
#include "mibagent/mail/outbox_test_support.h"

namespace {

class OutboxLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_.now = &now_;
    OutboxInit(&box_, transport_.Transport(), 1.0, nullptr);
    log_.Take(LogQueue::kError);
  }
  void RunUntil(uint32_t untilMs) {
    while (static_cast<int32_t>(untilMs - now_) > 0) {
      OutboxTurn(&box_, now_);
      now_ += 10;
    }
  }
  std::vector<std::string> Errors() { return log_.Take(LogQueue::kError); }

  site_testing::LogCapture log_;
  uint32_t now_ = 1000;
  ScriptedTransport transport_;
  MailOutbox box_;
};

bool Has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

TEST_F(OutboxLogTest, OutageWith160Alarms_IsOneLineWhenItBeginsAndOneWithTheCountsWhenItEnds) {
  transport_.results.assign(100000, kMailFailed);
  for (int i = 0; i < 160; ++i) {
    OutboxQueue(&box_, ScriptedMail("New HIHI Alarm"), MailKind::kAlarm, now_);
    RunUntil(now_ + 2000);
  }
  RunUntil(now_ + 40 * 60 * 1000);  // every waiting mail runs out of retries
  std::vector<std::string> lines = Errors();
  ASSERT_EQ(lines.size(), 1u) << lines.back();
  EXPECT_TRUE(Has(lines[0], "mail.site.test:25 down")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "connection refused")) << lines[0];
  EXPECT_EQ(box_.counters.dropped, 160u - kOutboxSlots);

  transport_.results.clear();  // the server is back
  OutboxQueue(&box_, ScriptedMail("Restored Alarm"), MailKind::kAlarm, now_);
  RunUntil(now_ + 100);
  lines = Errors();
  ASSERT_EQ(lines.size(), 1u);
  const std::string counts = "mail.site.test:25 back: " + std::to_string(box_.counters.failures) +
                             " failed tries, " + std::to_string(kOutboxSlots) + " given up, " +
                             std::to_string(160 - kOutboxSlots) + " dropped";
  EXPECT_TRUE(Has(lines[0], counts.c_str())) << lines[0] << "\nwanted " << counts;

  // A second outage is reported afresh, with its own counts.
  transport_.results = {kMailFailed, kMailSent};
  OutboxQueue(&box_, ScriptedMail("x"), MailKind::kAlarm, now_);
  RunUntil(now_ + kMailRetrySchedule[0].waitMs + 100);
  lines = Errors();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Has(lines[1], "back: 1 failed tries, 0 given up, 0 dropped")) << lines[1];
}

TEST_F(OutboxLogTest, RefusalAndUnknownOutcome_EachGetALineNamingServerAndMail) {
  const struct {
    int result;
    const char* says;
    size_t attempts;
  } cases[] = {
      {kMailRefused, "mail.site.test:25 not retried, refused 554 no relay; 'New LO Alarm'", 1},
      {kMailUnknown,
       "mail.site.test:25 may get it twice, sent again: no answer to the end of the data", 2},
  };
  for (const auto& c : cases) {
    transport_.startedAt.clear();
    transport_.results = {c.result, kMailSent};
    OutboxQueue(&box_, ScriptedMail("New LO Alarm"), MailKind::kAlarm, now_);
    RunUntil(now_ + kMailRetrySchedule[0].waitMs + 100);
    EXPECT_EQ(transport_.startedAt.size(), c.attempts) << c.says;
    const std::vector<std::string> lines = Errors();
    ASSERT_EQ(lines.size(), 1u) << c.says;
    EXPECT_TRUE(Has(lines[0], c.says)) << lines[0];
  }
}

TEST_F(OutboxLogTest, OverflowWhileTheServerWorks_IsOneLineAndOneCount) {
  transport_.results = {kMailRunning};  // a slow transfer; the alarms pile up
  for (int i = 0; i < kOutboxSlots + 10; ++i) {
    OutboxQueue(&box_, ScriptedMail("burst"), MailKind::kAlarm, now_);
    OutboxTurn(&box_, now_);
  }
  std::vector<std::string> lines = Errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "oldest dropped, drops counted")) << lines[0];
  transport_.running = kMailSent;  // the slow one ends, the rest go out
  RunUntil(now_ + 1000);
  EXPECT_EQ(OutboxPending(&box_), 0);
  lines = Errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "10 dropped while full")) << lines[0];
}

}  // namespace
