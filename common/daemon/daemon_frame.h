// The frame every daemon runs in: command-line options (--help, --version,
// --foreground and the daemon's own), line-buffered output, the single-instance port,
// the stop and fatal-signal handlers, the database attach, the crash clean-up, the
// detach from the terminal, the loop and its timing, and the orderly end. A daemon
// supplies its settings (texts, words, periods) and its hooks; every daemon has the
// same shape: <daemon>/main.cc only calls RunDaemon with the settings and hooks of
// <daemon>/<daemon>_process.h.
//
// Order of a start: options (--help and --version end here, touching nothing) ->
// single-instance port -> signal handlers -> announce hook -> crash reporter ->
// database -> init hook -> detach (unless --foreground) -> detached hook -> the wait
// for a start (ready hook every readyPollMs, then the started hook) -> loop (turn hook
// every turnPeriodMs; or the run hook of a threaded program) -> shutdown hook, whose
// result is the exit status.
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

// How the frame spaces the turns of the loop.
enum class TurnPacing {
  // turnPeriodMs of wait after each turn, whatever the turn took (platform::SleepMs,
  // scaled under simulation, unless a wait hook is given).
  kWaitAfterTurn,
  // A turn starts every turnPeriodMs of the monotonic clock; the time left after a
  // turn goes to the wait hook (mibagent serves its AgentX requests there).
  kFixedRate,
};

// The frame's one crash clean-up, run in the crash reporter with the database attached
// again, for a daemon that records its crashes (records = true):
//   1. nothing at all when skippedDuringReset and the controller reset word is set
//      (main: the reboot is under way);
//   2. the crash counted in the nonvolatile words (uiProcessCrashes, and a write of
//      the nonvolatile data file asked of main);
//   3. the error record "ABNORMAL TERMINATION signum=N" from errorSource, if given;
//   4. the crashed hook: what the daemon itself must let go of (bus requests, LEDs,
//      files);
//   5. settleMs of wait, so the others see the words before the database goes;
//   6. the database detached, or removed when removesDatabase;
//   7. the crash line (DaemonSettings::crashLine); after a removal it also says how
//      many segments remain (" - ActiveMemorySegments N").
// A daemon that records nothing (records = false) gets only the crashed hook, if any.
struct DaemonCrashCleanUp {
  bool records = false;
  const char* errorSource = nullptr;
  uint32_t settleMs = 10000;
  bool removesDatabase = false;
  bool skippedDuringReset = false;
};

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
  // Written by the fatal-signal handler when no crash clean-up has reported the end,
  // and by the frame's crash clean-up as its last line (see DaemonCrashCleanUp).
  const char* crashLine = nullptr;
  DaemonCrashCleanUp crash;
  // The loop's timing: a turn every turnPeriodMs (0: back to back), paced as below.
  uint32_t turnPeriodMs = 0;
  TurnPacing pacing = TurnPacing::kWaitAfterTurn;
  // kFixedRate only: behind by more than this (a stopped process, a long request), the
  // schedule restarts from now rather than running the missed turns back to back.
  uint32_t maxLagMs = 100;
  // Period of the ready hook while the daemon waits for its start.
  uint32_t readyPollMs = 1000;
};

// The hooks of a daemon, every one optional. The daemons name theirs after the fields
// (Announce, Init, Detached, Ready, Started, Turn, Wait, Shutdown, Crashed).
struct DaemonHooks {
  void (*announce)() = nullptr;  // the start lines, before anything is touched
  bool (*init)() = nullptr;      // the start sequence; false ends the daemon with status 1
  void (*detached)() = nullptr;  // first steps in the detached process (its pid is final)
  // The wait for a start: called every readyPollMs until it returns true or a stop
  // signal clears keep_running. Then `started` runs, whatever ended the wait.
  bool (*ready)() = nullptr;
  void (*started)() = nullptr;
  // One turn of the loop; false leaves it. After each turn the frame reports dropped
  // log lines and keeps the console file below its cap, then waits (see TurnPacing).
  bool (*turn)() = nullptr;
  // The wait between turns, at most `ms` (it may return early; the frame checks the
  // clock and keep_running again). Null: platform::SleepMs.
  void (*wait)(uint32_t ms) = nullptr;
  // For a threaded program only (no turn hook): the whole loop, which waits for a stop
  // signal itself (WaitForStopSignal). The daemons use turn.
  void (*run)() = nullptr;
  int (*shutdown)() = nullptr;   // orderly end after the loop; returns the exit status
  // The daemon's own part of the crash clean-up (see DaemonCrashCleanUp), run in a
  // separate reporter process while the crashed process waits. With neither this
  // hook nor crash.records: no reporter, the handler ends alone with the crash line.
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

// Runs the daemon through the order above; returns the process exit status. Sets
// stdout and stderr line-buffered first: the daemons' output goes to files on the
// board and in simulation, and whole lines must stay together.
int RunDaemon(const DaemonSettings& settings, const DaemonHooks& hooks, int argc, char** argv);

// For a program with threads: blocks the stop signals in the calling thread and so in
// the threads it starts afterwards, leaving them to WaitForStopSignal.
void BlockStopSignals();
// Blocks the calling thread until a stop signal has cleared keep_running.
void WaitForStopSignal();
