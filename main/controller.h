// The controller daemon: start sequence, main loop and orderly end.
#pragma once

// Runs the daemon; returns the process exit status. Options: -f / --foreground keeps
// the daemon attached to the terminal (the site runner supervises it that way).
int RunController(int argc, char** argv);
