// The controller daemon: start sequence, main loop and orderly end.
#pragma once

// Runs the daemon in the daemon frame; returns the process exit status. Options:
// -f / --foreground keeps the daemon attached to the terminal (the site runner
// supervises it that way), --help lists them.
int RunController(int argc, char** argv);
