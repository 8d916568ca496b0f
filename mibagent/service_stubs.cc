// Placeholders for the SNMP service and notifications until the sub-agent lands:
// the run loop already calls them at their final places.
#include "mibagent/agentx.h"
#include "mibagent/notifications.h"

void initAgentX() {}
void InitZulDranelMIB() {}
void checkAgentX(int) {}
void endAgentX(const char*) {}

void snmp_trap(int, int, int) {}
void SendAlarmTrap(uint16_t) {}
void SendConfigChangeTrap() {}
int TestEmail() { return -1; }
