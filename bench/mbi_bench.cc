// MBI polling benchmark: a full poll of 8 lithium packs (four of each maker) behind one
// simulated Modbus interface unit, over a real pseudo-terminal with the simulator
// emulating the 9600-baud wire and the packs answering through libmodbus. Printed, in
// one run: the time of one round (every pack through its whole request / wait / fetch
// cycle once) against its lower bound: per exchange the link's turnaround, the
// simulator's turnaround and the wire time of request and reply, and per wait step the
// MBI's shortest step interval. Target at most 1.2.
// Usage: mbi_bench [ROUNDS]   (default 2)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "auxpoll/bms_decode.h"
#include "auxpoll/mbi_frame.h"
#include "auxpoll/mbi_polling.h"
#include "auxpoll/pbus_frame.h"
#include "auxpoll/pbus_link.h"
#include "bench/private_namespaces.h"
#include "common/db/shared_memory.h"
#include "common/model/remote_units.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/remote_unit_records.h"
#include "common/testing/temp_site_root.h"
#include "sim/bus.h"

namespace {

double Seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double WireSeconds(int bytes) { return bytes * 10.0 / 9600.0; }

constexpr int kEntity = 151;
constexpr uint32_t kSimTurnaroundMs = 5;

// Fetches per cycle of each maker: Narada reads its registers and its identity, Delta
// its information and blocks A, B and D.
constexpr uint32_t kFetches[] = {0, 2, 4};

uint32_t Fetches() {
  uint32_t n = 0;
  for (int d = 1; d <= kMbiDevices; ++d) {
    const ZulRaDeviceTableDefinations* device = RemoteDeviceOf(kEntity, d);
    if (device != nullptr) n += device->uiZulRaMbiDevicePolls;
  }
  return n;
}

bool AllIdentified() {
  for (int d = 1; d <= kMbiDevices; ++d) {
    const ZulRaDeviceTableDefinations* device = RemoteDeviceOf(kEntity, d);
    if (device == nullptr || device->ucZulRaMbiDeviceType == 0) return false;
  }
  return true;
}

// The lower bound of one exchange: turnarounds and the wire time both ways.
double Exchange(int requestBytes, int replyBytes) {
  return kPbusTurnaroundMs / 1000.0 + kSimTurnaroundMs / 1000.0 + WireSeconds(requestBytes + replyBytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: mbi_bench [ROUNDS]\n  Polls 8 simulated packs behind one MBI, ROUNDS rounds (default 2),\n"
                "  and prints the round time against its lower bound.\n");
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2;
  if (rounds < 1 || argc > 2) return 2;
  bench::EnterPrivateNamespaces(argv);
  site_testing::TempSiteRoot site;
  if (!site.Create("mbi-bench") || CreateAllSharedMemory() != 0) {
    std::fprintf(stderr, "mbi_bench: no site root or database\n");
    return 1;
  }
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  std::memset(&plant.pbus, 0, sizeof plant.pbus);
  sim::InitSimMbi(&plant.pbus.mbi.units[0]);
  for (int d = 1; d <= 8; ++d) {
    sim::InitSimPack(&plant.pbus.mbi.units[0].packs[d - 1], d <= 4 ? sim::PackMaker::kNarada : sim::PackMaker::kDelta);
  }
  plant.wireTime = true;
  plant.turnaroundMs = kSimTurnaroundMs;
  static sim::BusServer server;
  char error[256] = "";
  if (!server.Start(plant, 1, false, error, sizeof error) || PbusUARTinit() != 0) {
    std::fprintf(stderr, "mbi_bench: %s\n", error[0] ? error : "the P-Bus did not open");
    return 1;
  }
  SetPbusWaitScale(1.0);
  SetMbiProbeEveryPass(true);
  // Discovery and identification first, not timed.
  for (int pass = 0; pass < 4000 && !AllIdentified(); ++pass) MbiPoll(1);
  if (!AllIdentified()) {
    std::fprintf(stderr, "mbi_bench: the packs were not all identified\n");
    return 1;
  }
  // Let every pack finish the cycle it is in: start at a round's edge.
  const uint32_t perRound = 4 * kFetches[1] + 4 * kFetches[2];
  uint32_t start = Fetches();
  while (Fetches() - start < perRound) MbiPoll(1);
  const PbusLinkCounters before = PbusCounters();
  start = Fetches();
  const double wall0 = Seconds();
  while (Fetches() - start < perRound * static_cast<uint32_t>(rounds)) MbiPoll(1);
  const double round = (Seconds() - wall0) / rounds;
  const PbusLinkCounters after = PbusCounters();

  // Reply bytes: 12 for an accepted request; a fetched answer is 13 + its Modbus answer
  // (address, function, count, registers, CRC). Narada identity: libmodbus's server ID.
  const int ack = 12;
  auto fetched = [](int dataBytes) { return 13 + 3 + dataBytes + 2; };
  const double narada = 2 * Exchange(kMbiSendLength, ack) + Exchange(kMbiShortLength, fetched(2 * 46)) +
                        Exchange(kMbiShortLength, fetched(10)) + 2 * kMbiStepIntervalMs / 1000.0;
  const double delta = 4 * Exchange(kMbiSendLength, ack) + Exchange(kMbiShortLength, fetched(2 * 25)) +
                       2 * Exchange(kMbiShortLength, fetched(2 * 16)) + Exchange(kMbiShortLength, fetched(2 * 23)) +
                       4 * kMbiStepIntervalMs / 1000.0;
  const double bound = 4 * narada + 4 * delta;
  std::printf("MBI round: 8 packs (4 Narada, 4 Delta), %u exchanges in %d rounds, %u errors\n",
              after.exchanges - before.exchanges, rounds, after.errors - before.errors);
  std::printf("  round %.1f ms, lower bound %.1f ms, ratio %.3f (target <= 1.2)\n", round * 1000,
              bound * 1000, round / bound);
  CleanUpPbus();
  server.Stop();
  DetachAllSharedMemory(1);
  return after.errors == before.errors ? 0 : 1;
}
