// sitelog: the logging process of a development site. Drains the Event, Error and
// Debug queues into event.log, error.log and debug.log under /home/admin/log (below
// SITE_ROOT), one time-stamped line per record. Each log is kept below a size cap
// with one rotated copy ("event.log.1", ...): the logs share their partition with the
// data and configuration files and must never fill it.
//   sitelog [-f] [-1] [-k EVENT,ERROR,DEBUG] [-s BYTES]   (sitelog --help: the options)
// It starts before main, so it creates the queues when they are absent, and when
// main removes them at shutdown it creates them again for the next start.
// It runs in the daemon frame without port, database or detach: a stop signal
// (SIGTERM, SIGINT, ...) stops it after the record in hand has been written.
// While it drains it publishes the logging process's liveness words, which main's
// process monitor watches.
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/daemon/daemon_frame.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/platform/site_root.h"
#include "common/records/common_records.h"
#include "tools/log_file.h"

namespace {

constexpr int kPathSize = 512;

struct Drain {
  const char* name;  // console tag
  const char* file;  // under the log directory
  key_t key;
  LogFile out;
  pthread_t thread;
  bool started;
};

Drain g_drains[kLogQueueCount] = {
    {"event", "event.log", kEventQueueKey, {}, {}, false},
    {"error", "error.log", kErrorQueueKey, {}, {}, false},
    {"debug", "debug.log", kDebugQueueKey, {}, {}, false},
};
size_t g_capBytes = kDefaultLogCapBytes;
std::atomic<bool> g_stop{false};
pthread_t g_beatThread;
bool g_beatStarted = false;
bool g_follow = false;
bool g_once = false;
pthread_mutex_t g_console = PTHREAD_MUTEX_INITIALIZER;

void Wake(int) {}  // only interrupts a blocked msgrcv

// Records come from other processes: the text is cut at its terminator or at 120
// characters, and line breaks inside it would forge lines of the log.
size_t CleanText(const LogQueueMessage& message, size_t received, char* text) {
  size_t length = 0;
  const size_t limit = received < static_cast<size_t>(kLogTextMax) ? received : kLogTextMax;
  for (; length < limit && message.msgText[length] != '\0'; ++length) {
    const unsigned char c = static_cast<unsigned char>(message.msgText[length]);
    text[length] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  }
  text[length] = '\0';
  return length;
}

void Write(Drain* drain, const char* text) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char line[sizeof stamp + kLogTextMax + 2];
  std::snprintf(line, sizeof line, "%s %s", stamp, text);
  drain->out.WriteLine(line);
  if (g_follow) {
    pthread_mutex_lock(&g_console);
    std::printf("%s [%s] %s\n", stamp, drain->name, text);
    std::fflush(stdout);
    pthread_mutex_unlock(&g_console);
  }
}

void Say(const char* format, const char* name, int error) {
  pthread_mutex_lock(&g_console);
  std::fprintf(stderr, format, name, std::strerror(error));
  pthread_mutex_unlock(&g_console);
}

void PauseOneSecond() {
  timespec second{1, 0};
  nanosleep(&second, nullptr);  // a stop signal cuts it short
}

void* Run(void* argument) {
  Drain* drain = static_cast<Drain*>(argument);
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGUSR1);
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);

  int id = -1;
  bool reportedOpenFailure = false;
  while (!g_stop.load()) {
    if (id < 0) {
      id = msgget(drain->key, IPC_CREAT | 0666);
      if (id < 0) {
        if (!reportedOpenFailure) Say("sitelog() %s queue: %s\n", drain->name, errno);
        reportedOpenFailure = true;
        if (g_once) break;
        PauseOneSecond();
        continue;
      }
      reportedOpenFailure = false;
    }
    LogQueueMessage message;
    const ssize_t got =
        msgrcv(id, &message, kLogTextArea, 0, MSG_NOERROR | (g_once ? IPC_NOWAIT : 0));
    if (got >= 0) {
      char text[kLogTextMax + 1];
      CleanText(message, static_cast<size_t>(got), text);
      Write(drain, text);
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (g_once && error == ENOMSG) break;
    if (error == EIDRM || error == EINVAL) {
      // main removed the queue at its shutdown: make it again for the next start.
      Say("sitelog() %s queue removed (%s), creating it again\n", drain->name, error);
      id = -1;
      continue;
    }
    Say("sitelog() %s queue receive failed: %s\n", drain->name, error);
    if (g_once) break;
    PauseOneSecond();
  }
  return nullptr;
}

// One beat: the loop word and the loop counter in the run-time record. The database
// comes and goes with main, so each beat attaches it afresh and leaves at once: a
// segment main has removed is never kept alive, and none is made here.
void Beat() {
  const CatalogueEntry* entries = nullptr;
  if (SegmentCatalogue(&entries) < 1) return;
  const int id = shmget(entries[0].key, 0, 0666);
  if (id < 0) return;
  shmid_ds status{};
  if (shmctl(id, IPC_STAT, &status) != 0 || status.shm_segsz < sizeof(CommonVolatileMemory)) {
    return;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return;
  CommonVolatileMemory* cvm = static_cast<CommonVolatileMemory*>(address);
  cvm->loggingTaskInitComplete = kTaskLoopRunning;
  ++cvm->loggingTaskLoops;
  shmdt(address);
}

void* Heartbeat(void*) {
  for (int tenth = 0; !g_stop.load(); ++tenth) {
    if (tenth % 10 == 0) Beat();
    timespec wait{0, 100 * 1000 * 1000};
    nanosleep(&wait, nullptr);
  }
  return nullptr;
}

bool ParseKeys(const char* text) {
  long keys[kLogQueueCount];
  char* end = nullptr;
  for (int i = 0; i < kLogQueueCount; ++i) {
    errno = 0;
    keys[i] = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || keys[i] <= 0 || keys[i] > 0x7FFFFFFF) return false;
    if (i < kLogQueueCount - 1) {
      if (*end != ',') return false;
      text = end + 1;
    }
  }
  if (*end != '\0') return false;
  for (int i = 0; i < kLogQueueCount; ++i) g_drains[i].key = static_cast<key_t>(keys[i]);
  return true;
}

// Stops the workers: a worker may be between its stop check and msgrcv, so the wake
// signal is repeated until it has gone.
void StopAll() {
  g_stop.store(true);
  if (g_beatStarted) {
    pthread_join(g_beatThread, nullptr);
    g_beatStarted = false;
  }
  for (Drain& drain : g_drains) {
    if (!drain.started) continue;
    for (;;) {
      pthread_kill(drain.thread, SIGUSR1);
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_nsec += 100 * 1000 * 1000;
      if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
      }
      if (pthread_timedjoin_np(drain.thread, nullptr, &deadline) == 0) break;
    }
    drain.started = false;
  }
}

bool Follow(const char*) {
  g_follow = true;
  return true;
}

bool Once(const char*) {
  g_once = true;
  return true;
}

bool Keys(const char* text) {
  if (ParseKeys(text)) return true;
  std::fprintf(stderr, "sitelog() bad queue keys '%s'\n", text);
  return false;
}

bool Cap(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long bytes = std::strtoull(text, &end, 10);
  if (errno == 0 && end != text && *end == '\0' && bytes >= kSmallestLogCapBytes &&
      bytes <= 0x7FFFFFFFull) {
    g_capBytes = static_cast<size_t>(bytes);
    return true;
  }
  std::fprintf(stderr, "sitelog() bad size cap '%s' (bytes, at least %zu)\n", text,
               kSmallestLogCapBytes);
  return false;
}

const DaemonOption kOptions[] = {
    {nullptr, 'f', nullptr, "also follow the records on the console", Follow},
    {nullptr, '1', nullptr, "drain what is queued now and exit (no waiting)", Once},
    {nullptr, 'k', "EVENT,ERROR,DEBUG", "queue keys other than the site's (private test queues)",
     Keys},
    {nullptr, 's', "BYTES",
     "size cap of each log, one rotated copy kept (default 524288, at least 4096)", Cap},
};

bool Open() {
  char directory[kPathSize];
  if (!platform::SitePath("/home/admin/log", directory) || !platform::MakeDirectories(directory)) {
    std::fprintf(stderr, "sitelog() cannot make the log directory '%s': %s\n", directory,
                 std::strerror(errno));
    return false;
  }
  for (Drain& drain : g_drains) {
    char path[kPathSize + 16];
    std::snprintf(path, sizeof path, "%s/%s", directory, drain.file);
    if (drain.out.Open(path, g_capBytes) != 0) {
      std::fprintf(stderr, "sitelog() cannot open '%s': %s\n", path, std::strerror(errno));
      return false;
    }
  }

  // The stop signals are left to WaitForStopSignal below, never taken by a worker;
  // SIGUSR1 (blocked here, unblocked in the workers) interrupts a worker's blocking
  // receive.
  struct sigaction wake {};
  wake.sa_handler = Wake;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGUSR1, &wake, nullptr);
  BlockStopSignals();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  for (Drain& drain : g_drains) {
    if (pthread_create(&drain.thread, nullptr, Run, &drain) != 0) {
      std::fprintf(stderr, "sitelog() cannot start the %s drain\n", drain.name);
      StopAll();
      return false;
    }
    drain.started = true;
  }
  // Draining what is queued now and leaving is no running loop.
  if (!g_once) g_beatStarted = pthread_create(&g_beatThread, nullptr, Heartbeat, nullptr) == 0;
  return true;
}

void DrainQueues() {
  if (g_once) {
    for (Drain& drain : g_drains) {
      pthread_join(drain.thread, nullptr);
      drain.started = false;
    }
  } else {
    WaitForStopSignal();
    StopAll();
  }
}

int Close() {
  for (Drain& drain : g_drains) drain.out.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  DaemonSettings settings;
  settings.name = "sitelog";
  settings.tag = "sitelog()";
  settings.version = kFirmwareVersion;
  settings.summary =
      "The logging process of a development site: drains the Event, Error and Debug\n"
      "queues into event.log, error.log and debug.log under /home/admin/log (below\n"
      "SITE_ROOT), one time-stamped line per record; each log is kept below a size cap\n"
      "with one rotated copy (event.log.1, ...).";
  settings.options = kOptions;
  settings.optionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  DaemonHooks hooks;
  hooks.init = Open;
  hooks.run = DrainQueues;
  hooks.shutdown = Close;
  return RunDaemon(settings, hooks, argc, argv);
}
