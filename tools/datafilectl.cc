// datafilectl: drives and checks the database files of a simulated site.
//   datafilectl strings COUNT JARS     create strings 1..COUNT with JARS jars in the
//                                      running database (main then writes their files)
//   datafilectl units                  create the remote units of the default plant and
//                                      banks 1 and 2 in the running database
//   datafilectl split S PARTS          split string S into PARTS substrings (virtual
//                                      strings S01.., files vstring<S01>.d; their
//                                      names carry the mark too)
//   datafilectl change GEN             give every string, jar, unit, bank, the controller's
//                                      inputs and the site location the generation mark
//                                      GEN and ask main to rewrite them
//   datafilectl verify                 read every string, unit, bank, dranel and miscData
//                                      file of the site root with the readers main uses and
//                                      print one line per file: "<name> ok <gen>" or
//                                      "<name> BAD"
// The generation mark lets a check tell a file that is complete and consistent (one
// generation throughout) from one that mixes or loses content.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/datafile/database_files.h"
#include "common/datafile/unit_files.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/remote_units.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/testing/datafile_database.h"
#include "common/testing/local_database.h"

namespace {

// The default plant's units: two input units, one output unit, a float-current unit
// per string of two, one ground-fault unit; and two banks.
constexpr int kPlantUnits[] = {111, 112, 121, 131, 132, 141};
constexpr int kPlantBanks = 2;

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: datafilectl strings COUNT JARS | units | split S PARTS | change GEN | verify\n");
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

int MakeUnits() {
  if (!AttachDatabase()) return 1;
  for (int entity : kPlantUnits) {
    if (CreateRem(entity) >= kMaxRemoteUnits) {
      std::fprintf(stderr, "datafilectl: unit %d not created\n", entity);
      return 1;
    }
  }
  for (int bank = 1; bank <= kPlantBanks; ++bank) {
    if (CreateBank(bank) >= kMaxBanks) {
      std::fprintf(stderr, "datafilectl: bank %d not created\n", bank);
      return 1;
    }
  }
  return 0;
}

EntityPhyDefinations* EntityOf(int entity) {
  const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
  return row < kMaxEntities ? &ptrEntityPhyObjects[row] : nullptr;
}

ZulBatBankDefinations* BankOf(int bank) {
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  return row < kMaxBanks ? &ptrZulBatBankObjects[row] : nullptr;
}

// A unit's mark is its entity alias and the texts of its inputs; a bank's its
// estimated load.
void MarkUnitsAndBanks(const char* mark, int gen, int pass) {
  for (int entity = 111; entity <= 154; ++entity) {
    ZulRaUnitTableDefinations* unit = RemoteUnitOf(entity);
    EntityPhyDefinations* data = EntityOf(entity);
    if (unit == nullptr || data == nullptr) continue;
    if (pass == 1) {
      ++unit->usZulRaUnitUpdateRequired;
      continue;
    }
    std::snprintf(data->entPhysicalAlias, sizeof(data->entPhysicalAlias), "%s", mark);
    for (int k = 1; k <= kRimInputs; ++k) {
      ZulRaInputTableDefinations* input = RemoteInputOf(entity, k);
      if (input != nullptr) {
        std::snprintf(input->cZulRaInputText, sizeof(input->cZulRaInputText), "%s", mark);
      }
    }
  }
  for (int bank = 1; bank <= kMaxBanks; ++bank) {
    ZulBatBankDefinations* record = BankOf(bank);
    if (record == nullptr) continue;
    if (pass == 1) {
      ++record->usZulBatBankUpdateRequired;
    } else {
      record->usZulBatBankEstimatedLoad = static_cast<uint16_t>(gen);
    }
  }
}

// The controller's mark is the text of each of its inputs.
void MarkControllerInputs(const char* mark, int pass) {
  if (!SegmentAttached(ptrZulDranelInputObjects) || !SegmentAttached(ptrZulDranelObjects)) return;
  if (pass == 1) {
    ++ptrZulDranelObjects->usZulDranelUpdateRequired;
    return;
  }
  for (uint16_t k = 0; k < kDranelInputs; ++k) {
    std::snprintf(ptrZulDranelInputObjects[k].cZulDranelInputText,
                  sizeof(ptrZulDranelInputObjects[k].cZulDranelInputText), "%s", mark);
  }
}

int Split(int s, int parts) {
  if (!AttachDatabase()) return 1;
  const uint16_t row = StringRowOf(s);
  if (row >= kMaxStrings || parts < 1) return 1;
  ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  string.ucZulBatStringSubStringsPerString = static_cast<uint8_t>(parts);
  string.ucZulBatStringJarsPerSubString = static_cast<uint8_t>(string.usZulBatStringJars / parts);
  if (CreateSplitVirtualStrings(s) == kNoRow) {
    std::fprintf(stderr, "datafilectl: string %d not split\n", s);
    return 1;
  }
  ++string.usZulBatStringUpdateRequired;
  ++ptrZulBatAgentObjects->usZulBatUpdateRequired;
  return 0;
}

// Rows of the active virtual strings.
template <typename Visit>
void ForEachVirtualString(Visit visit) {
  const IndexColumn* index = ptrZulBatVirtualStringIndex;
  const int rows = index->usMaximumNumberOfRows < kMaxVirtualStrings ? index->usMaximumNumberOfRows
                                                                     : kMaxVirtualStrings;
  for (int r = 0; r < rows; ++r) {
    if (index->Row(r).eRowStatus == active) visit(ptrZulBatVirtualStringObjects[r]);
  }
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
    MarkUnitsAndBanks(mark, gen, pass);
    MarkControllerInputs(mark, pass);
    ForEachVirtualString([&](ZulBatVirtualStringDefinations& vs) {
      if (pass == 1) {
        ++vs.usZulBatVirtualStringUpdateRequired;
        return;
      }
      std::snprintf(reinterpret_cast<char*>(vs.ucZulBatVirtualStringName),
                    sizeof(vs.ucZulBatVirtualStringName), "%s", mark);
    });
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

// The readers' own console lines (a bank created on reading announces itself) stay out
// of the one-line-per-file answer.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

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
  for (int entity = 111; entity <= 154; ++entity) {
    if (RemoteUnitKindOf(entity) == remoteUnitNone || DoesRemFileExist(entity) == 0) continue;
    site_testing::LocalDatabase unitDb;
    bool ok;
    {
      QuietStdout quiet;
      ok = ReadRemFile(entity) == 0;
    }
    const EntityPhyDefinations* data = EntityOf(entity);
    const int gen = ok && data != nullptr ? Generation(data->entPhysicalAlias) : -2;
    for (int k = 1; ok && k <= kRimInputs; ++k) {
      const ZulRaInputTableDefinations* input = RemoteInputOf(entity, k);
      if (input != nullptr && Generation(input->cZulRaInputText) != gen) ok = false;
    }
    char name[32];
    RemoteUnitFileName(entity, name, sizeof(name));
    std::printf("%s %s %d\n", name, ok ? "ok" : "BAD", gen);
    if (!ok) ++bad;
  }
  for (int bank = 1; bank <= kMaxBanks; ++bank) {
    if (DoesBankFileExist(bank) == 0) continue;
    site_testing::LocalDatabase bankDb;
    bool ok;
    {
      QuietStdout quiet;
      ok = ReadBankFile(bank) == 0 && BankOf(bank) != nullptr;
    }
    std::printf("bank%d.d %s %d\n", bank, ok ? "ok" : "BAD",
                ok ? BankOf(bank)->usZulBatBankEstimatedLoad : -2);
    if (!ok) ++bad;
  }
  for (int s = 1; s <= kMaxStrings; ++s) {
    for (int sub = 1; sub <= kMaxSubstrings; ++sub) {
      const int entity = s * kSubstringIdFactor + sub;
      if (DoesSplitStringFileExist(entity) == 0) continue;
      db.Clear();
      const bool ok = ReadVirtualStringFile(entity) == 0;
      const uint16_t row = site_testing::DataFileDatabase::Model().findVirtualString(entity);
      const int gen = ok && row < kMaxVirtualStrings
                          ? Generation(reinterpret_cast<const char*>(db.vstrings[row].ucZulBatVirtualStringName))
                          : -2;
      std::printf("vstring%d.d %s %d\n", entity, ok ? "ok" : "BAD", gen);
      if (!ok) ++bad;
    }
  }
  if (DoesDranelFileExist() == 1) {
    site_testing::LocalDatabase dranelDb;
    const bool read = ReadDranelFile() == 0;
    const int gen = read ? Generation(ptrZulDranelInputObjects[0].cZulDranelInputText) : -2;
    bool ok = read;
    for (uint16_t k = 1; ok && k < kDranelInputs; ++k) {
      if (Generation(ptrZulDranelInputObjects[k].cZulDranelInputText) != gen) ok = false;
    }
    std::printf("dranel.d %s %d\n", ok ? "ok" : "BAD", ok ? gen : -2);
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
    std::printf("Drives and checks the database files of a simulated site (SITE_ROOT):\n"
                "  strings COUNT JARS  make COUNT strings of JARS jars in the running database\n"
                "  units               add the default plant's remote units and two banks\n"
                "  split S PARTS       split string S into PARTS virtual strings\n"
                "  change GEN          mark every string and unit with generation GEN for main\n"
                "                      to write\n"
                "  verify              read every string, unit, bank, dranel and miscData file\n"
                "                      as main would; one line per file, exit 1 on a bad one\n");
    return 0;
  }
  const std::string command = argv[1];
  if (command == "strings" && argc == 4) return MakeStrings(std::atoi(argv[2]), std::atoi(argv[3]));
  if (command == "units" && argc == 2) return MakeUnits();
  if (command == "split" && argc == 4) return Split(std::atoi(argv[2]), std::atoi(argv[3]));
  if (command == "change" && argc == 3) return Change(std::atoi(argv[2]));
  if (command == "verify" && argc == 2) return Verify();
  return Usage();
}
