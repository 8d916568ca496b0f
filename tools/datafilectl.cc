// datafilectl: drives and checks the database files of a simulated site.
//   datafilectl strings COUNT JARS     create strings 1..COUNT with JARS jars in the
//                                      running database (main then writes their files)
//   datafilectl change GEN             give every string, jar and the site location the
//                                      generation mark GEN and ask main to rewrite them
//   datafilectl verify                 read every string and miscData file of the site
//                                      root with the readers main uses and print one
//                                      line per file: "<name> ok <gen>" or "<name> BAD"
// The generation mark lets a check tell a file that is complete and consistent (one
// generation throughout) from one that mixes or loses content.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/datafile/database_files.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/testing/datafile_database.h"

namespace {

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: datafilectl strings COUNT JARS | change GEN | verify\n");
  return 2;
}

bool AttachDatabase() {
  CreateAllSharedMemory();
  if (!AllSharedMemoryAttached()) {
    std::fprintf(stderr, "datafilectl: database not attached\n");
    return false;
  }
  return true;
}

int MakeStrings(int count, int jars) {
  if (!AttachDatabase()) return 1;
  for (int s = 1; s <= count; ++s) {
    if (CreateBatteryString(s, jars, 2) == kNoRow) {
      std::fprintf(stderr, "datafilectl: string %d not created\n", s);
      return 1;
    }
  }
  return 0;
}

int Change(int gen) {
  if (!AttachDatabase()) return 1;
  char mark[16];
  std::snprintf(mark, sizeof(mark), "g%d", gen);
  int strings = 0;
  // Marks first, requests after, so a write started by the requests sees one generation.
  for (int pass = 0; pass < 2; ++pass) {
    for (int s = 1; s <= kMaxStrings; ++s) {
      const uint16_t row = StringRowOf(s);
      if (row >= kMaxStrings) continue;
      ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
      if (pass == 1) {
        ++string.usZulBatStringUpdateRequired;
        ++strings;
        continue;
      }
      std::snprintf(string.zulBatStringName, sizeof(string.zulBatStringName), "%s", mark);
      for (int j = 1; j <= string.usZulBatStringJars && j <= kMaxJarsPerString; ++j) {
        const uint16_t jarRow = JarRowOf(s, j);
        if (jarRow >= kMaxJars) continue;
        ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
        std::snprintf(jar.cZulBatJarName, sizeof(jar.cZulBatJarName), "%s", mark);
      }
    }
    if (pass == 0) {
      std::snprintf(ptrZulBatAgentObjects->cZulBatLocation,
                    sizeof(ptrZulBatAgentObjects->cZulBatLocation), "%s", mark);
    }
  }
  ++ptrZulBatAgentObjects->usZulBatUpdateRequired;
  std::printf("%d\n", strings);
  return 0;
}

// "g17" -> 17; -1 when the text is not a mark.
int Generation(const char* text) {
  if (text[0] != 'g') return -1;
  char* end = nullptr;
  const long gen = std::strtol(text + 1, &end, 10);
  return (end != text + 1 && *end == '\0') ? static_cast<int>(gen) : -1;
}

int Verify() {
  site_testing::DataFileDatabase db;
  int bad = 0;
  for (int s = 1; s <= kMaxStrings; ++s) {
    if (DoesStringFileExist(s) == 0) continue;
    db.Clear();
    int gen = -2;
    bool ok = ReadStringDataFile(s) == 0;
    if (ok) {
      const ZulBatStringDefinations& string = db.strings[s - 1];
      gen = Generation(string.zulBatStringName);
      for (int j = 1; j <= string.usZulBatStringJars; ++j) {
        const uint16_t row = site_testing::DataFileDatabase::JarRow(s, j);
        if (!db.jarExists[row] || Generation(db.jars[row].cZulBatJarName) != gen) ok = false;
      }
    }
    std::printf("string%d.d %s %d\n", s, ok ? "ok" : "BAD", gen);
    if (!ok) ++bad;
  }
  if (DoesMiscDataFileExist() == 1) {
    db.Clear();
    const bool ok = ReadMiscDataFile() == 0;
    std::printf("miscData.d %s %d\n", ok ? "ok" : "BAD",
                ok ? Generation(db.agent->cZulBatLocation) : -2);
    if (!ok) ++bad;
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    std::printf("Drives and checks the database files of a simulated site: makes strings in the\n"
                "running database, marks them with a generation for main to write, and verifies\n"
                "every string and miscData file of the site root.\n");
    return 0;
  }
  const std::string command = argv[1];
  if (command == "strings" && argc == 4) return MakeStrings(std::atoi(argv[2]), std::atoi(argv[3]));
  if (command == "change" && argc == 3) return Change(std::atoi(argv[2]));
  if (command == "verify" && argc == 2) return Verify();
  return Usage();
}
