#include "common/daemon/daemon_signals.h"

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/daemon/daemon_frame.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"

volatile sig_atomic_t keep_running = 0;

const int kStopSignals[4] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
const int kFatalSignals[5] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

namespace {

// What the fatal-signal handler reads, prepared before any signal can arrive.
volatile sig_atomic_t g_fatalSignal = 0;
int g_reporter = -1;  // the daemon's end of the pair shared with the crash reporter
char g_crashLine[160];
size_t g_crashLineLength = 0;
int g_exitStatusAfterCrash = -1;

void OnStopSignal(int) { keep_running = 0; }

// Only async-signal-safe calls from here on: send, recv, write, _exit, signal, raise.
void OnFatalSignal(int signalNumber) {
  g_fatalSignal = signalNumber;
  bool reported = false;
  if (g_reporter >= 0) {
    const unsigned char code = static_cast<unsigned char>(signalNumber);
    if (send(g_reporter, &code, 1, MSG_NOSIGNAL) == 1) {
      unsigned char done = 0;
      ssize_t got;
      do {
        got = recv(g_reporter, &done, 1, 0);
      } while (got < 0 && errno == EINTR);
      reported = got == 1;
    }
  }
  if (!reported && g_crashLineLength > 0) {
    const ssize_t written = write(STDOUT_FILENO, g_crashLine, g_crashLineLength);
    (void)written;
  }
  if (g_exitStatusAfterCrash >= 0) _exit(g_exitStatusAfterCrash);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void Handle(int signalNumber, void (*handler)(int), int flags, const int* masked, int count) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < count; ++i) sigaddset(&action.sa_mask, masked[i]);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

// The database of the crashed daemon, attached again in the reporter. Never made
// afresh: when main has already removed it there is nothing left to count into.
bool AttachDatabaseForCleanUp() {
  const CatalogueEntry* catalogue = nullptr;
  if (SegmentCatalogue(&catalogue) < 1 || shmget(catalogue[0].key, 0, 0) < 0) return false;
  CreateAllSharedMemory();
  return AllSharedMemoryAttached();
}

[[noreturn]] void RunCrashReporter(int end, void (*cleanUp)(int), bool attachDatabase,
                                   const char* name) {
  // A Ctrl-C at the terminal reaches the whole process group: the reporter leaves
  // when the daemon's end of the pair closes, whatever ended the daemon.
  for (int s : kStopSignals) signal(s, SIG_IGN);
  for (int s : kFatalSignals) signal(s, SIG_DFL);
  char title[16];
  std::snprintf(title, sizeof title, "%.9s.crash", name);
  prctl(PR_SET_NAME, title, 0, 0, 0);

  unsigned char code = 0;
  ssize_t got;
  do {
    got = recv(end, &code, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got == 1) {
    if (!attachDatabase || AttachDatabaseForCleanUp()) {
      Debug_Init();
      cleanUp(code);
    } else {
      std::printf("%s database gone, nothing to clean up after signal %d\n\r", name, code);
    }
    std::fflush(nullptr);
    const unsigned char done = 1;
    (void)send(end, &done, 1, MSG_NOSIGNAL);
  }
  _exit(0);
}

}  // namespace

void InstallDaemonSignalHandlers(const char* crashLine, int exitStatusAfterCrash) {
  g_crashLineLength = 0;
  if (crashLine != nullptr) {
    std::snprintf(g_crashLine, sizeof g_crashLine, "%s", crashLine);
    g_crashLineLength = std::strlen(g_crashLine);
  }
  g_exitStatusAfterCrash = exitStatusAfterCrash;
  for (int s : kStopSignals) Handle(s, OnStopSignal, SA_RESTART, kStopSignals, 4);
  // Every fatal and stop signal waits while the handler runs: nothing interrupts the
  // hand-over to the reporter.
  int masked[9];
  int n = 0;
  for (int s : kFatalSignals) masked[n++] = s;
  for (int s : kStopSignals) masked[n++] = s;
  for (int s : kFatalSignals) Handle(s, OnFatalSignal, 0, masked, n);
  // A peer that closed its end (snmpd dropping the AgentX session, a drainer socket)
  // must come back as EPIPE from the write, a case the caller handles, not end the
  // daemon.
  Handle(SIGPIPE, SIG_IGN, 0, nullptr, 0);
}

bool StartCrashReporter(void (*cleanUp)(int), bool attachDatabase, int closeInReporter,
                        const char* name) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  std::fflush(nullptr);  // the reporter must not print what the daemon has buffered
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    close(ends[0]);
    if (closeInReporter >= 0) close(closeInReporter);
    RunCrashReporter(ends[1], cleanUp, attachDatabase, name);
  }
  close(ends[1]);
  g_reporter = ends[0];
  return true;
}

namespace {

sigset_t StopSignalSet() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : kStopSignals) sigaddset(&stops, s);
  return stops;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t stops = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void WaitForStopSignal() {
  const sigset_t stops = StopSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  sigset_t waiting = before;
  for (int s : kStopSignals) sigdelset(&waiting, s);
  // Blocked between the test and the wait, a signal cannot slip through unseen.
  while (keep_running != 0) sigsuspend(&waiting);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
