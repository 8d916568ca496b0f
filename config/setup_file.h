// The setup file's settings as read from its text: every key the loader applies
// (controller, strings 1 and 2, their jars, split virtual strings) and the thermal
// group and remote-unit keys, which are read and checked but not applied by this
// controller. Reading does not touch the database: ParseSetupFile fills a
// SetupSettings and a report, and the loader applies what was accepted.
//
// A file is refused as a whole (nothing applied) when it is binary, longer than
// kSetupFileMaxBytes, has a line longer than kSetupLineMaxBytes, is not a setup file
// (no "Initial Cell Admittance" before the first '$'), or is cut short (its last line
// has no line end, or a limit block lacks some of its six lines). A value out of its
// range, or text where a number belongs, is refused alone: that setting keeps its
// present value and the report names the key and line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/setup_text.h"

constexpr size_t kSetupFileMaxBytes = 65536;
constexpr int kSetupLineMaxBytes = 1024;
constexpr int kSetupMaxProblems = 64;
constexpr int kSetupStrings = 2;  // the file configures strings 1 and 2
constexpr int kSetupJarsMax = 40;
constexpr int kSetupSubstringsMax = 6;
// Ranges the alarm settings share with the SNMP tables.
constexpr int16_t kSetupLimitMin = -32000;
constexpr int16_t kSetupLimitMax = 32000;
constexpr int16_t kSetupDeadbandMax = 1000;
constexpr int16_t kSetupEnableMaskMax = 15;  // 1 LOLO, 2 LO, 4 HI, 8 HIHI
// The text that marks a setup file; it must appear before the first '$'.
constexpr const char* kSetupFileMarker = "Initial Cell Admittance";

// One number of the file: its value (kSetupNoValue: not given or refused) and the
// line it was read from.
struct SetupNumber {
  int16_t value = kSetupNoValue;
  int32_t line = 0;
  bool Given() const { return value != kSetupNoValue; }
};

struct SetupText {
  char text[kSetupTextMax + 1] = {};
  int32_t line = 0;
  bool given = false;
};

// The six lines of a limit block, in file order.
enum SetupLimitSlot : int {
  kLimitHihi,
  kLimitHi,
  kLimitLo,
  kLimitLolo,
  kLimitDeadband,
  kLimitEnable,
  kLimitSlots
};
struct SetupLimits {
  SetupNumber slot[kLimitSlots];
  bool AnyGiven() const;
};

// The five limit blocks of a string or substring, in this order.
enum SetupStringLimit : int {
  kStringVoltageLimits,
  kStringDeltaLimits,
  kStringFloatCurrentLimits,
  kStringDischargeCurrentLimits,
  kStringRippleLimits,
  kStringLimitBlocks
};
// The three discrete alarm enables of a string or substring, in this order.
enum SetupStringDiscrete : int {
  kStringDischargeEnable,
  kStringSensorComEnable,
  kStringAggregateEnable,
  kStringDiscretes
};

struct SetupStringSettings {
  SetupText name;
  SetupNumber jars, type, voltageClass;
  SetupNumber dischargeThreshold, equalize, blockThreshold, admittanceThreshold;
  SetupLimits limits[kStringLimitBlocks];
  SetupNumber discrete[kStringDiscretes];
  SetupNumber floatSensor;  // #SCC: the float-current sensor unit and its com-fault enable
};

// Jar settings of one string, the same for all its jars.
enum SetupJarLimit : int {
  kJarVoltageLimits,
  kJarTemperatureLimits,
  kJarAdmittanceLimits,
  kJarLimitBlocks
};
struct SetupJarSettings {
  SetupNumber initialAdmittance;
  SetupLimits limits[kJarLimitBlocks];
  SetupNumber electrolyteWarning, electrolyteLow;
};

// Split virtual strings of one parent, the same for all its substrings.
struct SetupSplitSettings {
  SetupNumber jarsPerSubstring, substrings;
  SetupNumber dischargeThreshold, blockThreshold, admittanceThreshold;
  SetupLimits limits[kStringLimitBlocks];
  SetupNumber discrete[kStringDiscretes];
  SetupNumber floatSensor;
};

// The console-only service switches (#snmp, ... #dnp3), in this order.
constexpr int kSetupServices = 7;
extern const char* const kSetupServiceKeys[kSetupServices];

struct SetupControllerSettings {
  SetupText alias, location;
  SetupNumber measurementInterval;
  SetupNumber virtualStringMode;  // raw: 2 combined, 3 split, anything else none
  SetupNumber statusDischarge, statusMajor, statusMinor;  // controller status enables
  SetupNumber thermalMonitoring;                          // #cmena
  SetupNumber services[kSetupServices];
};

// What the report says about a key.
enum class SetupProblemKind : uint8_t {
  kFileRefused,   // the whole file is refused
  kValueRefused,  // this value is refused, the setting keeps its present value
  kNotApplied,    // read and valid, but this controller has nothing to apply it to
  kSkipped,       // a line that looks like a key but is not read (unknown, repeated,
                  // or a first-section key after the first section)
};

struct SetupProblem {
  SetupProblemKind kind;
  char key[16];  // "" when the problem is not about one key
  int32_t line;  // 0 when it is not about one line
  char text[112];
};

struct SetupReport {
  int count = 0;
  int dropped = 0;  // problems beyond kSetupMaxProblems, counted only
  bool refused = false;
  SetupProblem problems[kSetupMaxProblems];

  void Add(SetupProblemKind kind, const char* key, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
};

// Thermal group monitoring: the keys of each group (column = group), the values common
// to both groups (column 1), the system status enables and the three limit blocks.
// The enumerations follow the order of the keys' tables in setup_file.cc.
enum SetupThermalGroupKey : int {
  kThermalGroupEnable,
  kThermalAmbientRim,
  kThermalAmbientInput,
  kThermalProbeRim,
  kThermalProbeInput1,
  kThermalProbeInput2,
  kThermalProbeInput3,
  kThermalProbeInput4,
  kThermalProbeInput5,
  kThermalBreakerRom,
  kThermalBreakerOutput,
  kThermalBatteryDelta,
  kThermalGroupKeyCount
};
enum SetupThermalCommonKey : int {
  kThermalCeTemperature,
  kThermalCeCurrent,
  kThermalCeAlarm,
  kThermalTrTime,
  kThermalTrTemperature,
  kThermalTrCurrent,
  kThermalTrAlarm,
  kThermalBaTime,
  kThermalBaTemperature,
  kThermalBaCurrent,
  kThermalBaBaseline,
  kThermalBaAlarm,
  kThermalRimComAlarm,
  kThermalSensorAlarm,
  kThermalRomComAlarm,
  kThermalFcsComAlarm,
  kThermalFcsSensorAlarm,
  kThermalAnnunciator,
  kThermalSystemControl,
  kThermalCommonKeyCount
};
constexpr int kSetupThermalGroups = 2;
constexpr int kSetupThermalStatusEnables = 4;
enum SetupThermalLimit : int {
  kThermalAmbientLimits,
  kThermalProbeLimits,
  kThermalDeltaLimits,
  kThermalLimitBlocks
};

struct SetupThermalSettings {
  SetupNumber group[kSetupThermalGroups][kThermalGroupKeyCount];
  SetupNumber common[kThermalCommonKeyCount];
  SetupNumber statusEnable[kSetupThermalStatusEnables];
  SetupLimits limits[kThermalLimitBlocks];
  bool AnyGiven() const;
};

struct SetupSettings {
  SetupControllerSettings controller;
  SetupStringSettings strings[kSetupStrings];
  SetupJarSettings jars[kSetupStrings];
  SetupSplitSettings splits[kSetupStrings];
  SetupThermalSettings thermal;
};

// Reads the file's text (`length` bytes, text[length] must be '\0') into `settings`,
// recording every refusal in `report`. Returns 0 when the file can be applied, -1
// when it is refused as a whole (report->refused is then true).
int ParseSetupFile(const char* text, size_t length, SetupSettings* settings, SetupReport* report);
