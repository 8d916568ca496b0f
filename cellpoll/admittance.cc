/*
 * Measures one jar's admittance over the sensor bus and turns the sensor's counts into stored cell
 * admittances and percent changes in the shared-memory jar and string records.
 * HandleAdmittanceMeasurements decides, on each polling pass, whether a jar is measured: from its
 * control mode, its retry count and the hours since its last attempt. It also records a baseline.
 * MeasureAdmittance enforces the spacing between attempts, starts the injection once, waits for
 * the sensor to settle, fetches the reply with retries, and hands the counts to
 * ConvertAdmittanceReply. SpuriousResistanceFor and the calibration flags derive a per-jar
 * resistance correction from a reference admittance. The bus and the clock sit behind replaceable
 * pointers, which the two SetFor functions swap and restore.
 */
#include "cellpoll/admittance.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cellpoll/polling_cycles.h"
#include "cellpoll/virtual_string_updates.h"
#include "cellpoll/sensor_commands.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/model/virtual_strings.h"
#include "common/platform/board.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

namespace {

// Contact admittance for type-2 jars comes from this environment variable, defaulting to 17. A
// per-port variable with suffix "_PORTn" can override it.
constexpr const char* kContactVariable = "ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE";
constexpr int16_t kContactDefault = 17;
// The admittance count must exceed the contact by at least 3. Closer counts are reported as too
// close.
constexpr int32_t kMinimumCountSpan = 3;
// Largest admittance kept; it fits a signed 16-bit value.
constexpr int32_t kLargestAdmittance = 32767;
// Admittance and resistance convert into each other as 1000000 ÷ x, rounded half up.
constexpr int32_t kMicroOhmsPerSiemens = 1000000;
constexpr uint16_t kSaturatedCount = 0xFFFF;
constexpr int kAdmitRetryLimit = 3;

// Raised only by CountError, read by AdmittanceErrorCount, and saturating at 0xFFFFFFFF.
uint32_t g_admittanceErrors = 0;

// a / b rounded half up, for a >= 0 and b > 0.
int64_t DivideHalfUp(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

// Sends the start step with data 2 or 1, as chosen in MeasureAdmittance.
int RealStart(int string, int jar, uint8_t data) {
  Message message;
  return SendAdmittanceStep(static_cast<uint8_t>(string), static_cast<uint8_t>(jar), data,
                            &message);
}

// Step 3 asks for the reply. A reply that does not decode counts as kBsNoReply.
int RealFetch(int string, int jar, AdmittanceReply* reply) {
  Message message;
  int error =
      SendAdmittanceStep(static_cast<uint8_t>(string), static_cast<uint8_t>(jar), 3, &message);
  if (error != 0) return error;
  return DecodeAdmittanceReply(message, reply) ? 0 : kBsNoReply;
}

void RealWait(uint32_t ms) { platform::SleepMs(ms); }

// The real bus. g_bus points here unless a test has swapped it.
const AdmittanceBus kSensorBus = {RealStart, RealFetch, RealWait};
const AdmittanceBus* g_bus = &kSensorBus;

uint32_t RealLocalSeconds() { return static_cast<uint32_t>(GetLocalPOSIXtime()); }
AdmitClock g_clock = RealLocalSeconds;

// Copies the octets EncodeDateAndTime fills, as many as fit in size (at most 16). Nothing is
// appended after them.
void StampDateText(char* text, size_t size) {
  uint8_t octets[16] = {};
  EncodeDateAndTime(octets, nullptr);
  for (size_t i = 0; i < size && i < sizeof octets; ++i) text[i] = static_cast<char>(octets[i]);
}

// Both 0 and kNoReading mean no baseline was recorded.
bool HasBaseline(uint16_t baseline) { return baseline != 0 && baseline != kNoReading; }

// One sensor poll on the jar, the site and the string. Each counter stops at its type's maximum
// instead of wrapping.
void CountPoll(ZulBatJarDefinations& jar, ZulBatStringDefinations& string) {
  if (jar.zulBatBatteryPolls < 65535) ++jar.zulBatBatteryPolls;
  if (ptrCommonVolatileMemory->uiBatterySensorPolls < 0x7FFFFFFF)
    ++ptrCommonVolatileMemory->uiBatterySensorPolls;
  if (string.uiZulBatStringPolls < 0xFFFFFFFFu) ++string.uiZulBatStringPolls;
}

// A measurement without a result: one error on the jar, the string and the site.
void CountError(ZulBatJarDefinations& jar, ZulBatStringDefinations& string) {
  if (jar.zulBatBatteryErrors < 65535) ++jar.zulBatBatteryErrors;
  if (ptrCommonVolatileMemory->uiBatterySensorErrors < 0x7FFFFFFF)
    ++ptrCommonVolatileMemory->uiBatterySensorErrors;
  if (string.uiZulBatStringErrors < 0xFFFFFFFFu) ++string.uiZulBatStringErrors;
  if (g_admittanceErrors < 0xFFFFFFFFu) ++g_admittanceErrors;
}

bool Discharging() { return ptrCommonVolatileMemory->cDischarge != 0; }
bool TestFixture() {
  return SegmentAttached(ptrCommonNonvolatileMemory) &&
         ptrCommonNonvolatileMemory->testFixture == 1;
}

}  // namespace

// Checks run in this order: too close, sensor code, unusable counts, raw range, calibration, then
// jar type. Every early return leaves kOutOfRange with kAdmitErrorOutOfRange unless it sets its
// own outcome. For example, constant 1000, voltage 250 and span 100 give s = 2500. With no
// spurious resistance and type 2 with cal2V 0, the cell value is 2500.
AdmitConversion ConvertAdmittanceReply(const AdmittanceReply& reply,
                                       const AdmitCorrections& corrections) {
  AdmitConversion out{AdmitOutcome::kOutOfRange, kAdmitErrorOutOfRange, 0, 0, 0};
  // The count is read as signed 16 bits. So 0xFFFF becomes -1, its span is below 3, and it reports
  // as too close rather than as a sensor code.
  const int32_t count = static_cast<int16_t>(reply.admittanceCount);
  const int32_t span = count - corrections.contact;
  if (span < kMinimumCountSpan) {
    out.outcome = AdmitOutcome::kTooClose;
    out.errorCode = static_cast<uint16_t>(count + kAdmitErrorCountOffset);
    return out;
  }
  // Because the span is checked first, a sensor code counts only when it also clears the contact
  // by 3.
  if (count > kAdmitSensorCodeAbove) {
    out.outcome = AdmitOutcome::kSensorCode;
    out.errorCode = static_cast<uint16_t>(count);
    return out;
  }
  // A zero or saturated constant or voltage count is no measurement: its quotient would
  // read as a dead or a perfect jar.
  if (reply.measurementConstant == 0 || reply.batteryVoltageCount == 0 ||
      reply.measurementConstant == kSaturatedCount || reply.batteryVoltageCount == kSaturatedCount)
    return out;
  const int64_t s = DivideHalfUp(
      static_cast<int64_t>(reply.measurementConstant) * reply.batteryVoltageCount, span);
  // Clamped only for the log line in MeasureAdmittance; the range check below uses s itself.
  out.uncalibrated = static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s);
  if (s > kLargestAdmittance || s == 0) return out;

  int64_t sc = s;
  // The correction is added in the resistance domain. For example, s = 2500 gives r = 400; adding
  // 100 gives 500, so sc = 2000.
  if (corrections.spuriousResistance != 0) {
    const int64_t r = DivideHalfUp(kMicroOhmsPerSiemens, s);
    const int64_t total = r + corrections.spuriousResistance;
    // A calibration larger than the jar's own resistance leaves nothing to divide by.
    if (total <= 0) return out;
    sc = DivideHalfUp(kMicroOhmsPerSiemens, total);
    if (sc == 0 || sc > kLargestAdmittance) return out;
  }
  out.calibrated = static_cast<int32_t>(sc);

  int64_t cell;
  switch (reply.jarType) {
    case 2: cell = sc + corrections.cal2V; break;
    case 6: cell = 3 * sc; break;
    case 16: cell = 8 * sc; break;
    case 1: cell = sc; break;
    default:
      // A 6× reading whose per-cell value exceeds twice the per-cell baseline is discarded. For
      // example, baseline 1200 gives 200, so sc above 400 is discarded. A discarded reading keeps
      // its calibrated value but leaves cell at 0.
      if (HasBaseline(corrections.baseline) && sc > 2 * (corrections.baseline / 6)) {
        out.outcome = AdmitOutcome::kDiscarded;
        out.errorCode = 0;
        return out;
      }
      cell = 6 * (sc + corrections.cal12V);
      break;
  }
  if (cell <= 0 || cell > kLargestAdmittance) return out;
  out.outcome = AdmitOutcome::kStored;
  out.errorCode = 0;
  out.cell = static_cast<int32_t>(cell);
  return out;
}

// The change is truncated toward zero: cell 1800 on baseline 2000 gives -10. Since cell is at
// least 1, the result stays above -100, so only the upper end needs clamping.
int16_t AdmittancePercentChange(uint16_t cell, uint16_t baseline, uint16_t errorCode) {
  if (!HasBaseline(baseline) || cell == 0 || cell == kNoReading || errorCode != 0) return 0;
  const int32_t change = 100 * (static_cast<int32_t>(cell) - baseline) / baseline;
  if (change > 32767) return 32767;
  return static_cast<int16_t>(change);
}

// The reference is the jar's measured cell admittance. The expected jar resistance is cells × its
// resistance, and the spurious part is what that exceeds the measured resistance by. For example,
// s = 2500 (rs = 400), reference 2000 (rr = 500) and 1 cell give 100. ConvertAdmittanceReply then
// maps the same reply back to 2000. The result must fit 16 bits, because the jar field is int16.
bool SpuriousResistanceFor(const AdmittanceReply& reply, int32_t contact, int cells,
                           int32_t reference, int32_t* spuriousResistance) {
  const int32_t span = static_cast<int16_t>(reply.admittanceCount) - contact;
  if (span <= 0 || reference <= 0) return false;
  const int64_t s = DivideHalfUp(
      static_cast<int64_t>(reply.measurementConstant) * reply.batteryVoltageCount, span);
  if (s == 0) return false;
  const int64_t rs = DivideHalfUp(kMicroOhmsPerSiemens, s);
  const int64_t rr = DivideHalfUp(kMicroOhmsPerSiemens, reference);
  const int64_t spurious = (cells < 1 ? 1 : cells) * rr - rs;
  if (spurious < INT16_MIN || spurious > INT16_MAX) return false;
  *spuriousResistance = static_cast<int32_t>(spurious);
  return true;
}

// Text that is not a number gives 0, and values are cut to 16 bits.
int16_t GetEnvVarShort(const char* name, int16_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  return static_cast<int16_t>(std::atoi(text));
}

// Only type-2 jars have a contact value. MeasureAdmittance passes the string number as port, so
// strings 1 to 6 can each have an override.
int32_t ContactAdmittanceFor(int jarType, int port) {
  if (jarType != 2) return 0;
  int16_t contact = GetEnvVarShort(kContactVariable, kContactDefault);
  if (port >= 1 && port <= 6) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_PORT%d", kContactVariable, port);
    contact = GetEnvVarShort(name, contact);
  }
  return contact;
}

// A null bus restores the real one. The previous bus is returned so a test can put it back.
const AdmittanceBus* SetAdmittanceBusForTest(const AdmittanceBus* bus) {
  const AdmittanceBus* previous = g_bus;
  g_bus = bus != nullptr ? bus : &kSensorBus;
  return previous;
}

AdmitClock SetAdmittanceClockForTest(AdmitClock clock) {
  AdmitClock previous = g_clock;
  g_clock = clock != nullptr ? clock : RealLocalSeconds;
  return previous;
}

uint32_t AdmittanceErrorCount() { return g_admittanceErrors; }

namespace {

// The common ending of a measurement without a result: the old admittance stays.
uint16_t FailMeasurement(int s, int j, ZulBatJarDefinations& jar, ZulBatStringDefinations& string) {
  ConsoleTrace("MeasureAdmittance() String %d, Jar %d, Admittance measurement error %d\r\n", s, j,
               jar.usZulBatJarAdmittanceErrorCode);
  jar.usZulBatJarSensorControl = kAdmitControlPeriodic;
  jar.usZulBatJarSensorStatus = kJarAdmittanceFailed;
  string.zulBatStringMeasurement = 1;
  CountError(jar, string);
  UpdateTheVirtualStringAdmittanceStatus(s, j);
  return jar.usZulBatJarCellAdmittance;
}

// cells is half the jar type: 2 gives 1, 6 gives 3, 16 gives 8, and 1 is raised to 1. If no
// correction fits, the spurious resistance and the flags stay as they were.
void Calibrate(const AdmittanceReply& reply, int s, int j, ZulBatJarDefinations& jar,
               int32_t contact) {
  int cells = reply.jarType / 2;
  if (cells < 1) cells = 1;
  int32_t spurious = 0;
  if (!SpuriousResistanceFor(reply, contact, cells, jar.zulBatBatteryMeasuredCellAdmittance,
                             &spurious))
    return;
  jar.zulBatBatterySpuriousResistance = static_cast<int16_t>(spurious);
  // Keeps flag bits 0x7C, clears 0x1, sets 0x80 and 0x2, and puts the jar position in the high
  // byte. For example, string 2 jar 3 gives 42.
  const uint16_t position = static_cast<uint16_t>((s - 1) * 40 + (j - 1));
  jar.zulBatBatteryCalibrationFlags =
      static_cast<uint16_t>((jar.zulBatBatteryCalibrationFlags & 0x7C) | (position << 8) | 0x82);
}

}  // namespace

// Returns 0 on the test fixture, and kNoReading when the rows are missing or a discharge is
// running without a forced measurement. A faulted sensor returns the stored value untouched.
uint16_t MeasureAdmittance(int s, int j) {
  if (TestFixture()) return 0;
  const uint16_t stringRow = StringRowOf(s);
  const uint16_t jarRow = JarRowOf(s, j);
  if (stringRow == kNoRow || jarRow == kNoRow) return kNoReading;
  ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  const bool forced = jar.usZulBatJarSensorControl == kAdmitControlMeasureNow;
  if (Discharging() && !forced) return kNoReading;
  if (jar.usZulBatJarSensorStatus == kJarSensorFault) return jar.usZulBatJarCellAdmittance;

  const uint32_t now = g_clock();
  const uint32_t attempt = jar.uiZulBatJarAdmittanceAttemptPOSIXTime;
  // Only an attempt from 0 to kAdmitSpacingSeconds - 1 seconds ago delays the measurement, and the
  // remaining seconds are recorded.
  if (attempt != 0 && now >= attempt && now - attempt < kAdmitSpacingSeconds) {
    jar.zulBatBatteryMeasurementDelayed =
        static_cast<uint16_t>(kAdmitSpacingSeconds - (now - attempt));
    // A forced request returns 0. HandleAdmittanceMeasurements then leaves the control at
    // measure-now, so the request runs again on a later pass.
    return forced ? 0 : jar.usZulBatJarCellAdmittance;
  }

  jar.zulBatBatteryMeasurementDelayed = 0;
  jar.usZulBatJarSensorStatus = kJarAdmittanceSet;
  string.zulBatStringMeasurement = 2;
  g_bus->wait(100);
  // The attempt time is written before the bus is used, so a failed measurement still starts the
  // spacing.
  jar.uiZulBatJarAdmittanceAttemptPOSIXTime = now;
  string.ucZulBatStringSummaryStatus |= kSummaryAdmittanceBit;
  UpdateTheVirtualStringAdmittanceStatus(s, j);

  const int jarType = jar.ucZulBatJarType;
  // Jar types 1, 2 and 16 start with data 2; every other type starts with data 1.
  const uint8_t startData = (jarType == 1 || jarType == 2 || jarType == 16) ? 2 : 1;
  CountPoll(jar, string);
  g_bus->start(s, j, startData);  // never retried: a second start restarts the injection
  UpdateCombinedVirtualStrings();
  // Sensors with hardware version below 112 get the old settle time.
  g_bus->wait(jar.usZulBatBatterySensorHardwareVersion < 112 ? kAdmitSettleMsOldSensor
                                                             : kAdmitSettleMsNewSensor);

  AdmittanceReply reply{};
  bool fetched = false;
  // Up to kAdmitFetchTries fetches with a pause between them; each one counts as a poll.
  for (int i = 0; i < kAdmitFetchTries && !fetched; ++i) {
    if (i > 0) g_bus->wait(kAdmitFetchPauseMs);
    CountPoll(jar, string);
    fetched = g_bus->fetch(s, j, &reply) == 0;
  }
  jar.iZulBatJarAdmittanceStoppedTime = static_cast<int32_t>(get_ms());
  // 0 stands for "no stop recorded" in the cool-down test.
  if (jar.iZulBatJarAdmittanceStoppedTime == 0) jar.iZulBatJarAdmittanceStoppedTime = 1;
  string.ucZulBatStringSummaryStatus &= static_cast<uint8_t>(~kSummaryAdmittanceBit);
  string.zulBatStringMeasurement = 1;
  if (!fetched) return FailMeasurement(s, j, jar, string);

  const int32_t contact = ContactAdmittanceFor(reply.jarType, s);
  if (reply.jarType == 1) ConsoleTrace("%s NiCad 1 Cell \r\n", "MeasureAdmittance()");
  const int32_t count = static_cast<int16_t>(reply.admittanceCount);
  // Repeats the first two checks of ConvertAdmittanceReply, so a sensor code is handled before any
  // conversion. It is not counted as an error, and the old value stays. The busy code pushes the
  // attempt time one spacing into the future.
  if (count - contact >= kMinimumCountSpan && count > kAdmitSensorCodeAbove) {
    ConsoleTrace("MeasureAdmittance() Error Code %d received from sensor %d\n\r", count, j);
    jar.usZulBatJarAdmittanceErrorCode = static_cast<uint16_t>(count);
    if (count == kAdmitSensorBusyCode)
      jar.uiZulBatJarAdmittanceAttemptPOSIXTime = now + kAdmitSpacingSeconds;
    jar.usZulBatJarSensorStatus = kJarNormal;
    UpdateTheVirtualStringAdmittanceStatus(s, j);
    return jar.usZulBatJarCellAdmittance;
  }

  // cal2V and cal12V stay 0 unless the nonvolatile segment is attached.
  AdmitCorrections corrections{contact, jar.zulBatBatterySpuriousResistance, 0, 0,
                               jar.usZulBatJarCellInitialAdmittance};
  if (SegmentAttached(ptrCommonNonvolatileMemory)) {
    corrections.cal2V = ptrCommonNonvolatileMemory->conductanceCal2V;
    corrections.cal12V = ptrCommonNonvolatileMemory->conductanceCal12V;
  }
  AdmitConversion result = ConvertAdmittanceReply(reply, corrections);
  if (result.outcome == AdmitOutcome::kTooClose) {
    jar.usZulBatJarAdmittanceErrorCode = result.errorCode;
    return FailMeasurement(s, j, jar, string);
  }

  jar.usZulBatJarSensorStatus = kJarNormal;
  UpdateTheVirtualStringAdmittanceStatus(s, j);
  // Bit 0x1 requests calibration from this reply, even when the reading later proves out of range.
  // With no measured reference, the spurious resistance and all flags are cleared instead. Failing
  // that, bit 0x4 is replaced by bit 0x2. This reading was already converted with the old spurious
  // resistance.
  if (jar.zulBatBatteryCalibrationFlags & 0x1) {
    if (jar.zulBatBatteryMeasuredCellAdmittance == 0) {
      jar.zulBatBatterySpuriousResistance = 0;
      jar.zulBatBatteryCalibrationFlags = 0;
    } else {
      Calibrate(reply, s, j, jar, contact);
    }
    ++jar.usZulBatJarUpdateRequired;
  } else if (jar.zulBatBatteryCalibrationFlags & 0x4) {
    jar.zulBatBatteryCalibrationFlags =
        static_cast<uint16_t>((jar.zulBatBatteryCalibrationFlags & ~0x6) | 0x2);
  }

  // An out-of-range result logs its inputs before failing, for diagnosis.
  if (result.outcome == AdmitOutcome::kOutOfRange) {
    jar.usZulBatJarAdmittanceErrorCode = result.errorCode;
    LogEventf("tq7cellpoll, ERROR - Too Big  str %d jar %d Admittance %d S", s, j,
              static_cast<int>(result.uncalibrated));
    LogEventf("tq7cellpoll, Admit AtoD %d  volt AtoD %d  magic # %d contact %d", count,
              reply.batteryVoltageCount, reply.measurementConstant, static_cast<int>(contact));
    LogEventf("tq7cellpoll, jar_S_cal %d  spuriousR %d  2Vcal %d",
              static_cast<int>(result.calibrated), jar.zulBatBatterySpuriousResistance,
              static_cast<int>(corrections.cal2V));
    return FailMeasurement(s, j, jar, string);
  }
  ConsoleTrace("JarAdmittance: uncalibrated %d S, calibrated %d S\n\r",
               static_cast<int>(result.uncalibrated), static_cast<int>(result.calibrated));
  ConsoleTrace("Admittance: %d, string %d, jar %d, hardware ver 0x%x\n\r",
               static_cast<int>(result.calibrated), s, j, jar.usZulBatBatterySensorHardwareVersion);
  ConsoleTrace(
      "   (Constant: %d * BatteryVoltage: %d) / \n\r   (AdmittanceAtoD: %d - "
      "TotalContactResistance: %d)\n\r",
      reply.measurementConstant, reply.batteryVoltageCount, count, static_cast<int>(contact));

  // The jar-level value is kept even for a discarded reading. The cell value and the error code
  // change only when the result is stored.
  jar.usZulBatJarAdmittance = static_cast<uint16_t>(result.calibrated);
  if (result.outcome == AdmitOutcome::kDiscarded) {
    LogEventf("tq7cellpoll, string %d jar %d Admittance reading discarded New %d Initial %d", s, j,
              static_cast<int>(result.calibrated), jar.usZulBatJarCellInitialAdmittance / 6);
  } else {
    jar.usZulBatJarCellAdmittance = static_cast<uint16_t>(result.cell);
    jar.usZulBatJarAdmittanceErrorCode = 0;
  }
  // The string time is UTC seconds; the jar time comes from g_clock.
  string.uiZulBatStringLastAdmittanceMeasTime = static_cast<uint32_t>(GetUTCseconds());
  jar.uiZulBatJarAdmittancePOSIXTime = now;
  StampDateText(jar.cZulBatJarAdmittanceTime, sizeof jar.cZulBatJarAdmittanceTime);
  // Readings above 20000 are logged along with the counts that produced them.
  if (jar.usZulBatJarCellAdmittance > 20000 && jar.usZulBatJarCellAdmittance != kNoReading) {
    LogEventf("tq7cellpoll, string %d jar %d Admittance %d S", s, j, jar.usZulBatJarCellAdmittance);
    LogEventf("tq7cellpoll, Admit AtoD %d  volt AtoD %d  magic # %d contact %d", count,
              reply.batteryVoltageCount, reply.measurementConstant, static_cast<int>(contact));
    LogEventf("tq7cellpoll, jar_S_cal %d  spuriousR %d  2Vcal %d",
              static_cast<int>(result.calibrated), jar.zulBatBatterySpuriousResistance,
              static_cast<int>(corrections.cal2V));
  }
  ConsoleTrace("MeasureAdmittance() END   Admit %d, SensorStat %d, time %u\n\r",
               jar.usZulBatJarCellAdmittance, jar.usZulBatJarSensorStatus, now);
  return jar.usZulBatJarCellAdmittance;
}

// Always returns 0. Nothing is measured until three polling cycles have passed. An interval of 1
// is raised to 2 and the agent is marked for update. An interval of 0 turns measuring off, except
// for measure-now.
int HandleAdmittanceMeasurements(int s, uint16_t, int j, uint16_t jarRow) {
  if (PollingCycles() < 3) return 0;
  if (!SegmentAttached(ptrZulBatAgentObjects) || jarRow >= kMaxJars) return 0;
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
  if (agent.usZulBatMeasurementInterval == 1) {
    agent.usZulBatMeasurementInterval = 2;
    ++agent.usZulBatUpdateRequired;
  }
  const uint32_t interval = agent.usZulBatMeasurementInterval;
  const uint16_t control = jar.usZulBatJarSensorControl;
  if (interval == 0 && control != kAdmitControlMeasureNow) return 0;

  const uint16_t before = jar.usZulBatJarCellAdmittance;
  bool measured = false;
  uint16_t result = 0;
  // Periodic jars retry up to kAdmitRetryLimit times while they have never been measured or their
  // last reading is kNoReading. After that, they measure only when more than interval hours have
  // passed since the last attempt. For example, interval 2 means more than 7200 s.
  if (control == kAdmitControlPeriodic) {
    const bool retrying = jar.ucZulBatJarAdmittanceRetries < kAdmitRetryLimit &&
                          (jar.uiZulBatJarAdmittancePOSIXTime == 0 || before == kNoReading);
    if (retrying) {
      result = MeasureAdmittance(s, j);
      measured = true;
      if (result == kNoReading) {
        ++jar.ucZulBatJarAdmittanceRetries;
      } else {
        jar.ucZulBatJarAdmittanceRetries = 0;
        ++jar.usZulBatJarUpdateRequired;
      }
    } else {
      const uint32_t now = g_clock();
      if (now - jar.uiZulBatJarAdmittanceAttemptPOSIXTime > interval * 3600u) {
        jar.ucZulBatJarAdmittanceRetries = 0;
        result = MeasureAdmittance(s, j);
        measured = true;
      }
    }
  } else if (control == kAdmitControlMeasureBaseline) {
    result = MeasureAdmittance(s, j);
    measured = true;
    // A good baseline measurement becomes the initial admittance and returns the jar to periodic.
    // A failed one keeps the baseline control, so it is tried again.
    if (result != 0 && result != kNoReading && jar.usZulBatJarAdmittanceErrorCode == 0) {
      jar.usZulBatJarCellInitialAdmittance = result;
      jar.usZulBatJarSensorControl = kAdmitControlPeriodic;
      StampDateText(jar.cZulBatJarInitialAdmittanceTime,
                    sizeof jar.cZulBatJarInitialAdmittanceTime);
      ++jar.usZulBatJarUpdateRequired;
    }
    jar.ucZulBatJarAdmittanceRetries = 0;
  } else if (control == kAdmitControlMeasureNow) {
    result = MeasureAdmittance(s, j);
    measured = true;
    if (result != 0) {
      jar.usZulBatJarSensorControl = kAdmitControlPeriodic;
      ++jar.usZulBatJarUpdateRequired;
    }
    jar.ucZulBatJarAdmittanceRetries = 0;
  } else if (control != kAdmitControlOutOfService &&
             !HasBaseline(jar.usZulBatJarCellInitialAdmittance)) {
    if (jar.ucZulBatJarAdmittanceRetries < kAdmitRetryLimit) {
      result = MeasureAdmittance(s, j);
      measured = true;
      ++jar.ucZulBatJarAdmittanceRetries;
      ++jar.usZulBatJarUpdateRequired;
    } else {
      jar.usZulBatJarSensorControl = kAdmitControlPeriodic;
    }
  }

  // A jar without a baseline takes its first good result as one, so its change and the
  // string's aggregate alarm have something to compare with.
  if (measured && !HasBaseline(jar.usZulBatJarCellInitialAdmittance) &&
      jar.usZulBatJarAdmittanceErrorCode == 0 && jar.usZulBatJarCellAdmittance != kNoReading &&
      jar.usZulBatJarCellAdmittance != 0 && jar.uiZulBatJarAdmittancePOSIXTime != 0) {
    jar.usZulBatJarCellInitialAdmittance = jar.usZulBatJarCellAdmittance;
    StampDateText(jar.cZulBatJarInitialAdmittanceTime, sizeof jar.cZulBatJarInitialAdmittanceTime);
    ++jar.usZulBatJarUpdateRequired;
  }
  // Recomputed on every call, measured or not, so a new baseline or error code shows at once.
  jar.sZulBatJarCellAdmittanceChange =
      AdmittancePercentChange(jar.usZulBatJarCellAdmittance, jar.usZulBatJarCellInitialAdmittance,
                              jar.usZulBatJarAdmittanceErrorCode);
  return 0;
}

void GetBirthCert(int, int, uint16_t) {}
