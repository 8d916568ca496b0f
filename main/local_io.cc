/*
 * Reads and drives the controller's own hardware and publishes the results in shared-memory
 * records: board temperature, line voltage and AC current, contact inputs that may carry one-wire
 * temperature sensors instead, relay outputs, the alarm, USB and bus LEDs, the button, and the MAC
 * memory. CreateDranel comes first. It fills defaults into records not yet marked ready and
 * registers the analog and discrete properties that the alarm functions read later. The pass
 * functions write measured values into the records, and the tenth-second functions turn alarm
 * states into the LED, the relay levels and the summary byte. Most entries return early when the
 * shared segments are not attached.
 */
#include "main/local_io.h"

#include <time.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/property/alarm_summary.h"
#include "common/property/properties.h"
#include "common/datafile/model_access.h"
#include "common/db/shared_memory.h"
#include "common/db/volatile_memory.h"
#include "common/util/byte_pack.h"
#include "common/util/text.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/platform/board_pins.h"
#include "common/platform/one_wire.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/index_records.h"
#include "common/records/local_io_records.h"
#include "common/records/oid.h"
#include "common/records/sentinels.h"
#include "config/network_config.h"

namespace {

constexpr const char* kTag = "dranel.main()";

// Property segments of the controller's own values (shared_memory.cc's catalogue).
constexpr SegmentKey kTemperatureKey = 111613;
constexpr SegmentKey kLineVoltageKey = 111614;
constexpr SegmentKey kCurrentKey = 111615;
constexpr SegmentKey kInputKey = 111616;
constexpr SegmentKey kEtsKey = 1116317;
constexpr SegmentKey kEtsStatusKey = 1116318;

// Output control word bits (uiZulBatOutputControl).
constexpr uint32_t kAlarmClassMask = 0x00FFFFFF;
// Bit layout: the low 24 bits select alarm classes for automatic mode. Bit 24 selects manual mode,
// and bit 25 decides how bit 26 reads in manual mode. Bit 26 is the level: in manual mode it is
// read through the polarity bit; in automatic mode it is the level while a selected alarm is
// active. Bits 28 and 29 let major and minor alarms switch the output.
constexpr uint32_t kManualMode = 1u << 24;
constexpr uint32_t kManualPolarity = 1u << 25;
constexpr uint32_t kLevel = 1u << 26;
constexpr uint32_t kOnMajor = 1u << 28;
constexpr uint32_t kOnMinor = 1u << 29;

// Summary bits of the controller's alarm LED.
// Moisture (4) has its bit but no property in the database yet, so it raises none.
constexpr uint32_t kLineVoltageBit = 1, kInputBit = 2, kTemperatureBit = 8, kCurrentBit = 16;
// GetDranelSummaryStatus ORs this into the summary byte for each input whose sensor status is
// failed (2), on top of the property alarm bits.
constexpr uint8_t kEtsFailedSummary = 0x10;

// HandleButton counts one tick per tenth of a second; the long action fires while the button is
// still held, on the tick the count reaches exactly 50, so later ticks do nothing more.
constexpr int kButtonLongTicks = 50;   // 5 s held: network defaults
constexpr int kButtonShortTicks = 11;  // released after 1.1 s to 4.9 s: restart

// CountEtsError marks the sensor failed only once the run exceeds 5, that is, on the sixth error
// in a row.
constexpr int kEtsFailedAfter = 5;  // sequential errors before the status shows failed

int g_buttonTicks = 0;
// Counts every checksum mismatch since start; MacChecksumFailures returns it.
uint32_t g_macChecksumFailures = 0;
// Failed temperature reads since start; it is reset only by the test hook and limits the error log
// to ten entries.
int g_temperatureFailures = 0;
// False until OperateTheControllerOutputs has run once after CreateDranel; until then
// g_lastRequested holds nothing to compare against, so the first tick cannot be taken for a new
// request.
bool g_outputsSeen = false;
// Each output's requested state as it stood at the end of the last tick.
uint16_t g_lastRequested[kDranelOutputs];

// All four segments must be attached, because the callers index these pointers directly.
bool Ready() {
  return SegmentAttached(ptrZulDranelObjects) && SegmentAttached(ptrZulDranelInputObjects) &&
         SegmentAttached(ptrZulDranelOutputObjects) && SegmentAttached(ptrZulBatAgentObjects);
}

// Returns nullptr for an unattached segment, so the property calls and the alarm loops can test
// for it.
template <typename T>
T* Array(T* array) {
  return SegmentAttached(array) ? array : nullptr;
}

// Byte offset of a field of input k within the input array; for k = 1 it is one record size plus
// the field's offset.
int32_t InputOffset(int k, size_t field) {
  return static_cast<int32_t>(k * sizeof(ZulDranelInputDefinations) + field);
}

// A scalar under the controller's MIB branch, ending in .0 as SNMP scalars do.
OID ScalarOid(uint16_t scalar) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 1, scalar, 0});
}

// A cell of the input table; the row index is k + 1 because SNMP table rows count from 1.
OID InputColumnOid(uint16_t column, int k) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 3, 1, column, static_cast<uint16_t>(k + 1)});
}

// Registers temperature, line voltage and AC current as analog properties at scalars 3, 4 and 5,
// each pointing at its field's offset in the controller record.
void RegisterControllerValues() {
  OID oid = ScalarOid(3);
  AnalogPropertyInit(&oid, Array(ptrZulDranelTemperatureAP), kTemperatureKey, 0,
                     offsetof(ZulDranelDefs, sZulDranelTemperature), rk_dranel, 0, 0, 0, 60, 80, 5,
                     "Temperature");
  oid = ScalarOid(4);
  AnalogPropertyInit(&oid, Array(ptrZulDranelLineVoltageAP), kLineVoltageKey, 0,
                     offsetof(ZulDranelDefs, usZulDranelLineVoltage), rk_dranel, 0, 90, 100, 130,
                     140, 5, "Line Voltage");
  oid = ScalarOid(5);
  AnalogPropertyInit(&oid, Array(ptrZulDranelCurrentAP), kCurrentKey, 0,
                     offsetof(ZulDranelDefs, sZulDranelCurrent), rk_dranel, 0, 100, 200, 300, 400,
                     5, "AC Current");
}

// Registers three properties for input k: its sensor reading (named after the input's text, read
// at most kDranelTextBytes characters so no terminating null is needed), its contact state, and
// its sensor status.
void RegisterInput(int k) {
  ZulDranelInputDefinations& input = ptrZulDranelInputObjects[k];
  char text[kDranelTextBytes + 1];
  std::snprintf(text, sizeof text, "%.*s", kDranelTextBytes, input.cZulDranelInputText);
  OID oid = InputColumnOid(7, k);
  AnalogPropertyInit(&oid, Array(ptrZulDranelInputEtsAP), kEtsKey, k,
                     InputOffset(k, offsetof(ZulDranelInputDefinations, usZulDranelInputEts)),
                     rk_dranelIn, 0, 0, 100, 300, 400, 5, text);
  // The inputs' states are the scalars .6.1.6 and .6.1.7; the trap text tells which.
  char name[16];
  std::snprintf(name, sizeof name, "Input %d", k + 1);
  // k 0 and 1 give scalars 6 and 7.
  oid = ScalarOid(static_cast<uint16_t>(6 + k));
  DiscretePropertyInit(&oid, Array(ptrZulDranelInputDP), kInputKey, k,
                       InputOffset(k, offsetof(ZulDranelInputDefinations, usZulDranelInputState)),
                       rk_dranelIn, 2, name);
  std::snprintf(name, sizeof name, "ETS %d Status", k + 1);
  oid = InputColumnOid(8, k);
  DiscretePropertyInit(
      &oid, Array(ptrZulDranelInputEtsStatusDP), kEtsStatusKey, k,
      InputOffset(k, offsetof(ZulDranelInputDefinations, ucZulDranelInputEtsStatus)), rk_dranelIn,
      2, name);
}

// Present state is 1 for a set relay and 2 for a clear one; only output 0 is mirrored in the
// controller record, and every k other than 0 drives relay two.
void SetPresentState(int k, int level) {
  ZulDranelOutputDefinations& output = ptrZulDranelOutputObjects[k];
  output.usZulDranelOutputPresentState = level != 0 ? 1 : 2;
  if (k == 0) ptrZulDranelObjects->usZulDranelOutput = output.usZulDranelOutputPresentState;
  if (k == 0) {
    platform::RelayOne(level);
  } else {
    platform::RelayTwo(level);
  }
}

// The relay level a manual control word asks for.
int ManualLevel(uint32_t control) {
  const bool bit = (control & kLevel) != 0;
  // With polarity set the level follows the bit; with polarity clear it is inverted, so bit 1 with
  // polarity 0 gives level 0.
  return (control & kManualPolarity) != 0 ? bit : !bit;
}

// Input k's alarm-value enables while a sensor replaces its contact.
void DisableInputAlarms(int k) {
  DiscreteProperties* records = Array(ptrZulDranelInputDP);
  if (records == nullptr) return;
  // This runs on every sensor read, so it overrides any enable set in between.
  records[k].dvValues[0].enumDiscreteAlarmEnable = discreteDisable;
  records[k].dvValues[1].enumDiscreteAlarmEnable = discreteDisable;
}

// Records a failed sensor read: the lifetime error count stops at 65535, the reading becomes
// kNoReading, and the run of errors grows.
void CountEtsError(ZulDranelInputDefinations& input) {
  if (input.usZulDranelInputErrors < 65535) ++input.usZulDranelInputErrors;
  ++input.usZulDranelSequentialErrors;
  input.usZulDranelInputEts = kNoReading;
  if (input.usZulDranelSequentialErrors > kEtsFailedAfter) input.ucZulDranelInputEtsStatus = 2;
}

// A temperature sensor on input k: set the resolution, convert, read the scratchpad.
void ReadETS(int k) {
  ZulDranelInputDefinations& input = ptrZulDranelInputObjects[k];
  const platform::OneWireLine line = platform::kInputLines[k];
  // Polls stop at 65535, just as errors do.
  if (input.usZulDranelInputPolls < 65535) ++input.usZulDranelInputPolls;
  // With no presence answer the error is counted and nothing more is sent on the line.
  if (platform::OneWireReset(line) != platform::kOneWirePresent) {
    std::printf("%s Reset Error\n\r", kTag);
    CountEtsError(input);
    return;
  }
  platform::OneWireWriteByte(line, 0xCC);
  platform::OneWireWriteByte(line, 0x4E);
  platform::OneWireWriteByte(line, 0x00);
  platform::OneWireWriteByte(line, 0x00);
  platform::OneWireWriteByte(line, 0x7F);
  // Three transactions, each opened with a reset; with the 10 ms and 800 ms sleeps, each sensor
  // read holds the pass for at least 810 ms.
  platform::SleepMs(10);
  platform::OneWireReset(line);
  platform::OneWireWriteByte(line, 0xCC);
  platform::OneWireWriteByte(line, 0x44);
  platform::SleepMs(800);
  platform::OneWireReset(line);
  platform::OneWireWriteByte(line, 0xCC);
  platform::OneWireWriteByte(line, 0xBE);
  uint8_t pad[9];
  for (uint8_t& b : pad) b = platform::OneWireReadByte(line);
  // A result of 0 over all nine bytes, check byte included, is taken as a match.
  if (platform::OneWireCrc8(pad, 9) != 0) {
    std::printf("%s CRC Error\n\r", kTag);
    CountEtsError(input);
    return;
  }
  // A line held low reads as nine zero bytes, whose check byte is right too: no sensor
  // sends that (its configuration and reserved bytes are never zero), so it is not 0 degC.
  bool allZero = true;
  for (uint8_t b : pad) allZero = allZero && b == 0;
  if (allZero) {
    std::printf("%s No answer (line held low)\n\r", kTag);
    CountEtsError(input);
    return;
  }
  // The value is read low byte first and scaled by 40/64: a raw 400 gives 250, and -25 gives -15
  // because the division truncates toward zero. A negative result lands in the unsigned field as
  // its two's-complement pattern.
  const int16_t raw = CharsToShortLH(pad);
  input.usZulDranelInputEts = static_cast<uint16_t>(raw * 40 / 64);
  // A good read ends the run of errors and sets the status back to 1.
  input.usZulDranelSequentialErrors = 0;
  input.ucZulDranelInputEtsStatus = 1;
}

void LedsForRestart() {
  UsbLed(2);
  AlarmLed(0);
  PbusLed(0);
}

void RequestRestart() {
  // The code stays set in the shared record, and UsbLed holds the USB LED at 2 for as long as it
  // does.
  if (CommonVolatileMemory* cvm = Cvm()) cvm->uiControllerResetRequired = kControllerResetCode;
}

}  // namespace

// Colour 2 blinks only once site initialization is complete, dark on odd seconds of time(); before
// that, or without the shared record, it stays lit.
void AlarmLed(int colour) {
  const CommonVolatileMemory* cvm = Cvm();
  if (colour == 2 && cvm != nullptr &&
      cvm->usSiteControllerInitComplete == kSiteControllerInitDone && time(nullptr) % 2 == 1) {
    colour = 0;  // blinks: dark on odd seconds
  }
  platform::SetLedColour(platform::BoardLed::alarm, colour);
}

void UsbLed(int colour) {
  const CommonVolatileMemory* cvm = Cvm();
  // A pending restart request overrides every colour, so CheckUsbDrive cannot hide it.
  if (cvm != nullptr && cvm->uiControllerResetRequired == kControllerResetCode) colour = 2;
  platform::SetLedColour(platform::BoardLed::usb, colour);
}

void PbusLed(int colour) { platform::SetLedColour(platform::BoardLed::pbus, colour); }

// Runs before the pass and tick functions. Every call resets the sensor counters and registers the
// properties again. Defaults go only into records whose Initialized field is not kDranelReady, and
// each changed record has its UpdateRequired counter incremented.
void CreateDranel() {
  if (!Ready()) return;
  ZulDranelDefs& dranel = *ptrZulDranelObjects;
  dranel.ucZulDranelSummaryAlarmStatus = 0;
  if (dranel.usZulDranelInitialized != kDranelReady) {
    dranel.usZulDranelOutput = 0;
    dranel.usZulDranelInitialized = kDranelReady;
    ++dranel.usZulDranelUpdateRequired;
  }
  RegisterControllerValues();
  for (int k = 0; k < kDranelInputs; ++k) {
    ZulDranelInputDefinations& input = ptrZulDranelInputObjects[k];
    input.usZulDranelInputErrors = 0;
    input.usZulDranelSequentialErrors = 0;
    input.usZulDranelInputPolls = 0;
    input.ucZulDranelInputEtsStatus = 1;
    input.usZulDranelInputEts = kNoReading;
    if (input.usZulDranelInputInitialized != kDranelReady) {
      char text[32];
      std::snprintf(text, sizeof text, "Default Input %d Name", k + 1);
      CopyText(input.cZulDranelInputText, text);
      CopyText(input.cZulDranelInputLowText, "Low State");
      CopyText(input.cZulDranelInputHighText, "High State");
      input.ucZulDranelInputMode = 1;
      input.usZulDranelInputInitialized = kDranelReady;
      ++input.usZulDranelUpdateRequired;
    }
    // Only mode 1 (contact) and mode 4 (sensor) are kept; any other value goes back to 1 and the
    // record is marked changed.
    if (input.ucZulDranelInputMode != 1 && input.ucZulDranelInputMode != 4) {
      input.ucZulDranelInputMode = 1;
      ++input.usZulDranelUpdateRequired;
    }
    // GetInputs writes only 1 (open) or 2 (closed), so a state of 0 starts at 1.
    if (input.usZulDranelInputState == 0) input.usZulDranelInputState = 1;
    RegisterInput(k);
  }
  for (int k = 0; k < kDranelOutputs; ++k) {
    ZulDranelOutputDefinations& output = ptrZulDranelOutputObjects[k];
    if (output.usZulDranelOutputInitialized != kDranelReady) {
      char text[32];
      std::snprintf(text, sizeof text, "Default Output %d Name", k + 1);
      CopyText(output.cZulDranelOutputText, text);
      CopyText(output.cZulDranelOutputState1Text, "State 1");
      CopyText(output.cZulDranelOutputState2Text, "State 2");
      // OperateTheControllerOutputs treats requested state 1 as on.
      output.usZulDranelOutputRequestedState = 1;
      output.usZulDranelOutputInitialized = kDranelReady;
      ++output.usZulDranelUpdateRequired;
    }
  }
  if (ZulPsExtensionsMibDefinations* ps = Array(ptrZulPsExtensionsMibObjects)) {
    if (ps->usZulPsExtInitialized != kDranelReady) {
      // Control 2 lets ReadMoisture report the sensor; control 1 fixes the status at 1.
      ps->usZulPsMoistureSensorControl = 2;
      ps->usZulPsExtInitialized = kDranelReady;
      ++ps->usZulPsExtUpdateRequired;
    }
  }
  // The next output tick only records the requested states and does not treat them as new
  // requests.
  g_outputsSeen = false;
}

// Needs a buffer of at least 8 bytes. It reads the six MAC bytes and their 16-bit sum, stored low
// byte first, with up to five tries, and the alarm LED shows colour 2 while it reads. Returns 0
// with the bytes in buffer, or -1 after five failures; a try without a presence answer leaves the
// buffer zeroed.
int ReadMacAddress(uint8_t* buffer, int length) {
  if (buffer == nullptr || length < 8) return -1;
  AlarmLed(2);
  const platform::OneWireLine line = platform::kMacMemoryLine;
  int result = -1;
  int attempt = 1;
  for (; attempt <= 5; ++attempt) {
    std::memset(buffer, 0, 8);
    if (platform::OneWireReset(line) != platform::kOneWirePresent) continue;
    platform::OneWireWriteByte(line, 0xCC);
    platform::OneWireWriteByte(line, 0xF0);  // read memory from address 0x0000
    platform::OneWireWriteByte(line, 0x00);
    platform::OneWireWriteByte(line, 0x00);
    for (int i = 0; i < 8; ++i) buffer[i] = platform::OneWireReadByte(line);
    uint16_t sum = 0;
    // Example: the bytes 02 4B 31 12 34 56 sum to 0x011A, which must be stored as 1A 01.
    for (int i = 0; i < 6; ++i) sum = static_cast<uint16_t>(sum + buffer[i]);
    const uint16_t stored = CharsToIntLH(buffer + 6);
    if (sum == stored) {
      result = 0;
      break;
    }
    ++g_macChecksumFailures;
    HandleErrorNoLog(-1, "MAC Address checksum", "Checksum Error", "ReadMacAddress()");
  }
  AlarmLed(0);
  // attempt is the try that succeeded (1 to 5); the MAC is printed from buffer[5] down to
  // buffer[0].
  if (result == 0) {
    LogDebugf("%s, MAC read successful  retry %d  %02X:%02X:%02X:%02X:%02X:%02X chksum 0x%04X",
              "dranel.main", attempt, buffer[5], buffer[4], buffer[3], buffer[2], buffer[1],
              buffer[0], static_cast<unsigned>(CharsToIntLH(buffer + 6)));
  } else {
    HandleError(-1, "Read MAC Address from OneWire Memory", "no valid answer", "ReadMacAddress()");
  }
  return result;
}

uint32_t MacChecksumFailures() { return g_macChecksumFailures; }

// Rejects 121 and above and an all-zero pair, and on the first attempt any zero second byte. A
// reading of exactly 0 is accepted only when the last stored value lay within -10 to 10: t 0, f 5,
// previous 25 is rejected and retried.
bool AcceptBoardTemperature(int t, int f, int attempt, int previous) {
  if (t >= 121 || (t == 0 && f == 0)) return false;
  if (f == 0 && attempt == 0) return false;
  if (t == 0) return previous >= -10 && previous <= 10;
  return true;
}

int GetTemperature() {
  if (!Ready()) return kNoValue;
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  for (int attempt = 0; attempt < 10; ++attempt) {
    uint8_t bytes[2] = {};
    // A failed bus read ends the call at once and does not count toward the failure log.
    if (platform::ReadTemperatureData(0, bytes, 2) != 0) {
      platform::SleepMs(1);
      return kNoValue;
    }
    // The first byte is signed, so 0xF6 gives -10.
    const int t = static_cast<int8_t>(bytes[0]);
    if (!AcceptBoardTemperature(t, bytes[1], attempt, agent.sZulBatTemperature)) continue;
    agent.sZulBatTemperature = static_cast<int16_t>(t);
    ptrZulDranelObjects->sZulDranelTemperature = static_cast<int16_t>(t);
    return t;
  }
  // All ten attempts rejected: the first ten such failures are logged, the eleventh logs that
  // logging stops, and later ones go only to the console.
  ++g_temperatureFailures;
  if (g_temperatureFailures <= 10) {
    HandleError(-1, "I2C Temperature Read", "Timeout", "GetTemperature()");
  } else if (g_temperatureFailures == 11) {
    HandleError(-1, "I2C Temperature Read", "Error logging stopped after 10 failures",
                "GetTemperature()");
  } else {
    std::printf("GetTemperature() I2C Temperature Read timeout\n\r");
  }
  return kNoValue;
}

void ForgetTemperatureFailuresForTest() { g_temperatureFailures = 0; }

// RMS of 200 samples around mid-scale 512, scaled by 0.378: an RMS of 300 counts gives 113. Failed
// samples are skipped; with no transformer, or no good sample, the value is kNoValue.
void GetLineVoltage() {
  if (!Ready()) return;
  ZulDranelDefs& dranel = *ptrZulDranelObjects;
  if (platform::AcXfmrConnected() == 0) {
    dranel.usZulDranelLineVoltage = kNoValue;
    return;
  }
  double sum = 0;
  int samples = 0;
  for (int i = 0; i < 200; ++i) {
    const int value = platform::AdcRead(1);
    if (value >= 0) {
      sum += static_cast<double>(value - 512) * (value - 512);
      ++samples;
    }
    platform::PauseBetweenAdcConversions();
  }
  dranel.usZulDranelLineVoltage =
      samples == 0 ? kNoValue
                   : static_cast<uint16_t>(std::lround(std::sqrt(sum / samples) * 3780 / 10000));
}

// RMS of 400 samples around 510, scaled by 4.18: an RMS of 10 counts gives 42. With no good sample
// the current is 0, not kNoValue.
void GetAcCurrent() {
  if (!Ready()) return;
  double sum = 0;
  int samples = 0, errors = 0, last = 0, lowest = 4095, highest = 0;
  for (int i = 0; i < 400; ++i) {
    const int value = platform::AdcRead(0);
    if (value >= 0) {
      sum += static_cast<double>(value - 510) * (value - 510);
      ++samples;
      last = value;
      if (value < lowest) lowest = value;
      if (value > highest) highest = value;
    } else {
      ++errors;
    }
    platform::PauseBetweenAdcConversions();
  }
  const int current =
      samples == 0 ? 0 : static_cast<int>(std::lround(std::sqrt(sum / samples) * 418 / 100));
  ptrZulDranelObjects->sZulDranelCurrent = static_cast<int16_t>(current);
  // Measured on every 6 s pass: the console hears of a changed reading or failed samples only.
  static int shownCurrent = -1;
  // The RMS is never negative, so the starting value -1 guarantees a print on the first call.
  if (current == shownCurrent && errors == 0) return;
  shownCurrent = current;
  std::printf("%s current %d, samples %d, lastReading %d, errors %d\n\r", kTag, current, samples,
              last, errors);
  std::printf("%s lowest %d. highest %d\n\r", kTag, lowest, highest);
}

// Strings 1 and then 2 are checked; a string counts only with jars and a nonzero voltage, and the
// later match wins, so string 2's voltage takes precedence and 0 means neither qualified.
void PopulateDranelMIB() {
  if (!Ready()) return;
  ZulDranelDefs& dranel = *ptrZulDranelObjects;
  uint16_t voltage = 0;
  if (SegmentAttached(ptrZulBatStringObjects)) {
    for (int s = 1; s <= 2; ++s) {
      const uint16_t row = CurrentDataFileModel().findString(s);
      if (row >= kMaxStrings) continue;
      const ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
      if (string.usZulBatStringJars != 0 && string.usZulBatStringVoltage != 0) {
        voltage = string.usZulBatStringVoltage;
      }
    }
  }
  dranel.usZulDranelStringvoltage = voltage;
  dranel.usZulDranelStrings = ptrZulBatAgentObjects->usZulBatStrings;
}

void ReadMoisture() {
  if (!Ready()) return;
  ZulPsExtensionsMibDefinations* ps = Array(ptrZulPsExtensionsMibObjects);
  const uint16_t control = ps != nullptr ? ps->usZulPsMoistureSensorControl : 2;
  // Status is 1 when control is 1; otherwise it is 3 when the sensor returns 2, and 2 when it does
  // not. Without the extension record the control counts as 2.
  const uint16_t status = control == 1 ? 1 : platform::MoistureSensor() == 2 ? 3 : 2;
  if (ps != nullptr) ps->usZulPsMoistureSensorStatus = status;
  ptrZulDranelObjects->usZulDranelMoistureSensorStatus = status;
}

void ReadExternalTemperatureSensors() {
  if (!Ready()) return;
  for (int k = 0; k < kDranelInputs; ++k) {
    ZulDranelInputDefinations& input = ptrZulDranelInputObjects[k];
    // An input not in sensor mode gets no reading and status 1, so moving a sensor input back to
    // contact mode clears its failed status.
    if (input.ucZulDranelInputMode != 4) {
      input.ucZulDranelInputEtsStatus = 1;
      input.usZulDranelInputEts = kNoReading;
      continue;
    }
    DisableInputAlarms(k);
    ReadETS(k);
  }
}

// Combines the alarm states of the three controller values and of each input's contact into major
// and minor words and stores them in the shared record. The LED shows 2 (blinking) when these or
// the site's summary words show any alarm, and 1 otherwise; before site initialization it stays
// dark.
void OperateTheAlarmLED() {
  CommonVolatileMemory* cvm = Cvm();
  if (cvm == nullptr || !Ready()) return;
  if (cvm->usSiteControllerInitComplete != kSiteControllerInitDone) {
    AlarmLed(0);
    return;
  }
  WorkingAlarmStatus summary = {};
  struct AnalogSource {
    AnalogProperties* array;
    uint32_t bit;
  };
  const AnalogSource analog[] = {{Array(ptrZulDranelTemperatureAP), kTemperatureBit},
                                 {Array(ptrZulDranelLineVoltageAP), kLineVoltageBit},
                                 {Array(ptrZulDranelCurrentAP), kCurrentBit}};
  for (const AnalogSource& a : analog) {
    if (a.array != nullptr)
      ProcessSummaryAlarmStatusAnalog(a.array[0].enumCurrentAlarmState, a.bit, &summary);
  }
  if (DiscreteProperties* inputs = Array(ptrZulDranelInputDP)) {
    for (int k = 0; k < kDranelInputs; ++k) {
      ProcessSummaryAlarmStatusDiscrete(inputs[k].enumDiscreteAlarmState, kInputBit, &summary);
    }
  }
  cvm->uiSummaryDranelMajorAlarmStatus = summary.workingSummaryMajorAlarmStatus;
  cvm->uiSummaryDranelMinorAlarmStatus = summary.workingSummaryMinorAlarmStatus;
  const bool any = cvm->summaryMajorAlarmStatus != 0 || cvm->summaryMinorAlarmStatus != 0 ||
                   cvm->uiSummaryDranelMajorAlarmStatus != 0 ||
                   cvm->uiSummaryDranelMinorAlarmStatus != 0;
  AlarmLed(any ? 2 : 1);
}

// In manual mode the relay follows the control word's level. In automatic mode it takes the level
// bit while a selected class has a major alarm (with bit 28) or a minor one (with bit 29), and the
// opposite otherwise: kOnMajor, kLevel and class bit 1, with site major bit 1 set, give level 1;
// with no alarm, 0.
void OperateTheControllerOutputs() {
  CommonVolatileMemory* cvm = Cvm();
  if (cvm == nullptr || !Ready()) return;
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  for (int k = 0; k < kDranelOutputs; ++k) {
    uint32_t& control = agent.uiZulBatOutputControl[k];
    ZulDranelOutputDefinations& output = ptrZulDranelOutputObjects[k];
    int level;
    if (control & kManualMode) {
      output.usZulDranelOutputMode = 1;
      // A requested state set over SNMP (or by the web interface) since the last tick
      // becomes the control word's level, so the two never disagree.
      const uint16_t requested = output.usZulDranelOutputRequestedState;
      if (g_outputsSeen && requested != g_lastRequested[k] && (requested == 1 || requested == 2)) {
        const bool wantOn = requested == 1;
        // Trace: polarity clear and requested 1 give bit 0, which ManualLevel inverts to level 1.
        const bool bit = (control & kManualPolarity) != 0 ? wantOn : !wantOn;
        control = bit ? control | kLevel : control & ~kLevel;
        ++agent.usZulBatUpdateRequired;
      }
      level = ManualLevel(control);
      const uint16_t shown = level != 0 ? 1 : 2;
      // A requested value other than 1 or 2 is overwritten too, so the requested state always
      // shows the relay.
      if (output.usZulDranelOutputRequestedState != shown) {
        output.usZulDranelOutputRequestedState = shown;
        ++output.usZulDranelUpdateRequired;
      }
    } else {
      output.usZulDranelOutputMode = 2;
      const uint32_t classes = control & kAlarmClassMask;
      const bool major =
          (control & kOnMajor) != 0 &&
          ((cvm->summaryMajorAlarmStatus | cvm->uiSummaryVSMajorAlarmStatus) & classes) != 0;
      const bool minor =
          (control & kOnMinor) != 0 &&
          ((cvm->summaryMinorAlarmStatus | cvm->uiSummaryVSMinorAlarmStatus) & classes) != 0;
      const int bit = (control & kLevel) != 0 ? 1 : 0;
      level = major || minor ? bit : !bit;
    }
    g_lastRequested[k] = output.usZulDranelOutputRequestedState;
    SetPresentState(k, level);
  }
  g_outputsSeen = true;
}

// Mode-4 inputs keep the state they have; a closed contact gives 2 and an open one 1, and every k
// other than 0 reads input two.
void GetInputs() {
  if (!Ready()) return;
  ZulDranelDefs& dranel = *ptrZulDranelObjects;
  for (int k = 0; k < kDranelInputs; ++k) {
    ZulDranelInputDefinations& input = ptrZulDranelInputObjects[k];
    if (input.ucZulDranelInputMode == 4) continue;
    const int closed = k == 0 ? platform::InputOne() : platform::InputTwo();
    input.usZulDranelInputState = closed != 0 ? 2 : 1;
  }
  dranel.usZulDranelInput1 = ptrZulDranelInputObjects[0].usZulDranelInputState;
  dranel.usZulDranelInput2 = ptrZulDranelInputObjects[1].usZulDranelInputState;
}

void HandleButton() {
  CommonVolatileMemory* cvm = Cvm();
  if (cvm == nullptr) return;
  // Called on every tick, so held ticks count tenths of a second.
  if (platform::Button() != 0) {
    if (++g_buttonTicks == kButtonLongTicks) {
      LedsForRestart();
      // ucUpdateDNS is set only when the defaults were written, but the restart is requested
      // either way.
      if (SetIPv4("192.168.2.200", "192.168.2.201", "255.255.0.0", "disable") == 0) {
        cvm->ucUpdateDNS = 1;
        LogDebug("User,Restored default IP v4 address");
      } else {
        LogError("User,Default IP v4 address not restored: ipv4.conf cannot be rewritten");
      }
      RequestRestart();
    }
    return;
  }
  // The restart is asked for once; the request stays until the reboot.
  if (g_buttonTicks >= kButtonShortTicks && g_buttonTicks < kButtonLongTicks) {
    LedsForRestart();
    LogDebug("User,Reset using button");
    RequestRestart();
  }
  // Every release resets the count, so a press of 1 s or less does nothing, and a press past 5 s
  // does not also restart on release.
  g_buttonTicks = 0;
}

// Colour 1 with a drive present, 0 without; UsbLed still forces 2 after a restart request.
void CheckUsbDrive() { UsbLed(platform::UsbDrivePresent() != 0 ? 1 : 0); }

// Each property's alarm status is folded into one word, which GetAnalogAlarmStatus and
// GetDiscreteAlarmStatus take and return. kEtsFailedSummary is added for any failed sensor, and
// only the low byte is stored.
void GetDranelSummaryStatus() {
  if (!Ready()) return;
  uint32_t status = 0;
  AnalogProperties* analog[] = {Array(ptrZulDranelLineVoltageAP), Array(ptrZulDranelCurrentAP),
                                Array(ptrZulDranelTemperatureAP)};
  for (AnalogProperties* a : analog) {
    if (a != nullptr) status = GetAnalogAlarmStatus(&a[0], status);
  }
  for (int k = 0; k < kDranelInputs; ++k) {
    if (AnalogProperties* ets = Array(ptrZulDranelInputEtsAP))
      status = GetAnalogAlarmStatus(&ets[k], status);
    if (DiscreteProperties* in = Array(ptrZulDranelInputDP))
      status = GetDiscreteAlarmStatus(&in[k], status);
    if (DiscreteProperties* st = Array(ptrZulDranelInputEtsStatusDP)) {
      status = GetDiscreteAlarmStatus(&st[k], status);
    }
  }
  if (DiscreteProperties* tamper = Array(ptrZulDranelTamperDP))
    status = GetDiscreteAlarmStatus(tamper, status);
  for (int k = 0; k < kDranelInputs; ++k) {
    if (ptrZulDranelInputObjects[k].ucZulDranelInputEtsStatus == 2) status |= kEtsFailedSummary;
  }
  ptrZulDranelObjects->ucZulDranelSummaryAlarmStatus = static_cast<uint8_t>(status);
}
