// SNMP service of mibagent: the AgentX sub-agent seen by the run loop.
#ifndef MIBAGENT_AGENTX_SUBAGENT_H_
#define MIBAGENT_AGENTX_SUBAGENT_H_

// The run loop starts the tables (InitZulDranelMIB) beside the sub-agent.
#include "mibagent/agentx/battery_tables.h"

// Connects to the master agent and registers the product subtrees.
// Failures are reported and the start continues (the master may come later).
void initAgentX();
// Serves pending requests; block = 0 returns at once.
void checkAgentX(int block);
// Waits at most timeoutMs for SNMP requests and serves them: a turn's sleep of the run
// loop that answers a request as soon as it arrives.
void waitAgentX(int timeoutMs);
void endAgentX(const char* name);

#endif  // MIBAGENT_AGENTX_SUBAGENT_H_
