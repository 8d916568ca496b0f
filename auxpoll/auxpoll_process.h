// The auxpoll process in the daemon frame, the remote-unit daemon. It owns the P-Bus:
// one polling pass over every unit slot per 200 ms turn, discovery on the first of
// every five passes, the bus pause, and the start-up handshake word usRemInitialized.
#ifndef AUXPOLL_AUXPOLL_PROCESS_H_
#define AUXPOLL_AUXPOLL_PROCESS_H_

#include "common/daemon/daemon_frame.h"

// For RunDaemon (auxpoll/main.cc). -f/--foreground keeps it attached to the terminal,
// --probe-every-pass probes every unknown slot on each discovery pass, --help lists
// the options.
DaemonSettings AuxpollSettings();
DaemonHooks AuxpollHooks();

#endif  // AUXPOLL_AUXPOLL_PROCESS_H_
