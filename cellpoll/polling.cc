/*
 * Runs one polling pass over the sensor ports and keeps the shared string and jar records and
 * alarm summaries current. BatterySensorPolling decides whether to rediscover and then hands each
 * port to PollPort, which selects the port, honours reset and discovery requests, and passes each
 * jar to PollJar. PollJar reads the jar through GetSensorData, which retries and keeps the poll
 * and error counters, and then stores its status, gathers voltage, temperature and impedance into
 * a StringPass and runs Equalize. StoreStringResults writes that pass into the string record, and
 * alarm states are folded into summaries that PublishSummaries writes out at the end. Setting
 * exitAllLoops ends the pass at once and skips publishing. InitBatterySensorPolling resets the
 * shared state, runs a first Discovery and sets the first rediscovery threshold.
 */
#include "cellpoll/polling.h"

#include <sys/sysinfo.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/property/alarm_summary.h"
#include "cellpoll/discovery.h"
#include "cellpoll/admittance.h"
#include "cellpoll/equalize.h"
#include "cellpoll/polling_cycles.h"
#include "cellpoll/virtual_string_updates.h"
#include "cellpoll/port_units.h"
#include "cellpoll/readings.h"
#include "cellpoll/sensor_commands.h"
#include "cellpoll/sensor_frame.h"
#include "cellpoll/sensor_ports.h"
#include "cellpoll/thermal_processing.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/model_rows.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/records/battery_records.h"
#include "common/records/status_codes.h"
#include "common/model/battery_model.h"
#include "common/model/discharge.h"
#include "common/records/thermal_records.h"
#include "common/model/virtual_strings.h"
#include "common/platform/board.h"

namespace {

constexpr const char* kTag = "cellpoll";
// Limit for the common-memory counters; the per-string counters go up to 0xFFFFFFFF.
constexpr uint32_t kSaturated = 0x7FFFFFFF;
constexpr uint16_t kJarCounterMax = 65535;
constexpr int kTriesNormal = 10;
constexpr int kTriesTestFixture = 3;
constexpr uint32_t kRetryPauseMs = 100;
// Eight hours: until then, rediscovery is allowed even during a discharge.
constexpr long kEarlyUptimeSeconds = 28800;

// The strings word of the last pass line printed; -1: print the next one.
int32_t g_shownInitialized = -1;
// Every failed try in GetSensorData, on any jar; zeroed by InitBatterySensorPolling.
uint32_t g_totalComErrors = 0;

CommonVolatileMemory& Common() { return *ptrCommonVolatileMemory; }
CommonNonvolatileMemory& Nonvolatile() { return *ptrCommonNonvolatileMemory; }

bool TestFixture() { return Nonvolatile().testFixture == 1; }

// Stops at the limit instead of wrapping, so a jar counter at 65535 with limit 65535 stays at
// 65535.
template <typename T>
void SaturatingIncrement(T* counter, T limit) {
  if (*counter < limit) ++*counter;
}

// Returns 0 when the agent segment is not attached, which callers treat as virtual strings off.
uint8_t VirtualStringOption() {
  return SegmentAttached(ptrZulBatAgentObjects)
             ? ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings
             : 0;
}

bool ThermalRunawayMonitoring() {
  return SegmentAttached(ptrZulThermalinkSystemObjects) &&
         ptrZulThermalinkSystemObjects->usZulThermalinkSystemControl == 1;
}

// Returns 0 if sysinfo fails, which the rediscovery check reads as an early uptime.
long UptimeSeconds() {
  struct sysinfo info;
  return sysinfo(&info) == 0 ? info.uptime : 0;
}

// A recorded admittance time is either a POSIX time or a nonempty text field; either one counts.
bool AdmittanceTimeRecorded(const ZulBatJarDefinations& jar) {
  return jar.uiZulBatJarAdmittancePOSIXTime != 0 || jar.cZulBatJarAdmittanceTime[0] != 0;
}

// Leaves the summary untouched when the property segment is not attached.
void FoldAnalog(const AnalogProperties* properties, uint16_t row, uint32_t bit,
                WorkingAlarmStatus* summary) {
  if (SegmentAttached(properties))
    ProcessSummaryAlarmStatusAnalog(properties[row].enumCurrentAlarmState, bit, summary);
}

void FoldDiscrete(const DiscreteProperties* properties, uint16_t row, uint32_t bit,
                  WorkingAlarmStatus* summary) {
  if (SegmentAttached(properties))
    ProcessSummaryAlarmStatusDiscrete(properties[row].enumDiscreteAlarmState, bit, summary);
}

// For an empty string or one with no reading, only the sensor-communication state is folded.
void FoldStringAlarms(uint16_t stringRow, WorkingAlarmStatus* summary) {
  uint16_t status = ptrZulBatStringObjects[stringRow].usZulBatStringStatus;
  if (status != kStringEmpty && status != kNoReading) {
    FoldAnalog(ptrZulBatStringVoltageAP, stringRow, kSumStringVoltage, summary);
    FoldAnalog(ptrZulBatStringCurrentAP, stringRow, kSumStringFloatCurrent, summary);
    FoldAnalog(ptrZulBatStringDischargeCurrentAP, stringRow, kSumStringDischargeCurrent, summary);
    FoldAnalog(ptrZulBatStringRippleCurrentAP, stringRow, kSumStringRippleCurrent, summary);
    FoldAnalog(ptrZulBatStringJarVoltageDeltaAP, stringRow, kSumStringJarVoltageDelta, summary);
    FoldDiscrete(ptrZulBatStringDischargeStatusDP, stringRow, kSumStringDischarge, summary);
    FoldDiscrete(ptrZulBatStringAggregateAdmitStatusDP, stringRow, kSumStringAggregateAdmittance,
                 summary);
  }
  FoldDiscrete(ptrZulBatStringSensorComStatusDP, stringRow, kSumStringSensorCom, summary);
}

void FoldJarAlarms(uint16_t jarRow, WorkingAlarmStatus* summary) {
  FoldAnalog(ptrZulBatBatteryVoltageAP, jarRow, kSumJarVoltage, summary);
  FoldAnalog(ptrZulBatBatteryCellCondChangeAP, jarRow, kSumJarConductanceChange, summary);
  FoldAnalog(ptrZulBatBatteryTemperatureAP, jarRow, kSumJarTemperature, summary);
  FoldDiscrete(ptrZulBatBatteryElectrolyteLevelDP, jarRow, kSumJarElectrolyte, summary);
}

// Requests of other processes for one port: resets, then rediscovery.
void HonourPortRequests(int port) {
  // The request arrays are indexed by port; index 0 of stringsToReset is the request to reset all
  // sensors.
  if (port < 1 || port > kSensorPorts) return;
  // When both are requested, the reset runs before the discovery.
  if (Common().stringsToReset[port] != 0) ResetSensorsOnThisString(port, 10);
  if (Common().stringsToDiscover[port] != 0) DiscoverPort(port);
}

// Values gathered over the jars of one string in one pass.
struct StringPass {
  // The extremes start at the opposite ends, so the first normal jar sets both.
  uint16_t highest = 0;
  uint16_t lowest = 65535;
  uint32_t total = 0;
  int valid = 0;
  int inStatusSeven = 0;
  // -32768 marks the case where no temperature was taken; StoreStringResults tests for it.
  int16_t highestTemperature = -32768;
  int16_t lowestTemperature = 32767;
  int belowAdmittanceThreshold = 0;
  // Stays kNoReading until the first usable admittance, so a string without one gets no ripple
  // voltage.
  int32_t impedanceSum = kNoReading;
  uint8_t summaryBits = 0;
};

// Only the wired option talks to the sensor here; option 2 and the battery-system option keep
// error 0, and any other option becomes kNotWiredError, which feeds the status.
void PollJar(int port, int jar, uint16_t stringRow, uint16_t jarRow, StringPass* pass,
             WorkingAlarmStatus* summary) {
  ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  ZulBatJarDefinations& record = ptrZulBatBatteryObjects[jarRow];
  Message message;
  int32_t error = 0;
  uint8_t option = string.ucZulBatStringCommunicationsOption;
  if (option == kCommunicationsWired) {
    error = GetSensorData(port, jar, kCmdReadMeasurements, 0, jarRow, &message);
    MeasurementReply reply;
    // If the read fails or the reply does not decode, the jar keeps its earlier measurements.
    if (error == 0 && DecodeMeasurementReply(message, &reply)) UpdateBatteryData(port, jar, reply);
    GetBirthCert(port, jar, jarRow);
    // During a discharge the LED and any calibration request wait.
    if (Common().cDischarge == 0) {
      ControlTheSensorLED(port, jar, jarRow);
      if (record.ucZulBatJarElectrolyteCalibrationControl == 2)
        CalibrateElectrolyteLevel(port, jar, jarRow);
    }
  } else if (option != 2 && option != kCommunicationsBatterySystem) {
    error = kNotWiredError;
  }

  uint16_t status = GetTheSensorStatus(stringRow, jarRow, error);
  record.usZulBatJarSensorStatus = status;
  // Jars in kJarAdmittanceFailed count as valid but add no voltage, so the sensor count can be
  // above the number of voltages in the total.
  if (status == kJarNormal) {
    ++pass->valid;
    uint16_t hiRes = record.usZulBatJarVoltageHiRes;
    pass->total += hiRes;
    if (hiRes > pass->highest) pass->highest = hiRes;
    if (hiRes < pass->lowest) pass->lowest = hiRes;
    int16_t t = record.sZulBatJarTemperature;
    // Readings outside -40..125 stay out of the temperature extremes.
    if (t >= -40 && t <= 125) {
      if (t > pass->highestTemperature) pass->highestTemperature = t;
      if (t < pass->lowestTemperature) pass->lowestTemperature = t;
    }
  } else if (status == kJarAdmittanceFailed) {
    ++pass->valid;
    ++pass->inStatusSeven;
  }

  uint16_t admittance = record.usZulBatJarAdmittance;
  if (admittance != kNoReading && admittance != 0) {
    // Zero and no-reading admittances are skipped before the division; for example, an admittance
    // of 2000 gives 60 + 1000000 / 2000 = 560.
    int32_t impedance = 60 + 1000000 / admittance;
    pass->impedanceSum =
        pass->impedanceSum == kNoReading ? impedance : pass->impedanceSum + impedance;
  }

  uint8_t option2 = VirtualStringOption();
  // Equalization runs only with virtual-string option 1 or 2.
  if (option2 == 1 || option2 == 2) Equalize(port, jar);
  if (SensorEqualizing(record.zulBatJarEqualizationStatus))
    pass->summaryBits |= kSummaryEqualizingBit;

  if (record.sZulBatJarCellAdmittanceChange < string.sZulBatStringAggregateAdmittanceThreshold)
    ++pass->belowAdmittanceThreshold;
  // Alarms are folded only for a jar whose sensor is normal or in one of the two admittance
  // states.
  if (status == kJarNormal || status == kJarAdmittanceSet || status == kJarAdmittanceFailed)
    FoldJarAlarms(jarRow, summary);
}

void StoreStringResults(int port, uint16_t stringRow, const StringPass& pass,
                        const WorkingAlarmStatus& summary) {
  ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  uint16_t status = GetTheStringStatus(port);
  // With thermal-runaway monitoring on, ports 3 and up are reported as empty strings.
  if (ThermalRunawayMonitoring() && port >= 3) status = kStringEmpty;
  // A kNoRow result leaves the stored status as it was.
  if (status != kNoRow) string.usZulBatStringStatus = status;
  uint8_t bits = pass.summaryBits | summary.workingStringSummaryStatus;
  if (pass.inStatusSeven > 0) bits |= kSummarySensorTroubleBit;

  // With no jar reading there is no spread: 0 rather than a wrapped difference.
  string.usZulBatStringJarVoltageDeltaHiRes =
      pass.valid > 0 && pass.highest >= pass.lowest
          ? static_cast<uint16_t>(pass.highest - pass.lowest)
          : 0;
  // With no valid jar these stay at 0 and 65535.
  string.usZulBatStringJarVoltageHighestHiRes = pass.highest;
  string.usZulBatStringJarVoltageLowestHiRes = pass.lowest;
  string.uiZulBatStringJarVoltageTotalHiRes = pass.total;
  string.ucZulBatStringSensorCount = static_cast<uint8_t>(pass.valid);
  string.ucZulBatStringSummaryStatus = bits;

  int block = string.ucZulBatStringAggregateBlockThreshold;
  // Aggregate admittance is updated only with a negative threshold and a nonzero block threshold.
  if (string.sZulBatStringAggregateAdmittanceThreshold < 0 && block != 0)
    string.usZulBatStringAggregateAdmitStatus = AggregateAdmittanceStatus(
        string.usZulBatStringAggregateAdmitStatus, pass.belowAdmittanceThreshold, block);

  // Ripple voltage is the ripple current times the impedance sum over 10; for example, 3 and 560
  // give 168.
  string.usZulBatStringRippleVoltage =
      pass.impedanceSum != kNoReading && FloatCurrentUnitReady(port)
          ? static_cast<uint16_t>(string.usZulBatStringRippleCurrent * pass.impedanceSum / 10)
          : kNoReading;

  bool anyTemperature = pass.highestTemperature != -32768;
  string.sZulBatStringHighestTemperature = anyTemperature ? pass.highestTemperature : kNoReading;
  string.sZulBatStringLowestTemperature = anyTemperature ? pass.lowestTemperature : kNoReading;
}

// Steps of one port; false when the cycle is to end at once.
bool PollPort(int port, WorkingAlarmStatus* summary, WorkingAlarmStatus* vsSummary,
              uint32_t* jarsPolled) {
  CommonVolatileMemory& common = Common();
  SaturatingIncrement(&common.cellPollTaskLoops, 0xFFFFFFFFu);
  // Returning false makes the caller end the pass without publishing.
  if (common.exitAllLoops != 0) return false;
  common.presentJar = 0;
  ProcessThermalinkGroup(port);

  uint16_t stringRow = StringRowOf(port);
  // If no string is known, the port is still selected so that requests are honoured, and a
  // discovery there may create the string; if the port cannot be selected it is skipped.
  if (stringRow == kNoRow) {
    if (SelectPort(port, 1) != kPortSelected) return true;
    HonourPortRequests(port);
    stringRow = StringRowOf(port);
    if (stringRow == kNoRow) {
      SelectPort(0, 0);
      return true;
    }
  }
  ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  if (ElectrolytePassDue(string.uiZulBatStringElectrolyteTime))
    string.ucZulBatStringElectrolyteReady = 1;

  // On the test fixture, a string with no jars is reset and rediscovered instead of polled.
  if (TestFixture() && string.usZulBatStringJars == 0) {
    ResetSensorsOnThisString(port, 1);
    Discovery();
    return true;
  }

  // The string summary bits of this pass start clean: they drive this port's LED.
  summary->workingStringSummaryStatus = 0;
  FoldStringAlarms(stringRow, summary);
  FoldPortUnitsIntoSummary(port, summary, &summary->workingStringSummaryStatus);

  StringPass pass;
  if (SegmentAttached(ptrZulBatAgentObjects)) ptrZulBatAgentObjects->ucZulBatVirtualStringArrow = 0;

  if (SelectPort(port, 1) == kPortSelected) {
    HonourPortRequests(port);
    // The row is read again because the requests just honoured can change the tables.
    stringRow = StringRowOf(port);
    if (stringRow == kNoRow) {
      SelectPort(0, 0);
      return true;
    }
    int jars = ptrZulBatStringObjects[stringRow].usZulBatStringJars;
    // Clamped so the loop never asks for more jars than a string can hold.
    if (jars > kMaxJarsPerString) jars = kMaxJarsPerString;
    for (int jar = 1; jar <= jars; ++jar) {
      if (common.exitAllLoops != 0) return false;
      uint16_t jarRow = JarRowOf(port, jar);
      // Jars without a row are neither polled nor counted.
      if (jarRow == kNoRow) continue;
      UpdateTheVirtualStringPollingArrow(jarRow, 1);
      ++*jarsPolled;
      common.presentJar = static_cast<uint8_t>(jar);
      PollJar(port, jar, stringRow, jarRow, &pass, summary);
    }
  }

  // Only sets the discharge flag; clearing it is not done here.
  if (CheckForStringDischarge(port) == 1) common.cDischarge = 1;
  StoreStringResults(port, stringRow, pass, *summary);
  GetStringDischargeCurrentFromRim(port, stringRow);
  // Split virtual strings are updated from the third cycle on, like the combined ones in
  // PublishSummaries.
  if (PollingCycles() >= 3) UpdateSplitVirtualStrings(port, vsSummary);
  SelectPort(0, 0);
  return true;
}

void PublishSummaries(const WorkingAlarmStatus& summary, const WorkingAlarmStatus& vsSummary,
                      uint32_t jarsPolled) {
  CommonVolatileMemory& common = Common();
  // The virtual-string summaries are published only with option 3.
  if (VirtualStringOption() == 3) {
    common.uiSummaryVSMajorAlarmStatus = vsSummary.workingSummaryMajorAlarmStatus;
    common.uiSummaryVSMinorAlarmStatus = vsSummary.workingSummaryMinorAlarmStatus;
  }
  if (PollingCycles() >= 3) UpdateCombinedVirtualStrings();
  uint32_t major = summary.workingSummaryMajorAlarmStatus;
  uint32_t minor = summary.workingSummaryMinorAlarmStatus;
  if (SegmentAttached(ptrZulThermalinkSystemObjects)) {
    uint16_t systemStatus = ptrZulThermalinkSystemObjects->usZulThermalinkSystemStatus;
    // Thermalink system status 6 raises the major bit and 7 the minor bit.
    if (systemStatus == 6) major |= kSumThermalRunawaySystem;
    if (systemStatus == 7) minor |= kSumThermalRunawaySystem;
  }
  common.summaryMajorAlarmStatus = major;
  common.summaryMinorAlarmStatus = minor;
  // A pass that polled no jar keeps the last sensor total.
  if (jarsPolled != 0) common.uiTotalBatterySensors = jarsPolled;
}

void MarkStartupMilestones() {
  CommonVolatileMemory& common = Common();
  // These checks read the count before CountPollingCycle adds this cycle.
  if (PollingCycles() > 6) common.usStringsInitialized = kStringsInitDone;
  if (PollingCycles() > 4) common.virtualStringsInitialized = 1;
  // Equal to 7 for one cycle only, so the pause and the completion log happen once.
  if (PollingCycles() == 7) {
    platform::SleepMs(5000);
    LogEvent("tq7cellpoll, Battery Sensor Initialization Complete");
  }
  CountPollingCycle();
}

}  // namespace

uint32_t TotalComErrorCount() { return g_totalComErrors; }

// Copies the firmware version into the controller's entity row, each string bounded by its field
// size.
void UpdateSiteData() {
  if (SegmentAttached(ptrEntPhysicalTableIndex) && SegmentAttached(ptrEntityPhyObjects)) {
    const uint16_t row = EntityRowOf(kControllerEntity);
    if (row != kNoRow) {
      EntityPhyDefinations& entity = ptrEntityPhyObjects[row];
      std::snprintf(entity.entPhysicalFirmwareRev, sizeof entity.entPhysicalFirmwareRev, " ");
      std::snprintf(entity.entPhysicalSoftwareRev, sizeof entity.entPhysicalSoftwareRev, "%s",
                    kFirmwareVersion);
    }
  }
  if (SegmentAttached(ptrZulBatAgentObjects)) ptrZulBatAgentObjects->ucZulHvacDisabled = 2;
}

// Resets the counters and flags first; Discovery runs before the rediscovery threshold is set to
// 10.
void InitBatterySensorPolling() {
  CommonVolatileMemory& common = Common();
  common.usSiteControllerInitComplete = 0;
  common.usStringsInitialized = 0;
  common.virtualStringsInitialized = 0;
  ResetPollingCycles();
  common.discovering = 0;
  common.reDiscoverCounter = 0;
  common.summaryMajorAlarmStatus = 0;
  common.summaryMinorAlarmStatus = 0;
  common.uiTotalBatterySensors = 0;
  common.presentPort = 0;
  common.exitAllLoops = 0;

  CommonNonvolatileMemory& nonvolatile = Nonvolatile();
  nonvolatile.admittanceCooldownTime = 600000;
  nonvolatile.equalizerCooldownTime = 300000;
  nonvolatile.maximumTemperatureMeasurementInterval = 3600000;
  // Any value other than 23 or 24 becomes 24.
  if (nonvolatile.jars23or24 != 23 && nonvolatile.jars23or24 != 24) nonvolatile.jars23or24 = 24;

  InitCombinedVirtualStrings(1);
  UpdateSiteData();
  ResetAllSensors();
  g_totalComErrors = 0;
  Discovery();
  common.reDiscoverThreshold = 10;
}

// Sends one command with up to 3 tries on the test fixture and 10 otherwise, counting every try as
// a poll; when all 10 fail there are 10 polls, 10 errors and 9 pauses of 100 ms.
int32_t GetSensorData(int stringNumber, int sensor, uint8_t command, uint8_t data, uint16_t jarRow,
                      Message* message) {
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  uint16_t stringRow = StringRowOf(stringNumber);
  ZulBatStringDefinations* string =
      stringRow != kNoRow ? &ptrZulBatStringObjects[stringRow] : nullptr;
  CommonVolatileMemory& common = Common();
  int tries = TestFixture() ? kTriesTestFixture : kTriesNormal;
  int32_t error = 0;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    SaturatingIncrement(&jar.zulBatBatteryPolls, kJarCounterMax);
    SaturatingIncrement(&common.uiBatterySensorPolls, kSaturated);
    if (string != nullptr) SaturatingIncrement(&string->uiZulBatStringPolls, 0xFFFFFFFFu);

    error = SendSensorCommand(static_cast<uint8_t>(stringNumber), 0, static_cast<uint8_t>(sensor),
                              command, &data, 1, message);
    if (error == 0) {
      // On an answer, a faulted jar goes back to kJarAdmittanceFailed if its admittance is 0 and a
      // time was recorded, and to kJarNormal otherwise.
      if (jar.usZulBatJarSensorStatus == kJarSensorFault) {
        jar.usZulBatJarSensorStatus =
            jar.usZulBatJarCellAdmittance == 0 && AdmittanceTimeRecorded(jar) ? kJarAdmittanceFailed
                                                                              : kJarNormal;
        LogEventf("tq7cellpoll, string %d jar %d Battery sensor recovered", stringNumber, sensor);
        ConsoleTrace("%s Sensor Recovered: String %d, SensorID %d, retrys %d, \n\r", kTag,
                     stringNumber, sensor, attempt - 1);
      }
      return 0;
    }
    // An admittance step, or an LED command to a faulted jar, gets one try, and its failure is not
    // counted as an error.
    if (command == kCmdAdmittanceStep) break;
    if (command == kCmdSetSensorLed && jar.usZulBatJarSensorStatus == kJarSensorFault) break;
    SaturatingIncrement(&jar.zulBatBatteryErrors, kJarCounterMax);
    SaturatingIncrement(&common.uiBatterySensorErrors, kSaturated);
    if (string != nullptr) SaturatingIncrement(&string->uiZulBatStringErrors, 0xFFFFFFFFu);
    SaturatingIncrement(&g_totalComErrors, 0xFFFFFFFFu);
    // No pause after the last try.
    if (attempt < tries) platform::SleepMs(kRetryPauseMs);
  }
  // Only a change into the fault state is logged, so a jar that stays faulted logs once.
  if (jar.usZulBatJarSensorStatus != kJarSensorFault) {
    LogEventf("tq7cellpoll, string %d jar %d Battery sensor fault", stringNumber, sensor);
    ConsoleTrace("%s Sensor Fault: String %d, SensorID %d, Error %d, \a\n\r", kTag, stringNumber,
                 sensor, static_cast<int>(error));
  }
  // A jar marked not installed keeps that status.
  if (jar.usZulBatJarSensorStatus != kJarNotInstalled) {
    jar.usZulBatJarSensorStatus = kJarSensorFault;
    ConsoleTrace("%s END   Sensor is Faulted  String %d, Jar %d\n\r", kTag, stringNumber, sensor);
  }
  return error;
}

void ControlTheSensorLED(int stringNumber, int sensor, uint16_t jarRow) {
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  uint16_t code = jar.usZulBatJarSensorLedControl;
  // Code 1 becomes 5 when any of the jar's voltage, temperature, electrolyte or conductance-change
  // alarms is active.
  if (code == 1) {
    auto alarm = [&](const AnalogProperties* p) {
      return SegmentAttached(p) && AnalogStateInAlarm(p[jarRow].enumCurrentAlarmState);
    };
    bool electrolyte =
        SegmentAttached(ptrZulBatBatteryElectrolyteLevelDP) &&
        DiscreteStateInAlarm(ptrZulBatBatteryElectrolyteLevelDP[jarRow].enumDiscreteAlarmState);
    if (alarm(ptrZulBatBatteryVoltageAP) || alarm(ptrZulBatBatteryTemperatureAP) || electrolyte ||
        alarm(ptrZulBatBatteryCellCondChangeAP))
      code = 5;
  }
  // Only an unchanged code 1 is skipped; any other code is sent on every pass.
  if (code == jar.zulBatBatteryLastLEDcontrol && code == 1) return;
  Message message;
  if (GetSensorData(stringNumber, sensor, kCmdSetSensorLed, static_cast<uint8_t>(code), jarRow,
                    &message) == 0)
    jar.zulBatBatteryLastLEDcontrol = static_cast<uint8_t>(code);
}

void BatterySensorPolling() {
  CommonVolatileMemory& common = Common();
  UpdateSiteData();
  if (common.stringsToReset[0] != 0) ResetAllSensors();
  if (common.reDiscoverCounter < 65535) ++common.reDiscoverCounter;

  // Rediscovery needs the counter past its threshold, no test fixture, and an early uptime, no
  // discharge, or a counter above 9999.
  if (common.reDiscoverCounter > common.reDiscoverThreshold && !TestFixture() &&
      (UptimeSeconds() < kEarlyUptimeSeconds || common.cDischarge == 0 ||
       common.reDiscoverCounter > 9999))
    Discovery();
  // The threshold grows from 10 to 20 after 50 cycles and to 100 after 500.
  if (PollingCycles() > 500) common.reDiscoverThreshold = 100;
  else if (PollingCycles() > 50) common.reDiscoverThreshold = 20;
  if (TestFixture() && SegmentAttached(ptrZulBatAgentObjects) &&
      ptrZulBatAgentObjects->usZulBatStrings <= 1)
    Discovery();

  WorkingAlarmStatus summary{};
  WorkingAlarmStatus vsSummary{};
  // Cleared before the ports are walked, so only a request made during this pass ends it.
  common.exitAllLoops = 0;
  uint32_t jarsPolled = 0;
  for (int port = 1; port <= kPolledPorts; ++port) {
    // An early end skips publishing and the cycle count.
    if (!PollPort(port, &summary, &vsSummary, &jarsPolled)) return;
  }
  PublishSummaries(summary, vsSummary, jarsPolled);
  MarkStartupMilestones();
  SelectPort(0, 0);
  // A pass that finds nothing new prints nothing: the console is a file on the board,
  // and the pass runs several times a second.
  if (common.usStringsInitialized != g_shownInitialized) {
    g_shownInitialized = common.usStringsInitialized;
    ConsoleTrace("%s END   loops %u, stringsInitialized 0x%04X, reDis %d\n\r", kTag,
                 PollingCycles(), common.usStringsInitialized, common.reDiscoverCounter);
  }
}
