// The frame every daemon runs in: command-line options (--help, --version,
// --foreground and the daemon's own), the single-instance port, the stop and
// fatal-signal handlers, the database attach, the crash clean-up, the detach from
// the terminal, the loop and the orderly end. A daemon supplies its texts and hooks.
//
// Order of a start: options (--help and --version end here, touching nothing) ->
// single-instance port -> signal handlers -> announce hook -> crash reporter ->
// database -> init hook -> detach (unless --foreground) -> detached hook -> loop
// (run hook, or turn hook every loopWaitMs) -> shutdown hook, whose result is the
// exit status.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

// 1 while the loops run; a stop signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) clears it.
extern volatile sig_atomic_t keep_running;

// One option of a daemon's own. At least one of the two names is given.
struct DaemonOption {
  const char* longName;      // "keys" for --keys, or null
  char shortName;            // 'k' for -k, or 0
  const char* argumentName;  // "EVENT,ERROR,DEBUG" when the option takes one, else null
  const char* help;          // one line for the usage text
  // Takes the option (argument null when it has none); false when the argument is
  // bad, after saying why on stderr.
  bool (*apply)(const char* argument);
};

constexpr int kMaxDaemonOptions = 8;

struct DaemonSettings {
  const char* name;     // program name of the usage text, "cellpoll"
  const char* tag;      // console tag of the daemon's own reports, "cellpoll"
  const char* version;  // kFirmwareVersion
  const char* summary;  // what the program is, one or more lines for the usage text
  const DaemonOption* options = nullptr;
  int optionCount = 0;
  // Single instance: 0 for none; otherwise a second copy prints alreadyRunningLine
  // and ends with status 1.
  uint16_t port = 0;
  const char* alreadyRunningLine = nullptr;
  // Creates or attaches the whole database before the init hook; a failure prints
  // attachFailedLine and ends with status 1.
  bool attachesDatabase = false;
  const char* attachFailedLine = nullptr;
  // Detaches from the terminal after the init hook unless -f/--foreground is given.
  // A program that never detaches offers no such option (its 'f' is free).
  bool detaches = false;
  // Written by the fatal-signal handler when no crash clean-up has reported the end.
  const char* crashLine = nullptr;
  // Wait after each turn of the turn hook, in milliseconds (scaled under simulation).
  uint32_t loopWaitMs = 0;
};

struct DaemonHooks {
  void (*announce)() = nullptr;  // the start lines, before anything is touched
  bool (*init)() = nullptr;      // the start sequence; false ends the daemon with status 1
  void (*detached)() = nullptr;  // first steps in the detached process (its pid is final)
  // One turn of the loop; false leaves it. Unused when `run` is given.
  bool (*turn)() = nullptr;
  // A loop of the daemon's own shape; it reads keep_running.
  void (*run)() = nullptr;
  int (*shutdown)() = nullptr;   // orderly end after the loop; returns the exit status
  // The clean-up after a fatal signal, run in a separate reporter process (the
  // database attached again when the daemon uses one) while the crashed process
  // waits; it prints the daemon's end line. Null: no reporter, the handler ends alone.
  void (*crashed)(int signalNumber) = nullptr;
};

// The outcome of the command line.
struct DaemonCommandLine {
  bool run;         // false: the program ends now with exitStatus
  int exitStatus;   // 0 after --help or --version, 2 after a usage error
  bool foreground;  // -f/--foreground was given
};

// Parses argv with getopt_long. --help prints the usage text to `out`, --version the
// version; an unknown option, a missing or refused argument or a stray operand print
// the usage text to `err` (exit status 2). Touches nothing but the two streams and
// the daemon's apply hooks.
DaemonCommandLine ParseDaemonCommandLine(const DaemonSettings& settings, int argc, char** argv,
                                         FILE* out, FILE* err);
void PrintDaemonUsage(const DaemonSettings& settings, FILE* out);

// Runs the daemon through the order above; returns the process exit status.
int RunDaemon(const DaemonSettings& settings, const DaemonHooks& hooks, int argc, char** argv);

// For a program with threads: blocks the stop signals in the calling thread and so in
// the threads it starts afterwards, leaving them to WaitForStopSignal.
void BlockStopSignals();
// Blocks the calling thread until a stop signal has cleared keep_running.
void WaitForStopSignal();
