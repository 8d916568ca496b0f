// The cellpoll process: start, main loop with the bus-pause protocol, and its ends.
#ifndef CELLPOLL_CELLPOLL_PROCESS_H_
#define CELLPOLL_CELLPOLL_PROCESS_H_

// Runs the daemon in the daemon frame; returns the exit status. -f/--foreground keeps
// it attached to the terminal (for supervisors), --help lists the options.
int RunCellpoll(int argc, char** argv);

// One turn of the main loop's pause handling: true when a cycle may run now.
// `blockedTenths` counts the tenths of a second spent paused.
bool PollingAllowed(int* blockedTenths);

#endif  // CELLPOLL_CELLPOLL_PROCESS_H_
