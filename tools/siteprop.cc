// siteprop: publishes a jar-voltage alarm property on a running site and drives its
// value, then shows what the agent made of it. For tests and bench work while no
// poller fills the jar records.
//   siteprop publish | set VALUE | log | alarms
// It never creates a database: with none running it says so and fails.
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/property/properties.h"
#include "common/records/alarm_log_records.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"

namespace {

// Jar 1 of string 1, limits in its units (10 mV).
constexpr int16_t kLOLO = 1800, kLO = 1900, kHI = 2300, kHIHI = 2400, kDeadband = 20;

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: siteprop publish | set VALUE | log | alarms\n");
  return 2;
}

bool Attach() {
  if (shmget(9999, 0, 0666) < 0) {
    std::fprintf(stderr, "siteprop: no database is running\n");
    return false;
  }
  CreateAllSharedMemory();  // every segment exists: this only attaches
  if (!AllSharedMemoryAttached()) {
    std::fprintf(stderr, "siteprop: the database could not be attached\n");
    return false;
  }
  return true;
}

int32_t ValueOffset() {
  return static_cast<int32_t>(offsetof(ZulBatJarDefinations, usZulBatJarVoltage));
}

void PrintOid(const OID& oid) {
  for (int i = 0; i < oid.usOIDLength && i < kMaxOidComponents; ++i) {
    std::printf(i == 0 ? "%u" : ".%u", static_cast<unsigned>(oid.usOIDValue[i]));
  }
}

int Publish() {
  const OID oid = JarPropertyOid(kJarVoltageColumn, 1, 1);
  const uint16_t row =
      AnalogPropertyInit(&oid, ptrZulBatBatteryVoltageAP, kJarVoltageKey, 0, ValueOffset(),
                         refJar, enableAll, kLOLO, kLO, kHI, kHIHI, kDeadband, "Jar Voltage 1.1");
  if (row == kNoRow) {
    std::fprintf(stderr, "siteprop: the property could not be published\n");
    return 1;
  }
  std::printf("row %u\n", static_cast<unsigned>(row));
  return 0;
}

int Set(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || value < -32768 || value > 32767) return Usage();
  const uint16_t word = static_cast<uint16_t>(value);
  std::memcpy(reinterpret_cast<char*>(ptrZulBatBatteryObjects) + ValueOffset(), &word,
              sizeof(word));
  return 0;
}

// One line per entry, oldest first: index state value text oid.
int Log() {
  const AlarmLog* log = ptrAlarmLog;
  const int count = log->usNumberOfEntries > kAlarmLogEntries ? kAlarmLogEntries
                                                              : log->usNumberOfEntries;
  const int first = count < kAlarmLogEntries ? 0 : log->usNextAlarmLogRow % kAlarmLogEntries;
  for (int i = 0; i < count; ++i) {
    const AlarmLogEntry& e = log->alarmLogEntry[(first + i) % kAlarmLogEntries];
    std::printf("%u %d %d %.32s ", static_cast<unsigned>(e.usAlarmLogEntryIndex),
                static_cast<int>(e.eAlarmLogState), static_cast<int>(e.sAlarmLogValue),
                e.alarmLogText.cStringValue);
    PrintOid(e.alarmLogOID);
    std::printf("\n");
  }
  return 0;
}

// One line per listed alarm: oid value state.
int Alarms() {
  const IndexColumn* table = ptrCurrentAlarmTableIndex;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus != active) continue;
    PrintOid(row.oidIndex);
    std::printf(" %d %d\n", row.sRowIndex[0], row.sRowIndex[1]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    std::printf("Publishes a jar-voltage alarm property on a running site and drives its value,\n"
                "then shows the alarm log and the current alarm table. It never creates a\n"
                "database.\n");
    return 0;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "set") == 0 && argc != 3) return Usage();
  if (std::strcmp(command, "set") != 0 && argc != 2) return Usage();
  if (!Attach()) return 1;
  int status = 2;
  if (std::strcmp(command, "publish") == 0) status = Publish();
  if (std::strcmp(command, "set") == 0) status = Set(argv[2]);
  if (std::strcmp(command, "log") == 0) status = Log();
  if (std::strcmp(command, "alarms") == 0) status = Alarms();
  DetachAllSharedMemory(0);
  if (status == 2) Usage();
  return status;
}
