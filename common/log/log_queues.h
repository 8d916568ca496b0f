// The three System V message queues every daemon reports through, drained by the
// logging process (tools/sitelog on a development machine).
#pragma once

#include <sys/types.h>

#include <cstdint>

constexpr key_t kEventQueueKey = 3808;
constexpr key_t kErrorQueueKey = 7904;
constexpr key_t kDebugQueueKey = 12000;

constexpr int kLogTextMax = 120;      // characters kept of one record
constexpr int kLogTextArea = 140;     // bytes of the text area as sent
constexpr long kLogMessageType = 1;

// One queued record as sent. The type is a `long` because msgsnd reads one; on the
// board that is the 32-bit signed type the drainers expect.
struct LogQueueMessage {
  long msgType;
  char msgText[kLogTextArea];  // zero-terminated, at most kLogTextMax characters
};
static_assert(kLogTextMax < kLogTextArea, "a record must keep room for its terminator");

// The received form as the outside logging process declares it. A 140-byte record
// does not fit its 121 bytes, so a receiver of this form passes MSG_NOERROR.
struct EventMsg {
  long msgType;
  char msgText[kLogTextMax + 1];
};

enum class LogQueue { kEvent = 0, kError = 1, kDebug = 2 };
constexpr int kLogQueueCount = 3;

struct CommonVolatileMemory;
// Names the attached common volatile record that InitLogQueues and CloseLogQueues
// publish the queue ids in (nullptr: publish nowhere).
void PublishLogQueueIdsIn(CommonVolatileMemory* record);
// Creates or opens the three queues (0666) and stores their ids in the record named by
// PublishLogQueueIdsIn. Returns the Error queue id (-1 on failure).
int InitLogQueues(const char* processName);
// Removes the queues this process opened with InitLogQueues.
void CloseLogQueues();

// Queue one record without waiting: 0 queued, -1 send failed (queue full, removed),
// -2 the queue does not exist (it is never created here). Texts over 120 characters
// are cut; the char* forms shorten the caller's text in place as well.
// A refused record is dropped and counted, never waited for: no daemon loop may stall
// on a drainer that is gone. The console line that says so is printed when a queue
// starts refusing and then at most once per kDropNoticeMs; the counts go to the Event
// queue as "System,<program> dropped N lines, <queue> queue full or missing" before
// the next record any queue is given, or at ReportLogDrops, once it has room.
int LogEvent(char* text);
int LogError(char* text);
int LogDebug(char* text);
int LogEvent(const char* text);
int LogError(const char* text);
int LogDebug(const char* text);
// Formatted forms for the many callers that build their text with printf patterns.
int LogEventf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogDebugf(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr uint32_t kDropNoticeMs = 10000;
// Sends the pending drop counts when the Event queue has room; daemons call it from
// their loops so the count arrives even when they have nothing else to log.
void ReportLogDrops();
// Records dropped on a queue and not yet reported on the Event queue.
uint32_t LogLinesDropped(LogQueue queue);
// Clears the counts and the notice state (tests).
void ForgetLogDrops();

// The key a queue is opened by. Tools and tests may move all three away from the
// site's keys; SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey) restores.
key_t LogQueueKey(LogQueue queue);
void SetLogQueueKeys(key_t event, key_t error, key_t debug);
