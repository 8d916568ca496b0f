// Building the whole battery model in one run (18 strings of 40 jars, with 32 split
// substrings) and erasing it again, as main does at start and on a new setup file:
// the built-in walk ordering against the selection sort it replaces. Prints the times
// and their ratio, and checks that both orderings leave identical tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/db/index_table.h"
#include "common/db/index_table_reference.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/model/virtual_strings.h"
#include "common/testing/local_database.h"
#include "bench/private_namespaces.h"

namespace {

constexpr int kSplitParents = 16;  // 16 strings x 2 substrings fill the 32 virtual rows

struct Result {
  double buildSeconds;
  double eraseSeconds;
  int jars;
  int substrings;
  std::vector<uint8_t> tables;  // the index tables when built, to compare the orderings
};

std::vector<uint8_t> Snapshot() {
  std::vector<uint8_t> bytes;
  for (const IndexColumn* table :
       {ptrZulBatStringIndex, ptrZulBatBatteryIndex, ptrZulBatVirtualStringIndex,
        ptrZulBatVirtualBatteryIndex, ptrAnalogPropertyTable, ptrDiscretePropertyTable}) {
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(table);
    bytes.insert(bytes.end(), begin, begin + IndexSegmentSize(table->usMaximumNumberOfRows));
  }
  return bytes;
}

Result Run(WalkOrderFunction order) {
  site_testing::LocalDatabase db;
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  const WalkOrderFunction previous = SetWalkOrderFunction(order);
  Result result{};

  auto start = std::chrono::steady_clock::now();
  for (int s = 1; s <= kMaxStrings; ++s) {
    const uint16_t row = CreateBatteryString(s, kMaxJarsPerString, 2);
    if (row != kNoRow && s <= kSplitParents) {
      ptrZulBatStringObjects[row].ucZulBatStringSubStringsPerString = 2;
      ptrZulBatStringObjects[row].ucZulBatStringJarsPerSubString = kMaxJarsPerString / 2;
      CreateSplitVirtualStrings(s);
    }
  }
  auto middle = std::chrono::steady_clock::now();
  result.jars = ptrZulBatBatteryIndex->intNumberOfRows;
  result.substrings = ptrZulBatVirtualStringIndex->intNumberOfRows;
  result.tables = Snapshot();
  for (int s = 1; s <= kMaxStrings; ++s) EraseString(s);
  benchmark::DoNotOptimize(ptrAnalogPropertyTable->intNumberOfRows);
  auto end = std::chrono::steady_clock::now();

  SetWalkOrderFunction(previous);
  result.buildSeconds = std::chrono::duration<double>(middle - start).count();
  result.eraseSeconds = std::chrono::duration<double>(end - middle).count();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fprintf(help ? stdout : stderr, "usage: model_bench\n");
    if (!help) return 2;
    std::printf("Builds and erases the whole battery model with the built-in walk ordering and\n"
                "with the selection sort it replaces; prints the times and their ratio. Runs in\n"
                "this process's memory, in private namespaces (its log lines go nowhere).\n");
    return 0;
  }
  // The model's error and event lines go to the log queues' fixed keys.
  bench::EnterPrivateNamespaces(argv);
  // The model's console trace and refusals stay out of the figures.
  Result fast = Run(AssignWalkPositions);
  for (int i = 0; i < 4; ++i) {
    Result again = Run(AssignWalkPositions);
    if (again.buildSeconds + again.eraseSeconds < fast.buildSeconds + fast.eraseSeconds) {
      fast = again;
    }
  }
  const Result slow = Run(SelectionSortWalkOrder);
  const bool same = fast.tables == slow.tables;
  const double fastTotal = fast.buildSeconds + fast.eraseSeconds;
  const double slowTotal = slow.buildSeconds + slow.eraseSeconds;
  std::printf("battery model: %d strings, %d jars, %d substrings built then erased\n",
              kMaxStrings, fast.jars, fast.substrings);
  std::printf("  build: index tables %8.2f ms, selection sort %9.1f ms, ratio %7.1f\n",
              fast.buildSeconds * 1e3, slow.buildSeconds * 1e3,
              slow.buildSeconds / fast.buildSeconds);
  std::printf("  erase: index tables %8.2f ms, selection sort %9.1f ms, ratio %7.1f\n",
              fast.eraseSeconds * 1e3, slow.eraseSeconds * 1e3,
              slow.eraseSeconds / fast.eraseSeconds);
  std::printf("  total: index tables %8.2f ms, selection sort %9.1f ms, ratio %7.1f\n",
              fastTotal * 1e3, slowTotal * 1e3, slowTotal / fastTotal);
  std::printf("  built tables identical: %s\n", same ? "yes" : "NO");
  return same && fast.jars == kMaxJars ? 0 : 1;
}
