/*
 * Renders the controller's shared-memory tables as JSON for the pages, plus a CSV of jar readings
 * and JSON arrays of log-file tails. Each writer appends to an OutBuffer piece by piece and ends
 * every element with a comma. It then calls DropLast(',') before closing the array or object, so
 * an empty or fully skipped collection still closes correctly. A table is read only after
 * SegmentAttached reports its segment; a missing segment yields an empty array, a null limit or an
 * omitted member. Readings pass through FormatReading with a ReadingUnit's divisor and unit, and
 * status codes through StatusWord.
 */
#include "web/site_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/model/entity.h"
#include "common/model/battery_packs.h"
#include "common/model/remote_units.h"
#include "common/model/site_words.h"
#include "common/platform/site_root.h"
#include "common/records/alarm_log_records.h"
#include "common/records/property_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/thermal_records.h"
#include "config/config_file.h"
#include "web/model_view.h"
#include "web/settings.h"

namespace {

// "name":"13.62 V" and "nameValue":13.62 (null without a reading), for text and charts.
void Reading(OutBuffer* out, const char* name, long value, const ReadingUnit& unit) {
  // The text member is always written, even without a reading, through FormatReading. Only the
  // numeric member becomes null. The number is formatted a second time with the unit emptied, so
  // the same scaling yields a bare JSON number. Both members end with a comma for the caller's
  // DropLast.
  char text[32];
  out->Appendf("\"%s\":", name);
  out->AppendJsonString(FormatReading(value, unit, text, sizeof text));
  out->Appendf(",\"%sValue\":", name);
  if (!HasReading(value)) {
    out->Append("null,");
    return;
  }
  char number[32];
  ReadingUnit plain = unit;
  plain.unit = "";
  FormatReading(value, plain, number, sizeof number);
  out->Appendf("%s,", number);
}

// When StatusWord has no word for this field and value, a phrase such as "status 7" is sent
// instead, so the page always receives a string member.
void Word(OutBuffer* out, const char* name, const char* field, long value) {
  const char* word = StatusWord(field, value);
  char fallback[24];
  if (word == nullptr) {
    std::snprintf(fallback, sizeof fallback, "status %ld", value);
    word = fallback;
  }
  out->Appendf("\"%s\":", name);
  out->AppendJsonString(word);
  out->Append(",");
}

// Passing N lets AppendJsonString bound the text by the field's own size, which matters for fixed
// fields that may fill every byte.
template <size_t N>
void Text(OutBuffer* out, const char* name, const char (&field)[N]) {
  out->Appendf("\"%s\":", name);
  out->AppendJsonString(field, N);
  out->Append(",");
}

// Writes a closed object with no trailing comma, so callers add their own separator. The
// discovering and discharging flags compare the raw codes with 8 and 2 directly rather than going
// through StatusWord. Float current goes through StringFloatCurrent and is scaled by 100.
void StringSummary(OutBuffer* out, int n, const ZulBatStringDefinations& s) {
  out->Appendf("{\"n\":%d,", n);
  Text(out, "name", s.zulBatStringName);
  out->Appendf("\"jars\":%u,", s.usZulBatStringJars);
  Reading(out, "voltage", s.usZulBatStringVoltage, kTenthsVolt);
  Reading(out, "current", s.sZulBatStringDischargeCurrent, ReadingUnit{1, "A"});
  Reading(out, "floatCurrent", StringFloatCurrent(n, s), ReadingUnit{100, "A"});
  Reading(out, "temperature", s.sZulBatStringHighestTemperature, kDegree);
  Reading(out, "spread", s.usZulBatStringJarVoltageDeltaHiRes, kMillivolt);
  Word(out, "status", "usZulBatStringStatus", s.usZulBatStringStatus);
  Word(out, "sensors", "usZulBatStringSensorComStatus", s.usZulBatStringSensorComStatus);
  Word(out, "discharge", "usZulBatStringDischargeStatus", s.usZulBatStringDischargeStatus);
  out->Appendf("\"discovering\":%s,\"discharging\":%s}",
               s.usZulBatStringStatus == 8 ? "true" : "false",
               s.usZulBatStringDischargeStatus == 2 ? "true" : "false");
}

// Returns an empty string for a missing or not-ready property and for the nominal state. AlarmList
// and Limits can therefore treat an empty first character as nothing to report.
const char* StateWord(const AnalogProperties* p) {
  if (p == nullptr || p->usInitialized != kAnalogPropertyReady) return "";
  return p->enumCurrentAlarmState == casNominal ? "" : AlarmStateWord(p->enumCurrentAlarmState);
}

// Yields nullptr when the segment is not attached; Limits, StateWord and AlarmList all treat null
// as no data. Callers pass rows taken from index walks or row lookups.
template <typename T>
const T* At(T* array, uint16_t row) {
  return SegmentAttached(array) ? &array[row] : nullptr;
}

// An analog property's limits and enables in the value's display unit.
void Limits(OutBuffer* out, const char* name, const AnalogProperties* p, const ReadingUnit& unit) {
  // Values are formatted with the unit emptied, and unit and divisor are sent once in the object.
  // Each enable bit of enumAnalogAlarmEnable becomes its own boolean. A missing or unready
  // property gives null in place of the object.
  out->Appendf("\"%s\":", name);
  if (p == nullptr || p->usInitialized != kAnalogPropertyReady) {
    out->Append("null,");
    return;
  }
  char text[4][24];
  ReadingUnit plain = unit;
  plain.unit = "";
  const int16_t values[4] = {p->intHIHI, p->intHI, p->intLO, p->intLOLO};
  for (int i = 0; i < 4; ++i) FormatReading(values[i], plain, text[i], sizeof text[i]);
  const int e = p->enumAnalogAlarmEnable;
  out->Appendf(
      "{\"unit\":\"%s\",\"divisor\":%d,\"hihi\":%s,\"hi\":%s,\"lo\":%s,\"lolo\":%s,"
      "\"hihiOn\":%s,\"hiOn\":%s,\"loOn\":%s,\"loloOn\":%s,\"state\":",
      unit.unit, unit.divisor, text[0], text[1], text[2], text[3],
      (e & enableHIHI) ? "true" : "false", (e & enableHI) ? "true" : "false",
      (e & enableLO) ? "true" : "false", (e & enableLOLO) ? "true" : "false");
  out->AppendJsonString(StateWord(p));
  out->Append("},");
}

// Walks the virtual-string index in logical order and keeps only rows whose parent is
// stringNumber. The walk also stops at any row past the index maximum. n is the row's first index
// value, not its position in the walk.
void Substrings(OutBuffer* out, int stringNumber) {
  out->Append("\"substrings\":[");
  const IndexColumn* index = ptrZulBatVirtualStringIndex;
  if (SegmentAttached(index) && SegmentAttached(ptrZulBatVirtualStringObjects)) {
    for (uint16_t r = NextLogicalRow(index, kFirstOfWalk);
         r != kNoRow && r < index->usMaximumNumberOfRows; r = NextLogicalRow(index, r)) {
      const ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[r];
      if (v.ucZulBatVirtualStringParentString != stringNumber) continue;
      // %.33s into 34 bytes ends the copy even when the name field holds no terminator.
      char name[34];
      std::snprintf(name, sizeof name, "%.33s",
                    reinterpret_cast<const char*>(v.ucZulBatVirtualStringName));
      out->Appendf("{\"n\":%d,\"substring\":%u,\"firstJar\":%u,\"jars\":%u,\"name\":",
                   index->Row(r).sRowIndex[0], v.ucZulBatVirtualStringSubstringNumber,
                   v.ucZulBatVirtualStringParentStartingJar, v.usZulBatVirtualStringJars);
      out->AppendJsonString(name);
      out->Append(",");
      Reading(out, "voltage", v.usZulBatVirtualStringVoltage, kTenthsVolt);
      Word(out, "status", "usZulBatVirtualStringStatus", v.usZulBatVirtualStringStatus);
      // Word leaves a comma that must go before the object closes; the outer DropLast then removes
      // the comma after the last substring.
      out->DropLast(',');
      out->Append("},");
    }
  }
  out->DropLast(',');
  out->Append("]");
}

// Leaves the object open, so WriteAlarmsJson can add time and text to log rows before closing it.
// DescribeAlarmOid names the OID and supplies the unit used to format the value. HIHI, LOLO and
// discrete major count as major, and every other state as minor, which is the same split
// WriteOverviewJson counts by.
void AlarmRow(OutBuffer* out, const OID& oid, int value, int state) {
  char name[96], reading[32];
  ReadingUnit unit{};
  DescribeAlarmOid(oid, name, sizeof name, &unit);
  out->Append("{\"name\":");
  out->AppendJsonString(name);
  out->Append(",\"value\":");
  out->AppendJsonString(FormatReading(value, unit, reading, sizeof reading));
  out->Append(",\"state\":");
  out->AppendJsonString(AlarmStateWord(state));
  const bool major =
      state == heCommonHIHI || state == heCommonLOLO || state == heCommonDiscreteMajor;
  out->Appendf(",\"severity\":\"%s\"", major ? "major" : "minor");
}

// The alarm states of an object's analog properties that are not nominal, as the
// words the string page marks a jar with ("voltage HIHI").
struct NamedProperty {
  // Label placed before the state word; the property pointer may be null when its segment is
  // absent.
  const char* what;
  const AnalogProperties* property;
};
// Lists only properties whose StateWord is non-empty, so missing, unready and nominal ones add
// nothing. Each entry is cut to 47 characters by the 48-byte buffer. Unlike the arrays above, this
// one closes with a trailing comma because more members follow.
template <size_t N>
void AlarmList(OutBuffer* out, const NamedProperty (&properties)[N]) {
  out->Append("\"alarms\":[");
  for (const NamedProperty& p : properties) {
    const char* word = StateWord(p.property);
    if (word[0] == '\0') continue;
    char text[48];
    std::snprintf(text, sizeof text, "%s %s", p.what, word);
    out->AppendJsonString(text);
    out->Append(",");
  }
  out->DropLast(',');
  out->Append("],");
}

// A pack's own figures from its virtual string.
void PackFigures(OutBuffer* out, uint16_t row, const ZulBatVirtualStringDefinations& v) {
  // Copied the same way as in Substrings, so an unterminated 33-byte name still ends.
  char name[34];
  std::snprintf(name, sizeof name, "%.33s",
                reinterpret_cast<const char*>(v.ucZulBatVirtualStringName));
  out->Append("\"string\":");
  out->AppendJsonString(name);
  out->Append(",");
  Reading(out, "voltage", v.usZulBatVirtualStringVoltage, kTenthsVolt);
  // Whole amperes, positive while the pack discharges: the current SNMP and the string
  // page show operators.
  Reading(out, "dischargeCurrent", v.sZulBatVirtualStringDischargeCurrent, ReadingUnit{1, "A"});
  Reading(out, "stateOfCharge", v.usZulBatVirtualStringStateOfCharge, kPercent);
  // The no-health marker is turned into kNoReading, so Reading writes null rather than formatting
  // the marker as a percentage.
  const uint8_t health = v.ucZulBatVirtualStringStateOfHealth;
  Reading(out, "stateOfHealth", health == kPackNoHealth ? kNoReading : health, kPercent);
  Reading(out, "capacity", v.usZulBatVirtualStringRemaingCapacity, ReadingUnit{1, "Ah"});
  Reading(out, "spread", v.usZulBatVirtualStringJarVoltageDeltaHiRes, kMillivolt);
  Word(out, "status", "usZulBatVirtualStringStatus", v.usZulBatVirtualStringStatus);
  Text(out, "maker", v.cZulBatVirtualStringBatteryManuf);
  Text(out, "model", v.cZulBatVirtualStringBatteryModel);
  Text(out, "serial", v.cZulBatVirtualStringSerialNumber);
  Text(out, "software", v.cZulBatVirtualStringSoftwareVersion);
  Text(out, "hardware", v.cZulBatVirtualStringHardwareVersion);
  // The pack's own alarm report: its bits as it gives them, none before its first.
  const uint16_t bits = v.usZulBatVirtualStringBatteryPackAlarms;
  out->Appendf("\"packAlarm\":%s,\"packAlarmBits\":",
               v.usZulBatVirtualStringBatteryPackAlarmStatus == 2 ? "true" : "false");
  if (HasReading(bits)) {
    out->Appendf("%u,", bits);
  } else {
    out->Append("null,");
  }
  // row is the pack's virtual-string row, so these three property arrays are indexed by the same
  // row as the figures above.
  const NamedProperty properties[] = {
      {"voltage", At(ptrZulBatVirtualStringVoltageAP, row)},
      {"discharge current", At(ptrZulBatVirtualStringDischargeCurrentAP, row)},
      {"cell spread", At(ptrZulBatVirtualStringJarVoltageDeltaAP, row)},
  };
  AlarmList(out, properties);
}

// The pack's cells, each with the alarm states of its own properties.
void PackCells(OutBuffer* out, int slot, int device) {
  // Cells 1 to kMaxPackCells are tried in order. A cell without a jar row or jar record is
  // skipped, so the numbers in the output can have gaps. The cell's properties are looked up by
  // the jar row, not by the cell number.
  out->Append("\"cells\":[");
  const int entityId = PackEntityId(slot, device);
  for (int c = 1; c <= kMaxPackCells; ++c) {
    const uint16_t row = PackCellRow(entityId, c);
    const ZulBatJarDefinations* jar = PackCellOf(slot, device, c);
    if (row == kNoRow || jar == nullptr) continue;
    out->Appendf("{\"cell\":%d,", c);
    // Prefers the millivolt high-resolution field and falls back to the hundredths-volt field when
    // that one has no reading.
    if (HasReading(jar->usZulBatJarVoltageHiRes)) {
      Reading(out, "voltage", jar->usZulBatJarVoltageHiRes, kMillivolt);
    } else {
      Reading(out, "voltage", jar->usZulBatJarVoltage, kHundredthsVolt);
    }
    Reading(out, "temperature", jar->sZulBatJarTemperature, kDegree);
    Word(out, "sensor", "usZulBatJarSensorStatus", jar->usZulBatJarSensorStatus);
    const NamedProperty properties[] = {
        {"voltage", At(ptrZulBatBatteryVoltageAP, row)},
        {"temperature", At(ptrZulBatBatteryTemperatureAP, row)},
    };
    AlarmList(out, properties);
    out->Appendf("\"sensorOk\":%s},",
                 JarSensorAnswers(jar->usZulBatJarSensorStatus) ? "true" : "false");
  }
  out->DropLast(',');
  out->Append("]");
}

}  // namespace

// site and location come from SiteNameAndLocation, and role, factoryPassword and csrf from the
// caller's context. The strings, banks, thermal and units arrays follow in that order.
void WriteOverviewJson(OutBuffer* out, const PageContext& context) {
  char name[40], location[40];
  SiteNameAndLocation(name, sizeof name, location, sizeof location);
  out->Append("{\"site\":");
  out->AppendJsonString(name);
  out->Append(",\"location\":");
  out->AppendJsonString(location);
  out->Appendf(
      ",\"version\":\"%s\",\"role\":\"%s\",\"factoryPassword\":%s,\"csrf\":\"%s\",\"ready\":%s,"
      "\"state\":",
      kFirmwareVersion, context.role, context.factoryPassword ? "true" : "false", context.csrf,
      ControllerReady() ? "true" : "false");
  out->AppendJsonString(ControllerStateWord());
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // A setup file the operator believes in force, and is not (yet): said on every page.
  const char* setup = "";
  // setupHeld stays an empty string unless volatile memory reports one of the two held states,
  // which lets the page show the message only when it is non-empty.
  if (SegmentAttached(cvm) && cvm->ucSetupHeld == kSetupWaitsForSpace) {
    setup = "The setup file is not applied: no space for the data files. It waits in place.";
  } else if (SegmentAttached(cvm) && cvm->ucSetupHeld == kSetupNotStored) {
    setup =
        "The setup file is applied, but its data files cannot be written: the controller runs "
        "on it and holds its restart until they are.";
  }
  out->Append(",\"setupHeld\":");
  out->AppendJsonString(setup);
  // Counts active rows of the current alarm table by the state held in each row's second index
  // value. With the table detached, both counts stay 0.
  int major = 0, minor = 0;
  if (SegmentAttached(ptrCurrentAlarmTableIndex)) {
    const IndexColumn* table = ptrCurrentAlarmTableIndex;
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
      const IndexRow& row = table->Row(r);
      if (row.eRowStatus != active) continue;
      const int s = row.sRowIndex[1];
      if (s == heCommonHIHI || s == heCommonLOLO || s == heCommonDiscreteMajor) {
        ++major;
      } else {
        ++minor;
      }
    }
  }
  out->Appendf(",\"alarms\":{\"major\":%d,\"minor\":%d}", major, minor);
  // Maintenance is on only for mode 2, as in WriteSettingsJson. The sensor count reads 0 when
  // volatile memory is detached.
  out->Appendf(
      ",\"maintenance\":%s,\"sensors\":%u",
      SegmentAttached(ptrZulBatAgentObjects) && ptrZulBatAgentObjects->ucZulBatMaintenanceMode == 2
          ? "true"
          : "false",
      SegmentAttached(cvm) ? cvm->uiTotalBatterySensors : 0);
  out->Append(",\"strings\":[");
  // StringSummary writes no trailing comma, so the lambda adds the separator itself.
  ForEachString([&](int n, uint16_t, const ZulBatStringDefinations& s) {
    StringSummary(out, n, s);
    out->Append(",");
  });
  out->DropLast(',');
  out->Append("],\"banks\":[");
  if (SegmentAttached(ptrZulBatBankIndex) && SegmentAttached(ptrZulBatBankObjects)) {
    const IndexColumn* banks = ptrZulBatBankIndex;
    // Besides the end of the walk, rows at kMaxBanks or beyond also stop the loop. The thermal
    // walk below stops the same way at kMaxThermalGroups.
    for (uint16_t r = NextLogicalRow(banks, kFirstOfWalk); r != kNoRow && r < kMaxBanks;
         r = NextLogicalRow(banks, r)) {
      const ZulBatBankDefinations& b = ptrZulBatBankObjects[r];
      out->Appendf("{\"n\":%d,\"strings\":%u,", banks->Row(r).sRowIndex[0], b.usZulBatBankStrings);
      Reading(out, "runtime", b.usZulBatBankRemainingRuntime, ReadingUnit{1, "min"});
      Word(out, "discharge", "usZulBatBankDischargeStatus", b.usZulBatBankDischargeStatus);
      out->DropLast(',');
      out->Append("},");
    }
  }
  out->DropLast(',');
  out->Append("],\"thermal\":[");
  if (SegmentAttached(ptrZulThermalinkGroupIndex) &&
      SegmentAttached(ptrZulThermalinkGroupObjects)) {
    const IndexColumn* groups = ptrZulThermalinkGroupIndex;
    for (uint16_t r = NextLogicalRow(groups, kFirstOfWalk); r != kNoRow && r < kMaxThermalGroups;
         r = NextLogicalRow(groups, r)) {
      const ZulThermalinkGroupDefinations& g = ptrZulThermalinkGroupObjects[r];
      out->Appendf("{\"n\":%d,", groups->Row(r).sRowIndex[0]);
      Reading(out, "ambient", g.sZulThermalinkGroupAmbientTemperature, kDegree);
      out->Appendf("\"runaway\":%s}",
                   g.usZulThermalinkGroupThermalRunawayStatus == 2 ? "true" : "false");
      out->Append(",");
    }
  }
  out->DropLast(',');
  out->Append("],\"units\":");
  WriteUnitsJson(out);
  out->Append("}");
}

bool WriteStringJson(OutBuffer* out, int stringNumber) {
  const uint16_t row = StringRow(stringNumber);
  if (row == kNoRow) return false;
  const ZulBatStringDefinations& s = ptrZulBatStringObjects[row];
  out->Append("{\"string\":");
  StringSummary(out, stringNumber, s);
  out->Append(",\"limits\":{");
  // The limits of the first jar stand for the string's jars (the setup file sets them
  // alike); each jar row carries its own state.
  uint16_t firstJar = kNoRow;
  // ForEachJar cannot be stopped early, so every jar is visited and only the first row seen is
  // kept.
  ForEachJar(stringNumber, [&](int, uint16_t j, const ZulBatJarDefinations&) {
    if (firstJar == kNoRow) firstJar = j;
  });
  // String-voltage limits are written even for a string without jars. The three jar limits need at
  // least one jar, so a jarless string's limits object holds only stringVoltage.
  Limits(out, "stringVoltage", At(ptrZulBatStringVoltageAP, row), kTenthsVolt);
  if (firstJar != kNoRow) {
    Limits(out, "voltage", At(ptrZulBatBatteryVoltageAP, firstJar), kHundredthsVolt);
    Limits(out, "temperature", At(ptrZulBatBatteryTemperatureAP, firstJar), kDegree);
    Limits(out, "admittanceChange", At(ptrZulBatBatteryCellCondChangeAP, firstJar), kPercent);
  }
  out->DropLast(',');
  out->Append("},\"jars\":[");
  // Each jar repeats its own limits so that its own alarm state shows. The voltage here uses only
  // the high-resolution field, with no fallback as in PackCells.
  ForEachJar(stringNumber, [&](int j, uint16_t jr, const ZulBatJarDefinations& jar) {
    out->Appendf("{\"jar\":%d,", j);
    Text(out, "name", jar.cZulBatJarName);
    Reading(out, "voltage", jar.usZulBatJarVoltageHiRes, kMillivolt);
    Reading(out, "temperature", jar.sZulBatJarTemperature, kDegree);
    Reading(out, "admittance", jar.usZulBatJarCellAdmittance, kSiemens);
    Reading(out, "admittanceChange", jar.sZulBatJarCellAdmittanceChange, kPercent);
    Word(out, "sensor", "usZulBatJarSensorStatus", jar.usZulBatJarSensorStatus);
    out->Append("\"limits\":{");
    Limits(out, "voltage", At(ptrZulBatBatteryVoltageAP, jr), kHundredthsVolt);
    Limits(out, "temperature", At(ptrZulBatBatteryTemperatureAP, jr), kDegree);
    Limits(out, "admittanceChange", At(ptrZulBatBatteryCellCondChangeAP, jr), kPercent);
    out->DropLast(',');
    out->Appendf("},\"sensorOk\":%s},",
                 JarSensorAnswers(jar.usZulBatJarSensorStatus) ? "true" : "false");
  });
  out->DropLast(',');
  out->Append("],");
  Substrings(out, stringNumber);
  out->Append("}");
  return true;
}

// In each row, sRowIndex[0] carries the alarm's value and sRowIndex[1] its state. Rows appear in
// table order, with inactive ones skipped.
void WriteAlarmsJson(OutBuffer* out) {
  out->Append("{\"present\":[");
  const IndexColumn* table = ptrCurrentAlarmTableIndex;
  if (SegmentAttached(table)) {
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
      const IndexRow& row = table->Row(r);
      if (row.eRowStatus != active) continue;
      AlarmRow(out, row.oidIndex, row.sRowIndex[0], row.sRowIndex[1]);
      out->Append("},");
    }
  }
  out->DropLast(',');
  out->Append("],\"log\":[");
  const AlarmLog* log = ptrAlarmLog;
  if (SegmentAttached(log)) {
    // count is capped at the ring size. Until the ring fills, the code takes entries to start at
    // slot 0; once full, the oldest sits at usNextAlarmLogRow. Example with 8 slots and next row
    // 3: first is 3, i = 7 reads slot (3+7)%8 = 2, the newest, and i = 0 reads slot 3, the oldest.
    const int count =
        log->usNumberOfEntries > kAlarmLogEntries ? kAlarmLogEntries : log->usNumberOfEntries;
    const int first = count < kAlarmLogEntries ? 0 : log->usNextAlarmLogRow % kAlarmLogEntries;
    // Newest first, as an operator reads a log on a page.
    for (int i = count - 1; i >= 0; --i) {
      const AlarmLogEntry& e = log->alarmLogEntry[(first + i) % kAlarmLogEntries];
      const AlarmLogTime& t = e.alarmLogDateAndTime;
      AlarmRow(out, e.alarmLogOID, e.sAlarmLogValue, static_cast<int>(e.eAlarmLogState));
      // Adds 1900 to the year and 1 to the month, the offsets of struct tm's fields.
      out->Appendf(",\"time\":\"%04d-%02d-%02d %02d:%02d:%02d\",\"text\":", t.tm_year + 1900,
                   t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
      out->AppendJsonString(e.alarmLogText.cStringValue, sizeof e.alarmLogText.cStringValue);
      out->Append("},");
    }
  }
  out->DropLast(',');
  out->Append("],\"events\":");
  // Each tail is at most the last 4096 bytes of its log, listed newest line first.
  WriteLogTailJson(out, "/home/admin/log/event.log", 4096);
  out->Append(",\"errors\":");
  WriteLogTailJson(out, "/home/admin/log/error.log", 4096);
  out->Append("}");
}

// Every unit object carries inputs, relays, details and packs, and the unit's kind decides which
// one gets filled while the rest stay empty. kKinds is indexed by the kind's numeric value, and
// anything outside 0 to 5 shows as "unit".
void WriteUnitsJson(OutBuffer* out) {
  out->Append("[");
  const IndexColumn* units = ptrZulRaUnitIndex;
  if (SegmentAttached(units) && SegmentAttached(ptrZulRaUnitTableObjects)) {
    for (uint16_t r = NextLogicalRow(units, kFirstOfWalk);
         r != kNoRow && r < units->usMaximumNumberOfRows; r = NextLogicalRow(units, r)) {
      const int entity = units->Row(r).sRowIndex[0];
      const ZulRaUnitTableDefinations& u = ptrZulRaUnitTableObjects[r];
      static const char* const kKinds[] = {"unit", "RIM", "ROM", "FCS", "UGM", "MBI"};
      const RemoteUnitKind kind = RemoteUnitKindOf(entity);
      out->Appendf(
          "{\"entity\":%d,\"type\":\"%s\",\"unit\":%d,\"answers\":%s,\"polls\":%u,\"errors\":%u,",
          entity, kKinds[kind >= 0 && kind <= 5 ? kind : 0], RemoteUnitNumber(entity),
          u.usZulRaUnitStatus == 1 ? "true" : "false", u.uiZulRaUnitPolls, u.uiZulRaUnitErrors);
      Reading(out, "temperature", u.sZulRaUnitTemperature, kDegree);
      out->Append("\"inputs\":[");
      if (kind == remoteUnitRim) {
        // Inputs 1 to 8 are tried. An analog input formats its value with divisor 1 and the unit
        // text copied out of its fixed field. A digital input shows its high text when the state
        // is 2 and its low text otherwise.
        for (int i = 1; i <= 8; ++i) {
          const ZulRaInputTableDefinations* in = RemoteInputOf(entity, i);
          if (in == nullptr) continue;
          out->Appendf("{\"n\":%d,", i);
          Text(out, "text", in->cZulRaInputText);
          if (in->usZulRaInputMode == kRimInputAnalog) {
            char unitText[kRemoteTextBytes + 1];
            FieldText(in->cZulRaInputAnalogUnits, unitText);
            Reading(out, "value", in->zulRaInputAnalogValue, ReadingUnit{1, unitText});
          } else {
            const ZulRaInputTableDefinations& r2 = *in;
            out->Append("\"value\":");
            out->AppendJsonString(
                r2.usZulRaInputDigitalState == 2 ? r2.cZulRaInputHighText : r2.cZulRaInputLowText,
                kRemoteTextBytes);
            out->Append(",");
          }
          // Both branches leave a comma after the last member, which is removed before the input's
          // object closes.
          out->DropLast(',');
          out->Append("},");
        }
      }
      out->DropLast(',');
      out->Append("],\"relays\":[");
      if (kind == remoteUnitRom) {
        for (int i = 1; i <= 8; ++i) {
          const ZulRaOutputTableDefinations* o = RemoteOutputOf(entity, i);
          if (o == nullptr) continue;
          out->Appendf("{\"n\":%d,", i);
          Text(out, "text", o->cZulRaOutputText);
          Text(out, "state", o->cZulRaOutputPresentStateText);
          out->DropLast(',');
          out->Append("},");
        }
      }
      out->DropLast(',');
      out->Append("],\"details\":[");
      // Float-current and ground-fault units in words; their raw readings have no
      // scale an operator could check here.
      if (kind == remoteUnitFcs) {
        if (const ZulRaFcsTableDefinations* f = RemoteFcsOf(entity)) {
          out->Appendf("{\"n\":1,\"text\":\"float-current sensor\",\"state\":\"%s\"}",
                       f->usZulRaFcsFloatSensorStatus == 1 ? "good" : "failed");
        }
      } else if (kind == remoteUnitUgm) {
        if (const ZulRaUgmTableDefinations* g = RemoteUgmOf(entity)) {
          out->Appendf("{\"n\":1,\"text\":\"ground fault\",\"state\":\"%s\"}",
                       g->usZulRaUgmTroubleAlarm == 2 ? "trouble" : "none");
        }
      }
      // details holds at most one object, written without a comma, so no DropLast is needed before
      // it closes.
      out->Append("],\"packs\":[");
      if (kind == remoteUnitMbi) {
        for (int i = 1; i <= kMbiDevices; ++i) {
          const ZulRaDeviceTableDefinations* d = RemoteDeviceOf(entity, i);
          if (d == nullptr) continue;
          out->Appendf("{\"n\":%d,\"answers\":%s,", i,
                       d->usZulRaMbiDeviceComStatus == 1 ? "true" : "false");
          Text(out, "name", d->cZulRaDeviceName);
          out->DropLast(',');
          out->Append("},");
        }
      }
      out->DropLast(',');
      out->Append("]},");
    }
  }
  out->DropLast(',');
  out->Append("]");
}

// Writes one object per device that RemoteDeviceOf finds, across every MBI unit, with slot taken
// from the unit number. This walk needs only the index segment, not the unit table.
void WritePacksJson(OutBuffer* out) {
  out->Append("[");
  const IndexColumn* units = ptrZulRaUnitIndex;
  if (SegmentAttached(units)) {
    for (uint16_t r = NextLogicalRow(units, kFirstOfWalk);
         r != kNoRow && r < units->usMaximumNumberOfRows; r = NextLogicalRow(units, r)) {
      const int entity = units->Row(r).sRowIndex[0];
      if (RemoteUnitKindOf(entity) != remoteUnitMbi) continue;
      const int slot = RemoteUnitNumber(entity);
      for (int device = 1; device <= kMbiDevices; ++device) {
        const ZulRaDeviceTableDefinations* d = RemoteDeviceOf(entity, device);
        if (d == nullptr) continue;
        out->Appendf(
            "{\"mbi\":%d,\"entity\":%d,\"device\":%d,\"type\":\"%s\",\"answers\":%s,"
            "\"polls\":%u,\"errors\":%u,",
            slot, entity, device, PackMakerName(d->ucZulRaMbiDeviceType),
            d->usZulRaMbiDeviceComStatus == 1 ? "true" : "false", d->uiZulRaMbiDevicePolls,
            d->uiZulRaMbiDeviceErrors);
        Text(out, "name", d->cZulRaDeviceName);
        const uint16_t row = PackStringRow(slot, device);
        // Figures and cells need both a virtual-string row for the pack and the attached segment
        // that holds it.
        if (row != kNoRow && SegmentAttached(ptrZulBatVirtualStringObjects)) {
          PackFigures(out, row, ptrZulBatVirtualStringObjects[row]);
          PackCells(out, slot, device);
        } else {
          // Not published yet (no pack identified there): no figures to show.
          out->Append("\"string\":\"\",\"cells\":[]");
        }
        out->Append("},");
      }
    }
  }
  out->DropLast(',');
  out->Append("]");
}

// The maintenance members and the ipv4 and testMail block appear only when their segments are
// attached. The mail object always opens with file:true before WriteMailSettingsJson appends to
// it.
void WriteSettingsJson(OutBuffer* out) {
  char name[40], location[40];
  SiteNameAndLocation(name, sizeof name, location, sizeof location);
  out->Append("{\"site\":");
  out->AppendJsonString(name);
  out->Append(",\"location\":");
  out->AppendJsonString(location);
  const ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  if (SegmentAttached(agent)) {
    out->Appendf(",\"maintenance\":%s,\"maintenanceTimeout\":%u,\"maintenanceLeft\":%u",
                 agent->ucZulBatMaintenanceMode == 2 ? "true" : "false",
                 agent->usZulBatMaintenanceTimeoutTime, agent->usZulBatMaintenanceRemaining);
  }
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (SegmentAttached(cvm)) {
    char ip[20], gw[20], nm[20];
    // %.19s into 20 bytes ends each copy even when the stored address text fills its field.
    std::snprintf(ip, sizeof ip, "%.19s", reinterpret_cast<const char*>(cvm->ipv4String));
    std::snprintf(gw, sizeof gw, "%.19s", reinterpret_cast<const char*>(cvm->ipv4GWString));
    std::snprintf(nm, sizeof nm, "%.19s", reinterpret_cast<const char*>(cvm->ipv4NMString));
    out->Append(",\"ipv4\":{\"address\":");
    out->AppendJsonString(ip);
    out->Append(",\"gateway\":");
    out->AppendJsonString(gw);
    out->Append(",\"netmask\":");
    out->AppendJsonString(nm);
    // requestPending is true while updateIpv4 holds 85, the value an accepted ApplyIpv4Request
    // stores.
    out->Appendf(",\"dhcp\":%s,\"requestPending\":%s}", cvm->ipv4DHCP == 1 ? "true" : "false",
                 cvm->updateIpv4 == 85 ? "true" : "false");
    const char* word = StatusWord("uiTestEmailState", cvm->uiTestEmailState);
    out->Append(",\"testMail\":");
    out->AppendJsonString(word != nullptr ? word : "idle");
  }
  out->Append(",\"mail\":{\"file\":true");
  WriteMailSettingsJson(out);
  out->Append("}}");
}

// Writes one CRLF-terminated row per jar, walking strings and then their jars. Readings are
// formatted with units emptied because the header's column names carry the units.
void WriteReadingsCsv(OutBuffer* out) {
  out->Append(
      "string,jar,name,voltage_V,temperature_degC,admittance_S,admittance_change_percent,"
      "sensor\r\n");
  ForEachString([&](int s, uint16_t, const ZulBatStringDefinations&) {
    ForEachJar(s, [&](int j, uint16_t, const ZulBatJarDefinations& jar) {
      char name[kJarNameBytes + 1];
      FieldText(jar.cZulBatJarName, name);
      // A field holding the separator or a quote is quoted, its quotes doubled.
      out->Appendf("%d,%d,\"", s, j);
      // The name is always quoted. Each character is appended singly and a quote is written twice,
      // so a"b becomes "a""b" between the quotes.
      for (const char* c = name; *c != '\0'; ++c) out->Appendf(*c == '"' ? "\"\"" : "%c", *c);
      char v[24], t[24], a[24], c2[24];
      // A sensor code without a word is written as "unknown" so that the column count stays fixed.
      const char* sensor = StatusWord("usZulBatJarSensorStatus", jar.usZulBatJarSensorStatus);
      ReadingUnit volts = kMillivolt, deg = kDegree, siemens = kSiemens, percent = kPercent;
      volts.unit = deg.unit = siemens.unit = percent.unit = "";
      out->Appendf("\",%s,%s,%s,%s,%s\r\n",
                   FormatReading(jar.usZulBatJarVoltageHiRes, volts, v, sizeof v),
                   FormatReading(jar.sZulBatJarTemperature, deg, t, sizeof t),
                   FormatReading(jar.usZulBatJarCellAdmittance, siemens, a, sizeof a),
                   FormatReading(jar.sZulBatJarCellAdmittanceChange, percent, c2, sizeof c2),
                   sensor != nullptr ? sensor : "unknown");
    });
  });
}

// The path is resolved through SitePath, and a missing or unreadable file gives []. The read is
// capped at 8191 bytes so the terminator fits in the static buffer, which every call shares.
void WriteLogTailJson(OutBuffer* out, const char* boardPath, size_t tailBytes) {
  out->Append("[");
  char path[256];
  static char tail[8192];
  if (tailBytes >= sizeof tail) tailBytes = sizeof tail - 1;
  const int fd = platform::SitePath(boardPath, path) ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    const off_t size = lseek(fd, 0, SEEK_END);
    const off_t from =
        size > static_cast<off_t>(tailBytes) ? size - static_cast<off_t>(tailBytes) : 0;
    // Example: a 10000-byte log with tailBytes 4096 is read from offset 5904.
    const ssize_t n = pread(fd, tail, tailBytes, from);
    close(fd);
    if (n > 0) {
      tail[n] = '\0';
      // A cut first line is left out; the rest go newest first.
      char* start = tail;
      // A read that starts mid-file may begin inside a line, so everything up to the first newline
      // is skipped. With no newline at all, nothing is emitted.
      if (from > 0) {
        char* newline = std::strchr(tail, '\n');
        start = newline != nullptr ? newline + 1 : tail + n;
      }
      char* end = tail + n;
      // Each pass takes the line that ends at end: it steps back over the newline, scans back to
      // the previous newline or start, emits the line, and moves end to that line's start. For
      // "a\nb\n" the first pass emits b and the second a. Empty lines are skipped and a trailing
      // carriage return is dropped.
      while (end > start) {
        char* lineEnd = end;
        if (lineEnd[-1] == '\n') --lineEnd;
        char* lineStart = lineEnd;
        while (lineStart > start && lineStart[-1] != '\n') --lineStart;
        if (lineEnd > lineStart) {
          const size_t len = static_cast<size_t>(lineEnd - lineStart);
          out->AppendJsonString(lineStart, lineEnd[-1] == '\r' ? len - 1 : len);
          out->Append(",");
        }
        end = lineStart;
      }
    }
  }
  out->DropLast(',');
  out->Append("]");
}
