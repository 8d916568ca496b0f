/*
 * Estimates, once per pass, how long each bank's member strings can carry its load, and writes the
 * bank's and each member's quality factor into the shared records. UpdateBanks walks the banks
 * downward, and UpdateBank gathers each bank's members (physical strings 1 and 2, or the active
 * virtual strings) with CollectMembers, creating the bank row when members name a bank that has
 * none. It then aggregates voltage, cutoff, discharge status and current, and hands off to
 * FromMeasurements while a measured discharge runs, or to FromEstimates otherwise. The discharge
 * start time and the slope reference point live in the bank record and carry over from pass to
 * pass. RunTime2 does nothing until the initialization flags are seen, reloads the specs table,
 * and then runs the update.
 */
#include "main/bank_runtime.h"

#include <cstdio>
#include <cstring>

#include "common/datafile/unit_files.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"
#include "common/records/sentinels.h"
#include "common/platform/board.h"

namespace {

// Values of the member and bank discharge status; any member equal to kDischarging makes the bank
// discharge.
constexpr uint16_t kDischarging = 2;
constexpr uint16_t kNotDischarging = 1;
// Written through Member::specFound for each member with jars, on every pass that computes
// amp-hours.
constexpr uint8_t kSpecFound = 2;
constexpr uint8_t kSpecNotFound = 1;
// Reports of missing models beyond this count collapse into one final message, then silence.
constexpr int kSpecNotFoundReports = 10;
constexpr int64_t kSlopeMinChange = 200;  // voltage change × 100: 2 units of the string voltage

// Latched true once the initialization flags are seen; only ResetRunTimeForTest clears it.
bool g_ready = false;
// Shared across all banks and models; it stops growing at kSpecNotFoundReports + 1.
int g_specNotFoundReports = 0;

// One member string of a bank, physical or virtual, seen through the fields the
// estimate reads and writes.
struct Member {
  const char* model;
  uint16_t voltage;
  uint16_t jars;
  uint16_t dischargeStatus;
  int16_t dischargeCurrent;
  // Pointers into the shared-memory record, so ComputeAmpHours writes results straight back to the
  // string or virtual string.
  uint8_t* qualityFactor;
  uint8_t* specFound;
  // Rows of its jars in the jar records: through the string's own jar index or, for a
  // virtual string, the virtual-jar index (whose rows are the physical jars' rows).
  const IndexColumn* jarIndex;
  // First index key used with jarIndex: the string number for a physical string, the virtual row's
  // own key otherwise.
  int jarKey;
  uint16_t firstJarRow;  // kNoRow when the first jar does not exist
};

// At least 2, because the physical-string path collects strings 1 and 2.
constexpr int kMaxMembers = kMaxVirtualStrings > 2 ? kMaxVirtualStrings : 2;

struct Members {
  int count = 0;
  Member list[kMaxMembers];
};

// Clamps into the uint16 range: -5 gives 0, 70000 gives 65535.
uint16_t Saturate16(int64_t value) {
  if (value < 0) return 0;
  return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value);
}

// Answers kNoRow both when the index segment is not attached and when the found row is out of
// range, so callers need only one test.
uint16_t JarRowOf(const IndexColumn* index, int key, int jar) {
  if (!SegmentAttached(index)) return kNoRow;
  const uint16_t row = FindIndexedRow(index, key, jar);
  return row < kMaxJars ? row : kNoRow;
}

// Leaves count at 0 when the needed segments are not attached; a bank with no members is then
// skipped or left unchanged by the callers.
void CollectMembers(int bank, Members* out) {
  out->count = 0;
  if (UsingVirtualStrings()) {
    const IndexColumn* index = ptrZulBatVirtualStringIndex;
    if (!SegmentAttached(index) || !SegmentAttached(ptrZulBatVirtualStringObjects)) return;
    // Never scans more rows than either the index holds or kMaxVirtualStrings allows.
    const int rows = index->usMaximumNumberOfRows < kMaxVirtualStrings ? index->usMaximumNumberOfRows
                                                                      : kMaxVirtualStrings;
    for (int r = 0; r < rows && out->count < kMaxMembers; ++r) {
      if (index->Row(r).eRowStatus != active) continue;
      ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[r];
      if (v.ucZulBatVirtualStringBatteryBank != bank) continue;
      Member& m = out->list[out->count++];
      m.model = v.cZulBatVirtualStringBatteryModel;
      m.voltage = v.usZulBatVirtualStringVoltage;
      m.jars = v.usZulBatVirtualStringJars;
      m.dischargeStatus = v.usZulBatVirtualStringDischargeStatus;
      m.dischargeCurrent = v.sZulBatVirtualStringDischargeCurrent;
      m.qualityFactor = &v.ucZulBatVirtualStringQualityFactor;
      m.specFound = &v.ucZulBatVirtualStringBatSpecFound;
      m.jarIndex = ptrZulBatVirtualBatteryIndex;
      m.jarKey = index->Row(r).sRowIndex[0];
      // The first jar is looked up in the physical jar index at the parent's starting jar, since
      // virtual jars share those rows.
      m.firstJarRow = JarRowOf(ptrZulBatBatteryIndex, v.ucZulBatVirtualStringParentString,
                               v.ucZulBatVirtualStringParentStartingJar);
    }
    return;
  }
  if (!SegmentAttached(ptrZulBatStringIndex) || !SegmentAttached(ptrZulBatStringObjects)) return;
  // Only string numbers 1 and 2 are considered; a number without an index row is skipped.
  for (int s = 1; s <= 2; ++s) {
    const uint16_t row = FindIndexedRow(ptrZulBatStringIndex, s);
    if (row >= kMaxStrings) continue;
    ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
    if (string.ucZulBatStringBatteryBank != bank) continue;
    Member& m = out->list[out->count++];
    m.model = string.cZulBatStringBatteryModel;
    m.voltage = string.usZulBatStringVoltage;
    m.jars = string.usZulBatStringJars;
    m.dischargeStatus = string.usZulBatStringDischargeStatus;
    m.dischargeCurrent = string.sZulBatStringDischargeCurrent;
    m.qualityFactor = &string.ucZulBatStringQualityFactor;
    m.specFound = &string.ucZulBatStringBatSpecFound;
    m.jarIndex = ptrZulBatBatteryIndex;
    m.jarKey = s;
    m.firstJarRow = JarRowOf(ptrZulBatBatteryIndex, s, 1);
  }
}

// Reads the row without checking it; call only after HasFirstJar answers true.
int FirstJarType(const Member& m) { return ptrZulBatBatteryObjects[m.firstJarRow].ucZulBatJarType; }

bool HasFirstJar(const Member& m) { return m.firstJarRow != kNoRow && SegmentAttached(ptrZulBatBatteryObjects); }

// 100 + the average cell admittance change of the member's jars / 5 (a change of -20 %
// leaves 96 % of the capacity); 100 when no jar has measured one.
uint8_t QualityFactor(const Member& m) {
  if (!SegmentAttached(ptrZulBatBatteryObjects)) return 100;
  int64_t sum = 0;
  int count = 0;
  // Jars are visited by number from 1, capped at kMaxJarsPerString; a missing jar row is skipped,
  // not treated as zero.
  for (int j = 1; j <= m.jars && j <= kMaxJarsPerString; ++j) {
    const uint16_t row = JarRowOf(m.jarIndex, m.jarKey, j);
    if (row == kNoRow) continue;
    const int16_t change = ptrZulBatBatteryObjects[row].sZulBatJarCellAdmittanceChange;
    // Unmeasured or unread jars stay out of both the sum and the count, so they do not pull the
    // average toward zero.
    if (change == static_cast<int16_t>(kNoValue) || change == static_cast<int16_t>(kNoReading)) continue;
    sum += change;
    ++count;
  }
  if (count == 0) return 100;
  // Integer division truncates toward zero: an average of -40 gives 100 - 8 = 92, and an average
  // of -7 gives 100 - 1 = 99.
  const int64_t quality = 100 + (sum / count) / 5;
  return quality < 0 ? 0 : (quality > 255 ? 255 : static_cast<uint8_t>(quality));
}

void ReportSpecNotFound(const char* model) {
  if (g_specNotFoundReports < kSpecNotFoundReports) {
    ++g_specNotFoundReports;
    // An empty model name is reported as "(no model)" so the message still says which case
    // occurred.
    HandleError(-1, "Battery spec find", model[0] != '\0' ? model : "(no model)", "RunTime2()");
  } else if (g_specNotFoundReports == kSpecNotFoundReports) {
    ++g_specNotFoundReports;
    HandleError(-1, "Final Message - Battery spec find", model[0] != '\0' ? model : "(no model)",
                "RunTime2()");
  }
}

// Amp-hours of the bank at `load` amperes shared by its strings; answers the bank's
// quality factor (the members' average).
uint8_t ComputeAmpHours(ZulBatBankDefinations& bank, const Members& members, const BatterySpecsTable& specs,
                        int32_t load) {
  // The load is split evenly over the bank's strings: 50 A over 2 strings gives 25 A each.
  // UpdateBank returns before reaching here when the string count is 0, which keeps this division
  // safe.
  const int32_t perString = load / bank.usZulBatBankStrings;
  int64_t total = 0, adjusted = 0, quality = 0;
  int counted = 0;
  for (int k = 0; k < members.count; ++k) {
    const Member& m = members.list[k];
    // A member without jars is not part of the bank's strings, so carries none of the load.
    if (m.jars == 0) continue;
    const BatterySpecs* spec = FindBatterySpecs(specs, m.model);
    int32_t runTime = kNoValue;
    if (spec != nullptr) {
      // The run time, in minutes, that the model's table gives at the per-string current.
      runTime = RunTime_GetStringRunTimeFromBatterySpecs(*spec, perString);
      *m.specFound = kSpecFound;
    } else {
      *m.specFound = kSpecNotFound;
      ReportSpecNotFound(m.model);
    }
    const uint8_t q = QualityFactor(m);
    *m.qualityFactor = q;
    // Amp-hours = amperes × minutes / 60: 50 A for 94 min gives 78 Ah, truncated.
    const int64_t ampHours = static_cast<int64_t>(perString) * runTime / 60;
    total += ampHours;
    // Derated by the member's quality: 78 Ah at 96 gives 74 Ah.
    adjusted += ampHours * q / 100;
    quality += q;
    ++counted;
  }
  bank.usZulBatBankTotalAmpHours = Saturate16(total);
  bank.usZulBatBankTotalAdjustedAmpHours = Saturate16(adjusted);
  // The bank's quality is the plain average of the counted members: 100 and 90 give 95. It is 100
  // when no member has jars.
  return counted > 0 ? static_cast<uint8_t>(quality / counted) : 100;
}

void EstimatedRunTimes(ZulBatBankDefinations& bank, int32_t load) {
  // With no load there is no run time, so both estimates get kNoValue instead of a division by
  // zero.
  if (load == 0) {
    bank.uiZulBatBankEstimatedRunTime = kNoValue;
    bank.usZulBatBankAdjustedEstimatedRuntime = kNoValue;
    return;
  }
  // Minutes = Ah × 60 / load: 78 Ah at 50 A gives 93 (93.6 truncated). A negative load would make
  // this negative, so it is clamped to 0.
  const int64_t estimate = static_cast<int64_t>(bank.usZulBatBankTotalAmpHours) * 60 / load;
  bank.uiZulBatBankEstimatedRunTime = estimate < 0 ? 0 : static_cast<uint32_t>(estimate);
  bank.usZulBatBankAdjustedEstimatedRuntime =
      Saturate16(static_cast<int64_t>(bank.usZulBatBankTotalAdjustedAmpHours) * 60 / load);
}

// Used while no measured discharge is running. It computes from the configured expected load and
// clears all discharge tracking, so the next discharge starts with a fresh start time, slope
// reference and cutoff flag. It also zeroes the open-circuit and cutoff voltages that UpdateBank
// has just set.
void FromEstimates(ZulBatBankDefinations& bank, const Members& members, const BatterySpecsTable& specs) {
  const int32_t load = bank.usZulBatBankEstimatedLoad;
  bank.usZulBatBankLoad = static_cast<uint16_t>(load);
  const uint8_t quality = ComputeAmpHours(bank, members, specs, load);
  bank.uiZulBatBankDischargeStartTime = 0;
  bank.uiZulBatBankPreviousVoltageTime = 0;
  bank.iZulBatBankVoltageSlope = 0;
  bank.usZulBatBankPreviousVoltage = 0;
  bank.usZulBatBankOpenCircuitVoltage = 0;
  bank.ucZulBatBankBelowCutoffVoltage = 0;
  bank.usZulBatBankCutoffVoltage = 0;
  EstimatedRunTimes(bank, load);
  bank.usZulBatBankDischargeTime = 0;
  bank.usZulBatBankRemainingRuntimeAmpHour = kNoValue;
  bank.usZulBatBankRemainingRuntimeVoltageSlope = kNoValue;
  bank.usZulBatBankRemainingRuntime = bank.usZulBatBankAdjustedEstimatedRuntime;
  bank.ucZulBatBankQualityFactor = quality;
}

// The slope of the bank voltage in units × 100 per minute, from a reference point
// taken once the discharge has settled (over a minute, at or below open circuit) and
// moved on each change of 2 units or more.
void VoltageSlope(ZulBatBankDefinations& bank, int bankNumber, const RunTimeClock& clock) {
  const int ocv = GetBankOpenCircuitVoltage(bankNumber);
  bank.usZulBatBankOpenCircuitVoltage = static_cast<uint16_t>(ocv);
  // Seconds since the discharge started, on the monotonic clock.
  const uint32_t lasted = clock.monotonic - bank.uiZulBatBankDischargeStartTime;
  // Whole minutes since the reference point, on the UTC clock; this is negative if UTC stepped
  // backwards.
  const int64_t minutes = (clock.utc - static_cast<int64_t>(bank.uiZulBatBankPreviousVoltageTime)) / 60;
  // Before the first minute of discharge, above open circuit, or after a clock step back, the
  // reference simply follows the voltage and the slope reads 0.
  if (lasted > 60 && bank.usZulBatBankVoltage <= bank.usZulBatBankOpenCircuitVoltage && minutes >= 0) {
    const int64_t change = (static_cast<int64_t>(bank.usZulBatBankVoltage) - bank.usZulBatBankPreviousVoltage) * 100;
    // Within the same minute, or with a change under 2 units, the old slope and reference stay. In
    // the tests, 990 to 989 (change -100) keeps a slope of -500.
    if (minutes == 0 || (change < kSlopeMinChange && change > -kSlopeMinChange)) return;
    // From a reference of 1000, reading 990 two minutes later gives -1000 / 2 = -500 per minute;
    // the reference then moves to 990 at this time.
    bank.iZulBatBankVoltageSlope = static_cast<int32_t>(change / minutes);
    bank.usZulBatBankPreviousVoltage = bank.usZulBatBankVoltage;
    bank.uiZulBatBankPreviousVoltageTime = static_cast<uint32_t>(clock.utc);
    return;
  }
  bank.usZulBatBankPreviousVoltage = bank.usZulBatBankVoltage;
  bank.uiZulBatBankPreviousVoltageTime = static_cast<uint32_t>(clock.utc);
  bank.iZulBatBankVoltageSlope = 0;
}

void FromMeasurements(ZulBatBankDefinations& bank, int bankNumber, const Members& members,
                      const BatterySpecsTable& specs, const RunTimeClock& clock) {
  const int32_t load = bank.sZulBatBankMeasuredDischargeCurrent;
  bank.usZulBatBankLoad = static_cast<uint16_t>(load);
  const uint8_t quality = ComputeAmpHours(bank, members, specs, load);
  EstimatedRunTimes(bank, load);
  // A start time of 0 marks "no discharge", so the first measured pass records the start.
  if (bank.uiZulBatBankDischargeStartTime == 0) {
    // 0 means "not discharging", so a start in the very first second counts as 1.
    bank.uiZulBatBankDischargeStartTime = clock.monotonic != 0 ? clock.monotonic : 1;
    LogDebugf("System RunTime(),Bank %d EstimatedLoad %d Amps EstimatedRunTime %d Min", bankNumber,
              static_cast<int>(load), static_cast<int>(bank.uiZulBatBankEstimatedRunTime));
  }
  bank.usZulBatBankDischargeTime =
      Saturate16((static_cast<int64_t>(clock.monotonic) - bank.uiZulBatBankDischargeStartTime) / 60);
  // Remaining by amp-hours is the adjusted estimate less the elapsed minutes, floored at 0: 60 - 2
  // = 58.
  const int64_t left = static_cast<int64_t>(bank.usZulBatBankAdjustedEstimatedRuntime) - bank.usZulBatBankDischargeTime;
  bank.usZulBatBankRemainingRuntimeAmpHour = Saturate16(left);

  VoltageSlope(bank, bankNumber, clock);
  if (bank.iZulBatBankVoltageSlope < 0) {
    // Both factors are negative while the voltage is above cutoff, so the result is positive
    // minutes: (840 - 990) × 100 / -500 = 30. Below cutoff it is negative and saturates to 0.
    const int64_t byVoltage = (static_cast<int64_t>(bank.usZulBatBankCutoffVoltage) - bank.usZulBatBankVoltage) * 100 /
                              bank.iZulBatBankVoltageSlope;
    bank.usZulBatBankRemainingRuntimeVoltageSlope = Saturate16(byVoltage);
  } else {
    // A flat or rising slope gives no voltage-based estimate.
    bank.usZulBatBankRemainingRuntimeVoltageSlope = kNoValue;
  }
  // The smaller of the two estimates wins; kNoValue is large, so a missing slope leaves the
  // amp-hour figure.
  bank.usZulBatBankRemainingRuntime =
      bank.usZulBatBankRemainingRuntimeAmpHour < bank.usZulBatBankRemainingRuntimeVoltageSlope
          ? bank.usZulBatBankRemainingRuntimeAmpHour
          : bank.usZulBatBankRemainingRuntimeVoltageSlope;

  // Reported once per discharge: the flag is cleared only by FromEstimates.
  if (bank.usZulBatBankVoltage < bank.usZulBatBankCutoffVoltage && bank.ucZulBatBankBelowCutoffVoltage == 0) {
    LogDebugf("System RunTime,Bank %d CUTOFF %d volts", bankNumber, bank.usZulBatBankVoltage);
    std::printf("****************************************\n\r");
    std::printf("%s CUTOFF  cutoffVoltage %d, bank Voltage %d\n\r", "RunTime2()", bank.usZulBatBankCutoffVoltage,
                bank.usZulBatBankVoltage);
    std::printf("****************************************\n\r");
    bank.ucZulBatBankBelowCutoffVoltage = 1;
  }
  LogDebugf("System RunTime,Bank %d Load %d Amps DischargeTime %d Min RemainingTime %d Min "
            "VoltageRemainingTime %d Min slope %d mV/Min",
            bankNumber, static_cast<int>(load), bank.usZulBatBankDischargeTime, bank.usZulBatBankRemainingRuntime,
            bank.usZulBatBankRemainingRuntimeVoltageSlope, static_cast<int>(bank.iZulBatBankVoltageSlope));
  bank.ucZulBatBankQualityFactor = quality;
}

void UpdateBank(int bankNumber, const BatterySpecsTable& specs, const RunTimeClock& clock) {
  Members members;
  CollectMembers(bankNumber, &members);
  uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bankNumber);
  if (row >= kMaxBanks) {
    // Strings name a bank that has no file yet: it comes into being with them.
    if (members.count == 0) return;
    const int created = CreateBank(bankNumber);
    if (created < 0 || created >= kMaxBanks) return;
    row = static_cast<uint16_t>(created);
  }
  ZulBatBankDefinations& bank = ptrZulBatBankObjects[row];

  int strings = 0, withFirstJar = 0;
  int64_t voltage = 0, cutoff = 0;
  bool discharging = false;
  for (int k = 0; k < members.count; ++k) {
    const Member& m = members.list[k];
    // Only members with jars count as strings, but every member's voltage enters the average
    // below.
    if (m.jars > 0) ++strings;
    voltage += m.voltage;
    if (HasFirstJar(m)) {
      const int type = FirstJarType(m);
      // Cell cutoff in mV × cells × jars, averaged and then divided by 100 into string-voltage
      // units: 1750 × 6 × 8 / 100 = 840.
      cutoff += static_cast<int64_t>(GetCellCutoffVoltage(type)) * GetNumberOfCellsPerJar(type) * m.jars;
      ++withFirstJar;
    }
    if (m.dischargeStatus == kDischarging) discharging = true;
  }
  bank.usZulBatBankStrings = static_cast<uint16_t>(strings);
  bank.usZulBatBankVoltage = members.count > 0 ? Saturate16(voltage / members.count) : 0;
  bank.usZulBatBankCutoffVoltage = withFirstJar > 0 ? Saturate16(cutoff / withFirstJar / 100) : 0;
  bank.usZulBatBankDischargeStatus = discharging ? kDischarging : kNotDischarging;
  // A bank without jar-bearing strings keeps its previous run-time values and is not counted as
  // updated.
  if (strings == 0) return;

  int64_t current = 0;
  for (int k = 0; k < members.count; ++k) {
    const int16_t c = members.list[k].dischargeCurrent;
    // Members with no current reading are left out of the sum; the total is clamped to the int16
    // range.
    if (c != static_cast<int16_t>(kNoReading)) current += c;
  }
  bank.sZulBatBankMeasuredDischargeCurrent =
      static_cast<int16_t>(current > 32767 ? 32767 : (current < -32768 ? -32768 : current));

  const int16_t measured = bank.sZulBatBankMeasuredDischargeCurrent;
  // The measured path needs a discharging member and a usable, nonzero current. Losing the current
  // mid-discharge falls back to the estimate and ends the tracked discharge.
  if (discharging && measured != 0 && measured != static_cast<int16_t>(kNoReading)) {
    FromMeasurements(bank, bankNumber, members, specs, clock);
  } else {
    FromEstimates(bank, members, specs);
  }
  // Bumped on every pass that reaches the run-time computation.
  ++bank.usZulBatBankUpdateRequired;
}

// Per jar type: cells per jar, and the per-cell cutoff and open-circuit voltages.
struct JarTypeConstants {
  int type;
  int cellsPerJar;
  int cellCutoff;       // mV
  int cellOpenCircuit;  // mV
};
constexpr JarTypeConstants kJarTypes[] = {
    {1, 1, 1000, 1200}, {3, 2, 1000, 1200},  {4, 3, 1000, 1200},
    {6, 3, 1750, 2120}, {12, 6, 1750, 2120}, {16, 8, 1750, 2120},
};
constexpr JarTypeConstants kOtherJarType = {0, 1, 1750, 2120};

// Any type not in kJarTypes, including 0, gets kOtherJarType.
const JarTypeConstants& JarType(int type) {
  for (const JarTypeConstants& t : kJarTypes) {
    if (t.type == type) return t;
  }
  return kOtherJarType;
}

}  // namespace

bool UsingVirtualStrings() {
  // Without the agent segment, physical strings are used.
  if (!SegmentAttached(ptrZulBatAgentObjects)) return false;
  const uint8_t mode = ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings;
  return mode == virtualStringsCombined || mode == virtualStringsSplit;
}

int GetNumberOfCellsPerJar(int jarType) { return JarType(jarType).cellsPerJar; }
int GetCellCutoffVoltage(int jarType) { return JarType(jarType).cellCutoff; }
int GetCellOpenCircuitVoltage(int jarType) { return JarType(jarType).cellOpenCircuit; }

int GetStringOpenCircuitVoltage(int jarType, int jars) {
  // Cell mV × cells × jars / 100 gives tenths of a volt: 2120 × 6 × 8 / 100 = 1017.
  return GetCellOpenCircuitVoltage(jarType) * GetNumberOfCellsPerJar(jarType) * jars / 100;
}

// Members are taken in CollectMembers order, so the first member with an existing first jar
// decides.
int GetBankOpenCircuitVoltage(int bank) {
  Members members;
  CollectMembers(bank, &members);
  for (int k = 0; k < members.count; ++k) {
    const Member& m = members.list[k];
    if (HasFirstJar(m)) return GetStringOpenCircuitVoltage(FirstJarType(m), m.jars);
  }
  return kNoValue;
}

void UpdateBanks(const BatterySpecsTable& specs, const RunTimeClock& clock) {
  if (!SegmentAttached(ptrZulBatBankIndex) || !SegmentAttached(ptrZulBatBankObjects)) return;
  // Each bank number is visited whether or not it has a row, so UpdateBank can create the missing
  // ones.
  for (int bank = kMaxBanks; bank >= 1; --bank) UpdateBank(bank, specs, clock);
}

void RunTime2() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm)) return;
  if (!g_ready) {
    // The strings flag that counts depends on the virtual-string mode in force.
    const bool stringsReady = UsingVirtualStrings() ? cvm->virtualStringsInitialized == 1
                                                    : cvm->usStringsInitialized == kStringsInitDone;
    if (cvm->usRemInitialized != kRemInitDone || cvm->usSiteControllerInitComplete != kSiteControllerInitDone ||
        !stringsReady) {
      return;
    }
    g_ready = true;
  }
  // The request flag is cleared before the reload, so each change of models forces exactly one
  // reload.
  const bool modelsChanged = cvm->ucCheckBatteryModels != 0;
  if (modelsChanged) cvm->ucCheckBatteryModels = 0;
  LoadBatterySpecsFile(modelsChanged);
  // The controller clock, like the other limits of minutes: a simulated site can run
  // a discharge of many minutes in seconds.
  const RunTimeClock clock{static_cast<uint32_t>(platform::ControllerMonotonicSeconds()),
                           platform::ControllerWallSeconds()};
  UpdateBanks(BatterySpecsInForce(), clock);
}

void ResetRunTimeForTest() {
  g_ready = false;
  g_specNotFoundReports = 0;
}
