// Where the sub-agent finds its master and keeps its state, and how often it checks
// that the master is still there.
#pragma once

// Seconds between AgentX pings; a restarted master is found again within this time.
constexpr int kAgentXPingSeconds = 2;

// Applies the AgentX socket (/var/agentx/master under the site root), the ping
// interval and the library's state directory before the agent starts.
void ApplySubagentSettings();

// Non-zero SITE_SNMP_DEBUG prints every request's handler and mode.
bool AgentXDebug();
