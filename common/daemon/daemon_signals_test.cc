#include "common/daemon/daemon_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/daemon/daemon_frame.h"

namespace {

// A daemon run in a child process with both output streams on one pipe. The output
// ends when every process holding the pipe has ended, the crash reporter included:
// a reporter that stayed behind fails the test instead of hanging it.
struct Outcome {
  int status;          // waitpid status of the daemon process
  std::string output;  // stdout and stderr of the daemon and its reporter
  bool closed;         // every writer ended within the deadline
};

Outcome RunInChild(const DaemonSettings& settings, const DaemonHooks& hooks) {
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // a crash re-raised by design leaves no core file
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    setvbuf(stdout, nullptr, _IONBF, 0);
    char program[] = "demo";
    char foreground[] = "--foreground";
    char* argv[] = {program, foreground, nullptr};
    _exit(RunDaemon(settings, hooks, settings.detaches ? 2 : 1, argv));
  }
  close(pipeEnds[1]);
  Outcome outcome{0, "", false};
  for (;;) {
    pollfd readable{pipeEnds[0], POLLIN, 0};
    if (poll(&readable, 1, 20000) <= 0) break;
    char buffer[512];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) {
      outcome.closed = got == 0;
      break;
    }
    outcome.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  if (!outcome.closed) kill(pid, SIGKILL);
  waitpid(pid, &outcome.status, 0);
  return outcome;
}

DaemonSettings Settings() {
  DaemonSettings settings;
  settings.name = "demo";
  settings.tag = "demo()";
  settings.version = "1.13";
  settings.summary = "A daemon for the tests.";
  settings.crashLine = "demo() END  ABNORMAL TERMINATION\n";
  return settings;
}

int g_turns = 0;

void Crashed(int signalNumber) {
  std::printf("clean-up after signal %d in process %d\n", signalNumber, static_cast<int>(getpid()));
}

bool SegfaultOnThirdTurn() {
  if (++g_turns == 3) raise(SIGSEGV);
  return true;
}

bool AbortOnFirstTurn() {
  std::abort();
}

bool KilledOnFirstTurn() {
  raise(SIGKILL);  // a power cut, as far as the process can tell
  return true;
}

TEST(FatalSignal, CleanUpRunsOutsideTheHandlerThenTheDaemonEndsWithStatusOne) {
  struct Case {
    const char* name;
    bool (*turn)();
    int signalNumber;
  } cases[] = {{"segmentation fault", SegfaultOnThirdTurn, SIGSEGV},
               {"abort", AbortOnFirstTurn, SIGABRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_turns = 0;
    DaemonHooks hooks;
    hooks.turn = c.turn;
    hooks.crashed = Crashed;
    const Outcome outcome = RunInChild(Settings(), hooks);
    ASSERT_TRUE(outcome.closed) << "a process stayed behind";
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
    const std::string cleanUp = "clean-up after signal " + std::to_string(c.signalNumber);
    EXPECT_NE(outcome.output.find(cleanUp), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("ABNORMAL"), std::string::npos)
        << "the fixed line is only for a crash nobody cleaned up after: " << outcome.output;
  }
}

TEST(FatalSignal, WithoutCleanUpTheFixedLineIsWrittenAndTheSignalEndsTheProcess) {
  DaemonHooks hooks;
  g_turns = 0;
  hooks.turn = SegfaultOnThirdTurn;
  const Outcome outcome = RunInChild(Settings(), hooks);
  ASSERT_TRUE(outcome.closed);
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.output;
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  // Under qemu-user the emulator adds its own line about the signal after ours.
  EXPECT_EQ(outcome.output.rfind("demo() END  ABNORMAL TERMINATION\n", 0), 0u) << outcome.output;
}

TEST(FatalSignal, AKilledDaemonIsNotCountedAsACrash) {
  DaemonHooks hooks;
  hooks.turn = KilledOnFirstTurn;
  hooks.crashed = Crashed;
  const Outcome outcome = RunInChild(Settings(), hooks);
  ASSERT_TRUE(outcome.closed) << "the reporter did not leave with the daemon";
  ASSERT_TRUE(WIFSIGNALED(outcome.status));
  EXPECT_EQ(outcome.output, "");
}

// A Ctrl-C at the terminal reaches the whole process group: the daemon stops in
// order, and its reporter must still be there for a crash on the way out.
bool InterruptTheGroup() {
  kill(0, SIGINT);
  return true;
}
int CrashWhileShuttingDown() {
  raise(SIGSEGV);
  return 0;
}

TEST(FatalSignal, TheReporterOutlivesAStopSignalToTheProcessGroup) {
  DaemonHooks hooks;
  hooks.turn = InterruptTheGroup;
  hooks.shutdown = CrashWhileShuttingDown;
  hooks.crashed = Crashed;
  // A group of its own, so the interrupt reaches the daemon and its reporter only.
  hooks.announce = [] { setpgid(0, 0); };
  const Outcome outcome = RunInChild(Settings(), hooks);
  ASSERT_TRUE(outcome.closed);
  ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
  EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
  EXPECT_NE(outcome.output.find("clean-up after signal 11"), std::string::npos) << outcome.output;
}

// The stop signals only clear keep_running: the turn in hand finishes, no further
// turn starts and the orderly end runs.
int g_stopSignal = 0;
bool StopOnThirdTurn() {
  if (++g_turns == 3) raise(g_stopSignal);
  return g_turns < 100;
}
int ReportTurns() {
  std::printf("turns %d, keep_running %d\n", g_turns, static_cast<int>(keep_running));
  return 7;
}

// The AgentX session snmpd dropped while the daemon was busy: the daemon's next write
// goes to a closed peer.
bool WriteToAClosedPeer() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
  close(ends[1]);
  const ssize_t written = write(ends[0], "x", 1);
  std::printf("write %zd %s\n", written, written < 0 ? std::strerror(errno) : "");
  close(ends[0]);
  return false;
}

TEST(PipeSignal, AWriteToAClosedPeerFailsWithEpipeAndTheDaemonCarriesOn) {
  DaemonHooks hooks;
  hooks.turn = WriteToAClosedPeer;
  hooks.shutdown = [] { return 7; };
  const Outcome outcome = RunInChild(Settings(), hooks);
  ASSERT_TRUE(outcome.closed);
  ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by a signal: " << outcome.output;
  EXPECT_EQ(WEXITSTATUS(outcome.status), 7);
  EXPECT_NE(outcome.output.find("write -1 " + std::string(std::strerror(EPIPE))),
            std::string::npos)
      << outcome.output;
}

TEST(StopSignal, EndsTheLoopAfterTheTurnInHandAndRunsTheOrderlyEnd) {
  for (int stop : kStopSignals) {
    SCOPED_TRACE(strsignal(stop));
    g_turns = 0;
    g_stopSignal = stop;
    DaemonHooks hooks;
    hooks.turn = StopOnThirdTurn;
    hooks.shutdown = ReportTurns;
    hooks.crashed = Crashed;
    DaemonSettings settings = Settings();
    settings.turnPeriodMs = 1;
    const Outcome outcome = RunInChild(settings, hooks);
    ASSERT_TRUE(outcome.closed);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 7);
    EXPECT_EQ(outcome.output, "turns 3, keep_running 0\n");
  }
}

// A threaded program blocks the stop signals and waits for them in one thread: a
// signal that arrived while blocked must end the wait, not be lost.
void WaitAfterAPendingStop() {
  BlockStopSignals();
  raise(SIGTERM);
  std::printf("pending, keep_running %d\n", static_cast<int>(keep_running));
  WaitForStopSignal();
}
int ReportStop() {
  std::printf("stopped, keep_running %d\n", static_cast<int>(keep_running));
  return 0;
}

TEST(StopSignal, APendingStopEndsTheWait) {
  DaemonHooks hooks;
  hooks.run = WaitAfterAPendingStop;
  hooks.shutdown = ReportStop;
  const Outcome outcome = RunInChild(Settings(), hooks);
  ASSERT_TRUE(outcome.closed) << "the wait did not end: " << outcome.output;
  ASSERT_TRUE(WIFEXITED(outcome.status));
  EXPECT_EQ(outcome.output, "pending, keep_running 1\nstopped, keep_running 0\n");
}

}  // namespace
