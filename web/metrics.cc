/*
 * Writes the controller's state as Prometheus text exposition. WriteMetrics appends each section
 * in a fixed order to one OutBuffer and reports whether it all fit. Each section reads
 * shared-memory tables directly, skips itself when its segment is not attached, and writes a
 * family's HELP and TYPE lines before its samples. Readings that HasReading rejects are left out
 * of gauges rather than written as zero. The jar, string and unit sections each run a table of
 * families, each pairing a name with a reader function and, for jars and strings, a scaling
 * divisor.
 */
#include "web/metrics.h"

#include <cstdio>
#include <cstring>

#include "common/model/entity.h"
#include "common/model/remote_units.h"
#include "common/model/site_words.h"
#include "common/records/alarm_log_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/thermal_records.h"
#include "web/model_view.h"

namespace {

// One metric family: its HELP and TYPE lines, written once before its first sample.
struct Family {
  const char* name;
  const char* type;
  const char* help;
};

// Written even when no sample follows, e.g. the jar families on a plant without a battery model.
void Header(OutBuffer* out, const Family& f) {
  out->Appendf("# HELP %s %s\n# TYPE %s %s\n", f.name, f.help, f.name, f.type);
}

// A label set written as ,name="value" pairs; the caller opens and closes the braces.
void Label(OutBuffer* out, const char* name, const char* value, bool first = false) {
  // first leaves out the leading comma for the label written just after the opening brace.
  if (!first) out->Append(",");
  out->Append(name);
  out->Append("=\"");
  // Values go through AppendLabelValue, while names are written with plain Append.
  out->AppendLabelValue(value);
  out->Append("\"");
}

void LabelNumber(OutBuffer* out, const char* name, long value, bool first = false) {
  if (!first) out->Append(",");
  out->Append(name);
  out->Append("=\"");
  out->AppendNumber(value);
  out->Append("\"");
}

// A sample's value and its line end.
void Value(OutBuffer* out, long value, int divisor) {
  // The value is scaled by divisor through AppendScaled; a divisor of 1 writes the raw reading.
  out->Append(" ");
  out->AppendScaled(value, divisor);
  out->Append("\n");
}

// Identity and state of the controller; the info-style families carry their data in labels, with
// the value fixed at 1.
void Site(OutBuffer* out) {
  char name[40], location[40];
  SiteNameAndLocation(name, sizeof name, location, sizeof location);
  Header(out, {"site_info", "gauge", "Site name, location and firmware release."});
  out->Append("site_info{");
  Label(out, "site", name, true);
  Label(out, "location", location);
  Label(out, "version", kFirmwareVersion);
  out->Append("} 1\n");
  Header(out, {"site_controller_ready", "gauge", "1 once main has declared the controller ready."});
  out->Appendf("site_controller_ready %d\n", ControllerReady() ? 1 : 0);
  Header(out, {"site_controller_status", "gauge", "The controller's state in words."});
  out->Append("site_controller_status{");
  Label(out, "state", ControllerStateWord(), true);
  out->Append("} 1\n");
  // Maintenance mode needs the battery segment; only the stored value 2 counts as on.
  if (SegmentAttached(ptrZulBatAgentObjects)) {
    Header(out, {"site_maintenance_mode", "gauge", "1 while maintenance mode is on."});
    out->Appendf("site_maintenance_mode %d\n",
                 ptrZulBatAgentObjects->ucZulBatMaintenanceMode == 2 ? 1 : 0);
  }
}

// "RIM 1" or "MBI 2 device 3" for an alarm OID of the remote-unit tables
// (...61937.1.1.1.5.1.<table>.1.1.<column>.<entity>[.<member>]); false for another OID.
bool RemoteUnitAlarmName(const OID& oid, char* name, size_t size) {
  // Twelve fixed components. After them come table, 1, 1, column and entity (length 17),
  // optionally followed by a member (length 18), so the entity sits at index 16 and the member at
  // 17.
  static const uint16_t kPrefix[] = {1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 5, 1};
  constexpr int kPrefixLength = sizeof kPrefix / sizeof kPrefix[0];
  // Any other length or prefix is not a remote-unit alarm.
  if (oid.usOIDLength < kPrefixLength + 5 || oid.usOIDLength > kPrefixLength + 6 ||
      std::memcmp(oid.usOIDValue, kPrefix, sizeof kPrefix) != 0) {
    return false;
  }
  const int entity = oid.usOIDValue[kPrefixLength + 4];
  // Indexed by the RemoteUnitKind value, so its order must follow that enum.
  static const char* const kKinds[] = {"unit", "RIM", "ROM", "FCS", "UGM", "MBI"};
  const RemoteUnitKind kind = RemoteUnitKindOf(entity);
  if (kind == remoteUnitNone) return false;
  const int written = std::snprintf(name, size, "%s %d", kKinds[kind], RemoteUnitNumber(entity));
  // The member is appended only when the first part was not truncated. E.g. MBI 2 with member 3
  // gives "MBI 2 device 3"; a ROM member is a relay and any other kind's an input.
  if (oid.usOIDLength == kPrefixLength + 6 && written > 0 && static_cast<size_t>(written) < size) {
    std::snprintf(name + written, size - static_cast<size_t>(written), " %s %u",
                  kind == remoteUnitMbi   ? "device"
                  : kind == remoteUnitRom ? "relay"
                                          : "input",
                  oid.usOIDValue[kPrefixLength + 5]);
  }
  return true;
}

// HIHI, LOLO and discrete-major states count as major; every other state is minor.
bool Major(int state) {
  return state == heCommonHIHI || state == heCommonLOLO || state == heCommonDiscreteMajor;
}

// Two walks of the current alarm table, the first counting by severity so that the totals come
// before the per-alarm series. Only active rows count, and sRowIndex[1] holds the alarm state.
void Alarms(OutBuffer* out) {
  const IndexColumn* table = ptrCurrentAlarmTableIndex;
  if (!SegmentAttached(table)) return;
  int major = 0, minor = 0;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus != active) continue;
    if (Major(row.sRowIndex[1])) {
      ++major;
    } else {
      ++minor;
    }
  }
  Header(out, {"site_alarms", "gauge", "Alarms present now, by severity."});
  out->Appendf("site_alarms{severity=\"major\"} %d\nsite_alarms{severity=\"minor\"} %d\n", major,
               minor);
  Header(out, {"site_alarm_active", "gauge",
               "One series per alarm present now in the current alarm table."});
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus != active) continue;
    AlarmObject object{};
    out->Append("site_alarm_active{");
    // A string or jar alarm gets a string or substring label, then jar and property labels; jar is
    // written empty when it is zero.
    if (ParseAlarmOid(row.oidIndex, &object)) {
      const bool substring = std::strcmp(object.table, "substring") == 0;
      char number[12], jar[12] = "";
      std::snprintf(number, sizeof number, "%d", object.number);
      if (object.jar != 0) std::snprintf(jar, sizeof jar, "%d", object.jar);
      Label(out, substring ? "substring" : "string", number, true);
      Label(out, "jar", jar);
      Label(out, "property", object.what);
    } else {
      // A remote unit's or pack's alarm: named by its unit; anything else by its OID.
      char name[96];
      ReadingUnit unit{};
      // Remote-unit names are tried first; DescribeAlarmOid names any other OID.
      if (!RemoteUnitAlarmName(row.oidIndex, name, sizeof name))
        DescribeAlarmOid(row.oidIndex, name, sizeof name, &unit);
      Label(out, "unit", name, true);
      // property is kept, empty, so these series carry it as the parsed ones do.
      Label(out, "property", "");
    }
    Label(out, "level", AlarmStateWord(row.sRowIndex[1]));
    Label(out, "severity", Major(row.sRowIndex[1]) ? "major" : "minor");
    out->Append("} 1\n");
  }
}

// Writes the string, jar number and the jar's stored name as one brace-enclosed label set.
void JarLabels(OutBuffer* out, int string, int jar, const ZulBatJarDefinations& record) {
  char name[kJarNameBytes + 1];
  FieldText(record.cZulBatJarName, name);
  out->Append("{");
  LabelNumber(out, "string", string, true);
  LabelNumber(out, "jar", jar);
  Label(out, "name", name);
  out->Append("}");
}

void StringLabels(OutBuffer* out, int string, const ZulBatStringDefinations& record) {
  char name[kStringNameBytes + 1];
  FieldText(record.zulBatStringName, name);
  out->Append("{");
  LabelNumber(out, "string", string, true);
  Label(out, "name", name);
  out->Append("}");
}

// The jar families, each walking every string's jars once.
void Jars(OutBuffer* out) {
  struct JarFamily {
    Family family;
    int divisor;
    long (*value)(const ZulBatJarDefinations&);
  };
  // Each family pairs a name with its divisor and a reader; the jar voltage field is read at a
  // divisor of 1000.
  static const JarFamily kFamilies[] = {
      {{"site_jar_voltage_volts", "gauge", "Jar voltage."},
       1000,
       [](const ZulBatJarDefinations& j) -> long { return j.usZulBatJarVoltageHiRes; }},
      {{"site_jar_temperature_celsius", "gauge", "Jar temperature."},
       1,
       [](const ZulBatJarDefinations& j) -> long { return j.sZulBatJarTemperature; }},
      {{"site_jar_admittance_siemens", "gauge", "Jar cell admittance."},
       1,
       [](const ZulBatJarDefinations& j) -> long { return j.usZulBatJarCellAdmittance; }},
      {{"site_jar_admittance_change_percent", "gauge",
        "Change of the jar's admittance from its initial value."},
       1,
       [](const ZulBatJarDefinations& j) -> long { return j.sZulBatJarCellAdmittanceChange; }},
  };
  // The jar rows of each string in one walk of the jar table, rather than a walk per
  // string and family: the largest plant has 720 jars.
  static uint16_t rows[kMaxStrings + 1][kMaxJarsPerString];
  // Static to keep the grid off the stack; slot 0 is unused since strings number from 1. counts is
  // reset each call while the grid is not, and only counted slots are read.
  static int counts[kMaxStrings + 1];
  std::memset(counts, 0, sizeof counts);
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  // Without the battery model every count stays 0, so only headers are written.
  if (BatteryModelAttached()) {
    // A row index at or past kMaxJars ends the walk.
    for (uint16_t j = NextLogicalRow(jars, kFirstOfWalk); j != kNoRow && j < kMaxJars;
         j = NextLogicalRow(jars, j)) {
      const int s = jars->Row(j).sRowIndex[0];
      // Jars whose string number is out of range, or that come past kMaxJarsPerString in their
      // string, are left out.
      if (s >= 1 && s <= kMaxStrings && counts[s] < kMaxJarsPerString) rows[s][counts[s]++] = j;
    }
  }
  // Visits every gathered jar in ForEachString's order of strings and in table order within each,
  // passing the string, the jar number from sRowIndex[1] and its record.
  auto eachJar = [&](auto visit) {
    ForEachString([&](int s, uint16_t, const ZulBatStringDefinations&) {
      if (s < 1 || s > kMaxStrings) return;
      for (int k = 0; k < counts[s]; ++k) {
        const uint16_t j = rows[s][k];
        visit(s, jars->Row(j).sRowIndex[1], ptrZulBatBatteryObjects[j]);
      }
    });
  };
  for (const JarFamily& f : kFamilies) {
    Header(out, f.family);
    eachJar([&](int s, int j, const ZulBatJarDefinations& jar) {
      const long v = f.value(jar);
      // An absent reading writes no sample.
      if (!HasReading(v)) return;
      out->Append(f.family.name);
      JarLabels(out, s, j, jar);
      Value(out, v, f.divisor);
    });
  }
  Header(out, {"site_jar_sensor_ok", "gauge",
               "1 while the jar's sensor answers, 0 once its communication failed."});
  // Sensor state is written for every gathered jar, with no reading check, as 1 or 0.
  eachJar([&](int s, int j, const ZulBatJarDefinations& jar) {
    out->Append("site_jar_sensor_ok");
    JarLabels(out, s, j, jar);
    out->Append(JarSensorAnswers(jar.usZulBatJarSensorStatus) ? " 1\n" : " 0\n");
  });
}

// One pass of ForEachString per family, each sample labelled with the string's number and name.
void Strings(OutBuffer* out) {
  struct StringFamily {
    Family family;
    int divisor;
    long (*value)(int, const ZulBatStringDefinations&);
  };
  static const StringFamily kFamilies[] = {
      {{"site_string_voltage_volts", "gauge", "String voltage."},
       10,
       [](int, const ZulBatStringDefinations& s) -> long { return s.usZulBatStringVoltage; }},
      {{"site_string_current_amperes", "gauge", "String discharge current."},
       1,
       [](int, const ZulBatStringDefinations& s) -> long {
         return s.sZulBatStringDischargeCurrent;
       }},
      {{"site_string_float_current_amperes", "gauge",
        "Float current into the string, from its float-current unit (negative out of it)."},
       100,
       [](int n, const ZulBatStringDefinations& s) -> long { return StringFloatCurrent(n, s); }},
      {{"site_string_temperature_celsius", "gauge", "Temperature of the string's warmest jar."},
       1,
       [](int, const ZulBatStringDefinations& s) -> long {
         return s.sZulBatStringHighestTemperature;
       }},
      {{"site_string_discharging", "gauge", "1 while the string discharges."},
       1,
       [](int, const ZulBatStringDefinations& s) -> long {
         // Discharge status 2 is discharging; any other value writes 0.
         return s.usZulBatStringDischargeStatus == 2 ? 1 : 0;
       }},
      {{"site_string_jars", "gauge", "Jars of the string."},
       1,
       [](int, const ZulBatStringDefinations& s) -> long { return s.usZulBatStringJars; }},
      {{"site_string_jar_voltage_spread_volts", "gauge",
        "Difference between the string's highest and lowest jar."},
       1000,
       [](int, const ZulBatStringDefinations& s) -> long {
         return s.usZulBatStringJarVoltageDeltaHiRes;
       }},
  };
  for (const StringFamily& f : kFamilies) {
    Header(out, f.family);
    ForEachString([&](int n, uint16_t, const ZulBatStringDefinations& s) {
      const long v = f.value(n, s);
      if (!HasReading(v)) return;
      out->Append(f.family.name);
      StringLabels(out, n, s);
      Value(out, v, f.divisor);
    });
  }
}

// Remaining runtime per bank, written unscaled; banks without a reading are skipped. The bank
// number comes from the row index, and the name label is built from it, e.g. "Bank 2".
void Banks(OutBuffer* out) {
  const IndexColumn* banks = ptrZulBatBankIndex;
  if (!SegmentAttached(banks) || !SegmentAttached(ptrZulBatBankObjects)) return;
  Header(out, {"site_bank_runtime_minutes", "gauge", "Remaining run time of the bank."});
  // A row at or past kMaxBanks ends the walk; the objects array is read at the same row.
  for (uint16_t r = NextLogicalRow(banks, kFirstOfWalk); r != kNoRow && r < kMaxBanks;
       r = NextLogicalRow(banks, r)) {
    const ZulBatBankDefinations& bank = ptrZulBatBankObjects[r];
    if (!HasReading(bank.usZulBatBankRemainingRuntime)) continue;
    const int number = banks->Row(r).sRowIndex[0];
    char name[16];
    std::snprintf(name, sizeof name, "Bank %d", number);
    out->Append("site_bank_runtime_minutes{");
    LabelNumber(out, "bank", number, true);
    Label(out, "name", name);
    out->Appendf("} %u\n", bank.usZulBatBankRemainingRuntime);
  }
}

// Ambient temperature per thermal group, labelled with the group number from the row index and
// written unscaled.
void Thermal(OutBuffer* out) {
  const IndexColumn* groups = ptrZulThermalinkGroupIndex;
  if (!SegmentAttached(groups) || !SegmentAttached(ptrZulThermalinkGroupObjects)) return;
  Header(out, {"site_thermal_group_ambient_temperature_celsius", "gauge",
               "Ambient temperature of the thermal group."});
  for (uint16_t r = NextLogicalRow(groups, kFirstOfWalk); r != kNoRow && r < kMaxThermalGroups;
       r = NextLogicalRow(groups, r)) {
    const ZulThermalinkGroupDefinations& g = ptrZulThermalinkGroupObjects[r];
    if (!HasReading(g.sZulThermalinkGroupAmbientTemperature)) continue;
    out->Append("site_thermal_group_ambient_temperature_celsius{");
    LabelNumber(out, "group", groups->Row(r).sRowIndex[0], true);
    out->Appendf("} %d\n", g.sZulThermalinkGroupAmbientTemperature);
  }
}

// Words for the type label; any other kind is written as "unit".
const char* UnitType(RemoteUnitKind kind) {
  switch (kind) {
    case remoteUnitRim: return "input monitor";
    case remoteUnitRom: return "output module";
    case remoteUnitFcs: return "float-current sensor";
    case remoteUnitUgm: return "ground monitor";
    case remoteUnitMbi: return "Modbus interface";
    default: return "unit";
  }
}

// Four families over the remote-unit table, one walk each; the unit label is the unit's number and
// type is its kind in words.
void Units(OutBuffer* out) {
  const IndexColumn* units = ptrZulRaUnitIndex;
  if (!SegmentAttached(units) || !SegmentAttached(ptrZulRaUnitTableObjects)) return;
  struct UnitFamily {
    Family family;
    long (*value)(const ZulRaUnitTableDefinations&);
  };
  static const UnitFamily kFamilies[] = {
      {{"site_unit_communication_ok", "gauge", "1 while the remote unit answers on the P-Bus."},
       [](const ZulRaUnitTableDefinations& u) -> long { return u.usZulRaUnitStatus == 1 ? 1 : 0; }},
      {{"site_unit_temperature_celsius", "gauge", "Temperature measured by the remote unit."},
       [](const ZulRaUnitTableDefinations& u) -> long { return u.sZulRaUnitTemperature; }},
      {{"site_unit_polls_total", "counter", "P-Bus polls of the remote unit."},
       [](const ZulRaUnitTableDefinations& u) -> long {
         return static_cast<long>(u.uiZulRaUnitPolls);
       }},
      {{"site_unit_errors_total", "counter", "P-Bus errors of the remote unit."},
       [](const ZulRaUnitTableDefinations& u) -> long {
         return static_cast<long>(u.uiZulRaUnitErrors);
       }},
  };
  for (const UnitFamily& f : kFamilies) {
    Header(out, f.family);
    for (uint16_t r = NextLogicalRow(units, kFirstOfWalk);
         r != kNoRow && r < units->usMaximumNumberOfRows; r = NextLogicalRow(units, r)) {
      const int entity = units->Row(r).sRowIndex[0];
      const RemoteUnitKind kind = RemoteUnitKindOf(entity);
      const long v = f.value(ptrZulRaUnitTableObjects[r]);
      // Gauges without a reading are skipped; counters, whose type begins with c, are written
      // whatever their value.
      if (!HasReading(v) && f.family.type[0] == 'g') continue;
      char unit[24];
      std::snprintf(unit, sizeof unit, "%d", RemoteUnitNumber(entity));
      out->Append(f.family.name);
      out->Append("{");
      Label(out, "unit", unit, true);
      Label(out, "type", UnitType(kind));
      // Written unscaled as a whole number.
      out->Appendf("} %ld\n", v);
    }
  }
}

// One sample per Modbus pack, labelled unit.device, e.g. "2.3" for device 3 behind interface 2;
// status 1 writes 1, any other value 0.
void Packs(OutBuffer* out) {
  const IndexColumn* devices = ptrZulRaDeviceIndex;
  if (!SegmentAttached(devices) || !SegmentAttached(ptrZulRaDeviceTableObjects)) return;
  Header(out, {"site_pack_communication_ok", "gauge",
               "1 while the lithium pack answers its Modbus interface."});
  for (uint16_t r = NextLogicalRow(devices, kFirstOfWalk);
       r != kNoRow && r < devices->usMaximumNumberOfRows; r = NextLogicalRow(devices, r)) {
    const ZulRaDeviceTableDefinations& d = ptrZulRaDeviceTableObjects[r];
    char pack[24];
    std::snprintf(pack, sizeof pack, "%d.%d", RemoteUnitNumber(devices->Row(r).sRowIndex[0]),
                  devices->Row(r).sRowIndex[1]);
    out->Append("site_pack_communication_ok{");
    Label(out, "pack", pack, true);
    out->Appendf("} %d\n", d.usZulRaMbiDeviceComStatus == 1 ? 1 : 0);
  }
}

// Loop counters of the eight daemons, then poll and error totals of both buses, read from the
// common volatile memory segment.
void Processes(OutBuffer* out) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm)) return;
  Header(out, {"site_daemon_loops_total", "counter", "Each process's loop counter."});
  const struct {
    const char* daemon;
    uint32_t loops;
  } kLoops[] = {
      {"main", cvm->mainTaskLoops},       {"cellpoll", cvm->cellPollTaskLoops},
      {"auxpoll", cvm->auxPollTaskLoops}, {"mibagent", cvm->mibagentLoops},
      {"web", cvm->webTaskLoops},         {"modbus", cvm->uiModBusTaskLoops},
      {"dnp3", cvm->dnp3TaskLoops},       {"logging", cvm->loggingTaskLoops},
  };
  for (const auto& l : kLoops)
    out->Appendf("site_daemon_loops_total{daemon=\"%s\"} %u\n", l.daemon, l.loops);
  Header(out, {"site_bus_polls_total", "counter", "Polls on the sensor bus and the P-Bus."});
  out->Appendf("site_bus_polls_total{bus=\"sensor\"} %u\nsite_bus_polls_total{bus=\"pbus\"} %u\n",
               cvm->uiBatterySensorPolls, cvm->totalRemPolls);
  Header(out, {"site_bus_errors_total", "counter", "Errors on the sensor bus and the P-Bus."});
  out->Appendf("site_bus_errors_total{bus=\"sensor\"} %u\nsite_bus_errors_total{bus=\"pbus\"} %u\n",
               cvm->uiBatterySensorErrors, cvm->totalRemErrors);
}

}  // namespace

// The sections always run in this order, each appending to out; false when out reports overflow,
// meaning the text is incomplete.
bool WriteMetrics(OutBuffer* out) {
  Site(out);
  Alarms(out);
  Jars(out);
  Strings(out);
  Banks(out);
  Thermal(out);
  Units(out);
  Packs(out);
  Processes(out);
  return !out->overflowed();
}
