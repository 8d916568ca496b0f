// Notifications of mibagent: SNMP traps and alarm e-mail.
#ifndef MIBAGENT_AGENTX_NOTIFICATIONS_H_
#define MIBAGENT_AGENTX_NOTIFICATIONS_H_

#include <cstdint>

// Generic notification (start trap, test trap).
void snmp_trap(int enterprise, int generic, int specific);
// Trap and e-mail for one alarm-log entry, read from the alarm log.
void SendAlarmTrap(uint16_t alarmLogIndex);
// Entity configuration-change notification.
void SendConfigChangeTrap();

#endif  // MIBAGENT_AGENTX_NOTIFICATIONS_H_
