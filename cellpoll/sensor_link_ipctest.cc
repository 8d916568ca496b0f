// The sensor link on an in-memory serial line: reply waits, short and late replies,
// failed system calls and the break line, each put on the line by name. Private IPC
// namespace: the link reports through the error queue, which the tests read.
#include "cellpoll/sensor_link.h"

#include <gtest/gtest.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cellpoll/sensor_commands.h"
#include "cellpoll/sensor_frame.h"
#include "common/log/log_queues.h"
#include "common/testing/fake_serial_line.h"

namespace {

using site_testing::FakeSerialLine;

// A reply wait scale other than the real limits (1).
constexpr double kTestWaitScale = 0.1;

// A measurement reply as a sensor sends it: the awaited length, trailer included.
std::vector<uint8_t> MeasurementReply() {
  const SensorCommandRow* row = FindSensorCommand(kCmdReadMeasurements);
  std::vector<uint8_t> reply(row->replyLength + kChecksumLength);
  for (size_t i = 0; i + kChecksumLength < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0x30 + i);
  const uint16_t sum = FrameChecksum(reply.data(), reply.size() - kChecksumLength);
  reply[reply.size() - 2] = static_cast<uint8_t>(sum >> 8);
  reply[reply.size() - 1] = static_cast<uint8_t>(sum);
  return reply;
}

class LinkOnFakeLine : public ::testing::Test {
 protected:
  void SetUp() override {
    errorQueue_ = InitLogQueues("sensor-link-fake");
    ASSERT_GE(errorQueue_, 0);
    // The reply limits are real time on the fake line too: the real ones, as a reply
    // that comes a few bytes at a time must still fit.
    SetBsReplyWaitScale(1);
    ASSERT_EQ(BsUARTinit(nullptr, nullptr), 0);
    DrainErrors();
  }
  void TearDown() override {
    CleanUpBS();
    SetBsReplyWaitScale(1);
    CloseLogQueues();
  }

  // The error-queue records so far, drained.
  std::vector<std::string> DrainErrors() {
    std::vector<std::string> records;
    LogQueueMessage message;
    while (msgrcv(errorQueue_, &message, sizeof message.msgText, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
      message.msgText[sizeof message.msgText - 1] = '\0';
      records.push_back(message.msgText);
    }
    return records;
  }
  static int Containing(const std::vector<std::string>& records, const char* text) {
    int count = 0;
    for (const std::string& record : records) count += record.find(text) != std::string::npos;
    return count;
  }
  int ErrorRecords(const char* text) { return Containing(DrainErrors(), text); }

  FakeSerialLine line_;
  int errorQueue_ = -1;
};

TEST_F(LinkOnFakeLine, StartOpensTheBusDeviceAsTheSensorsNeedIt) {
  EXPECT_TRUE(line_.IsOpen());
  EXPECT_STREQ(line_.OpenedPath(), kBatterySensorDevice);
  EXPECT_EQ(line_.Baud(), kBatterySensorBaud);
  EXPECT_EQ(line_.Vmin(), 0);
  EXPECT_EQ(line_.Vtime(), 4);
  EXPECT_TRUE(line_.Rs485Requested());
  EXPECT_EQ(line_.Rs485DelayBefore(), 1u);
  EXPECT_EQ(line_.Rs485DelayAfter(), 1u);
}

TEST_F(LinkOnFakeLine, ExchangeEndsInTheErrorTheLineCausedIt) {
  const std::vector<uint8_t> reply = MeasurementReply();
  std::vector<uint8_t> shortReply(reply.begin(), reply.end() - 2);
  std::vector<uint8_t> corrupted = reply;
  corrupted[3] ^= 0x01;
  const uint32_t whole = static_cast<uint32_t>(reply.size());
  struct Case {
    const char* name;
    std::vector<uint8_t> stale;   // on the line before the request
    std::vector<uint8_t> answer;  // the sensor's answer to the request
    size_t piece;                 // bytes per look at the line (0: all at once)
    uint32_t faults;
    int32_t error;
    bool written;                 // the request reached the line whole
    bool waited;                  // the link waited for a reply
    uint32_t received;            // actualRxLength
  } cases[] = {
      {"answered", {}, reply, 0, 0, kBsOk, true, true, whole},
      {"answered a few bytes at a time", {}, reply, 4, 0, kBsOk, true, true, whole},
      {"stale bytes before the request are dropped", {0x55, 0xAA, 0x01}, reply, 0, 0, kBsOk,
       true, true, whole},
      {"silent sensor", {}, {}, 0, 0, kBsNoReply, true, true, 0},
      {"reply cut short", {}, shortReply, 0, 0, kBsNoReply, true, true, 0},
      {"reply with a wrong byte", {}, corrupted, 0, 0, kBsBadChecksum, true, true, whole},
      {"flush fails", {}, reply, 0, site_testing::kFlushFails, kBsNoReply, false, false, 0},
      {"write fails", {}, reply, 0, site_testing::kWriteFails, kBsWriteFailed, false, false, 0},
      {"write takes part of the frame", {}, reply, 0, site_testing::kShortWrite, kBsWriteFailed,
       false, false, 0},
      {"read fails", {}, reply, 0, site_testing::kReadFails, kBsNoReply, true, true, 0},
      {"wait for the reply fails", {}, reply, 0, site_testing::kWaitFails, kBsNoReply, true,
       true, 0},
      {"bytes waiting cannot be counted", {}, reply, 0, site_testing::kBytesWaitingFails,
       kBsNoReply, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CleanUpBS();
    FakeSerialLine line;
    ASSERT_EQ(BsUARTinit(nullptr, nullptr), 0);
    line.Feed(c.stale);
    line.AnswerEachWrite(c.answer, c.piece);
    line.Inject(c.faults);

    Message message;
    EXPECT_EQ(ReadSensorMeasurements(1, 3, &message), c.error);
    EXPECT_EQ(message.error, c.error);
    EXPECT_EQ(message.errorCount, c.error == kBsOk ? 0 : 1);
    EXPECT_EQ(message.actualRxLength, c.received);
    if (c.received == whole) {
      EXPECT_EQ(std::vector<uint8_t>(message.rxBuffer, message.rxBuffer + whole),
                c.error == kBsOk ? reply : corrupted);
    }
    if (c.written) {
      EXPECT_EQ(line.Written(),
                std::vector<uint8_t>(message.txBuffer, message.txBuffer + message.adjustedTxLength));
    }
    EXPECT_EQ(line.Waits() > 0, c.waited);
    CleanUpBS();
  }
}

TEST_F(LinkOnFakeLine, FirstByteWaitIsTheFrameLimitTimesTheScaleInUse) {
  // The platform's bus scale (a simulated site's SITE_BUS_WAIT_SCALE) replaces the one
  // set before the start; none asked for (the board) leaves it as it was.
  struct Case {
    double platformScale;
    double expectedScale;
  } cases[] = {{0, kTestWaitScale}, {0.5, 0.5}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platformScale);
    CleanUpBS();
    FakeSerialLine line;
    line.Platform().busWaitScale = c.platformScale;
    SetBsReplyWaitScale(kTestWaitScale);
    ASSERT_EQ(BsUARTinit(nullptr, nullptr), 0);
    Message message;
    EXPECT_EQ(ReadSensorMeasurements(1, 3, &message), kBsNoReply);
    const ReplyTiming timing =
        ComputeReplyTiming(message.adjustedTxLength, message.adjustedRxLength);
    EXPECT_EQ(line.LastWaitMs(), static_cast<uint32_t>(timing.firstByteMs * c.expectedScale));
    CleanUpBS();
  }
  SetBsReplyWaitScale(kTestWaitScale);
}

TEST_F(LinkOnFakeLine, BreakRaisesAndDropsTheLine) {
  EXPECT_EQ(StartBatterySensorBreak(), 0);
  EXPECT_TRUE(line_.BreakOn());
  EXPECT_EQ(StopBatterySensorBreak(), 0);
  EXPECT_FALSE(line_.BreakOn());
  EXPECT_EQ(line_.BreakChanges(), 2);
  EXPECT_EQ(ErrorRecords(""), 0);
}

TEST_F(LinkOnFakeLine, BreakRefusedByTheDriverIsReportedEveryTime) {
  line_.Inject(site_testing::kBreakRefused);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(StartBatterySensorBreak(), EIO);
    EXPECT_EQ(StopBatterySensorBreak(), EIO);
  }
  EXPECT_EQ(ErrorRecords("break Failed! ioctl(),"), 4);
}

// The only test here that lets a request go unsupported: the link notes each kind once
// for the life of the process.
TEST_F(LinkOnFakeLine, RequestsTheLineLacksAreNotedOnceAndTolerated) {
  CleanUpBS();
  line_.Inject(site_testing::kRs485Unsupported | site_testing::kBreakUnsupported);
  EXPECT_EQ(BsUARTinit(nullptr, nullptr), 0);
  EXPECT_EQ(BsUARTinit(nullptr, nullptr), 0);
  CleanUpBS();
  EXPECT_EQ(BsUARTinit(nullptr, nullptr), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(StartBatterySensorBreak(), 0);
    EXPECT_EQ(StopBatterySensorBreak(), 0);
  }
  const std::vector<std::string> records = DrainErrors();
  EXPECT_EQ(Containing(records, "RS485 mode Failed! ioctl() not supported here"), 1);
  EXPECT_EQ(Containing(records, "break Failed! ioctl() not supported here"), 1);
  EXPECT_EQ(records.size(), 2u);
}

TEST_F(LinkOnFakeLine, StartFailuresAreReportedByStep) {
  struct Case {
    uint32_t fault;
    int result;
    const char* record;
    bool lineOpen;
  } cases[] = {
      {site_testing::kOpenFails, ENOENT, "UART open Failed! /dev/ttyS2", false},
      {site_testing::kRs485Refused, EINVAL, "Set Bat Sen to RS485 mode Failed! ioctl(),", true},
      {site_testing::kConfigureFails, EIO, "Set Bat Sen port attributes Failed! tcsetattr()",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    CleanUpBS();
    line_.Inject(c.fault);
    EXPECT_EQ(BsUARTinit(nullptr, nullptr), c.result);
    EXPECT_EQ(ErrorRecords(c.record), 1);
    EXPECT_EQ(line_.IsOpen(), c.lineOpen);
    line_.Clear(c.fault);
  }
}

TEST_F(LinkOnFakeLine, ClosedLineRefusesBreakAndExchange) {
  CleanUpBS();
  EXPECT_EQ(StartBatterySensorBreak(), EBADF);
  Message message;
  EXPECT_EQ(ReadSensorMeasurements(1, 3, &message), kBsWriteFailed);
  EXPECT_EQ(line_.Writes(), 0);
}

}  // namespace
