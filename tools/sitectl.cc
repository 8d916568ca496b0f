// sitectl: looks at and drives the control words of a running site's database from
// the shell, the way the web interface and the outside processes do on the board.
//   sitectl shutdown | reset | get FIELD | set FIELD VALUE | fields | segments | cleanup
//   sitectl string S get FIELD | string S set FIELD VALUE | string-fields
//   sitectl agent get FIELD | agent set FIELD VALUE | agent-fields
//   sitectl ipv4-request ADDRESS GATEWAY NETMASK DHCP
//   sitectl modbus [enable | disable | port N | unit N]
// It never creates a segment: with no database running it says so and fails.
#include <arpa/inet.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "tools/site_words.h"

namespace {

// Locates one member inside a record by byte offset and width, so one pair of read and write
// routines serves every record type; ReadField and WriteField treat any width other than 1 or 2 as
// 4 bytes.
struct Field {
  const char* name;
  size_t offset;
  size_t size;
};

// The member name is stringized, so the name typed on the command line is the member's own
// identifier, and offsetof and sizeof keep each entry in step with the structure's layout.
#define FIELD(f) {#f, offsetof(CommonVolatileMemory, f), sizeof(CommonVolatileMemory::f)}
// FindField searches this table in order and takes the first match; 'sitectl fields' prints it in
// the same order.
const Field kFields[] = {
    FIELD(initialized),
    FIELD(shutdownRequest),
    FIELD(uiControllerResetRequired),
    FIELD(ucSetupHeld),
    FIELD(writeNonvolatileDataFile),
    FIELD(usSiteControllerInitComplete),
    FIELD(mainTaskInitComplete),
    FIELD(mainTaskLoops),
    FIELD(cellPollTaskInitComplete),
    FIELD(cellPollTaskLoops),
    FIELD(cellPollTaskProcessStarted),
    FIELD(auxPollTaskInitComplete),
    FIELD(auxPollTaskLoops),
    FIELD(auxPollTaskProcessStarted),
    FIELD(mibagentInitComplete),
    FIELD(mibagentLoops),
    FIELD(uiSubagentPid),
    // The outside processes' liveness words, watched by main's process monitor.
    FIELD(loggingTaskInitComplete),
    FIELD(loggingTaskLoops),
    FIELD(webTaskInitComplete),
    FIELD(webTaskLoops),
    FIELD(dnp3TaskInitComplete),
    FIELD(dnp3TaskLoops),
    FIELD(uiModBusTaskInitComplete),
    FIELD(uiModBusTaskLoops),
    FIELD(uiModBusShutdownRequest),
    FIELD(iMainStartTimeSeconds),
    FIELD(usStringsInitialized),
    FIELD(usRemInitialized),
    FIELD(totalRemPolls),
    FIELD(totalRemErrors),
    FIELD(remAlarms),
    FIELD(highPriorityRom),
    FIELD(spiInitialized),
    FIELD(ucBlockPbusPolling),
    FIELD(ucPbusPollingBlocked),
    FIELD(usThermalinkInitialized),
    FIELD(deleteDatabase),
    FIELD(sortDisabled),
    FIELD(discovering),
    FIELD(uiTestTrapState),
    FIELD(uiTestEmailState),
    FIELD(reinitializeEmailSettings),
    FIELD(dnp3TaskInitComplete),
    FIELD(uiCountOfAnalogMajor),
    FIELD(uiCountOfAnalogMinor),
    FIELD(uiCountOfDiscreteMajor),
    FIELD(uiCountOfDiscreteMinor),
    FIELD(iEventQueueID),
    FIELD(iErrorQueueID),
    FIELD(iDebugQueueID),
    FIELD(uiBatterySensorPolls),
    FIELD(uiBatterySensorErrors),
    FIELD(summaryMajorAlarmStatus),
    FIELD(summaryMinorAlarmStatus),
    FIELD(uiTotalBatterySensors),
    FIELD(reDiscoverCounter),
    FIELD(reDiscoverThreshold),
    FIELD(blockBatterySensorPolling),
    FIELD(batterySensorPollingBlocked),
    FIELD(cDischarge),
    FIELD(usPortSelected),
    FIELD(updateIpv4),
    FIELD(newIpv4DHCP),
    FIELD(ucUpdateDNS),
    FIELD(ucReinitializeTimezone),
    FIELD(ucIpv4Enabled),
};
#undef FIELD

// Fields of a string record that tests and operators look at or request changes of.
#define SFIELD(f) {#f, offsetof(ZulBatStringDefinations, f), sizeof(ZulBatStringDefinations::f)}
// The lookup in StringCommand does not stop early, so when names repeat, the last matching entry
// is the one used.
const Field kStringFields[] = {
    SFIELD(usZulBatStringJars),
    SFIELD(usZulBatStringType),
    SFIELD(zulBatStringControl),
    SFIELD(ucZulBatStringCommunicationsOption),
    SFIELD(usZulBatStringStatus),
    SFIELD(usZulBatStringSensorComStatus),
    SFIELD(usZulBatStringVoltage),
    SFIELD(usZulBatStringJarVoltageDeltaHiRes),
    SFIELD(ucZulBatStringSummaryStatus),
    SFIELD(ucZulBatStringSensorCount),
    SFIELD(usZulBatStringDischargeStatus),
    SFIELD(usZulBatStringDischargeThreshold),
    SFIELD(usZulBatStringDischargeTimeout),
    SFIELD(sZulBatStringDischargeTimer),
    SFIELD(ucZulBatStringDischargeControl),
    SFIELD(ucZulBatStringCurrentSensorDischarge),
    SFIELD(sZulBatStringFloatCurrent),
    SFIELD(usZulBatStringRippleCurrent),
    SFIELD(usZulBatStringRippleCurrentHiRes),
    SFIELD(usZulBatStringRippleVoltage),
    SFIELD(ucZulBatStringFcsSensorStatus),
    SFIELD(ucZulBatStringDischargeDetectedBy),
    SFIELD(usZulBatStringDischargeEvents),
    SFIELD(uiZulBatStringDischargeSeconds),
    SFIELD(uiZulBatStringDischargeSecondsTotal),
    SFIELD(uiZulBatStringPolls),
    SFIELD(uiZulBatStringErrors),
    SFIELD(usZulBatStringUpdateRequired),
    SFIELD(ucZulBatStringSubStringsPerString),
    SFIELD(ucZulBatStringJarsPerSubString),
    SFIELD(usZulBatStringReconfigureSplitStrings),
    SFIELD(usZulBatStringAggregateAdmitStatus),
    SFIELD(sZulBatStringAggregateAdmittanceThreshold),
    SFIELD(ucZulBatStringAggregateBlockThreshold),
    SFIELD(uiZulBatStringLastAdmittanceMeasTime),
    SFIELD(ucZulBatStringEqualizationControl),
    SFIELD(zulBatStringNominalVoltage),
    // The bank the string feeds (the web interface's setting) and its run-time inputs.
    SFIELD(ucZulBatStringBatteryBank),
    SFIELD(ucZulBatStringBatSpecFound),
    SFIELD(ucZulBatStringQualityFactor),
    SFIELD(sZulBatStringDischargeCurrent),
};
#undef SFIELD

// Fields of the battery agent record (one per site).
#define AFIELD(f) {#f, offsetof(ZulBatAgentDefinations, f), sizeof(ZulBatAgentDefinations::f)}
// AgentCommand reads and writes these at the start of the agent segment, treating it as the site's
// single record.
const Field kAgentFields[] = {
    AFIELD(ucZulBatEnableVirtualStrings),
    AFIELD(usZulBatStrings),
    AFIELD(usZulBatMeasurementInterval),
};
#undef AFIELD

// Fields of a jar record: its admittance, equalizing and electrolyte state.
#define JFIELD(f) {#f, offsetof(ZulBatJarDefinations, f), sizeof(ZulBatJarDefinations::f)}
// JarCommand looks these up the same way, taking the last match.
const Field kJarFields[] = {
    JFIELD(usZulBatJarSensorStatus),
    JFIELD(usZulBatJarSensorControl),
    JFIELD(usZulBatJarVoltageHiRes),
    JFIELD(sZulBatJarTemperature),
    JFIELD(usZulBatJarAdmittance),
    JFIELD(usZulBatJarCellAdmittance),
    JFIELD(usZulBatJarRippleVoltage),
    JFIELD(usZulBatJarCellInitialAdmittance),
    JFIELD(sZulBatJarCellAdmittanceChange),
    JFIELD(usZulBatJarAdmittanceErrorCode),
    JFIELD(uiZulBatJarAdmittancePOSIXTime),
    JFIELD(uiZulBatJarAdmittanceAttemptPOSIXTime),
    JFIELD(zulBatJarEqualizationStatus),
    JFIELD(ucZulBatJarEqualizationCurrent),
    JFIELD(usZulBatJarEqualizeSeconds),
    JFIELD(usZulBatJarEqualizeSecondsPerHour),
    JFIELD(usZulBatJarElectrolyteLevel),
    JFIELD(ucZulBatJarElectrolyteCalibrationControl),
    JFIELD(zulBatBatteryPolls),
    JFIELD(zulBatBatteryErrors),
};
#undef JFIELD

// The message queues that cleanup removes along with the catalogued segments.
constexpr int kLogQueueKeys[] = {3808, 7904, 12000};

// Errors print usage to stderr; only --help sends it to stdout.
void Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: sitectl shutdown | reset | get FIELD | set FIELD VALUE | fields | "
               "segments | cleanup\n"
               "       sitectl string S get FIELD | string S set FIELD VALUE | string-fields\n"
               "       sitectl agent get FIELD | agent set FIELD VALUE | agent-fields\n"
               "       sitectl ipv4-request ADDRESS GATEWAY NETMASK DHCP(0|1)\n"
               "       sitectl jar S J get FIELD | jar S J set FIELD VALUE | jar-fields\n"
               "       sitectl modbus [enable | disable | port N | unit N]\n");
}

// A value as scripts read it (the number first), followed at a terminal by the word of
// an enumerated status: "6 (sensor fault)".
void PrintValue(const char* field, long value, const char* hex = nullptr) {
  // The number comes first so a script can take the first word.
  std::printf("%ld", value);
  // The hex form is passed only by 'get' on the control words.
  if (hex != nullptr) std::printf(" %s", hex);
  const char* word = StatusWord(field, value);
  // The status word is added only at a terminal, so piped output stays a bare number; StatusWord
  // returns null for a value without a word.
  if (word != nullptr && isatty(STDOUT_FILENO)) std::printf(" (%s)", word);
  std::printf("\n");
}

void NoSite() {
  std::fprintf(stderr, "sitectl: no site is running (no database in this machine's shared memory;\n"
                       "  start one with scripts/site)\n");
}

// shmget with size 0 and no IPC_CREAT finds only an existing segment, so a missing site fails here
// instead of creating one. The caller must shmdt the returned pointer.
CommonVolatileMemory* AttachVolatile() {
  int id = shmget(9999, 0, 0666);
  if (id < 0) {
    NoSite();
    return nullptr;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "sitectl: cannot attach the database: %s\n", std::strerror(errno));
    return nullptr;
  }
  return static_cast<CommonVolatileMemory*>(address);
}

// Reports the unknown name itself; callers return 2 without printing more.
const Field* FindField(const char* name) {
  for (const Field& field : kFields) {
    if (std::strcmp(field.name, name) == 0) return &field;
  }
  std::fprintf(stderr, "sitectl: unknown field '%s' (sitectl fields lists them)\n", name);
  return nullptr;
}

// memcpy reads at any alignment. The result is zero-extended, so callers sign-extend fields they
// treat as signed.
unsigned long ReadField(const void* record, const Field& field) {
  const char* base = static_cast<const char*>(record) + field.offset;
  if (field.size == 1) return static_cast<uint8_t>(*base);
  if (field.size == 2) {
    uint16_t value;
    std::memcpy(&value, base, 2);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, base, 4);
  return value;
}

// The value is cut to the field's width: 300 written into a 1-byte field stores 44, which is 300
// minus 256.
void WriteField(void* record, const Field& field, unsigned long value) {
  char* base = static_cast<char*>(record) + field.offset;
  if (field.size == 1) {
    *base = static_cast<char>(value);
  } else if (field.size == 2) {
    uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(base, &word, 2);
  } else {
    uint32_t word = static_cast<uint32_t>(value);
    std::memcpy(base, &word, 4);
  }
}

// Exit status 2 for an unknown field, 1 when no site is running, 0 once written; the segment is
// attached and detached on every call.
int SetWord(const char* name, unsigned long value) {
  const Field* field = FindField(name);
  if (field == nullptr) return 2;
  CommonVolatileMemory* cvm = AttachVolatile();
  if (cvm == nullptr) return 1;
  WriteField(cvm, *field, value);
  shmdt(cvm);
  return 0;
}

// Returns 0 when no catalogue entry has the name.
SegmentKey CatalogueKey(const char* name) {
  const CatalogueEntry* entries = nullptr;
  int count = SegmentCatalogue(&entries);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(entries[i].name, name) == 0) return entries[i].key;
  return 0;
}

// sitectl string S get FIELD | string S set FIELD VALUE
int StringCommand(int argc, char** argv) {
  // atoi turns a string number without digits into 0.
  int number = std::atoi(argv[2]);
  const char* verb = argv[3];
  const Field* field = nullptr;
  for (const Field& f : kStringFields)
    if (std::strcmp(f.name, argv[4]) == 0) field = &f;
  if (field == nullptr) {
    std::fprintf(stderr, "sitectl: unknown string field '%s' (sitectl string-fields lists them)\n",
                 argv[4]);
    return 2;
  }
  // set needs exactly six arguments and get exactly five; any other form prints usage.
  bool set = std::strcmp(verb, "set") == 0 && argc == 6;
  if (!set && !(std::strcmp(verb, "get") == 0 && argc == 5)) {
    Usage();
    return 2;
  }
  // The index maps a string number to a row, and the record segment is an array indexed by that
  // row, so both must be attached.
  void* index = AttachExistingSharedMemory(kStringIndexKey);
  void* records = AttachExistingSharedMemory(CatalogueKey("ptrZulBatStringObjects"));
  if (!SegmentAttached(index) || !SegmentAttached(records)) {
    NoSite();
    return 1;
  }
  // The index key has three parts; a string is found by its number alone with the other two zero.
  int16_t key[3] = {static_cast<int16_t>(number), 0, 0};
  uint16_t row = FindTheEntityRow(static_cast<IndexColumn*>(index), key);
  int result = 0;
  if (row == kNoRow) {
    std::fprintf(stderr, "sitectl: string %d does not exist\n", number);
    result = 1;
  } else {
    auto* string = static_cast<ZulBatStringDefinations*>(records) + row;
    if (set) {
      WriteField(string, *field, std::strtoul(argv[5], nullptr, 0));
    } else {
      unsigned long value = ReadField(string, *field);
      // A 2-byte field whose name starts with 's' is printed signed, so a stored 0xFFFF prints as
      // -1 instead of 65535.
      if (field->size == 2 && field->name[0] == 's') value = static_cast<int16_t>(value);
      PrintValue(field->name, static_cast<long>(value));
    }
  }
  // Both segments are detached whether or not the string was found.
  DetachExistingSharedMemory(index);
  DetachExistingSharedMemory(records);
  return result;
}

// sitectl jar S J get FIELD | jar S J set FIELD VALUE
int JarCommand(int argc, char** argv) {
  // The jar key is the string number, then the jar number, then zero.
  const int16_t key[3] = {static_cast<int16_t>(std::atoi(argv[2])),
                          static_cast<int16_t>(std::atoi(argv[3])), 0};
  const char* verb = argv[4];
  const Field* field = nullptr;
  for (const Field& f : kJarFields)
    if (std::strcmp(f.name, argv[5]) == 0) field = &f;
  if (field == nullptr) {
    std::fprintf(stderr, "sitectl: unknown jar field '%s' (sitectl jar-fields lists them)\n",
                 argv[5]);
    return 2;
  }
  const bool set = std::strcmp(verb, "set") == 0 && argc == 7;
  if (!set && !(std::strcmp(verb, "get") == 0 && argc == 6)) {
    Usage();
    return 2;
  }
  void* index = AttachExistingSharedMemory(kJarIndexKey);
  void* records = AttachExistingSharedMemory(CatalogueKey("ptrZulBatBatteryObjects"));
  int result = 0;
  if (!SegmentAttached(index) || !SegmentAttached(records)) {
    NoSite();
    result = 1;
  } else {
    // The lookup gets a mutable copy of the key.
    int16_t lookup[3] = {key[0], key[1], key[2]};
    uint16_t row = FindTheEntityRow(static_cast<IndexColumn*>(index), lookup);
    if (row == kNoRow) {
      std::fprintf(stderr, "sitectl: jar %d of string %d does not exist\n", key[1], key[0]);
      result = 1;
    } else {
      auto* jar = static_cast<ZulBatJarDefinations*>(records) + row;
      if (set) {
        WriteField(jar, *field, std::strtoul(argv[6], nullptr, 0));
      } else {
        unsigned long value = ReadField(jar, *field);
        if (field->size == 2 && field->name[0] == 's') value = static_cast<int16_t>(value);
        PrintValue(field->name, static_cast<long>(value));
      }
    }
  }
  // Either attach may have failed, so only the segments actually attached are detached.
  if (SegmentAttached(index)) DetachExistingSharedMemory(index);
  if (SegmentAttached(records)) DetachExistingSharedMemory(records);
  return result;
}

// sitectl agent get FIELD | agent set FIELD VALUE
int AgentCommand(int argc, char** argv) {
  const Field* field = nullptr;
  for (const Field& f : kAgentFields)
    if (std::strcmp(f.name, argv[3]) == 0) field = &f;
  if (field == nullptr) {
    std::fprintf(stderr, "sitectl: unknown agent field '%s' (sitectl agent-fields lists them)\n",
                 argv[3]);
    return 2;
  }
  // set needs exactly five arguments and get exactly four.
  const bool set = std::strcmp(argv[2], "set") == 0 && argc == 5;
  if (!set && !(std::strcmp(argv[2], "get") == 0 && argc == 4)) {
    Usage();
    return 2;
  }
  void* agent = AttachExistingSharedMemory(CatalogueKey("ptrZulBatAgentObjects"));
  if (!SegmentAttached(agent)) {
    NoSite();
    return 1;
  }
  if (set) {
    WriteField(agent, *field, std::strtoul(argv[4], nullptr, 0));
  } else {
    PrintValue(field->name, static_cast<long>(ReadField(agent, *field)));
  }
  DetachExistingSharedMemory(agent);
  return 0;
}

// An IPv4 change request as the web interface writes it: the settings in network order,
// then the request word, which main acts on.
// The Modbus TCP server's settings in the controller's saved settings: shown, or one
// changed and main asked to save them (the server follows within a tenth of a second).
int ModbusCommand(int argc, char** argv) {
  // Attaches the controller's saved settings directly; as with the other segments, shmget without
  // IPC_CREAT only finds one that already exists.
  const int id = shmget(8888, 0, 0666);
  if (id < 0) {
    NoSite();
    return 1;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "sitectl: cannot attach the database: %s\n", std::strerror(errno));
    return 1;
  }
  CommonNonvolatileMemory* nvm = static_cast<CommonNonvolatileMemory*>(address);
  int status = 0;
  // With no argument the settings are only shown; a stored 0 is shown as port 502 and unit 1.
  if (argc == 2) {
    std::printf("modbus %s, port %u, unit id %u\n",
                nvm->ucModBusEnable != 0 ? "enabled" : "disabled",
                nvm->usModBusTcpPort == 0 ? 502u : nvm->usModBusTcpPort,
                nvm->ucModBusUnitID == 0 ? 1u : nvm->ucModBusUnitID);
    shmdt(address);
    return 0;
  }
  const char* what = argv[2];
  long value = 0;
  // A number is parsed only for the two-argument forms; anything not wholly decimal becomes -1 so
  // the range checks below reject it, as "port 80x" is.
  if (argc == 4) {
    char* end = nullptr;
    value = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0') value = -1;
  }
  if (argc == 3 && std::strcmp(what, "enable") == 0) {
    nvm->ucModBusEnable = 1;
  } else if (argc == 3 && std::strcmp(what, "disable") == 0) {
    nvm->ucModBusEnable = 0;
  } else if (argc == 4 && std::strcmp(what, "port") == 0) {
    if (value < 1 || value > 65535) {
      std::fprintf(stderr, "sitectl: a TCP port is 1 to 65535, not '%s'\n", argv[3]);
      status = 2;
    } else {
      nvm->usModBusTcpPort = static_cast<uint16_t>(value);
    }
  } else if (argc == 4 && std::strcmp(what, "unit") == 0) {
    // 1 to 247 is the range of addresses a Modbus unit may take.
    if (value < 1 || value > 247) {
      std::fprintf(stderr, "sitectl: a Modbus unit id is 1 to 247, not '%s'\n", argv[3]);
      status = 2;
    } else {
      nvm->ucModBusUnitID = static_cast<uint8_t>(value);
    }
  } else {
    Usage();
    status = 2;
  }
  // Detached before SetWord, which attaches the volatile segment on its own.
  shmdt(address);
  if (status != 0) return status;
  // main saves the settings on its next pass.
  status = SetWord("writeNonvolatileDataFile", 1);
  return status != 0 ? status : ModbusCommand(2, argv);
}

// All three addresses and the flag are parsed before anything is attached, so bad input leaves the
// database untouched; inet_pton already gives network byte order.
int Ipv4Request(char** argv) {
  in_addr address[3];
  for (int i = 0; i < 3; ++i) {
    if (inet_pton(AF_INET, argv[2 + i], &address[i]) != 1) {
      std::fprintf(stderr, "sitectl: '%s' is not an IPv4 address\n", argv[2 + i]);
      return 2;
    }
  }
  char* end = nullptr;
  const long dhcp = std::strtol(argv[5], &end, 0);
  // The flag must fit the signed char it is stored in, -128 to 127.
  if (end == argv[5] || *end != '\0' || dhcp < -128 || dhcp > 127) {
    std::fprintf(stderr, "sitectl: '%s' is not a DHCP flag\n", argv[5]);
    return 2;
  }
  CommonVolatileMemory* cvm = AttachVolatile();
  if (cvm == nullptr) return 1;
  cvm->newIpv4IP = address[0].s_addr;
  cvm->newIpv4GW = address[1].s_addr;
  cvm->newIpv4NM = address[2].s_addr;
  cvm->newIpv4DHCP = static_cast<char>(dhcp);
  // Keeps the compiler and the processor from moving the request word's store ahead of the
  // settings, so the request word is the last store of the request.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  cvm->updateIpv4 = 85;
  shmdt(cvm);
  return 0;
}

// Lists every catalogue entry as present, with its size and number of attachments, or missing;
// exits with 0 only when every segment is present.
int ListSegments() {
  const CatalogueEntry* entries = nullptr;
  int count = SegmentCatalogue(&entries);
  int present = 0;
  for (int i = 0; i < count; ++i) {
    int id = shmget(entries[i].key, 0, 0666);
    struct shmid_ds info;
    if (id >= 0 && shmctl(id, IPC_STAT, &info) == 0) {
      ++present;
      std::printf("%10d %-48s %8u bytes (record %u) attached %lu\n", entries[i].key,
                  entries[i].name, static_cast<unsigned>(info.shm_segsz), entries[i].size,
                  static_cast<unsigned long>(info.shm_nattch));
    } else {
      std::printf("%10d %-48s missing\n", entries[i].key, entries[i].name);
    }
  }
  std::printf("%d of %d segments present\n", present, count);
  return present == count ? 0 : 1;
}

// IPC_RMID marks a segment for removal, and a segment still attached by a process goes away only
// at its last detach. Each successful removal is counted and the command always exits with 0.
int Cleanup() {
  const CatalogueEntry* entries = nullptr;
  int count = SegmentCatalogue(&entries);
  int removed = 0;
  for (int i = 0; i < count; ++i) {
    int id = shmget(entries[i].key, 0, 0666);
    if (id >= 0 && shmctl(id, IPC_RMID, nullptr) == 0) ++removed;
  }
  for (int key : kLogQueueKeys) {
    int id = msgget(key, 0666);
    if (id >= 0 && msgctl(id, IPC_RMID, nullptr) == 0) ++removed;
  }
  std::printf("sitectl: removed %d segments and queues\n", removed);
  return 0;
}

}  // namespace

// Commands are matched by name and argument count; a known name with the wrong count falls through
// to usage and exit status 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    std::printf("Looks at and drives the control words of a running site's database; it never\n"
                "creates a segment. 'sitectl fields' lists the control words. At a terminal, get\n"
                "follows the number of an enumerated status with its word: 6 (sensor fault).\n");
    return 0;
  }
  const char* command = argv[1];
  // shutdown and reset write fixed request codes through SetWord and return its status.
  if (std::strcmp(command, "shutdown") == 0) return SetWord("shutdownRequest", kShutdownCode);
  if (std::strcmp(command, "reset") == 0) {
    const int status = SetWord("uiControllerResetRequired", kControllerResetCode);
    if (status == 0) {
      std::printf("sitectl: controller restart requested: main counts down three passes, writes\n"
                  "  its files and reboots; scripts/site then starts every daemon again\n");
    }
    return status;
  }
  if (std::strcmp(command, "fields") == 0) {
    for (const Field& field : kFields) std::printf("%s\n", field.name);
    return 0;
  }
  if (std::strcmp(command, "segments") == 0) return ListSegments();
  if (std::strcmp(command, "string-fields") == 0) {
    for (const Field& field : kStringFields) std::printf("%s\n", field.name);
    return 0;
  }
  if (std::strcmp(command, "string") == 0 && argc >= 5) return StringCommand(argc, argv);
  if (std::strcmp(command, "agent-fields") == 0) {
    for (const Field& field : kAgentFields) std::printf("%s\n", field.name);
    return 0;
  }
  if (std::strcmp(command, "agent") == 0 && argc >= 4) return AgentCommand(argc, argv);
  if (std::strcmp(command, "jar-fields") == 0) {
    for (const Field& field : kJarFields) std::printf("%s\n", field.name);
    return 0;
  }
  if (std::strcmp(command, "jar") == 0 && argc >= 6) return JarCommand(argc, argv);
  if (std::strcmp(command, "cleanup") == 0) return Cleanup();
  if (std::strcmp(command, "ipv4-request") == 0 && argc == 6) return Ipv4Request(argv);
  // modbus takes at most two arguments after its name; ModbusCommand sorts out which form was
  // given.
  if (std::strcmp(command, "modbus") == 0 && argc <= 4) return ModbusCommand(argc, argv);
  if (std::strcmp(command, "get") == 0 && argc == 3) {
    const Field* field = FindField(argv[2]);
    if (field == nullptr) return 2;
    CommonVolatileMemory* cvm = AttachVolatile();
    if (cvm == nullptr) return 1;
    unsigned long value = ReadField(cvm, *field);
    // "(0x" plus at most 8 hex digits plus ")" fits, because ReadField returns at most 32 bits.
    char hex[16];
    std::snprintf(hex, sizeof hex, "(0x%lX)", value);
    PrintValue(field->name, static_cast<long>(value), hex);
    shmdt(cvm);
    return 0;
  }
  if (std::strcmp(command, "set") == 0 && argc == 4) {
    char* end = nullptr;
    // errno is cleared so that a range error from strtoul can be told apart from a value that was
    // parsed.
    errno = 0;
    unsigned long value = std::strtoul(argv[3], &end, 0);
    // Refused: a range error, an empty number, trailing text or a value wider than 32 bits.
    // strtoul with base 0 accepts decimal, 0x hex and leading-0 octal.
    if (errno != 0 || end == argv[3] || *end != '\0' || value > 0xFFFFFFFFul) {
      std::fprintf(stderr, "sitectl: '%s' is not a 32-bit number\n", argv[3]);
      return 2;
    }
    // WriteField then cuts the value to the width of the named field.
    return SetWord(argv[2], value);
  }
  Usage();
  return 2;
}
