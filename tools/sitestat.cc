// sitestat: prints what a running site controller believes about its batteries, in
// volts, degrees, siemens and status words.
//   sitestat                 every string with its jars
//   sitestat string N        the jar voltages of string N as a bar chart
//   sitestat alarms          the alarms present now and the last alarm-log entries
//   sitestat board           the controller's own I/O: relays, inputs, AC line, MAC
//   sitestat modbus          the Modbus TCP server: settings, connections, counters
//   sitestat --limits        alarm limits and enables of every string, jar and substring
//   sitestat --raw           the model as stored: raw numbers, rows and alarm-state codes
// It attaches the existing database read-only and never creates a segment: with no
// database running it says so and fails.
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/entity.h"
#include "common/model/model_dump.h"
#include "common/records/alarm_log_records.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/dnp3_records.h"
#include "common/records/local_io_records.h"
#include "common/records/sentinels.h"
#include "common/model/site_words.h"

namespace {

// Attaches one existing segment read-only; false when it is missing.
template <typename T>
bool AttachReadOnly(T** pointer, const char* name, const CatalogueEntry* catalogue, int entries) {
  // Searches the catalogue in order for the entry with this name. The first match decides the
  // result: a name listed twice only ever tries its first entry, and a name not listed gives
  // false.
  for (int i = 0; i < entries; ++i) {
    if (std::strcmp(catalogue[i].name, name) != 0) continue;
    // Size 0 and no IPC_CREAT only look up a segment that already exists, so a missing segment
    // fails here and none is ever made.
    const int id = shmget(catalogue[i].key, 0, 0);
    if (id < 0) return false;
    // With SHM_RDONLY a write through the pointer faults rather than change the running site's
    // data. On any failure the caller's pointer is left as it was.
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) return false;
    *pointer = static_cast<T*>(address);
    return true;
  }
  return false;
}

// Returns 0 when the text answers --help on stdout and 2 when it reports a bad command line on
// stderr, so main can return the result directly.
int Usage(FILE* out) {
  std::fprintf(out, "usage: sitestat [string N | alarms | board | modbus | --limits | --raw]\n");
  return out == stdout ? 0 : 2;
}

// When StatusWord has no word for the value, the fallback is written into the caller's buffer,
// e.g. 7 gives "status 7". The pointer returned is either StatusWord's text or that buffer, so
// each call printed in one printf needs a buffer of its own.
const char* Word(const char* field, long value, char* fallback, size_t size) {
  const char* word = StatusWord(field, value);
  if (word != nullptr) return word;
  std::snprintf(fallback, size, "status %ld", value);
  return fallback;
}

// The alarm states of a property that are not nominal, as " voltage HIHI".
void AppendState(char* out, size_t size, const char* what, const AnalogProperties* property) {
  // A missing property, or one not marked ready, adds nothing, and state 1 is skipped. Each call
  // appends at the current end of the text, so several calls collect into one line, and snprintf
  // cuts the text at the buffer's size.
  if (property == nullptr || property->usInitialized != kAnalogPropertyReady) return;
  const int state = property->enumCurrentAlarmState;
  if (state == 1) return;
  const size_t used = std::strlen(out);
  std::snprintf(out + used, size - used, "  %s %s", what, AlarmStateWord(state));
}

// Returns null when the array's segment is not attached, and AppendState skips a null. The rows
// passed in come from the jar walk, which stops at kMaxJars.
template <typename T>
const T* At(T* array, uint16_t row) {
  return SegmentAttached(array) ? &array[row] : nullptr;
}

// The overview and the chart read index columns and object arrays at the same row numbers, so all
// four segments must be attached.
bool ModelAttached() {
  return SegmentAttached(ptrZulBatStringIndex) && SegmentAttached(ptrZulBatStringObjects) &&
         SegmentAttached(ptrZulBatBatteryIndex) && SegmentAttached(ptrZulBatBatteryObjects);
}

void WriteStringLine(int number, const ZulBatStringDefinations& s) {
  // The three status words appear in one printf, so each needs its own fallback buffer. The name
  // is printed with the field's size as precision, so a name with no terminator stops at the end
  // of the field.
  char volts[24], spread[24], a[32], b[32], c[32];
  std::printf(
      "string %d \"%.*s\": %u jars, %s, jar spread %s, %s, sensors %s, %s\n", number,
      static_cast<int>(sizeof(s.zulBatStringName)), s.zulBatStringName, s.usZulBatStringJars,
      FormatReading(s.usZulBatStringVoltage, kTenthsVolt, volts, sizeof volts),
      FormatReading(s.usZulBatStringJarVoltageDeltaHiRes, kMillivolt, spread, sizeof spread),
      Word("usZulBatStringStatus", s.usZulBatStringStatus, a, sizeof a),
      Word("usZulBatStringSensorComStatus", s.usZulBatStringSensorComStatus, b, sizeof b),
      Word("usZulBatStringDischargeStatus", s.usZulBatStringDischargeStatus, c, sizeof c));
}

int Overview() {
  if (!ModelAttached()) {
    std::fprintf(stderr, "sitestat: the battery tables are not in the database\n");
    return 1;
  }
  const IndexColumn* strings = ptrZulBatStringIndex;
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  char word[32];
  // The site line appears only when both the agent record and the volatile record are attached.
  // The string and jar listing follows either way.
  if (SegmentAttached(ptrZulBatAgentObjects) && SegmentAttached(ptrCommonVolatileMemory)) {
    const ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
    // Until the site controller reports that its start-up is done, the controller's status is
    // shown as "starting" instead of its status word.
    const bool ready =
        ptrCommonVolatileMemory->usSiteControllerInitComplete == kSiteControllerInitDone;
    // The name is what traps, mails, the web page and /metrics call the site.
    char name[48], location[48], where[56] = "";
    SiteNameAndLocation(name, sizeof name, location, sizeof location);
    // With no location, where stays empty and the line reads site "name": ...
    if (location[0] != '\0') std::snprintf(where, sizeof where, " at \"%s\"", location);
    std::printf(
        "site \"%s\"%s: controller %s, %s, %u strings, %u jars\n", name, where,
        ready ? Word("usZulBatControllerStatus", agent.usZulBatControllerStatus, word, sizeof word)
              : "starting",
        agent.ucZulBatMaintenanceMode == 2 ? "maintenance mode" : "in service",
        strings->intNumberOfRows, jars->intNumberOfRows);
    // A setup file the operator believes in force, and is not.
    if (ptrCommonVolatileMemory->ucSetupHeld == kSetupWaitsForSpace) {
      std::printf("setup file: not applied, no space for the data files (waits in place)\n");
    } else if (ptrCommonVolatileMemory->ucSetupHeld == kSetupNotStored) {
      std::printf(
          "setup file: applied, but its data files cannot be written: running on it, restart "
          "held until they are\n");
    }
  }
  // Walks the strings in logical order from kFirstOfWalk until kNoRow. The r < kMaxStrings guard
  // stops at a row past the string object array.
  for (uint16_t r = NextLogicalRow(strings, kFirstOfWalk); r != kNoRow && r < kMaxStrings;
       r = NextLogicalRow(strings, r)) {
    // The string's number is its first index, and every jar of the string carries the same number
    // as its own first index.
    const int number = strings->Row(r).sRowIndex[0];
    WriteStringLine(number, ptrZulBatStringObjects[r]);
    // For each string the whole jar walk is repeated, keeping only jars whose first index matches.
    for (uint16_t j = NextLogicalRow(jars, kFirstOfWalk); j != kNoRow && j < kMaxJars;
         j = NextLogicalRow(jars, j)) {
      if (jars->Row(j).sRowIndex[0] != number) continue;
      const ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[j];
      // states gathers the non-nominal alarm states of the jar's voltage, temperature and
      // admittance-change properties into one trailing column.
      char volts[24], temp[24], adm[24], states[96] = "";
      AppendState(states, sizeof states, "voltage", At(ptrZulBatBatteryVoltageAP, j));
      AppendState(states, sizeof states, "temperature", At(ptrZulBatBatteryTemperatureAP, j));
      AppendState(states, sizeof states, "admittance change",
                  At(ptrZulBatBatteryCellCondChangeAP, j));
      // The jar's second index is its number within the string.
      std::printf("  jar %3d  %9s  %10s  %7s  %-14s%s\n", jars->Row(j).sRowIndex[1],
                  FormatReading(jar.usZulBatJarVoltageHiRes, kMillivolt, volts, sizeof volts),
                  FormatReading(jar.sZulBatJarTemperature, kDegree, temp, sizeof temp),
                  FormatReading(jar.usZulBatJarCellAdmittance, kSiemens, adm, sizeof adm),
                  Word("usZulBatJarSensorStatus", jar.usZulBatJarSensorStatus, word, sizeof word),
                  states);
    }
  }
  return 0;
}

// The jar voltages of one string as bars between its lowest and highest jar, so that
// an odd jar stands out; jars more than 2 % off the string's median are marked.
int StringChart(int number) {
  if (!ModelAttached()) {
    std::fprintf(stderr, "sitestat: the battery tables are not in the database\n");
    return 1;
  }
  const IndexColumn* strings = ptrZulBatStringIndex;
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  uint16_t stringRow = kNoRow;
  // Every row is checked, so if two rows carry the same number, the last one is used.
  for (uint16_t r = NextLogicalRow(strings, kFirstOfWalk); r != kNoRow && r < kMaxStrings;
       r = NextLogicalRow(strings, r)) {
    if (strings->Row(r).sRowIndex[0] == number) stringRow = r;
  }
  if (stringRow == kNoRow) {
    std::fprintf(stderr, "sitestat: string %d does not exist\n", number);
    return 1;
  }
  struct Bar {
    int jar;
    int millivolts;  // -1: no reading
  };
  // Being static keeps the kMaxJars bars off the stack. Only the first count entries are filled on
  // each call.
  static Bar bars[kMaxJars];
  int count = 0;
  int sorted[kMaxJars];
  int readings = 0;
  // The count < kMaxJars guard keeps bars within its size even if the walk yields more matching
  // rows.
  for (uint16_t j = NextLogicalRow(jars, kFirstOfWalk);
       j != kNoRow && j < kMaxJars && count < kMaxJars; j = NextLogicalRow(jars, j)) {
    if (jars->Row(j).sRowIndex[0] != number) continue;
    const uint16_t mv = ptrZulBatBatteryObjects[j].usZulBatJarVoltageHiRes;
    // Readings equal to kNoReading or 32766 count as absent. They are drawn as "-" and left out of
    // the median and of the range.
    const bool valid = mv != kNoReading && mv != 32766;
    bars[count++] = {jars->Row(j).sRowIndex[1], valid ? mv : -1};
    if (valid) sorted[readings++] = mv;
  }
  WriteStringLine(number, ptrZulBatStringObjects[stringRow]);
  // With no reading the string line has still been printed, and the call succeeds.
  if (readings == 0) {
    std::printf("no jar voltage read yet\n");
    return 0;
  }
  std::sort(sorted, sorted + readings);
  // With an even count the median is the upper of the two middle values: for 4 readings it is
  // sorted[2].
  const int median = sorted[readings / 2];
  int low = sorted[0], high = sorted[readings - 1];
  // A string of equal jars still shows bars of some length.
  if (high - low < 20) {
    low -= 10;
    high += 10;
  }
  constexpr int kWidth = 50;
  char text[24], highText[24];
  // The header pads the low value to kWidth - 6 columns and then prints the high value, so the two
  // labels sit roughly over the ends of the bars.
  std::printf("  jar      volts  %-*s%s\n", kWidth - 6,
              FormatReading(low, kMillivolt, text, sizeof text),
              FormatReading(high, kMillivolt, highText, sizeof highText));
  for (int i = 0; i < count; ++i) {
    const Bar& bar = bars[i];
    if (bar.millivolts < 0) {
      std::printf("  %3d  %9s  |\n", bar.jar, "-");
      continue;
    }
    // Lengths run from 1 at low to kWidth at high, so line (kWidth + 1) always has room for the
    // terminator. With low 2000 and high 2200, a 2100 mV jar gives 1 + 100 * 49 / 200 = 25.
    const int length = 1 + (bar.millivolts - low) * (kWidth - 1) / (high - low);
    char line[kWidth + 1];
    std::memset(line, '#', static_cast<size_t>(length));
    line[length] = '\0';
    // Tests for more than 2 % with integers only. With a median of 2100 the limit is 42 mV: 2143
    // gives 43 * 50 = 2150 > 2100 and is marked, while 2142 gives exactly 2100 and is not.
    const bool odd = std::abs(bar.millivolts - median) * 50 > median;
    std::printf("  %3d  %9s  |%-*s|%s\n", bar.jar,
                FormatReading(bar.millivolts, kMillivolt, text, sizeof text), kWidth, line,
                odd ? "  <- off the median" : "");
  }
  return 0;
}

void WriteAlarm(const OID& oid, int value, int state, const char* time, const char* text) {
  char name[96], reading[24];
  ReadingUnit unit{};
  // DescribeAlarmOid supplies both the name and the unit used to format the value. An empty time,
  // as for present alarms, also drops the two-space gap.
  DescribeAlarmOid(oid, name, sizeof name, &unit);
  std::printf("  %s%s%-36s %12s  %-8s%s\n", time, time[0] != '\0' ? "  " : "", name,
              FormatReading(value, unit, reading, sizeof reading), AlarmStateWord(state), text);
}

int Alarms() {
  const IndexColumn* table = ptrCurrentAlarmTableIndex;
  const AlarmLog* log = ptrAlarmLog;
  if (!SegmentAttached(table) || !SegmentAttached(log)) {
    std::fprintf(stderr, "sitestat: the alarm tables are not in the database\n");
    return 1;
  }
  int present = 0;
  // The rows are counted in one pass first, so the total can be printed above the list.
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    if (table->Row(r).eRowStatus == active) ++present;
  }
  std::printf("alarms now: %d\n", present);
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus != active) continue;
    // In the current alarm table a row's index holds the alarm's value and its state.
    WriteAlarm(row.oidIndex, row.sRowIndex[0], row.sRowIndex[1], "", "");
  }
  constexpr int kShown = 10;
  // The count is capped at the ring's size. Until the ring fills, the oldest entry is at row 0.
  // Once it is full, the oldest is at usNextAlarmLogRow, the next row to be overwritten, and the
  // rows that follow it wrap around.
  const int count =
      log->usNumberOfEntries > kAlarmLogEntries ? kAlarmLogEntries : log->usNumberOfEntries;
  const int first = count < kAlarmLogEntries ? 0 : log->usNextAlarmLogRow % kAlarmLogEntries;
  // Only the last kShown entries are printed: with 25 entries, skip is 15 and positions 15 to 24
  // are shown, oldest first.
  const int skip = count > kShown ? count - kShown : 0;
  std::printf("alarm log: %d entries%s\n", count,
              count > kShown ? ", the last 10 (oldest first)" : "");
  for (int i = skip; i < count; ++i) {
    const AlarmLogEntry& e = log->alarmLogEntry[(first + i) % kAlarmLogEntries];
    const AlarmLogTime& t = e.alarmLogDateAndTime;
    char time[80];
    // The fields follow struct tm: the year counts from 1900 and the month from 0.
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // Four extra bytes give room for the two quotes and the terminator. The precision bounds a
    // text that fills its field with no terminator.
    char text[sizeof(e.alarmLogText.cStringValue) + 4];
    std::snprintf(text, sizeof text, "\"%.*s\"",
                  static_cast<int>(sizeof(e.alarmLogText.cStringValue)),
                  e.alarmLogText.cStringValue);
    WriteAlarm(e.alarmLogOID, e.sAlarmLogValue, static_cast<int>(e.eAlarmLogState), time, text);
  }
  return 0;
}

// Maps state codes 2 to 7 to a suffix with a leading space. Any other code gives an empty suffix,
// so the line shows no alarm word.
const char* AlarmWord(int state) {
  switch (state) {
    case 2: return " HIHI";
    case 3: return " HI";
    case 4: return " LO";
    case 5: return " LOLO";
    case 6: return " major";
    case 7: return " minor";
    default: return "";
  }
}

// The controller's own inputs and outputs, in words and units.
int Board() {
  const ZulDranelDefs* d = ptrZulDranelObjects;
  const ZulDranelInputDefinations* in = ptrZulDranelInputObjects;
  const ZulDranelOutputDefinations* out = ptrZulDranelOutputObjects;
  // Unlike the other views, this one tests the pointers for null and also needs the I/O record's
  // ready marker before it reads any input or relay.
  if (d == nullptr || in == nullptr || out == nullptr ||
      d->usZulDranelInitialized != kDranelReady) {
    std::fprintf(stderr, "sitestat: the controller's I/O records are not set up yet\n");
    return 1;
  }
  // The MAC is printed only when the volatile record is attached, and %.17s bounds it.
  if (const CommonVolatileMemory* cvm = ptrCommonVolatileMemory) {
    std::printf("MAC %.17s\n", reinterpret_cast<const char*>(cvm->mac_str));
  }
  // kNoValue is compared as a signed 16-bit value because the temperature field is signed.
  if (d->sZulDranelTemperature == static_cast<int16_t>(kNoValue)) {
    std::printf("board temperature: no reading\n");
  } else {
    std::printf("board temperature: %d degC%s\n", d->sZulDranelTemperature,
                AlarmWord(AnalogState(&ptrZulDranelTemperatureAP, 0)));
  }
  if (d->usZulDranelLineVoltage == kNoValue) {
    std::printf("AC line: no transformer\n");
  } else {
    std::printf("AC line: %u V%s\n", d->usZulDranelLineVoltage,
                AlarmWord(AnalogState(&ptrZulDranelLineVoltageAP, 0)));
  }
  // The current is stored in tenths of an ampere: 123 prints as 12.3 A.
  std::printf("AC current: %.1f A%s\n", d->sZulDranelCurrent / 10.0,
              AlarmWord(AnalogState(&ptrZulDranelCurrentAP, 0)));
  for (int k = 0; k < kDranelInputs; ++k) {
    const ZulDranelInputDefinations& i = in[k];
    std::printf("input %d \"%.32s\": ", k + 1, i.cZulDranelInputText);
    // An input in mode 4 is read as a temperature sensor, and every other mode as a contact. The
    // sensor word is unsigned, but it holds signed tenths of a degree.
    if (i.ucZulDranelInputMode == 4) {
      if (i.usZulDranelInputEts == kNoReading) {
        std::printf("temperature sensor, no reading");
      } else {
        std::printf("temperature sensor, %.1f degC%s",
                    static_cast<int16_t>(i.usZulDranelInputEts) / 10.0,
                    AlarmWord(AnalogState(&ptrZulDranelInputEtsAP, k)));
      }
      // Only status 2 prints "failed"; any other value prints "good".
      std::printf(", %s, %u polls, %u errors\n",
                  i.ucZulDranelInputEtsStatus == 2 ? "failed" : "good", i.usZulDranelInputPolls,
                  i.usZulDranelInputErrors);
    } else {
      // State 2 prints "closed" and any other state "open". The alarm suffix comes from input k's
      // discrete property.
      std::printf("contact %s%s\n", i.usZulDranelInputState == 2 ? "closed" : "open",
                  AlarmWord(DiscreteState(&ptrZulDranelInputDP, k)));
    }
  }
  for (int k = 0; k < kDranelOutputs; ++k) {
    const ZulDranelOutputDefinations& o = out[k];
    // Printing the present state beside the requested state shows a relay that has not yet
    // followed a request.
    std::printf("relay %d \"%.32s\": %s, %s, asked %s\n", k + 1, o.cZulDranelOutputText,
                o.usZulDranelOutputMode == 2 ? "automatic" : "manual",
                o.usZulDranelOutputPresentState == 1 ? "energised" : "released",
                o.usZulDranelOutputRequestedState == 1 ? "energised" : "released");
  }
  const char* moisture[] = {"unknown", "not monitored", "dry", "moisture present"};
  const uint16_t m = d->usZulDranelMoistureSensorStatus;
  // A status above 3 falls back to index 0, "unknown", so the array is never read out of range.
  std::printf("moisture: %s\n", moisture[m <= 3 ? m : 0]);
  return 0;
}

// The Modbus TCP server: its settings, whether it runs and listens, its counters.
int Modbus() {
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const ModBusSystemDefinations* r = ptrModBusSystemObjects;
  if (nvm == nullptr || cvm == nullptr || r == nullptr) {
    std::fprintf(stderr, "sitestat: the controller's records are not attached\n");
    return 1;
  }
  std::printf("setting: %s, port %u, unit id %u (0 means the default: port 502, unit id 1)\n",
              nvm->ucModBusEnable != 0 ? "enabled" : "disabled", nvm->usModBusTcpPort,
              nvm->ucModBusUnitID);
  // The settings line has already been printed. The server counts as running only when both the
  // task's loop word and the record's ready marker are set.
  if (cvm->uiModBusTaskInitComplete != kTaskLoopRunning || r->uiInitialized != kModBusRecordReady) {
    std::printf("server: not running (sitemodbus has not started its loop)\n");
    return 0;
  }
  std::printf("server: running, version %.12s, %u loops\n", cvm->modBusVersion,
              cvm->uiModBusTaskLoops);
  // A listening port of 0 is shown as not listening.
  if (r->usListeningPort != 0) {
    std::printf("listening: port %u, answering unit ids %u, 0 and 255\n", r->usListeningPort,
                r->ucUnitId);
  } else {
    std::printf("listening: no\n");
  }
  std::printf(
      "connections: %u open, %u accepted, %u refused (limit reached), %u closed idle or cut\n",
      r->ucClientsNow, r->uiClientsAccepted, r->uiClientsRefused, r->uiClientsIdleClosed);
  std::printf("requests: %u answered, %u with an exception, %u registers written\n", r->uiRequests,
              r->uiExceptions, r->uiWrites);
  std::printf("closed for bad frames: %u, answers not taken: %u\n", r->uiBadFrames,
              r->uiSendFailures);
  // The last error is shown only when its text is not empty. If localtime_r fails, its time stays
  // "?".
  if (r->cLastError[0] != '\0') {
    char when[32] = "?";
    const time_t t = static_cast<time_t>(r->uiLastErrorTime);
    tm local;
    if (localtime_r(&t, &local) != nullptr)
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("last error: %s: %.64s\n", when, r->cLastError);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kOverview, kString, kAlarms, kBoard, kModbus, kLimits, kRaw } view = kOverview;
  int stringNumber = 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    std::printf(
        "Prints the strings and jars of a running site controller: volts, degrees,\n"
        "siemens and status words. It attaches the database read-only.\n"
        "  string N   the jar voltages of string N as a bar chart (odd jars marked)\n"
        "  alarms     the alarms present now and the last alarm-log entries\n"
        "  board      the controller's own I/O: MAC, temperatures, AC line, inputs, relays\n"
        "  modbus     the Modbus TCP server: settings, connections, requests, last error\n"
        "  --limits   the alarm limits and enables of every string, jar and substring\n"
        "  --raw      the model as stored: raw numbers (string volts in 0.1 V, jar\n"
        "             volts in mV), rows and alarm-state codes\n");
    return 0;
  }
  // Each view accepts only its exact argument count, and no arguments selects the overview. The
  // string number must be all decimal digits; any trailing character is a usage error.
  if (argc == 2 && std::strcmp(argv[1], "alarms") == 0) {
    view = kAlarms;
  } else if (argc == 2 && std::strcmp(argv[1], "board") == 0) {
    view = kBoard;
  } else if (argc == 2 && std::strcmp(argv[1], "modbus") == 0) {
    view = kModbus;
  } else if (argc == 2 && std::strcmp(argv[1], "--limits") == 0) {
    view = kLimits;
  } else if (argc == 2 && std::strcmp(argv[1], "--raw") == 0) {
    view = kRaw;
  } else if (argc == 3 && std::strcmp(argv[1], "string") == 0) {
    char* end = nullptr;
    stringNumber = static_cast<int>(std::strtol(argv[2], &end, 10));
    if (end == argv[2] || *end != '\0') return Usage(stderr);
    view = kString;
  } else if (argc != 1) {
    return Usage(stderr);
  }
  const CatalogueEntry* catalogue = nullptr;
  const int entries = SegmentCatalogue(&catalogue);
  // Key 9999 is probed without IPC_CREAT. When it is absent the tool fails before attaching
  // anything.
  if (shmget(9999, 0, 0) < 0) {
    std::fprintf(stderr,
                 "sitestat: no site is running (no database in this machine's shared memory;\n"
                 "  start one with scripts/site)\n");
    return 1;
  }
  int missing = 0;
// The macro runs once for each pointer in SITE_SEGMENT_POINTERS and looks up its catalogue entry
// under the pointer's own name (#name), so catalogue names must match the pointer names.
#define SITESTAT_ATTACH(type, name) \
  if (!AttachReadOnly(&name, #name, catalogue, entries)) ++missing;
  SITE_SEGMENT_POINTERS(SITESTAT_ATTACH)
#undef SITESTAT_ATTACH
  if (missing > 0) std::fprintf(stderr, "sitestat: %d segments missing\n", missing);
  switch (view) {
    // The limits and raw views return 0 whatever the tables print.
    case kLimits: WriteAlarmSettingsTable(stdout); return 0;
    case kRaw: WriteBatteryModelTable(stdout); return 0;
    case kString: return StringChart(stringNumber);
    case kAlarms: return Alarms();
    case kBoard: return Board();
    case kModbus: return Modbus();
    case kOverview: break;
  }
  return Overview();
}
