// The mibagent process in the daemon frame: start-up handshake with main (the frame's
// wait for a start, one look a second), the loop (agent turns of 1 ms, alarm checks on
// every tenth, run forty at a time in one frame turn every 40 ms, the SNMP requests
// served in the frame's wait between), shutdown and the crash clean-up.
#ifndef MIBAGENT_MIBAGENT_PROCESS_H_
#define MIBAGENT_MIBAGENT_PROCESS_H_

#include <cstdint>

#include "common/daemon/daemon_frame.h"

extern int32_t pendingEntityTrap;   // non-zero: announce an entity-table change
extern uint32_t SnmpMessageCount;

constexpr int kWaitForControllerTurns = 600;  // one-second turns before starting anyway

// Resets the start-up words; a start turns detection mode 2 into 3 (regenerate).
void SnmpInit();
// Housekeeping of every tenth loop turn: alarm log set-up, alarm checks, pending
// configuration-change trap.
void SnmpMain();
// One agent turn without a wait; false when the daemon must stop (the shutdown or reset
// word). serveAgentX = false leaves pending requests to the frame's wait (waitAgentX).
bool AgentLoopTurn();
bool AgentLoopTurn(bool serveAgentX);

// For RunDaemon (mibagent/main.cc). -f / --foreground keeps it attached to the
// terminal (the site runner and the tests supervise it that way), --help lists the
// options.
DaemonSettings MibagentSettings();
DaemonHooks MibagentHooks();

#endif  // MIBAGENT_MIBAGENT_PROCESS_H_
