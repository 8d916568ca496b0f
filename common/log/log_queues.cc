#include "common/log/log_queues.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/records/common_records.h"
#include "common/util/ticks.h"

namespace {

struct QueueText {
  const char* sender;        // console tag of the sending function
  const char* name;          // "Event", "Error", "Debug"
  const char* getFailure;    // printf pattern, QueueID
  const char* sendFailure;   // printf pattern, QueueID and result
};

// The Error queue's lines ring the console bell: a lost error must be noticed.
constexpr QueueText kQueueText[kLogQueueCount] = {
    {"LogEvent", "Event", "LogEvent() ERROR - could not get Event QueueID, QueueID %d\n\r",
     "LogEvent() ERROR - could not queue event, QueueID %d, result %d\n\r"},
    {"LogError", "Error", "LogError() ERROR - could not get Error QueueID, QueueID %d\a\n\r",
     "LogError() ERROR - could not queue Error, QueueID %d, result %d\a\n\r"},
    {"LogDebug", "Debug", "LogDebug() ERROR - could not get Debug QueueID, QueueID %d\n\r",
     "LogDebug() ERROR - could not queue Debug, QueueID %d, result %d\n\r"},
};

key_t g_keys[kLogQueueCount] = {kEventQueueKey, kErrorQueueKey, kDebugQueueKey};
// Ids this process created or opened in InitLogQueues; only these are removed.
int g_openedIds[kLogQueueCount] = {-1, -1, -1};

// Lines a queue refused (full, removed or never created) and not yet reported on the
// Event queue, and the console notice of the current refusal spell. A daemon's loop
// must never wait for a drainer that may be gone, so a refused line is dropped at
// once; the count tells the event log how much is missing.
struct DropState {
  uint32_t unreported;
  bool refusing;        // the last send to this queue failed
  uint32_t noticeTick;  // get_ticks of the last console notice
};
DropState g_drops[kLogQueueCount] = {};

// The record the queue ids are published in for the outside logging process; set by
// the daemon once the database is attached.
CommonVolatileMemory* g_idRecord = nullptr;

void StoreQueueIds() {
  if (g_idRecord == nullptr) return;
  g_idRecord->iEventQueueID = g_openedIds[0];
  g_idRecord->iErrorQueueID = g_openedIds[1];
  g_idRecord->iDebugQueueID = g_openedIds[2];
}

// One record without waiting, opened by key and never created: a queue that main
// removed at shutdown must stay removed. 0 sent, -1 refused, -2 no such queue.
int SendRecord(int index, const char* text, int* queueId, int* error) {
  LogQueueMessage message;
  std::memset(&message, 0, sizeof message);
  message.msgType = kLogMessageType;
  if (text != nullptr) {
    const size_t length = strnlen(text, kLogTextMax);
    std::memcpy(message.msgText, text, length);
  }
  *queueId = msgget(g_keys[index], 0666);
  if (*queueId < 0) {
    *error = errno;
    return -2;
  }
  if (msgsnd(*queueId, &message, kLogTextArea, IPC_NOWAIT) < 0) {
    *error = errno;
    return -1;
  }
  return 0;
}

// Tells the event log how many lines each queue dropped, once the Event queue has room
// again. A notice that does not fit stays counted for the next try.
void ReportDrops() {
  for (int i = 0; i < kLogQueueCount; ++i) {
    if (g_drops[i].unreported == 0) continue;
    char notice[kLogTextMax + 1];
    std::snprintf(notice, sizeof notice, "System,%.24s dropped %u lines, %s queue full or missing",
                  program_invocation_short_name, static_cast<unsigned>(g_drops[i].unreported),
                  kQueueText[i].name);
    int id = -1;
    int error = 0;
    if (SendRecord(static_cast<int>(LogQueue::kEvent), notice, &id, &error) != 0) return;
    g_drops[i].unreported = 0;
  }
}

// Counts a refused line; the console hears of it at the start of a refusal spell and
// then at most once per kDropNoticeMs, with the count, so a flood cannot flood the
// console as well.
void CountDrop(int index, int result, int id, int error) {
  DropState& drop = g_drops[index];
  ++drop.unreported;
  const uint32_t now = get_ticks();
  if (drop.refusing && now - drop.noticeTick < kDropNoticeMs) return;
  drop.refusing = true;
  drop.noticeTick = now;
  if (result == -2) {
    std::printf(kQueueText[index].getFailure, id);
  } else {
    std::printf(kQueueText[index].sendFailure, id, result);
  }
  std::printf("           %s, %u lines dropped\n\r", std::strerror(error),
              static_cast<unsigned>(drop.unreported));
}

int Send(LogQueue queue, const char* text) {
  const int index = static_cast<int>(queue);
  ReportDrops();
  int id = -1;
  int error = 0;
  const int result = SendRecord(index, text, &id, &error);
  if (result != 0) {
    CountDrop(index, result, id, error);
    return result;
  }
  g_drops[index].refusing = false;
  return 0;
}

int SendInPlace(LogQueue queue, char* text) {
  if (text != nullptr && strnlen(text, kLogTextMax + 1) > static_cast<size_t>(kLogTextMax)) {
    text[kLogTextMax] = '\0';
  }
  return Send(queue, text);
}

int SendFormatted(LogQueue queue, const char* format, va_list args) {
  char text[kLogTextMax + 1];
  std::vsnprintf(text, sizeof text, format, args);
  return Send(queue, text);
}

}  // namespace

void PublishLogQueueIdsIn(CommonVolatileMemory* record) { g_idRecord = record; }

int InitLogQueues(const char* processName) {
  if (processName == nullptr) processName = "";
  for (int i = 0; i < kLogQueueCount; ++i) {
    g_openedIds[i] = msgget(g_keys[i], IPC_CREAT | 0666);
    if (g_openedIds[i] < 0) {
      const int error = errno;
      std::printf("%s.InitLogQueues() ERROR - %s Queue failed to initialize\a\n\r", processName,
                  kQueueText[i].name);
      std::printf("                  %s\n\r", std::strerror(error));
    }
  }
  StoreQueueIds();
  return g_openedIds[static_cast<int>(LogQueue::kError)];
}

void CloseLogQueues() {
  for (int i = 0; i < kLogQueueCount; ++i) {
    if (g_openedIds[i] >= 0) msgctl(g_openedIds[i], IPC_RMID, nullptr);
    g_openedIds[i] = -1;
  }
  StoreQueueIds();
}

int LogEvent(char* text) { return SendInPlace(LogQueue::kEvent, text); }
int LogError(char* text) { return SendInPlace(LogQueue::kError, text); }
int LogDebug(char* text) { return SendInPlace(LogQueue::kDebug, text); }
int LogEvent(const char* text) { return Send(LogQueue::kEvent, text); }
int LogError(const char* text) { return Send(LogQueue::kError, text); }
int LogDebug(const char* text) { return Send(LogQueue::kDebug, text); }

int LogEventf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = SendFormatted(LogQueue::kEvent, format, args);
  va_end(args);
  return result;
}

int LogErrorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = SendFormatted(LogQueue::kError, format, args);
  va_end(args);
  return result;
}

int LogDebugf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = SendFormatted(LogQueue::kDebug, format, args);
  va_end(args);
  return result;
}

void ReportLogDrops() { ReportDrops(); }

uint32_t LogLinesDropped(LogQueue queue) { return g_drops[static_cast<int>(queue)].unreported; }

void ForgetLogDrops() {
  for (DropState& drop : g_drops) drop = DropState{};
}

key_t LogQueueKey(LogQueue queue) { return g_keys[static_cast<int>(queue)]; }

void SetLogQueueKeys(key_t event, key_t error, key_t debug) {
  g_keys[0] = event;
  g_keys[1] = error;
  g_keys[2] = debug;
}
