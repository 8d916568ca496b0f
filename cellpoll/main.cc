#include "common/daemon/idle_daemon.h"
#include "common/db/common_records.h"

int main() {
  IdleDaemonSpec spec{"cellpoll", "cellpoll()", "1.13", "cellpoll,Start cellpoll,Version %s",
                      30605,
                      &CommonVolatileMemory::cellPollTaskProcessStarted,
                      &CommonVolatileMemory::cellPollTaskInitComplete,
                      &CommonVolatileMemory::cellPollTaskLoops,
                      &CommonVolatileMemory::cellpollVersion};
  return RunIdleDaemon(spec);
}
