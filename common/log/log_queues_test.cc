#include "common/log/log_queues.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/records/common_records.h"

namespace {

// Real System V queues on keys of the test's own, created exclusively so that a
// running site (3808, 7904, 12000) or a parallel test run is never touched.
class LogQueuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int probe = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (probe < 0) GTEST_SKIP() << "System V message queues unavailable: " << strerror(errno);
    msgctl(probe, IPC_RMID, nullptr);
    for (key_t base = 0x51C00000 + (getpid() & 0xFFFF) * 4;; base += 0x40000) {
      if (CreateAll(base)) break;
    }
    SetLogQueueKeys(keys_[0], keys_[1], keys_[2]);
  }

  void TearDown() override {
    for (int i = 0; i < kLogQueueCount; ++i) {
      if (ids_[i] >= 0) msgctl(ids_[i], IPC_RMID, nullptr);
    }
    SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey);
  }

  bool CreateAll(key_t base) {
    for (int i = 0; i < kLogQueueCount; ++i) {
      keys_[i] = base + i;
      ids_[i] = msgget(keys_[i], IPC_CREAT | IPC_EXCL | 0600);
      if (ids_[i] < 0) {
        for (int j = 0; j < i; ++j) msgctl(ids_[j], IPC_RMID, nullptr);
        return false;
      }
    }
    return true;
  }

  // The next record of a queue, or "<none>" when it is empty.
  std::string Receive(LogQueue queue) {
    LogQueueMessage message{};
    const ssize_t got =
        msgrcv(ids_[static_cast<int>(queue)], &message, kLogTextArea, 0, IPC_NOWAIT);
    if (got < 0) return "<none>";
    EXPECT_EQ(got, kLogTextArea);
    EXPECT_EQ(message.msgType, kLogMessageType);
    return std::string(message.msgText, strnlen(message.msgText, kLogTextArea));
  }

  void Remove(LogQueue queue) {
    msgctl(ids_[static_cast<int>(queue)], IPC_RMID, nullptr);
    ids_[static_cast<int>(queue)] = -1;
  }

  key_t keys_[kLogQueueCount] = {};
  int ids_[kLogQueueCount] = {-1, -1, -1};
};

struct SenderCase {
  LogQueue queue;
  int (*send)(const char*);
  const char* missingLine;
  const char* fullLine;
};

const SenderCase kSenders[] = {
    {LogQueue::kEvent, static_cast<int (*)(const char*)>(LogEvent),
     "LogEvent() ERROR - could not get Event QueueID", "LogEvent() ERROR - could not queue event"},
    {LogQueue::kError, static_cast<int (*)(const char*)>(LogError),
     "LogError() ERROR - could not get Error QueueID", "LogError() ERROR - could not queue Error"},
    {LogQueue::kDebug, static_cast<int (*)(const char*)>(LogDebug),
     "LogDebug() ERROR - could not get Debug QueueID", "LogDebug() ERROR - could not queue Debug"},
};

TEST_F(LogQueuesTest, EachSenderQueuesOnItsOwnQueue) {
  for (const SenderCase& c : kSenders) {
    EXPECT_EQ(c.send("System,End discharge string 3"), 0);
    for (const SenderCase& other : kSenders) {
      EXPECT_EQ(Receive(other.queue),
                other.queue == c.queue ? "System,End discharge string 3" : "<none>");
    }
  }
}

TEST_F(LogQueuesTest, LongTextIsCutAt120InRecordAndInCallersText) {
  char text[200];
  std::memset(text, 'x', 130);
  text[130] = '\0';
  EXPECT_EQ(LogEvent(text), 0);
  EXPECT_EQ(strlen(text), 120u);
  EXPECT_EQ(Receive(LogQueue::kEvent), std::string(120, 'x'));

  const std::string constant(300, 'y');
  EXPECT_EQ(LogDebug(constant.c_str()), 0);
  EXPECT_EQ(Receive(LogQueue::kDebug), std::string(120, 'y'));
}

TEST_F(LogQueuesTest, TextOfExactly120IsKeptWhole) {
  char text[121];
  std::memset(text, 'a', 120);
  text[120] = '\0';
  EXPECT_EQ(LogError(text), 0);
  EXPECT_EQ(Receive(LogQueue::kError), std::string(120, 'a'));
}

TEST_F(LogQueuesTest, FormattedFormCutsAt120) {
  EXPECT_EQ(LogEventf("cellpoll,Start cellpoll,Version %s", "1.13"), 0);
  EXPECT_EQ(Receive(LogQueue::kEvent), "cellpoll,Start cellpoll,Version 1.13");
  EXPECT_EQ(LogEventf("%s", std::string(150, 'z').c_str()), 0);
  EXPECT_EQ(Receive(LogQueue::kEvent), std::string(120, 'z'));
}

TEST_F(LogQueuesTest, RemovedQueueLosesRecordWithOneLineAndIsNotRecreated) {
  for (const SenderCase& c : kSenders) {
    Remove(c.queue);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.send("User,Reset using button"), -2);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(c.missingLine), std::string::npos) << console;
    errno = 0;
    EXPECT_LT(msgget(LogQueueKey(c.queue), 0600), 0);
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST_F(LogQueuesTest, FullQueueFailsAtOnceWithOneLine) {
  // Room for exactly one record, so the second cannot wait for space.
  msqid_ds limits{};
  ASSERT_EQ(msgctl(ids_[0], IPC_STAT, &limits), 0);
  limits.msg_qbytes = kLogTextArea;
  ASSERT_EQ(msgctl(ids_[0], IPC_SET, &limits), 0);

  EXPECT_EQ(LogEvent("Info,first"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LogEvent("Info,second"), -1);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find(kSenders[0].fullLine), std::string::npos) << console;
  EXPECT_EQ(Receive(LogQueue::kEvent), "Info,first");
  EXPECT_EQ(Receive(LogQueue::kEvent), "<none>");
}

TEST_F(LogQueuesTest, InitCreatesQueuesStoresIdsAndCloseRemovesThem) {
  for (int i = 0; i < kLogQueueCount; ++i) {
    msgctl(ids_[i], IPC_RMID, nullptr);
    ids_[i] = -1;
  }
  CommonVolatileMemory record{};
  PublishLogQueueIdsIn(&record);

  const int errorId = InitLogQueues("test");
  ASSERT_GE(errorId, 0);
  EXPECT_EQ(record.iErrorQueueID, errorId);
  EXPECT_EQ(record.iEventQueueID, msgget(keys_[0], 0));
  EXPECT_EQ(record.iDebugQueueID, msgget(keys_[2], 0));
  EXPECT_EQ(LogDebug("main,queues up"), 0);

  CloseLogQueues();
  for (int i = 0; i < kLogQueueCount; ++i) EXPECT_LT(msgget(keys_[i], 0), 0);
  EXPECT_EQ(record.iEventQueueID, -1);
  PublishLogQueueIdsIn(nullptr);
}

}  // namespace
