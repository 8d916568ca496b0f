// mibagent at rest: the real daemon over a database with 1700 analog and 700 discrete
// property rows published and no alarm standing. Prints the agent's CPU time over the
// measuring span as a share of one core (target: at most 1 %), its loop-turn rate,
// and the time of one full sweep of both tables beside the design cadence
// (rows x 10 turns of 1 ms). The cost of one alarm-check turn (one analog and one
// discrete row, attach and detach included) is then timed in-process.
//   mibagent_bench [--seconds N] [benchmark options]
// The database uses the board's fixed keys and the agent its fixed port, so the
// program re-runs itself in private IPC, network and mount namespaces.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/process_cpu.h"
#include "common/property/properties.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "mibagent/alarm_check.h"
#include "bench/private_namespaces.h"

#ifndef SITE_MIBAGENT_PATH
#error "SITE_MIBAGENT_PATH must name the mibagent program"
#endif

namespace {

int32_t JarVoltageOffset(int jar) {
  return static_cast<int32_t>(jar * sizeof(ZulBatJarDefinations) +
                              offsetof(ZulBatJarDefinations, usZulBatJarVoltage));
}

// Every value reads 0, inside the limits: nothing is raised while the agent idles.
bool PublishRows() {
  struct Family {
    AnalogProperties* array;
    SegmentKey key;
    uint16_t column;
  } families[] = {
      {ptrZulBatBatteryVoltageAP, kJarVoltageKey, kJarVoltageColumn},
      {ptrZulBatBatteryTemperatureAP, kJarTemperatureKey, kJarTemperatureColumn},
      {ptrZulBatBatteryCellCondChangeAP, kJarAdmittanceChangeKey, kJarAdmittanceChangeColumn}};
  int analog = 0;
  for (const Family& f : families) {
    for (int jar = 0; jar < kMaxJars && analog < kAnalogPropertyRows; ++jar, ++analog) {
      const OID oid = JarPropertyOid(f.column, static_cast<uint16_t>(jar / 40 + 1),
                                     static_cast<uint16_t>(jar % 40 + 1));
      if (AnalogPropertyInit(&oid, f.array, f.key, jar, JarVoltageOffset(jar), refJar, enableAll,
                             -100, -50, 50, 100, 5, "Bench Analog") == kNoRow) {
        return false;
      }
    }
  }
  for (int jar = 0; jar < kDiscretePropertyRows; ++jar) {
    const OID oid = JarPropertyOid(kJarElectrolyteLevelColumn, static_cast<uint16_t>(jar / 40 + 1),
                                   static_cast<uint16_t>(jar % 40 + 1));
    DiscretePropertyInit(&oid, ptrZulBatBatteryElectrolyteLevelDP, kJarElectrolyteLevelKey, jar,
                         JarVoltageOffset(jar), refJar, 3, "Bench Discrete");
    ptrZulBatBatteryElectrolyteLevelDP[jar].dvValues[1].enumDiscreteAlarmEnable =
        discreteEnableMajor;
  }
  return ptrAnalogPropertyTable->intNumberOfRows == kAnalogPropertyRows &&
         ptrDiscretePropertyTable->intNumberOfRows == kDiscretePropertyRows;
}

bool WaitFor(bool (*condition)(), double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveTree(const char* root) { nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

int MeasureAgent(int seconds) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // The agent runs below a site root of its own, so the SNMP library's state and the
  // AgentX socket it looks for are private paths, never the host's.
  char siteRoot[] = "/tmp/mibagent_bench.XXXXXX";
  if (mkdtemp(siteRoot) == nullptr) {
    std::perror("mibagent_bench: mkdtemp");
    return 1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The simulated site's SNMP settings load the MIB files, which this host may lack.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(1);
    setenv("SITE_ROOT", siteRoot, 1);
    execl(SITE_MIBAGENT_PATH, "mibagent", "--foreground", static_cast<char*>(nullptr));
    _exit(1);
  }
  // Acting as main: the controller is ready, repeated while the agent resets it.
  bool running = WaitFor(
      [] {
        ptrCommonVolatileMemory->usSiteControllerInitComplete = kSiteControllerInitDone;
        return ptrCommonVolatileMemory->mibagentInitComplete == kTaskLoopRunning &&
               ptrCommonVolatileMemory->mibagentLoops > 1000;
      },
      30);
  if (!running) {
    std::printf("mibagent did not reach its run loop\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    RemoveTree(siteRoot);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past regenerate mode

  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = bench::CpuSeconds(pid);
  const uint32_t loops0 = cvm->mibagentLoops;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu1 = bench::CpuSeconds(pid);
  const uint32_t loops1 = cvm->mibagentLoops;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  cvm->shutdownRequest = kShutdownCode;
  int status = 0;
  waitpid(pid, &status, 0);
  cvm->shutdownRequest = 0;
  RemoveTree(siteRoot);

  const double share = 100.0 * (cpu1 - cpu0) / wall;
  const double turnsPerSecond = (loops1 - loops0) / wall;
  const double turnMs = 1000.0 / turnsPerSecond;
  std::printf("mibagent idle, %d analog + %d discrete rows published, %.0f s:\n",
              kAnalogPropertyRows, kDiscretePropertyRows, wall);
  std::printf("  CPU %.3f s = %.2f %% of one core (target <= 1 %%): %s\n", cpu1 - cpu0, share,
              share <= 1.0 ? "met" : "MISSED");
  std::printf("  loop turns %.0f /s (%.3f ms per turn, 1 ms by design + work)\n", turnsPerSecond,
              turnMs);
  std::printf(
      "  full sweep: analog %d rows x 10 turns = %.1f s by design, %.1f s measured;"
      " discrete %d rows x 10 turns = %.1f s by design, %.1f s measured\n",
      kAnalogPropertyRows, kAnalogPropertyRows * 10 / 1000.0,
      kAnalogPropertyRows * 10 * turnMs / 1000.0, kDiscretePropertyRows,
      kDiscretePropertyRows * 10 / 1000.0, kDiscretePropertyRows * 10 * turnMs / 1000.0);
  return share <= 1.0 ? 0 : 2;
}

// One alarm-check turn: one analog and one discrete row, segments attached and
// detached as the agent does.
void BM_CheckAllAlarmsTurn(benchmark::State& state) {
  ptrCommonVolatileMemory->mibagentInitComplete = kTaskLoopRunning;
  ptrCommonVolatileMemory->usSiteControllerInitComplete = kSiteControllerInitDone;
  ptrCommonNonvolatileMemory->alarmDetectionControl = kDetectionEnabled;
  for (auto _ : state) CheckAllAlarms();
  // Seconds of work in one full sweep (the analog table is the longer one).
  state.counters["sweep_work_s"] =
      benchmark::Counter(1.0 / kAnalogPropertyRows, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckAllAlarmsTurn);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: mibagent_bench [--seconds N] [benchmark options]\n"
        "The idle mibagent's CPU share over N seconds (default 60; target <= 1 %%), its\n"
        "loop-turn rate and sweep time, then the cost of one alarm-check turn (Google\n"
        "Benchmark; --benchmark_filter=REGEX and the other --benchmark_ options apply).\n"
        "It re-runs itself in private IPC, network and mount namespaces.\n");
    return 0;
  }
  bench::EnterPrivateNamespaces(argv);
  int seconds = 60;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  CreateAllSharedMemory();
  if (!AllSharedMemoryAttached()) {
    std::printf("mibagent_bench: the database could not be created\n");
    return 1;
  }
  ptrCommonNonvolatileMemory->alarmDetectionControl = kDetectionEnabled;
  ptrCommonNonvolatileMemory->minimumAlarmTime = 0;
  ptrCommonVolatileMemory->usSiteControllerInitComplete = kSiteControllerInitDone;
  if (!PublishRows()) {
    std::printf("mibagent_bench: publishing the rows failed\n");
    DetachAllSharedMemory(1);
    return 1;
  }
  int result = MeasureAgent(seconds);

  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DetachAllSharedMemory(1);
  return result;
}
