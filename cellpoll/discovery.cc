/*
 * Finds the sensors on each port and gives each one a jar number, creating the string and jar
 * records in shared memory as it goes. Discovery and DiscoverPort bracket the work with
 * BeginDiscovery and EndDiscovery, set sortDisabled, and hand each port to Discover. Discover
 * classifies the string with DetermineSensorType, then runs HvSensorDiscovery or
 * LvSensorDiscovery. High-voltage sensors answer an unaddressed identify with their serial and go
 * into the jar already holding that serial or into the first free one. Low-voltage sensors are
 * numbered during a downward sweep of a reference potential. The file-level g_routine flag, set by
 * Discovery, mutes progress tracing until a pass finds something.
 */
#include "cellpoll/discovery.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "cellpoll/sensor_commands.h"
#include "cellpoll/sensor_frame.h"
#include "cellpoll/sensor_ports.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/model/table_writers.h"
#include "common/records/battery_records.h"
#include "common/platform/board.h"
#include "common/util/console.h"

namespace {

constexpr uint8_t kDiscoverWhenNeeded = 2;
constexpr uint8_t kForceDiscovery = 3;
constexpr uint8_t kTestFixtureHardware = 254;

// Shared-memory accessors return nullptr for a detached segment, so each caller reads that as no
// request, controller not ready or no test fixture, instead of following a bad pointer.
CommonVolatileMemory* Common() {
  return SegmentAttached(ptrCommonVolatileMemory) ? ptrCommonVolatileMemory : nullptr;
}
CommonNonvolatileMemory* Settings() {
  return SegmentAttached(ptrCommonNonvolatileMemory) ? ptrCommonNonvolatileMemory : nullptr;
}
bool ExitRequested() {
  CommonVolatileMemory* common = Common();
  return common != nullptr && common->exitAllLoops != 0;
}
bool ControllerReady() {
  CommonVolatileMemory* common = Common();
  return common != nullptr && common->usSiteControllerInitComplete == kSiteControllerInitDone;
}
int TestFixture() {
  CommonNonvolatileMemory* settings = Settings();
  return settings != nullptr ? settings->testFixture : 0;
}

// A row at or past the table size, or a detached segment, gives nullptr, and every caller checks
// for it before writing.
ZulBatStringDefinations* StringAt(uint16_t row) {
  if (row >= kMaxStrings || !SegmentAttached(ptrZulBatStringObjects)) return nullptr;
  return &ptrZulBatStringObjects[row];
}

ZulBatJarDefinations* JarAt(uint16_t row) {
  if (row >= kMaxJars || !SegmentAttached(ptrZulBatBatteryObjects)) return nullptr;
  return &ptrZulBatBatteryObjects[row];
}

// Request flags are indexed by port from 1 to kSensorPorts, matching the loops in Discovery; any
// other port is ignored.
void ClearPortRequest(int port) {
  CommonVolatileMemory* common = Common();
  if (common != nullptr && port >= 0 && port <= kSensorPorts) common->stringsToDiscover[port] = 0;
}

// Sorts each of the five tables that discovery may have added rows to, skipping any whose segment
// is not attached.
void SortTouchedTables() {
  for (IndexColumn* table : {ptrZulBatStringIndex, ptrZulBatBatteryIndex, ptrDiscretePropertyTable,
                             ptrAnalogPropertyTable, ptrCurrentAlarmTableIndex}) {
    if (SegmentAttached(table)) SortUsingHash(table);
  }
}

// The routine rediscovery of strings already polled comes round every few minutes;
// when it finds nothing its progress lines would only fill the console file, so they
// are printed for a first or requested discovery alone. What one finds is always shown.
bool g_routine = false;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Works like printf unless g_routine is set. Findings and errors go through std::printf or
// LogEventf directly, so they still appear on routine passes.
void Trace(const char* format, ...) {
  if (g_routine) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// Prints the local date and time to close a START line, on non-routine passes only.
void PrintTime() {
  if (g_routine) return;
  char text[32];
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::printf("%s\r\n", text);
}

// The rules that let a string's discovery be skipped; true = skip.
bool SkipDiscovery(int port, uint16_t row, ZulBatStringDefinations* string, const char* function,
                   const char* family) {
  // Checked first: CheckForDischargeOrNoCom returning 1 (discharge flag set while communication is
  // normal) skips the string whatever its mode. A pending port request then resets the count and
  // lets discovery run.
  if (CheckForDischargeOrNoCom(row)) return true;
  CommonVolatileMemory* common = Common();
  if (common != nullptr && common->stringsToDiscover[port] != 0) {
    string->ucZulBatStringDiscoveryCount = 0;
  } else if (string->ucZulBatStringDiscovery == kForceDiscovery) {
    std::printf("%s String %d Force Discovery, count %d\n\r", function, port,
                string->ucZulBatStringDiscoveryCount);
    if (string->ucZulBatStringDiscoveryCount < 255) string->ucZulBatStringDiscoveryCount++;
    if (string->ucZulBatStringDiscoveryCount > 2) string->ucZulBatStringDiscovery = kDiscoverWhenNeeded;
  } else if (string->ucZulBatStringDiscovery != kDiscoverWhenNeeded || !ControllerReady()) {
    if (string->ucZulBatStringDiscoveryCount < 255) string->ucZulBatStringDiscoveryCount++;
  } else if (string->ucZulBatStringDiscoveryCount > 2 &&
             string->usZulBatStringSensorComStatus == kComNormal) {
    Trace("%s String %d Skip %s Discovery\n\r", function, port, family);
    return true;
  }
  return false;
}

}  // namespace

// Returns 1 only when the discharge flag is set, the site controller reports init done and the
// string's sensor communication is normal. A missing segment or string row gives 0.
int CheckForDischargeOrNoCom(uint16_t stringRow) {
  CommonVolatileMemory* common = Common();
  ZulBatStringDefinations* string = StringAt(stringRow);
  if (common == nullptr || string == nullptr) return 0;
  return common->cDischarge != 0 && ControllerReady() &&
                 string->usZulBatStringSensorComStatus == kComNormal
             ? 1
             : 0;
}

// Marks the jar's sensor status normal. Returns kNoRow when the port has no such jar, otherwise 0.
int InitBatteryData(int port, int jar) {
  ZulBatJarDefinations* record = JarAt(JarRowOf(port, jar));
  if (record == nullptr) return kNoRow;
  record->usZulBatJarSensorStatus = kJarNormal;
  return 0;
}

// Makes up to kAssignTries (10) attempts with a 1 ms pause between them. Returns 1 on the first
// kBsOk and 0 when every attempt fails.
int AssignSensorID(int port, int number, uint32_t serial) {
  for (int attempt = 0; attempt < kAssignTries; ++attempt) {
    if (attempt > 0) platform::SleepMs(1);
    Message message;
    if (AssignSensorNumber(static_cast<uint8_t>(port), serial, static_cast<uint8_t>(number),
                           &message) == kBsOk) {
      return 1;
    }
  }
  return 0;
}

// Gets or creates the port's string row. A test fixture is always classified as low voltage,
// without any bus traffic.
int DetermineSensorType(int port) {
  uint16_t row = CreateString(port);
  ZulBatStringDefinations* string = StringAt(row);
  if (string == nullptr) return kNoRow;
  if (TestFixture()) {
    if (string->usZulBatStringType != kStringTypeLowVoltage) string->usZulBatStringType = kStringTypeLowVoltage;
    return kStringTypeLowVoltage;
  }
  // A string with no jars has its type cleared to unknown and its sensors reset, followed by a 1 s
  // pause, so the classification below runs afresh.
  if (string->usZulBatStringJars == 0) {
    string->usZulBatStringType = kStringTypeUnknown;
    ResetSensorsOnThisString(port, 10);
    string->usZulBatStringStatus = kStringDiscovering;
    platform::SleepMs(1000);
  }
  if (string->ucZulBatStringCommunicationsOption != kCommunicationsWired) {
    return kStringTypeNotWired;
  }
  // A stored type other than unknown is returned as it stands, without asking the bus.
  if (string->usZulBatStringType != kStringTypeUnknown) return string->usZulBatStringType;
  int type = kStringTypeLowVoltage;
  // Any answer to an unaddressed identify within kClassifyTries (100) tries makes the string high
  // voltage. Silence on every try, or an exit request, leaves it low voltage. The result is stored
  // in the string record.
  for (int attempt = 0; attempt < kClassifyTries && !ExitRequested(); ++attempt) {
    Message message;
    if (IdentifyUnaddressedSensor(static_cast<uint8_t>(port), &message) == kBsOk) {
      type = kStringTypeHighVoltage;
      break;
    }
  }
  string->usZulBatStringType = static_cast<uint16_t>(type);
  return type;
}

// Returns the string row. Returns kNoRow when discovery is skipped, an exit is requested, the
// exchange cap is passed or a jar record cannot be created.
uint16_t HvSensorDiscovery(int port) {
  static const char* kFunction = "HvSensorDiscovery()";
  Trace("%s START String %d, ", kFunction, port);
  PrintTime();
  uint16_t row = CreateBatteryString(port, 0, 0);
  ZulBatStringDefinations* string = StringAt(row);
  if (string == nullptr) return kNoRow;
  if (SkipDiscovery(port, row, string, kFunction, "HV")) return kNoRow;

  // Jars without a serial hold no sensor: drop them, keep the numbered ones.
  int kept = 0;
  for (int jar = 1; jar <= kMaxJarsPerString; ++jar) {
    ZulBatJarDefinations* record = JarAt(JarRowOf(port, jar));
    if (record == nullptr) continue;
    if (record->uiZulBatBatterySensorAddress == 0) {
      EraseJar(port * kJarKeyStringFactor + jar);
    } else {
      ++kept;
    }
  }
  // The jar count is reset to the number of addressed jars kept; the loop below raises it as
  // sensors are numbered.
  string = StringAt(row);
  string->usZulBatStringJars = static_cast<uint16_t>(kept);
  if (string->usZulBatStringStatus == kStringEmpty) string->usZulBatStringStatus = kStringDiscovering;
  string->usZulBatStringType = kStringTypeHighVoltage;

  int idle = 0, total = 0, discovered = 0;
  // One idle count is added per failed query, per zero serial and per handled sensor. Numbering a
  // sensor, or meeting a known one, first resets idle to 0, so the loop ends after kHvIdleQueries
  // (200) turns without progress. kHvMaxExchanges (8000) caps the total number of queries.
  while (idle < kHvIdleQueries) {
    if (ExitRequested()) return kNoRow;
    if (++total > kHvMaxExchanges) {
      LogEventf("tq7cellpoll,%s,One or more sensors on port %d will not accept sensor ID", kFunction, port);
      return kNoRow;
    }
    Message message;
    IdentifyReply identity;
    if (IdentifyUnaddressedSensor(static_cast<uint8_t>(port), &message) != kBsOk ||
        !DecodeIdentifyReply(message, &identity)) {
      // A query that fails or does not decode waits 10 ms before the next one.
      platform::SleepMs(10);
      ++idle;
      continue;
    }
    string->usZulBatStringStatus = kStringDiscovering;
    if (identity.serial == 0) {
      ++idle;
      continue;
    }
    int placed = 0;
    bool known = false;
    // A serial already stored in a jar record is given that jar's number again. Its hardware
    // version is refreshed when the reply carries a non-zero one, and the record is flagged for
    // update even if the assignment failed.
    if (string->usZulBatStringJars > 0) {
      for (int jar = 1; jar <= kMaxJarsPerString && !known; ++jar) {
        ZulBatJarDefinations* record = JarAt(JarRowOf(port, jar));
        if (record == nullptr || record->uiZulBatBatterySensorAddress != identity.serial) continue;
        known = true;
        idle = 0;
        if (AssignSensorID(port, jar, identity.serial)) {
          ++discovered;
          placed = jar;
        }
        if (identity.hardwareVersion != 0) record->usZulBatBatterySensorHardwareVersion = identity.hardwareVersion;
        record->usZulBatJarUpdateRequired++;
      }
    }
    if (!known) {
      bool triedFree = false;
      // A new serial walks jars upward from 1, creating missing jar records with the reported jar
      // type, until it reaches the first jar with no address. If a creation fails, the whole
      // discovery ends with kNoRow.
      for (int jar = 1; jar <= kMaxJarsPerString && !triedFree; ++jar) {
        uint16_t jarRow = JarRowOf(port, jar);
        if (jarRow == kNoRow) {
          jarRow = CreateBattery(port, jar, identity.jarType);
          if (jarRow == kNoRow) return kNoRow;
        }
        ZulBatJarDefinations* record = JarAt(jarRow);
        if (record == nullptr || record->uiZulBatBatterySensorAddress != 0) continue;
        triedFree = true;  // only the first free jar is tried
        if (AssignSensorID(port, jar, identity.serial)) {
          record->uiZulBatBatterySensorAddress = identity.serial;
          record->usZulBatBatterySensorHardwareVersion = identity.hardwareVersion;
          InitBatteryData(port, jar);
          record->usZulBatJarUpdateRequired++;
          ++discovered;
          idle = 0;
          placed = jar;
        }
      }
      // placed stays 0 when every jar up to kMaxJarsPerString already holds an address, or when
      // the assignment to the free jar failed.
      if (placed == 0) {
        // Parked, the sensor falls silent instead of colliding with later queries.
        AssignSensorID(port, kParkedSensorNumber, identity.serial);
        LogEventf("tq7cellpoll,%s,Too many sensors on port %d", kFunction, port);
      }
    }
    string = StringAt(row);
    // The jar count grows to the highest number placed. For example, a count of 5 and a sensor
    // placed in jar 7 gives a count of 7.
    if (placed > 0 && placed < kParkedSensorNumber && placed > string->usZulBatStringJars) {
      string->usZulBatStringJars = static_cast<uint16_t>(placed);
    }
    ++idle;
  }
  if (discovered > 0) {
    g_routine = false;  // a find is news: it and the rest are shown
    LogEventf("tq7cellpoll,%s,Discovered %d Battery Sensors on port %d", kFunction, discovered, port);
  }
  return row;
}

// Worked cases. With jarType 7 or more, m 600 gives 3 jars (600 ≥ 521) and m 300 gives 1. Below
// type 7, m 600 is over 569, so it gives 24 jars (23 when jars23or24 is 23) with reversed
// polarity. m 200 gives 6 and m 90 gives 1. A test fixture always gets 1 jar, not reversed.
LvEstimate EstimateLvJarCount(int m, int jarType, int testFixture, int jars23or24) {
  LvEstimate estimate = {1, false};
  if (testFixture) return estimate;
  if (jarType >= 7) {
    estimate.jars = m >= 714 ? 4 : m >= 521 ? 3 : m > 312 ? 2 : 1;
  } else if (m > 569) {
    estimate.jars = jars23or24 == 23 ? 23 : 24;
    estimate.reversePolarity = true;
  } else {
    estimate.jars = m > 280 ? 12 : m > 168 ? 6 : m > 98 ? 4 : 1;
  }
  return estimate;
}

// A larger rise since the previous reading advances the number further. Below jar type 7, a rise
// of 80 gives 3, 50 gives 2, and 30 (or any fall) gives 1; type 7 and above use 452 and 272 as the
// limits. The first reading always gives 1.
int LvNumberStep(int reading, int previous, int jarType) {
  if (previous == 0) return 1;
  const int d = reading - previous;
  if (jarType >= 7) return d >= 452 ? 3 : d >= 272 ? 2 : 1;
  return d > 75 ? 3 : d > 45 ? 2 : 1;
}

// Returns the string row. Returns kNoRow when discovery is skipped, an exit is requested or
// CreateBatteryString fails.
uint16_t LvSensorDiscovery(int port) {
  static const char* kFunction = "LvSensorDiscovery()";
  Trace("%s START String %d ", kFunction, port);
  PrintTime();
  uint16_t row = CreateBatteryString(port, 0, 0);
  ZulBatStringDefinations* string = StringAt(row);
  if (string == nullptr) {
    std::printf("%s String %d CreateBatteryString() error\n\r", kFunction, port);
    return kNoRow;
  }
  if (SkipDiscovery(port, row, string, kFunction, "LV")) return kNoRow;
  platform::SleepMs(1000);
  if (string->usZulBatStringStatus == kStringEmpty) string->usZulBatStringStatus = kStringDiscovering;
  string->usZulBatStringType = kStringTypeLowVoltage;
  CommonNonvolatileMemory* settings = Settings();
  const int jars23or24 = settings != nullptr ? settings->jars23or24 : 24;

  // expected starts as the configured jar count, or 0 when none is configured. It is raised to the
  // highest number used and replaced by the estimate on a restart.
  int expected = string->usZulBatStringJars;
  // What the operator configured outlives the restarts below: with reversed numbering
  // the count-down starts from it when the top potential guesses fewer cells (a 2 V
  // cell floats below the guess's 2.37 V), or the cells below the guess would never be
  // numbered and their jars would hold no reading.
  const int configured = expected;
  int number = 0, numbered = 0, jarType = 0;
  uint16_t hardware[kMaxJarsPerString + 1];
  // Each sweep queries from reference 1009 down to 9 in steps of 10, which is 101 queries. Every
  // numbered sensor is followed by a 900 ms pause. A sweep is repeated only when a restart was
  // flagged.
  for (int restarts = 0;; ++restarts) {
    number = 0;
    numbered = 0;
    int first = 0, previous = 0, estimate = 0;
    bool restart = false;
    for (uint16_t& h : hardware) h = 0;
    for (int reference = kLvReferenceStart; reference >= 1; reference -= kLvReferenceStep) {
      if (ExitRequested()) return kNoRow;
      Message message;
      LvQueryReply answer;
      QueryLvSensorAtReference(static_cast<uint8_t>(port), static_cast<uint16_t>(reference), &message);
      // An error with no bytes received means nothing answered at this reference, so the sweep
      // moves on silently. A reply with bytes that fails or does not decode is logged and dumped,
      // then followed by a 900 ms pause.
      if (message.error != kBsOk && message.actualRxLength == 0) continue;
      if (message.error != kBsOk || !DecodeLvQueryReply(message, &answer)) {
        LogEventf("%s, Corrupted Response  RefStrV %d  MaxStrV %d  Addr %d", kFunction, reference, first, number);
        std::printf("%s, Corrupted Response  RefStrV %d  MaxStrV %d  Addr %d\r\n", kFunction, reference, first, number);
        ShowBuffer(message.rxBuffer, static_cast<int>(message.actualRxLength), 0);
        platform::SleepMs(900);
        continue;
      }
      string = StringAt(row);
      string->usZulBatStringStatus = kStringDiscovering;
      // A reply reporting kTestFixtureHardware turns test-fixture mode on once and requests a
      // write of the nonvolatile file. From then on, EstimateLvJarCount gives 1 jar.
      if (answer.hardwareVersion == kTestFixtureHardware && settings != nullptr && settings->testFixture == 0) {
        settings->testFixture = 1;
        if (Common() != nullptr) Common()->writeNonvolatileDataFile++;
        LogEvent("Test,Begin test fixture mode");
      }
      jarType = answer.jarType;
      const int reading = answer.potential;
      // first is set by the first reply above 15 and is never changed afterwards, so every
      // estimate comes from that first potential. A later reply more than 15 above first re-checks
      // that estimate against expected.
      if (reading > first + 15) {
        if (first == 0) first = reading;
        LvEstimate guess = EstimateLvJarCount(first, jarType, TestFixture(), jars23or24);
        estimate = guess.jars;
        // Reversed numbering is chosen only when the estimate calls for it, no jar count was
        // configured and no polarity change is in process.
        if (guess.reversePolarity && expected == 0 && string->ucZulBatStringPolarityChangeInProcess == 0) {
          string->ucZulBatStringPolarityControl = kPolarityReversed;
        }
        if (expected == 0) {
          expected = estimate;
        } else if (expected != estimate && restarts < kLvMaxRestarts) {
          restart = true;
          break;
        }
      }
      const int step = LvNumberStep(reading, previous, jarType);
      if (string->ucZulBatStringPolarityControl == kPolarityReversed) {
        // Example: estimate 24 and configured 0 give top 24. number starts at 25, so a first step
        // of 1 numbers the top sensor 24, and the count then runs down from there.
        if (numbered == 0) {
          const int top = estimate > configured ? estimate : configured;
          number = top + 1;
          expected = top;
        }
        number -= step;
        // Counting down to 0 or below ends the sweep with number 0, which is why success is judged
        // by numbered.
        if (number <= 0) {
          number = 0;
          break;
        }
      } else {
        number += step;
      }
      previous = reading;
      if (number > kMaxJarsPerString) {
        // No jar beyond 40: park the sensor and end the sweep.
        AssignLvSensorAtReference(static_cast<uint8_t>(port), static_cast<uint16_t>(reference),
                                  kParkedSensorNumber, &message);
        number = kMaxJarsPerString;
        break;
      }
      if (number > expected) expected = number;
      // Hardware versions are kept by number and written only after the records exist, since
      // CreateBatteryString below is what creates the jars.
      hardware[number] = answer.hardwareVersion;
      ++numbered;
      AssignLvSensorAtReference(static_cast<uint8_t>(port), static_cast<uint16_t>(reference),
                                static_cast<uint8_t>(number), &message);
      platform::SleepMs(900);
    }
    if (!restart) break;
    // A restart sweeps again from the top with the estimate as the expected count, after the
    // sensors on the port are reset.
    expected = estimate;
    ResetSensorsOnThisString(port, 10);
  }

  int discovered = 0;
  // With reversed numbering the sweep ends at number 0, so what counts is whether any
  // sensor was numbered.
  if (numbered > 0) {
    if (number > expected) expected = number;
    // The count is clamped to kMaxJarsPerString before the string and its jars are created with
    // the last jar type reported.
    if (expected > kMaxJarsPerString) expected = kMaxJarsPerString;
    row = CreateBatteryString(port, expected, jarType);
    string = StringAt(row);
    if (string == nullptr) {
      std::printf("%s String %d CreateBatteryString() error, Addr %d\n\r", kFunction, port, number);
      return kNoRow;
    }
    // Every jar from 1 to expected counts as discovered, even one that no sensor answered for.
    // Only jars with a recorded hardware version have it written.
    for (int jar = 1; jar <= expected; ++jar) {
      ZulBatJarDefinations* record = JarAt(JarRowOf(port, jar));
      if (record == nullptr) continue;
      if (hardware[jar] != 0) record->usZulBatBatterySensorHardwareVersion = hardware[jar];
      InitBatteryData(port, jar);
      ++discovered;
    }
  }
  string = StringAt(row);
  // The polarity-change flag is cleared after every pass that reaches here, whether or not
  // anything was found.
  if (string != nullptr) string->ucZulBatStringPolarityChangeInProcess = 0;
  if (discovered > 0) {
    LogEventf("tq7cellpoll,%s,Discovered %d Battery Sensors on port %d", kFunction, discovered, port);
  }
  if (discovered > 0) g_routine = false;  // a find is news: it and the rest are shown
  Trace("%s END   String %d, Discovered %d, Addr %d\r\n", kFunction, port, discovered, number);
  return row;
}

uint16_t WirelessDiscovery(int) { return kNoRow; }
int SelectWirelessString(int) { return kNoRow; }
void ResetWirelessSensors() {}

// Returns the string row from the discovery that ran, or kNoRow.
uint16_t Discover(int port, int type) {
  uint16_t row = kNoRow;
  CommonVolatileMemory* common = Common();
  const bool starting = common == nullptr || common->usStringsInitialized != kStringsInitDone;
  // At most three rounds. An unknown type first goes through DetermineSensorType, and the next
  // round runs HV, LV or wireless discovery. For example, unknown becomes low voltage in round 0,
  // and round 1 runs LvSensorDiscovery.
  for (int round = 0; round < 3; ++round) {
    if (type == kStringTypeHighVoltage || type == kStringTypeLowVoltage) {
      uint16_t (*discover)(int) =
          type == kStringTypeHighVoltage ? HvSensorDiscovery : LvSensorDiscovery;
      row = discover(port);
      // Right after start a sensor may still be booting: two more passes catch it.
      if (row != kNoRow && starting) {
        discover(port);
        discover(port);
      }
      break;
    }
    if (type == kStringTypeNotWired) {
      row = WirelessDiscovery(port);
      break;
    }
    type = DetermineSensorType(port);
    // A kNoRow from classification ends the rounds, and the port request is still cleared below.
    if (type == kNoRow) break;
  }
  // The port's request is cleared whatever the outcome, including kNoRow, so a failed port is not
  // retried until it is requested again.
  ClearPortRequest(port);
  return row;
}

void Discovery() {
  static const char* kFunction = "Discovery()";
  CommonVolatileMemory* common = Common();
  if (common == nullptr || common->exitAllLoops != 0) return;
  // BeginDiscovery refusing (a setup file being applied) postpones the whole pass, leaving
  // reDiscoverCounter and all port requests as they are.
  if (!BeginDiscovery(common)) {
    std::printf("%s setup file being applied, discovery postponed\r\n", kFunction);
    return;
  }
  common->sortDisabled = 1;
  // A pass counts as routine only when the strings are already initialized and no port has a
  // pending request. For example, a boot-time pass, or one with port 2 requested, traces
  // everything.
  g_routine = common->usStringsInitialized == kStringsInitDone;
  for (int port = 1; port <= kSensorPorts; ++port) {
    if (common->stringsToDiscover[port] != 0) g_routine = false;
  }
  Trace("\n\r%s START ReDiscoverCounter %d\r\n", kFunction, common->reDiscoverCounter);
  Trace("%s exitAllLoops %d\r\n", kFunction, common->exitAllLoops);
  for (int port = 1; port <= kSensorPorts; ++port) {
    if (common->exitAllLoops != 0) break;
    // Ports that SelectPort does not report as selected are passed over without classification.
    if (SelectPort(port, 0) != kPortSelected) continue;
    Trace("%s Discover string %d\r\n", kFunction, port);
    int type = DetermineSensorType(port);
    Trace("%s Type %d\r\n", kFunction, type);
    Discover(port, type);
  }
  Trace("%s Begin sorting\r\n", kFunction);
  // Also sorts what other processes changed meanwhile (a string split in main).
  ResumeSorting();
  SortTouchedTables();
  // The counter is reset only after a completed pass; an exit request that broke the port loop
  // still reaches here.
  common->reDiscoverCounter = 0;
  EndDiscovery(common);
  Trace("%s END\r\n", kFunction);
  // Cleared so that traces from DiscoverPort, which never sets the flag, are printed.
  g_routine = false;
}

void DiscoverPort(int port) {
  CommonVolatileMemory* common = Common();
  if (common == nullptr || common->exitAllLoops != 0) return;
  ZulBatStringDefinations* string = StringAt(StringRowOf(port));
  // The type is read before BeginDiscovery. A port with no string row gets kStringTypeUnknown,
  // which makes Discover classify the string first.
  const int type = string != nullptr ? string->usZulBatStringType : kStringTypeUnknown;
  // The port's request stays up while a setup file is applied, so it runs afterwards.
  if (!BeginDiscovery(common)) return;
  common->sortDisabled = 1;
  Discover(port, type);
  ResumeSorting();
  SortTouchedTables();
  EndDiscovery(common);
  // Cleared again after EndDiscovery, besides the clearing inside Discover.
  ClearPortRequest(port);
}
