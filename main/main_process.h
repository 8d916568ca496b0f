// The controller daemon (main) in the daemon frame: start sequence, the loop (a turn
// every 100 ms for the controller's tenth-of-a-second work, and every 60th turn, 6 s
// apart, a pass: the table of steps in main_process.cc), orderly end, reboot and the
// crash clean-up.
#pragma once

#include "common/daemon/daemon_frame.h"

// For RunDaemon (main/main.cc). Options: -f / --foreground keeps the daemon attached
// to the terminal (the site runner supervises it that way), --help lists them.
DaemonSettings MainSettings();
DaemonHooks MainHooks();
