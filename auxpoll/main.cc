#include "common/daemon/idle_daemon.h"
#include "common/db/common_records.h"

int main() {
  IdleDaemonSpec spec{"auxpoll", "auxpoll()", "1.13", "tq7auxpoll,Start tq7auxpoll,Version %s",
                      30606,
                      &CommonVolatileMemory::auxPollTaskProcessStarted,
                      &CommonVolatileMemory::auxPollTaskInitComplete,
                      &CommonVolatileMemory::auxPollTaskLoops,
                      &CommonVolatileMemory::auxpollVersion};
  return RunIdleDaemon(spec);
}
