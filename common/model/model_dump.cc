/*
 * Writes text dumps of the battery model read from the shared segments. WriteBatteryModelTable
 * prints a header, then each string followed by its jars, then each substring, and it counts jar
 * alarm states marked as not published. WriteAlarmSettingsTable prints the limits and enables of
 * each property that is set up. State texts are built in small buffers supplied by the caller, and
 * a Line value carries the stream and the running line count between a string and its jars.
 * DisplayBatteryModel sends the model table to the telnet debug console.
 */
#include "common/model/model_dump.h"

#include <cstdio>
#include <string>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/records/battery_records.h"
#include "common/records/sentinels.h"

namespace {

// Large enough for the longest state text, "LOLO*", plus its terminator.
constexpr int kStateTextBytes = 8;

const char* StateName(int state) {
  switch (state) {
    case 1: return "ok";
    case 2: return "HIHI";
    case 3: return "HI";
    case 4: return "LO";
    case 5: return "LOLO";
    case 6: return "MAJ";
    case 7: return "MIN";
    default: return "?";
  }
}

// Not ready gives "--"; ready gives the state name, with "*" added when the property has no index
// row. For example, state 3 with row kNoRow gives "HI*".
const char* StateText(bool ready, int state, uint16_t row, char* text, int size) {
  if (!ready) {
    std::snprintf(text, static_cast<size_t>(size), "--");
  } else {
    std::snprintf(text, static_cast<size_t>(size), "%s%s", StateName(state),
                  row == kNoRow ? "*" : "");
  }
  return text;
}

// Null when the array's segment is not attached, which the state-text functions turn into "--".
// The row is not range-checked here; callers pass rows taken from bounded index walks.
template <typename T>
const T* At(T* array, uint16_t row) {
  return SegmentAttached(array) ? &array[row] : nullptr;
}

// A reading, or "-" for the no-value marker.
const char* Reading(int value, char* text, int size) {
  // The no-value marker prints as "-" rather than as its number.
  if (value == kNoReading) {
    std::snprintf(text, static_cast<size_t>(size), "-");
  } else {
    std::snprintf(text, static_cast<size_t>(size), "%d", value);
  }
  return text;
}

// Output stream plus running line count, shared by WriteBatteryModelTable and WriteJars.
struct Line {
  FILE* out;
  int lines;
};

// Walks the whole jar index in logical order and keeps only jars whose first index equals the
// string number, so each string costs a full walk. Returns how many of those jars' state texts end
// in "*".
int WriteJars(Line* line, int stringNumber) {
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  char a[kStateTextBytes], b[kStateTextBytes], c[kStateTextBytes], d[kStateTextBytes];
  char v[12], t[12];
  int unpublished = 0;
  // The walk stops at the end of the index or at a row beyond the jar arrays.
  for (uint16_t r = NextLogicalRow(jars, kFirstOfWalk); r != kNoRow && r < kMaxJars;
       r = NextLogicalRow(jars, r)) {
    if (jars->Row(r).sRowIndex[0] != stringNumber) continue;
    const ZulBatJarDefinations& j = ptrZulBatBatteryObjects[r];
    const AnalogProperties* volts = At(ptrZulBatBatteryVoltageAP, r);
    const AnalogProperties* temp = At(ptrZulBatBatteryTemperatureAP, r);
    const AnalogProperties* change = At(ptrZulBatBatteryCellCondChangeAP, r);
    const DiscreteProperties* level = At(ptrZulBatBatteryElectrolyteLevelDP, r);
    std::fprintf(line->out,
                 "    jar %2d  row %3u  %-22s volts %5s temp %5s admChg %5d sensor %5u  "
                 "V %-5s T %-5s A %-5s E %-5s",
                 jars->Row(r).sRowIndex[1], r, j.cZulBatJarName,
                 Reading(j.usZulBatJarVoltageHiRes, v, sizeof(v)),
                 Reading(j.sZulBatJarTemperature, t, sizeof(t)), j.sZulBatJarCellAdmittanceChange,
                 j.usZulBatJarSensorStatus, AnalogStateText(volts, a, sizeof(a)),
                 AnalogStateText(temp, b, sizeof(b)), AnalogStateText(change, c, sizeof(c)),
                 DiscreteStateText(level, d, sizeof(d)));
    // A jar's virtual-string entity is shown only when it is set.
    if (j.uiZulBatJarVirtualStringEntityID != 0) {
      std::fprintf(line->out, " in %u", j.uiZulBatJarVirtualStringEntityID);
    }
    std::fprintf(line->out, "\n");
    ++line->lines;
    // The four buffers still hold this jar's state texts. Checking the first byte avoids indexing
    // at −1 on an empty text, and "--" does not count.
    for (const char* text : {a, b, c, d}) {
      if (text[0] != '\0' && text[std::char_traits<char>::length(text) - 1] == '*') ++unpublished;
    }
  }
  return unpublished;
}

}  // namespace

// A missing property record prints as not set up.
const char* AnalogStateText(const AnalogProperties* record, char* text, int size) {
  if (record == nullptr) return StateText(false, 0, kNoRow, text, size);
  return StateText(record->usInitialized == kAnalogPropertyReady, record->enumCurrentAlarmState,
                   record->usAnalogIndexRow, text, size);
}

// Same rule as the analog form, using the discrete alarm state and index row.
const char* DiscreteStateText(const DiscreteProperties* record, char* text, int size) {
  if (record == nullptr) return StateText(false, 0, kNoRow, text, size);
  return StateText(record->usInitialized == kDiscretePropertyReady,
                   record->enumDiscreteAlarmState, record->usDiscreteIndexRow, text, size);
}

// Returns the number of lines written: 0 for a null stream, and 1 when a required table is
// missing, since only the error line is written in that case.
int WriteBatteryModelTable(FILE* out) {
  Line line{out, 0};
  if (out == nullptr) return 0;
  const IndexColumn* strings = ptrZulBatStringIndex;
  if (!SegmentAttached(strings) || !SegmentAttached(ptrZulBatStringObjects) ||
      !SegmentAttached(ptrZulBatBatteryIndex) || !SegmentAttached(ptrZulBatBatteryObjects)) {
    std::fprintf(out, "battery model: tables not attached\n");
    return 1;
  }
  // Mode prints as 0 when the agent record is not attached.
  const int mode =
      SegmentAttached(ptrZulBatAgentObjects) ? ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings : 0;
  std::fprintf(out, "strings %u, jars %u, substrings %u, virtual-string mode %d\n",
               strings->intNumberOfRows, ptrZulBatBatteryIndex->intNumberOfRows,
               SegmentAttached(ptrZulBatVirtualStringIndex)
                   ? ptrZulBatVirtualStringIndex->intNumberOfRows
                   : 0,
               mode);
  ++line.lines;
  int unpublished = 0;
  char a[kStateTextBytes], b[kStateTextBytes], c[kStateTextBytes], d[kStateTextBytes];
  char e[kStateTextBytes];
  // Each string line is followed by its own jars, and their unpublished counts are summed for the
  // closing line.
  for (uint16_t r = NextLogicalRow(strings, kFirstOfWalk); r != kNoRow && r < kMaxStrings;
       r = NextLogicalRow(strings, r)) {
    const ZulBatStringDefinations& s = ptrZulBatStringObjects[r];
    const int number = strings->Row(r).sRowIndex[0];
    std::fprintf(out,
                 "string %2d  row %2u  %-20s jars %2u  volts %5u delta %4u status %2u com %u "
                 "discharge %u summary 0x%02x  V %-5s D %-5s Dis %-5s Com %-5s Agg %-5s\n",
                 number, r, s.zulBatStringName, s.usZulBatStringJars, s.usZulBatStringVoltage,
                 s.usZulBatStringJarVoltageDeltaHiRes, s.usZulBatStringStatus,
                 s.usZulBatStringSensorComStatus, s.usZulBatStringDischargeStatus,
                 s.ucZulBatStringSummaryStatus,
                 AnalogStateText(At(ptrZulBatStringVoltageAP, r), a, sizeof(a)),
                 AnalogStateText(At(ptrZulBatStringJarVoltageDeltaAP, r), b, sizeof(b)),
                 DiscreteStateText(At(ptrZulBatStringDischargeStatusDP, r), c, sizeof(c)),
                 DiscreteStateText(At(ptrZulBatStringSensorComStatusDP, r), d, sizeof(d)),
                 DiscreteStateText(At(ptrZulBatStringAggregateAdmitStatusDP, r), e, sizeof(e)));
    ++line.lines;
    unpublished += WriteJars(&line, number);
  }
  const IndexColumn* substrings = ptrZulBatVirtualStringIndex;
  // Substrings are optional and are listed only when both their index and their records are
  // attached.
  if (SegmentAttached(substrings) && SegmentAttached(ptrZulBatVirtualStringObjects)) {
    for (uint16_t r = NextLogicalRow(substrings, kFirstOfWalk);
         r != kNoRow && r < kMaxVirtualStrings; r = NextLogicalRow(substrings, r)) {
      const ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[r];
      std::fprintf(out,
                   "substring %4d row %2u  %-20s jars %2u from %2u volts %5u delta %4u "
                   "status %2u com %u summary 0x%02x  V %-5s D %-5s Dis %-5s Com %-5s\n",
                   substrings->Row(r).sRowIndex[0], r,
                   reinterpret_cast<const char*>(v.ucZulBatVirtualStringName),
                   v.usZulBatVirtualStringJars, v.ucZulBatVirtualStringParentStartingJar,
                   v.usZulBatVirtualStringVoltage, v.usZulBatVirtualStringJarVoltageDeltaHiRes,
                   v.usZulBatVirtualStringStatus, v.usZulBatVirtualStringSensorComStatus,
                   v.ucZulBatVirtualStringSummaryStatus,
                   AnalogStateText(At(ptrZulBatVirtualStringVoltageAP, r), a, sizeof(a)),
                   AnalogStateText(At(ptrZulBatVirtualStringJarVoltageDeltaAP, r), b, sizeof(b)),
                   DiscreteStateText(At(ptrZulBatVirtualStringDischargeStatusDP, r), c,
                                     sizeof(c)),
                   DiscreteStateText(At(ptrZulBatVirtualStringSensorComStatusDP, r), d,
                                     sizeof(d)));
      ++line.lines;
    }
  }
  std::fprintf(out, "alarm states: ok, HI/LO/HIHI/LOLO, MAJ/MIN; -- not set up; "
                    "* not published (property table full): %d jar properties\n",
               unpublished);
  // One more for the legend line just written.
  return line.lines + 1;
}

namespace {

// Null or not-ready properties are skipped, so only limits that are set up print, and only printed
// lines are counted.
void WriteAnalogSettings(FILE* out, const char* object, const char* name,
                         const AnalogProperties* p, int* lines) {
  if (p == nullptr || p->usInitialized != kAnalogPropertyReady) return;
  std::fprintf(out, "limits %-16s %-9s enable %2d HIHI %6d HI %6d LO %6d LOLO %6d deadband %4d\n",
               object, name, static_cast<int>(p->enumAnalogAlarmEnable), p->intHIHI, p->intHI,
               p->intLO, p->intLOLO, p->intDeadband);
  ++*lines;
}

// "name value=enable ..." for the values of a discrete property.
void AppendDiscreteSettings(char* text, size_t size, const char* name,
                            const DiscreteProperties* p) {
  if (p == nullptr || p->usInitialized != kDiscretePropertyReady) return;
  // Each piece is appended at the current end, and snprintf cuts it at the buffer size, so a long
  // list stops at 159 characters.
  size_t used = std::char_traits<char>::length(text);
  std::snprintf(text + used, size - used, " %s", name);
  // The loop is bounded by both the stored value count and the slot array size, so a bad count
  // cannot read past dvValues.
  for (int i = 0; i < p->charDiscreteValues && i < kDiscreteValueSlots; ++i) {
    used = std::char_traits<char>::length(text);
    std::snprintf(text + used, size - used, " %u=%d", p->dvValues[i].usDiscreteValue,
                  static_cast<int>(p->dvValues[i].enumDiscreteAlarmEnable));
  }
}

void WriteDiscreteSettings(FILE* out, const char* object, const char* text, int* lines) {
  // Nothing is printed when none of the row's discrete properties were ready and the text stayed
  // empty.
  if (text[0] == '\0') return;
  std::fprintf(out, "enables %-16s%s\n", object, text);
  ++*lines;
}

}  // namespace

int WriteAlarmSettingsTable(FILE* out) {
  int lines = 0;
  const IndexColumn* strings = ptrZulBatStringIndex;
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  // Nothing is written without a stream and both the string and jar indexes.
  if (out == nullptr || !SegmentAttached(strings) || !SegmentAttached(jars)) return 0;
  char object[24];
  char text[160];
  for (uint16_t r = NextLogicalRow(strings, kFirstOfWalk); r != kNoRow && r < kMaxStrings;
       r = NextLogicalRow(strings, r)) {
    std::snprintf(object, sizeof(object), "string %d", strings->Row(r).sRowIndex[0]);
    WriteAnalogSettings(out, object, "voltage", At(ptrZulBatStringVoltageAP, r), &lines);
    WriteAnalogSettings(out, object, "delta", At(ptrZulBatStringJarVoltageDeltaAP, r), &lines);
    WriteAnalogSettings(out, object, "current", At(ptrZulBatStringCurrentAP, r), &lines);
    WriteAnalogSettings(out, object, "discharge", At(ptrZulBatStringDischargeCurrentAP, r), &lines);
    WriteAnalogSettings(out, object, "ripple", At(ptrZulBatStringRippleCurrentAP, r), &lines);
    // The text is emptied for each row so one row's enables never carry into the next.
    text[0] = '\0';
    AppendDiscreteSettings(text, sizeof(text), "discharge", At(ptrZulBatStringDischargeStatusDP, r));
    AppendDiscreteSettings(text, sizeof(text), "com", At(ptrZulBatStringSensorComStatusDP, r));
    AppendDiscreteSettings(text, sizeof(text), "aggregate",
                           At(ptrZulBatStringAggregateAdmitStatusDP, r));
    WriteDiscreteSettings(out, object, text, &lines);
  }
  for (uint16_t r = NextLogicalRow(jars, kFirstOfWalk); r != kNoRow && r < kMaxJars;
       r = NextLogicalRow(jars, r)) {
    std::snprintf(object, sizeof(object), "jar %d.%d", jars->Row(r).sRowIndex[0],
                  jars->Row(r).sRowIndex[1]);
    WriteAnalogSettings(out, object, "voltage", At(ptrZulBatBatteryVoltageAP, r), &lines);
    WriteAnalogSettings(out, object, "temp", At(ptrZulBatBatteryTemperatureAP, r), &lines);
    WriteAnalogSettings(out, object, "admChg", At(ptrZulBatBatteryCellCondChangeAP, r), &lines);
    text[0] = '\0';
    AppendDiscreteSettings(text, sizeof(text), "electrolyte",
                           At(ptrZulBatBatteryElectrolyteLevelDP, r));
    WriteDiscreteSettings(out, object, text, &lines);
  }
  const IndexColumn* substrings = ptrZulBatVirtualStringIndex;
  // Without a substring index, the lines written so far are returned.
  if (!SegmentAttached(substrings)) return lines;
  for (uint16_t r = NextLogicalRow(substrings, kFirstOfWalk);
       r != kNoRow && r < kMaxVirtualStrings; r = NextLogicalRow(substrings, r)) {
    std::snprintf(object, sizeof(object), "substring %d", substrings->Row(r).sRowIndex[0]);
    WriteAnalogSettings(out, object, "voltage", At(ptrZulBatVirtualStringVoltageAP, r), &lines);
    WriteAnalogSettings(out, object, "delta", At(ptrZulBatVirtualStringJarVoltageDeltaAP, r),
                        &lines);
    WriteAnalogSettings(out, object, "current", At(ptrZulBatVirtualStringCurrentAP, r), &lines);
    WriteAnalogSettings(out, object, "discharge", At(ptrZulBatVirtualStringDischargeCurrentAP, r),
                        &lines);
    WriteAnalogSettings(out, object, "ripple", At(ptrZulBatVirtualStringRippleCurrentAP, r),
                        &lines);
    text[0] = '\0';
    AppendDiscreteSettings(text, sizeof(text), "discharge",
                           At(ptrZulBatVirtualStringDischargeStatusDP, r));
    AppendDiscreteSettings(text, sizeof(text), "com", At(ptrZulBatVirtualStringSensorComStatusDP, r));
    AppendDiscreteSettings(text, sizeof(text), "aggregate",
                           At(ptrZulBatVirtualStringAggregateAdmitStatusDP, r));
    WriteDiscreteSettings(out, object, text, &lines);
  }
  return lines;
}

// Writes only when the telnet debug console can be started, and stops it afterwards.
void DisplayBatteryModel() {
  if (!StartTelnetDebug()) return;
  WriteBatteryModelTable(ConsoleDebugGuard().telnetDebugPtr);
  StopTelnetDebug();
}
