// The auxpoll process in the daemon frame, the remote-unit daemon. It owns the P-Bus:
// one polling pass over every unit slot per 200 ms turn, discovery on the first of
// every five passes, the bus pause, and the start-up handshake word usRemInitialized.
#ifndef AUXPOLL_AUXPOLL_PROCESS_H_
#define AUXPOLL_AUXPOLL_PROCESS_H_

#include <cstdint>

#include "common/daemon/daemon_frame.h"

// For RunDaemon (auxpoll/main.cc). -f/--foreground keeps it attached to the terminal,
// --probe-every-pass probes every unknown slot on each discovery pass, --help lists
// the options.
DaemonSettings AuxpollSettings();
DaemonHooks AuxpollHooks();

// What one turn adds to auxPollTaskLoops, the word the process monitor watches: the
// loop counts at the start of each polling cycle of five passes and after the cycle's
// second pass (twice a cycle, the rate the monitor's limits assume), and once for
// every turn spent paused. `pass` is the turn's pass number from 0.
uint32_t LoopCountOfTurn(uint32_t pass, bool paused);

#endif  // AUXPOLL_AUXPOLL_PROCESS_H_
