// The cellpoll process in the daemon frame: its settings and hooks (start, the 100 ms
// turns of polling with the bus pause, orderly end, crash clean-up).
#ifndef CELLPOLL_CELLPOLL_PROCESS_H_
#define CELLPOLL_CELLPOLL_PROCESS_H_

#include "common/daemon/daemon_frame.h"

// For RunDaemon (cellpoll/main.cc). -f/--foreground keeps it attached to the terminal
// (for supervisors), --help lists the options.
DaemonSettings CellpollSettings();
DaemonHooks CellpollHooks();

// One turn of the main loop's pause handling: true when a cycle may run now.
// `blockedTenths` counts the paused turns, a tenth of a second each.
bool PollingAllowed(int* blockedTenths);

#endif  // CELLPOLL_CELLPOLL_PROCESS_H_
