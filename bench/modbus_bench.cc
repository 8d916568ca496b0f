// The Modbus TCP server against libmodbus's own, and at rest.
//   1. Requests of 100 input registers through libmodbus's client, 1 and 8 clients at
//      once, for a few seconds each: against sitemodbus's server (jars 1 to 5 of
//      string 1, read from a database of two 40-jar strings) and against a trivial
//      libmodbus server (modbus_receive/modbus_reply on a fixed mapping, select over
//      its clients, as libmodbus's own example server). Prints requests per second
//      and the 99th-percentile latency of each, and the throughput ratio
//      (target: sitemodbus >= 0.8 of the trivial server).
//   2. The real sitemodbus program, enabled and listening with no client: its CPU
//      time as a share of one core (target <= 0.2 %).
//   modbus_bench [--seconds N] [--idle-seconds N]
// The database uses the board's fixed keys, so the program re-runs itself in private
// IPC, network and mount namespaces (loopback only).
#include <arpa/inet.h>
#include <modbus.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/testing/loopback.h"
#include "bench/process_cpu.h"
#include "bench/private_namespaces.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/model_rows.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "sitemodbus/modbus_server.h"

#ifndef SITE_SITEMODBUS_PATH
#error "SITE_SITEMODBUS_PATH must name the sitemodbus program"
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Every request, of both servers, reads this many input registers, and each client's receive
// buffer is sized by it.
constexpr int kRegisters = 100;
constexpr int kOursPort = 15502;
constexpr int kTrivialPort = 15503;
constexpr int kIdlePort = 15504;
constexpr int kJarsFrom = 11020;  // string 1, jar 1: five jars of 20 registers

// Shared by main and both server threads: set before the threads start and cleared after
// measuring; each serving loop checks it once a turn, so a join returns after at most one more
// turn.
std::atomic<bool> g_serving{false};

// sitemodbus's server, turned as the daemon turns it.
void ServeOurs(ModbusServer* server) {
  // The stop flag is seen only between turns, so joining this thread waits for the current Serve
  // and CloseStale to finish.
  while (g_serving) {
    server->Serve(20);
    server->CloseStale();
  }
}

// libmodbus's example multi-client server on a trivial mapping.
void ServeTrivial(int listener) {
  // Never connected: it only lends libmodbus's TCP framing, and its socket is swapped to each
  // ready client before every receive.
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", kTrivialPort);
  // 200 input registers and no other kinds; register i holds 1300 + i, so a read of 100 at address
  // 0 returns 1300 to 1399.
  modbus_mapping_t* mapping = modbus_mapping_new(0, 0, 0, 200);
  for (int i = 0; i < 200; ++i) mapping->tab_input_registers[i] = static_cast<uint16_t>(1300 + i);
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  fd_set all;
  FD_ZERO(&all);
  FD_SET(listener, &all);
  // The highest descriptor in the set, for select's first argument; it only grows, and closed
  // descriptors left below it fail FD_ISSET and are skipped.
  int top = listener;
  while (g_serving) {
    // select overwrites the sets it is given, so each turn waits on a fresh copy of all.
    fd_set ready = all;
    // A 20 ms timeout lets the loop recheck the stop flag with no traffic; a timeout or an error
    // simply starts the next turn.
    timeval wait = {0, 20000};
    if (select(top + 1, &ready, nullptr, nullptr, &wait) <= 0) continue;
    for (int fd = 0; fd <= top; ++fd) {
      if (!FD_ISSET(fd, &ready)) continue;
      if (fd == listener) {
        const int client = accept(listener, nullptr, nullptr);
        if (client >= 0) {
          FD_SET(client, &all);
          top = std::max(top, client);
        }
        continue;
      }
      modbus_set_socket(ctx, fd);
      // A result of -1 closes the client and drops it from the set; 0 leaves the socket open and
      // sends no reply.
      const int n = modbus_receive(ctx, query);
      if (n > 0) {
        modbus_reply(ctx, query, n, mapping);
      } else if (n == -1) {
        close(fd);
        FD_CLR(fd, &all);
      }
    }
  }
  modbus_mapping_free(mapping);
  modbus_free(ctx);
}

// perSecond is successful requests over the planned seconds, p99Us a latency in microseconds,
// failures the count of failed reads (a client that could not connect adds -1).
struct Figures {
  double perSecond;
  double p99Us;
  long failures;
};

// `clients` libmodbus clients reading 100 registers at `address` back to back.
Figures Measure(int port, int address, int clients, double seconds) {
  // One vector per client, so the threads write without locking; they are merged only after every
  // join.
  std::vector<std::vector<double>> latencies(clients);
  std::vector<long> failures(clients, 0);
  std::vector<std::thread> threads;
  // One shared deadline, so all clients stop at about the same moment.
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  for (int c = 0; c < clients; ++c) {
    // Capturing by reference holds because every thread is joined before this function returns.
    threads.emplace_back([&, c] {
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
      if (modbus_connect(ctx) != 0) {
        failures[c] = -1;
        modbus_free(ctx);
        return;
      }
      uint16_t values[kRegisters];
      // Reserved up front so growing the vector does not add pauses inside the timed loop.
      latencies[c].reserve(200000);
      while (Clock::now() < end) {
        const Clock::time_point t0 = Clock::now();
        const int n = modbus_read_input_registers(ctx, address, kRegisters, values);
        const Clock::time_point t1 = Clock::now();
        // A failed read is counted and its time dropped, so the percentile covers successful
        // requests only.
        if (n != kRegisters) {
          ++failures[c];
          continue;
        }
        latencies[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
      modbus_close(ctx);
      modbus_free(ctx);
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<double> all;
  long failed = 0;
  for (int c = 0; c < clients; ++c) {
    all.insert(all.end(), latencies[c].begin(), latencies[c].end());
    failed += failures[c];
  }
  Figures f = {0, 0, failed};
  // With no successful request, the rate and p99 stay 0.
  if (all.empty()) return f;
  std::sort(all.begin(), all.end());
  // Divides by the requested seconds, not the measured span.
  f.perSecond = static_cast<double>(all.size()) / seconds;
  // Sorted ascending, so with 1000 samples the index is 990, the 991st smallest.
  f.p99Us = all[all.size() * 99 / 100];
  return f;
}

// The real program at rest: enabled, listening, no client.
int MeasureIdle(int seconds) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  // Marking main's start-up as done here, since no main task runs in this process.
  cvm->mainTaskInitComplete = kMainTaskInitDone;  // acting as main
  nvm->ucModBusEnable = 1;
  nvm->usModBusTcpPort = kIdlePort;
  char siteRoot[] = "/tmp/modbus_bench.XXXXXX";
  if (mkdtemp(siteRoot) == nullptr) return 1;
  // Flushed before fork so text still buffered is not written a second time by the child's copy of
  // stdout.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    // Points the daemon at a private temporary root instead of the host's.
    setenv("SITE_ROOT", siteRoot, 1);
    execl(SITE_SITEMODBUS_PATH, "sitemodbus", "--foreground", "--address", "127.0.0.1",
          static_cast<char*>(nullptr));
    _exit(1);
  }
  // Start-up counts as done once the task loop runs and the shared record shows the idle port; 10
  // s without that kills the child.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (!(cvm->uiModBusTaskInitComplete == kTaskLoopRunning &&
           ptrModBusSystemObjects->usListeningPort == kIdlePort)) {
    if (Clock::now() > deadline) {
      std::printf("sitemodbus did not start listening\n");
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      rmdir(siteRoot);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more second so start-up work stays out of the measured span.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Clock::time_point t0 = Clock::now();
  const double cpu0 = bench::CpuSeconds(pid);
  const uint32_t loops0 = cvm->uiModBusTaskLoops;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu1 = bench::CpuSeconds(pid);
  const uint32_t loops1 = cvm->uiModBusTaskLoops;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  // The daemon is asked to exit through shared memory, reaped, and the request is then cleared so
  // it does not stay set in the database.
  cvm->shutdownRequest = kShutdownCode;
  waitpid(pid, nullptr, 0);
  cvm->shutdownRequest = 0;
  rmdir(siteRoot);
  // For example 0.04 s of CPU over 20 s of wall time gives 0.2 %, just meeting the target.
  const double share = 100.0 * (cpu1 - cpu0) / wall;
  std::printf(
      "sitemodbus idle, listening, no client, %.0f s: CPU %.3f s = %.3f %% of one core "
      "(target <= 0.2 %%): %s; %.1f loop turns a second\n",
      wall, cpu1 - cpu0, share, share <= 0.2 ? "met" : "MISSED", (loops1 - loops0) / wall);
  // 2 on a missed target, distinct from 1 for a failed start.
  return share <= 0.2 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: modbus_bench [--seconds N] [--idle-seconds N]\n"
        "Requests of 100 input registers through libmodbus's client, 1 and 8 clients,\n"
        "N seconds each (default 3): sitemodbus's server against a trivial libmodbus\n"
        "server (requests per second, p99 latency, the ratio; target >= 0.8). Then the\n"
        "idle sitemodbus program's CPU share over N seconds (default 20; target <= 0.2 %%).\n"
        "It re-runs itself in private IPC, network and mount namespaces.\n");
    return 0;
  }
  bench::EnterPrivateNamespaces(argv);
  double seconds = 3;
  int idleSeconds = 20;
  // Options are read in name-value pairs; an unknown name is skipped with the word after it, and a
  // lone last argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idleSeconds = std::atoi(argv[i + 1]);
  }
  // Ignored so a write to a socket whose peer has closed returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  // A new network namespace starts with its loopback interface down, and every server here uses
  // 127.0.0.1.
  BringUpLoopback();
  CreateAllSharedMemory();
  if (!AllSharedMemoryAttached() || CreateBatteryString(1, 40, 12) == kNoRow ||
      CreateBatteryString(2, 40, 12) == kNoRow) {
    std::printf("modbus_bench: the database could not be set up\n");
    return 1;
  }
  // Sets every jar voltage of string 1 to 1350, so the served registers carry set values rather
  // than zeros.
  for (int j = 1; j <= 40; ++j) ptrZulBatBatteryObjects[JarRowOf(1, j)].usZulBatJarVoltage = 1350;

  ModBusSystemDefinations record = {};
  ModbusServer ours(&record);
  if (!ours.Open() || ours.Listen(htonl(INADDR_LOOPBACK), kOursPort) != 0) {
    std::printf("modbus_bench: sitemodbus's server could not listen\n");
    return 1;
  }
  ours.SetLimits({60000, 5000});
  modbus_t* listenCtx = modbus_new_tcp("127.0.0.1", kTrivialPort);
  // Backlog 16 covers the eight clients of the larger run.
  const int trivialListener = modbus_tcp_listen(listenCtx, 16);
  if (trivialListener < 0) {
    std::printf("modbus_bench: the trivial server could not listen\n");
    return 1;
  }
  // Set before the threads start, otherwise their loops would exit at once.
  g_serving = true;
  std::thread oursThread(ServeOurs, &ours);
  std::thread trivialThread(ServeTrivial, trivialListener);

  std::printf("requests of %d input registers, libmodbus client, %.0f s each:\n", kRegisters,
              seconds);
  std::printf("  %-8s %-28s %12s %12s %9s\n", "clients", "server", "requests/s", "p99 (us)",
              "failed");
  int result = 0;
  // The two servers are measured one after the other, never together, so they do not compete for
  // CPU.
  for (int clients : {1, 8}) {
    const Figures mine = Measure(kOursPort, kJarsFrom, clients, seconds);
    const Figures trivial = Measure(kTrivialPort, 0, clients, seconds);
    std::printf("  %-8d %-28s %12.0f %12.1f %9ld\n", clients, "sitemodbus (5 jars)", mine.perSecond,
                mine.p99Us, mine.failures);
    std::printf("  %-8d %-28s %12.0f %12.1f %9ld\n", clients, "trivial libmodbus server",
                trivial.perSecond, trivial.p99Us, trivial.failures);
    // A trivial server with no successes gives a ratio of 0, which counts as missed.
    const double ratio = trivial.perSecond > 0 ? mine.perSecond / trivial.perSecond : 0;
    std::printf("  %-8d throughput ratio %.2f (target >= 0.8): %s; p99 ratio %.2f\n", clients,
                ratio, ratio >= 0.8 ? "met" : "MISSED",
                trivial.p99Us > 0 ? mine.p99Us / trivial.p99Us : 0);
    // Only sitemodbus's figures set the result; failures against the trivial server are printed
    // but do not change it.
    if (ratio < 0.8 || mine.failures != 0) result = 2;
  }
  // The listener is closed only after the thread selecting on it has been joined.
  g_serving = false;
  oursThread.join();
  trivialThread.join();
  close(trivialListener);
  modbus_free(listenCtx);
  ours.StopListening();

  // Run after both servers have stopped; its result is returned only when the throughput checks
  // passed.
  const int idle = MeasureIdle(idleSeconds);
  DetachAllSharedMemory(1);
  return result != 0 ? result : idle;
}
