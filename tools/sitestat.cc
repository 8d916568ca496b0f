// sitestat: prints what a running site controller believes about its batteries:
// strings, jars, substrings, readings, statuses and alarm states, as one table.
//   sitestat [--limits]
// It attaches the existing database read-only and never creates a segment: with no
// database running it says so and fails.
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/model/model_dump.h"

namespace {

// Attaches one existing segment read-only; false when it is missing.
template <typename T>
bool AttachReadOnly(T** pointer, const char* name, const CatalogueEntry* catalogue,
                    int entries) {
  for (int i = 0; i < entries; ++i) {
    if (std::strcmp(catalogue[i].name, name) != 0) continue;
    const int id = shmget(catalogue[i].key, 0, 0);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) return false;
    *pointer = static_cast<T*>(address);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool limits = argc == 2 && std::strcmp(argv[1], "--limits") == 0;
  if (argc > 1 && !limits) {
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fprintf(help ? stdout : stderr, "usage: sitestat [--limits]\n");
    if (!help) return 2;
    std::printf("Prints the strings, jars and substrings of a running site controller with their\n"
                "readings, statuses and alarm states. It attaches the database read-only.\n"
                "--limits: the alarm limits and enables of every string, jar and substring\n"
                "instead.\n");
    return 0;
  }
  const CatalogueEntry* catalogue = nullptr;
  const int entries = SegmentCatalogue(&catalogue);
  if (shmget(9999, 0, 0) < 0) {
    std::fprintf(stderr, "sitestat: no database is running (key 9999: %s)\n",
                 std::strerror(errno));
    return 1;
  }
  int missing = 0;
#define SITESTAT_ATTACH(type, name) \
  if (!AttachReadOnly(&name, #name, catalogue, entries)) ++missing;
  SITE_SEGMENT_POINTERS(SITESTAT_ATTACH)
#undef SITESTAT_ATTACH
  if (missing > 0) std::fprintf(stderr, "sitestat: %d segments missing\n", missing);
  if (limits) {
    WriteAlarmSettingsTable(stdout);
  } else {
    WriteBatteryModelTable(stdout);
  }
  return 0;
}
