#include "auxpoll/remote_handshake.h"
#include "common/daemon/idle_daemon.h"
#include "common/records/common_records.h"

namespace {
void PollingPass(CommonVolatileMemory* cvm) {
  static uint32_t remLoops = 0;
  RemotePollingPass(cvm, &remLoops);
}
}  // namespace

int main() {
  IdleDaemonSettings settings{"auxpoll", "auxpoll()", "1.13", "tq7auxpoll,Start tq7auxpoll,Version %s",
                      30606,
                      &CommonVolatileMemory::auxPollTaskProcessStarted,
                      &CommonVolatileMemory::auxPollTaskInitComplete,
                      &CommonVolatileMemory::auxPollTaskLoops,
                      &CommonVolatileMemory::auxpollVersion,
                      PollingPass};
  return RunIdleDaemon(settings);
}
