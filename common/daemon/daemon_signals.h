// The frame's signal handling (see daemon_frame.h). The stop signals only clear
// keep_running. A fatal signal is handled with async-signal-safe calls alone: the
// handler records the signal, hands it to the crash reporter (a small process forked
// at start that does the clean-up a crash needs, outside any handler) and waits for
// it, writes the fixed end line when no reporter did the work, and ends the process.
#pragma once

#include <cstdint>

// SIGHUP, SIGINT, SIGQUIT and SIGTERM, handled with SA_RESTART: an interrupted read
// or write carries on, waits in select() return early.
extern const int kStopSignals[4];
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
extern const int kFatalSignals[5];

// Installs both handlers and ignores SIGPIPE (a write to a closed peer fails with
// EPIPE instead). crashLine (may be null) is copied for the handler. With
// exitStatusAfterCrash >= 0 a crashed process ends with that status; below 0 the
// signal is raised again with its default action (a core, the signal's status).
void InstallDaemonSignalHandlers(const char* crashLine, int exitStatusAfterCrash);

// Forks the crash reporter. It keeps none of the daemon's descriptors but its end of
// the pair and the standard streams (closeInReporter, e.g. the single-instance
// port, is closed there), ignores the stop signals and ends when the daemon ends.
// After a fatal signal it runs cleanUp, with the database attached again when
// attachDatabase is set and the database still exists. False when it could not start
// (the handler then ends alone).
bool StartCrashReporter(void (*cleanUp)(int signalNumber), bool attachDatabase,
                        int closeInReporter, const char* name);
