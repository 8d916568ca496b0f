// P-Bus polling benchmark: auxpoll's polling pass against the simulated units of the
// default plant (two input units, an output unit, two float-current units, a ground-fault
// unit) over a real pseudo-terminal, the simulator emulating the 9600-baud wire. Printed,
// in one run:
//  - the time of one polling cycle (every unit polled once) against its lower bound: per
//    exchange the link's turnaround before the request, the simulator's turnaround and
//    the wire time of the 9-byte request and the unit's reply; target at most 1.15;
//  - the poller's CPU time during those cycles as a share of wall time; target <= 2 %.
// Usage: pbus_bench [CYCLES]   (default 5)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "auxpoll/pbus_frame.h"
#include "auxpoll/pbus_link.h"
#include "auxpoll/unit_rows_test_support.h"
#include "auxpoll/unit_polling.h"
#include "bench/private_namespaces.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/common_records.h"
#include "common/testing/temp_site_root.h"
#include "sim/bus.h"

namespace {

double Seconds(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Wire time of `bytes` at 9600 baud, 10 bits a byte.
double WireSeconds(int bytes) { return bytes * 10.0 / 9600.0; }

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: pbus_bench [CYCLES]\n"
               "  Polls the simulated P-Bus units of the default plant over a pseudo-terminal\n"
               "  with 9600-baud wire emulation, CYCLES cycles (default 5), and prints the\n"
               "  cycle time against its wire-time lower bound and the poller's CPU share.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 5;
  if (cycles < 1 || argc > 2) {
    Usage(stderr);
    return 2;
  }
  bench::EnterPrivateNamespaces(argv);
  site_testing::TempSiteRoot site;
  if (!site.Create("pbus-bench") || CreateAllSharedMemory() != 0) {
    std::fprintf(stderr, "pbus_bench: no site root or database\n");
    return 1;
  }
  CreateString(1);
  CreateString(2);
  constexpr uint32_t kSimTurnaroundMs = 5;
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  plant.wireTime = true;
  plant.turnaroundMs = kSimTurnaroundMs;
  static sim::BusServer server;
  char error[256] = "";
  if (!server.Start(plant, 1, false, error, sizeof error) || PbusUARTinit() != 0) {
    std::fprintf(stderr, "pbus_bench: %s\n", error[0] ? error : "the P-Bus did not open");
    return 1;
  }
  SetPbusWaitScale(1.0);  // the board's waits
  RemoteUnitHooks hooks;
  hooks.create = auxpoll_testing::AddUnitRows;
  SetRemoteUnitHooks(hooks);
  SetProbeEveryPass(true);
  RemSystemInit();
  CommonVolatileMemory* common = ptrCommonVolatileMemory;
  common->usStringsInitialized = kStringsInitDone;
  uint32_t loops = 0;
  common->skipRemDiscovery = 0;
  PBusSystemTask(common, &loops);  // discovery
  common->skipRemDiscovery = 1;    // from here on only the known units
  ForgetPollTimesForTest();
  PBusSystemTask(common, &loops);  // the first ripple requests go out here

  // The units and the reply length of each (header, payload, checksum and last byte).
  const int replyBytes[] = {28, 28, 14, 22, 22, 22};
  const int units = static_cast<int>(sizeof replyBytes / sizeof replyBytes[0]);
  double bound = 0;
  for (int bytes : replyBytes) {
    bound += kPbusTurnaroundMs / 1000.0 + kSimTurnaroundMs / 1000.0 + WireSeconds(9 + bytes);
  }
  const PbusLinkCounters before = PbusCounters();
  const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  for (int c = 0; c < cycles; ++c) {
    ForgetPollTimesForTest();
    PBusSystemTask(common, &loops);
  }
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  const PbusLinkCounters after = PbusCounters();
  const uint32_t exchanges = after.exchanges - before.exchanges;
  const uint32_t errors = after.errors - before.errors;
  const double cycle = wall / cycles;
  std::printf("P-Bus cycle: %d units, %u exchanges in %d cycles, %u errors\n", units, exchanges,
              cycles, errors);
  std::printf("  cycle %.1f ms, wire-time lower bound %.1f ms, ratio %.3f (target <= 1.15)\n",
              cycle * 1000, bound * 1000, cycle / bound);
  std::printf("  poller CPU %.2f %% of wall time (target <= 2 %%)\n", 100.0 * cpu / wall);
  SetRemoteUnitHooks(RemoteUnitHooks{});
  CleanUpPbus();
  server.Stop();
  DetachAllSharedMemory(1);
  return exchanges == static_cast<uint32_t>(units * cycles) && errors == 0 ? 0 : 1;
}
