#include "common/daemon/idle_daemon.h"
#include "common/db/common_records.h"

int main() {
  IdleDaemonSpec spec{"mibagent", "mibagent()", "1.13", "AgentX,Start Dranel mibagent,Version %s",
                      30602, nullptr,
                      &CommonVolatileMemory::mibagentInitComplete,
                      &CommonVolatileMemory::mibagentLoops,
                      &CommonVolatileMemory::mibagentVersion};
  return RunIdleDaemon(spec);
}
