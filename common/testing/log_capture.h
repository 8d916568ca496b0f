// The three log queues on their fixed keys, created for a test that runs in a private
// IPC namespace (an _ipctest or _simtest), and the records queued on them.
#pragma once

#include <sys/msg.h>

#include <string>
#include <vector>

#include "common/log/log_queues.h"

namespace site_testing {

// The records queued on `queue` and not yet received, oldest first (none when the
// queue does not exist).
inline std::vector<std::string> TakeLogRecords(LogQueue queue) {
  std::vector<std::string> texts;
  const int id = msgget(LogQueueKey(queue), 0);
  LogQueueMessage message{};
  while (id >= 0 && msgrcv(id, &message, kLogTextArea, 0, IPC_NOWAIT) >= 0) {
    texts.emplace_back(message.msgText);
  }
  return texts;
}

// Creates the queues for the test's life.
class LogCapture {
 public:
  LogCapture() { InitLogQueues("test"); }
  ~LogCapture() { CloseLogQueues(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Take(LogQueue queue) { return TakeLogRecords(queue); }
};

}  // namespace site_testing
