/*
 * Runs the log senders against real System V queues created on keys of the test's own. Each test
 * starts with three empty queues and cleared drop state, sends through the public functions and
 * reads back with Receive. Tests that need a missing or full queue remove it or shrink its byte
 * limit with Limit. Tests that count console notices hold a ManualTickClock and cross the
 * kDropNoticeMs window with Advance.
 */
#include "common/log/log_queues.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/records/common_records.h"
#include "common/testing/manual_clock.h"

namespace {

// Real System V queues on keys of the test's own, created exclusively so that a
// running site (3808, 7904, 12000) or a parallel test run is never touched.
class LogQueuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private queue is made and removed at once only to learn whether message queues are
    // available; without them the test is skipped.
    const int probe = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (probe < 0) GTEST_SKIP() << "System V message queues unavailable: " << strerror(errno);
    msgctl(probe, IPC_RMID, nullptr);
    // Steps the base by 0x40000 until all three keys can be created exclusively.
    for (key_t base = 0x51C00000 + (getpid() & 0xFFFF) * 4;; base += 0x40000) {
      if (CreateAll(base)) break;
    }
    SetLogQueueKeys(keys_[0], keys_[1], keys_[2]);
    // Drop counts and notice state are global to the process. Left over from another test, they
    // would suppress a notice or add a System record to the Event queue.
    ForgetLogDrops();
  }

  void TearDown() override {
    ForgetLogDrops();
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
        // A partial set is removed before the next base is tried, so no queue of a failed attempt
        // is left behind.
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
    // Every send carries the whole 140-byte text area, whatever the length of the text.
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

const char* const kQueueNames[] = {"Event", "Error", "Debug"};

struct SenderCase {
  LogQueue queue;
  int (*send)(const char*);
  const char* missingLine;
  const char* fullLine;
};

// The casts pick the const char* overloads out of the overloaded names.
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
  // The char* form shortened the caller's buffer in place, from 130 to 120 characters.
  EXPECT_EQ(strlen(text), 120u);
  EXPECT_EQ(Receive(LogQueue::kEvent), std::string(120, 'x'));

  const std::string constant(300, 'y');
  // A const text cannot be shortened in place, so only the queued copy is cut.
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
  // The formatted text is built in a 121-byte buffer, so 150 characters become 120.
  EXPECT_EQ(LogEventf("%s", std::string(150, 'z').c_str()), 0);
  EXPECT_EQ(Receive(LogQueue::kEvent), std::string(120, 'z'));
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Searching again from the next character also counts overlapping matches.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(LogQueuesTest, RemovedQueueDropsRecordsWithOneNoticeAndIsNotRecreated) {
  site_testing::ManualTickClock clock(5000);
  for (const SenderCase& c : kSenders) {
    SCOPED_TRACE(kQueueNames[static_cast<int>(c.queue)]);
    Remove(c.queue);
    testing::internal::CaptureStdout();
    // The clock does not move, so only the first of the 30 refusals prints a notice and the rest
    // fall inside its window.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(c.send("User,Reset using button"), -2);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Occurrences(console, c.missingLine), 1u) << console;
    EXPECT_EQ(LogLinesDropped(c.queue), 30u);
    errno = 0;
    // Opening without IPC_CREAT fails with ENOENT, so sending never recreated the removed queue.
    EXPECT_LT(msgget(LogQueueKey(c.queue), 0600), 0);
    EXPECT_EQ(errno, ENOENT);
  }
}

// Room for `records` records on a queue.
void Limit(int id, int records) {
  msqid_ds limits{};
  ASSERT_EQ(msgctl(id, IPC_STAT, &limits), 0);
  // Each record takes the full 140-byte text area, so the byte limit is the record count times
  // 140.
  limits.msg_qbytes = static_cast<msglen_t>(kLogTextArea * records);
  ASSERT_EQ(msgctl(id, IPC_SET, &limits), 0);
}

TEST_F(LogQueuesTest, FullQueueDropsAtOnceWithARateLimitedNotice) {
  site_testing::ManualTickClock clock(5000);
  Limit(ids_[0], 1);
  EXPECT_EQ(LogEvent("Info,first"), 0);
  testing::internal::CaptureStdout();
  // The first refusal opens the spell and prints the notice with a count of 1; the other 49 stay
  // quiet.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(LogEvent("Info,flood"), -1);
  // 9999 ms after the notice is still inside the window, which ends when the difference reaches
  // kDropNoticeMs.
  clock.Advance(kDropNoticeMs - 1);
  EXPECT_EQ(LogEvent("Info,flood"), -1);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Occurrences(console, kSenders[0].fullLine), 1u) << console;
  EXPECT_NE(console.find("1 lines dropped"), std::string::npos) << console;

  testing::internal::CaptureStdout();
  clock.Advance(1);
  // At exactly 10000 ms the next refusal prints again, now counting all 52: 50, then 1, then this
  // one.
  EXPECT_EQ(LogEvent("Info,flood"), -1);
  console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Occurrences(console, kSenders[0].fullLine), 1u) << console;
  EXPECT_NE(console.find("52 lines dropped"), std::string::npos) << console;
  EXPECT_EQ(LogLinesDropped(LogQueue::kEvent), 52u);
  EXPECT_EQ(Receive(LogQueue::kEvent), "Info,first");
  EXPECT_EQ(Receive(LogQueue::kEvent), "<none>");
}

// The counts reach the Event queue, ahead of the next record, once it has room: the
// event log shows that lines are missing and how many.
TEST_F(LogQueuesTest, DropCountsReachTheEventQueueOnceItHasRoom) {
  site_testing::ManualTickClock clock(5000);
  Limit(ids_[0], 1);
  EXPECT_EQ(LogEvent("Info,first"), 0);
  testing::internal::CaptureStdout();
  // Each of these sends, and the Debug sends below, first tries to report drops, and that report
  // also fails on the full Event queue.
  for (int i = 0; i < 4; ++i) LogEvent("Info,flood");
  Remove(LogQueue::kDebug);
  for (int i = 0; i < 3; ++i) LogDebug("cellpoll,trace");
  testing::internal::GetCapturedStdout();

  ReportLogDrops();  // still full: the counts wait
  EXPECT_EQ(LogLinesDropped(LogQueue::kEvent), 4u);
  EXPECT_EQ(Receive(LogQueue::kEvent), "Info,first");
  Limit(ids_[0], 8);
  // Any send reports the pending counts first, in queue order: Event, then Debug. The Error record
  // itself goes to the Error queue and is not read here.
  EXPECT_EQ(LogError("ERROR - x Failed!"), 0);
  const std::string program = program_invocation_short_name;
  EXPECT_EQ(Receive(LogQueue::kEvent),
            "System," + program + " dropped 4 lines, Event queue full or missing");
  EXPECT_EQ(Receive(LogQueue::kEvent),
            "System," + program + " dropped 3 lines, Debug queue full or missing");
  EXPECT_EQ(Receive(LogQueue::kEvent), "<none>");
  EXPECT_EQ(LogLinesDropped(LogQueue::kEvent), 0u);
  EXPECT_EQ(LogLinesDropped(LogQueue::kDebug), 0u);

  // Without a further record, the loop's report delivers the count.
  Limit(ids_[0], 1);
  EXPECT_EQ(LogEvent("Info,again"), 0);
  testing::internal::CaptureStdout();
  LogEvent("Info,flood");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Receive(LogQueue::kEvent), "Info,again");
  // The read above made room again, and this call alone delivers the single count.
  ReportLogDrops();
  EXPECT_EQ(Receive(LogQueue::kEvent),
            "System," + program + " dropped 1 lines, Event queue full or missing");
}

TEST_F(LogQueuesTest, InitCreatesQueuesStoresIdsAndCloseRemovesThem) {
  for (int i = 0; i < kLogQueueCount; ++i) {
    // The fixture's queues are removed first, so InitLogQueues has to create them on the same
    // keys.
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
  // Unpublished so that later calls do not write into this record after it goes out of scope.
  PublishLogQueueIdsIn(nullptr);
}

}  // namespace
