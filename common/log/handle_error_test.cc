/*
 * Checks the console block and the Error queue record of the three reporting functions. The
 * fixture creates an Error queue of its own and moves the keys there, while the Event and Debug
 * keys point at queues nobody created. Queued reads one record back without waiting.
 */
#include "common/log/handle_error.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/log/log_queues.h"

namespace {

// A private Error queue on a key of the test's own; the Event and Debug keys point
// at queues that do not exist.
class HandleErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from a key derived from the process id and steps by 0x40000 until an exclusive create
    // succeeds, so no existing queue is reused.
    for (key_t key = 0x51D00000 + (getpid() & 0xFFFF) * 4;; key += 0x40000) {
      errorId_ = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
      if (errorId_ >= 0) {
        SetLogQueueKeys(key + 1, key, key + 2);
        return;
      }
      // Any failure other than a taken key means queues cannot be used here at all.
      if (errno != EEXIST) GTEST_SKIP() << "System V message queues unavailable";
    }
  }
  void TearDown() override {
    if (errorId_ >= 0) msgctl(errorId_, IPC_RMID, nullptr);
    // Puts the site's keys back so later tests do not send to this removed queue.
    SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey);
  }

  std::string Queued() {
    LogQueueMessage message{};
    if (msgrcv(errorId_, &message, kLogTextArea, 0, IPC_NOWAIT) < 0) return "<none>";
    return message.msgText;
  }

  int errorId_ = -1;
};

struct ErrorCase {
  const char* name;
  int errorNumber;
  const char* operation;
  const char* detail;
  const char* function;
  std::string record;          // as queued
  bool printsSystemErrorLine;  // "        <strerror>"
};

TEST_F(HandleErrorTest, PrintsAndQueuesTheRecord) {
  const ErrorCase cases[] = {
      {"no error number", -1, "Open", "setup.csv", "LoadSetup()",
       "ERROR - Open Failed! setup.csv, LoadSetup(), No Error Number", false},
      {"with errno", ENOENT, "Open", "setup.csv", "LoadSetup()",
       std::string("ERROR - Open Failed! setup.csv, LoadSetup(), ") + strerror(ENOENT), true},
      {"absent texts become a space", -1, nullptr, nullptr, nullptr,
       "ERROR -   Failed!  ,  , No Error Number", false},
  };
  // Each case's record is read back within its own iteration, so the queue is empty when the next
  // case starts.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HandleError(c.errorNumber, c.operation, c.detail, c.function), -1);
    const std::string console = testing::internal::GetCapturedStdout();
    // rfind at position 0 tests for a prefix: the block starts with a blank line and the bell.
    EXPECT_EQ(console.rfind("\n\r\aERROR - ", 0), 0u) << console;
    // The ENOENT text must appear in the case that passes ENOENT and in no other.
    EXPECT_EQ(console.find("        " + std::string(strerror(ENOENT))) != std::string::npos,
              c.printsSystemErrorLine)
        << console;
    EXPECT_EQ(Queued(), c.record);
  }
}

TEST_F(HandleErrorTest, LongRecordIsCutTo120AndOverLimitIsOnlyPrinted) {
  const std::string detail(150, 'd');
  testing::internal::CaptureStdout();
  // The 150-character detail passes the length check (5 + 150 + 11 + 15 + 29 = 210), and the
  // queued record is then cut at 120.
  HandleError(-1, "Write", detail.c_str(), "WriteFile()");
  testing::internal::GetCapturedStdout();
  const std::string queued = Queued();
  EXPECT_EQ(queued.size(), 120u);
  EXPECT_EQ(queued.rfind("ERROR - Write Failed! ddd", 0), 0u);

  // 4 + 270 + 13 + 15 + 29 reaches the 321 limit: printed, not queued.
  const std::string huge(270, 'h');
  testing::internal::CaptureStdout();
  // Here 4 + 270 + 8 + 15 + 29 = 326 is not below 321, so only the console gets the text.
  EXPECT_EQ(HandleError(-1, "Send", huge.c_str(), "SendIt()"), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(huge), std::string::npos);
  EXPECT_EQ(Queued(), "<none>");
}

TEST_F(HandleErrorTest, NoLogOnlyPrints) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(HandleErrorNoLog(EACCES, "Open", "queue", "InitLogQueues()"), -1);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("ERROR - Open Failed! queue, InitLogQueues()"), std::string::npos);
  EXPECT_EQ(Queued(), "<none>");
}

TEST_F(HandleErrorTest, RestoredQueuesNormalAndReportsWhetherItWasQueued) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(HandleErrorRestored(EIO, "Read", "port 1", "Poll()"), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("\n\r\aERROR - Read Normal port 1, Poll()"),
            std::string::npos);
  EXPECT_EQ(Queued(), "ERROR - Read Failed! port 1, Poll(), Normal");

  const std::string huge(300, 'h');
  testing::internal::CaptureStdout();
  // 4 + 300 + 6 + 6 + 29 = 345 is over the limit, so nothing is queued and -1 is returned.
  EXPECT_EQ(HandleErrorRestored(EIO, "Read", huge.c_str(), "Poll()"), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Queued(), "<none>");

  // With the queue gone the send finds no queue. errorId_ is reset so TearDown does not remove the
  // queue again.
  msgctl(errorId_, IPC_RMID, nullptr);
  errorId_ = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(HandleErrorRestored(EIO, "Read", "port 1", "Poll()"), -1);
  testing::internal::GetCapturedStdout();
}

}  // namespace
