// The mibagent process in the daemon frame: start-up handshake with main, the run
// loop (1 ms turns, alarm checks on every tenth, run forty at a time with the SNMP
// requests served as they arrive in between), shutdown and the crash clean-up.
#ifndef MIBAGENT_AGENT_LOOP_H_
#define MIBAGENT_AGENT_LOOP_H_

#include <cstdint>

extern int32_t pendingEntityTrap;   // non-zero: announce an entity-table change
extern uint32_t SnmpMessageCount;

constexpr int kWaitForControllerTurns = 600;  // one-second turns before starting anyway

// Resets the start-up words; a start turns detection mode 2 into 3 (regenerate).
void SnmpInit();
// Housekeeping of every tenth loop turn: alarm log set-up, alarm checks, pending
// configuration-change trap.
void SnmpMain();
// One turn of the run loop without its wait; false when the daemon must stop.
// serveAgentX = false leaves pending requests to the loop's wait (waitAgentX).
bool AgentLoopTurn();
bool AgentLoopTurn(bool serveAgentX);
// The run loop: forty turns per wake, waiting for SNMP requests in between. It ends
// on the shutdown or reset word, or when a stop signal clears keep_running.
void RunAgentLoop();

// Runs the daemon in the daemon frame; returns the exit status. -f / --foreground
// keeps it attached to the terminal (the site runner and the tests supervise it that
// way), --help lists the options.
int RunMibagent(int argc, char** argv);

#endif  // MIBAGENT_AGENT_LOOP_H_
