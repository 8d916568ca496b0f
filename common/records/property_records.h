// Analog and discrete property records: where a monitored value lives, how it is
// judged and what alarm state it has reached. They sit in shared segments and their
// leading part is stored byte for byte in the data files.
#pragma once

#include "common/records/layout.h"
#include "common/records/catalogue.h"

constexpr uint16_t kAnalogPropertyReady = 0xAAAA;
constexpr uint16_t kDiscretePropertyReady = 0xA55A;
constexpr uint16_t kEndOfDiscreteValues = 32767;  // usDiscreteValue closing the list
constexpr int kDiscreteValueSlots = 5;
constexpr int kAnalogTrapTextBytes = 32;
constexpr int kDiscreteTrapTextBytes = 35;

// These values are stored in the data files and served over SNMP.
enum ObjectStorage : int32_t { volatileStorage = 1, nonVolatileStorage = 2, constant = 3 };

enum Support : int32_t { unsupported = 1, supported = 2 };

// Bit set: one bit per limit.
enum AnalogEnable : int32_t {
  disableAnalog = 0,
  enableLOLO = 1,
  enableLO = 2,
  enableHI = 4,
  enableHIHI = 8,
  enableAll = 15,
};

// Current analog state; the values coincide with AlarmState.
enum cas : int32_t { casNominal = 1, casHIHI = 2, casHI = 3, casLO = 4, casLOLO = 5 };
// A state outside the enumeration (a property not yet checked) is no alarm.
constexpr bool AnalogStateMajor(int32_t state) { return state == casHIHI || state == casLOLO; }
constexpr bool AnalogStateMinor(int32_t state) { return state == casHI || state == casLO; }
constexpr bool AnalogStateInAlarm(int32_t state) { return state >= casHIHI && state <= casLOLO; }

enum PendingAlarmState : int32_t {
  pasReady = 1,
  pasPending = 2,
  pasHIHIpending = 3,
  pasHIpending = 4,
  pasLOpending = 5,
  pasLOLOpending = 6,
};

enum DiscreteAlarmEnable : int32_t {
  discreteDisable = 1,
  discreteEnableMajor = 2,
  discreteEnableMinor = 3,
};

// The values coincide with AlarmState.
enum DiscreteAlarmState : int32_t { dasNominal = 1, dasDiscreteMajor = 6, dasDiscreteMinor = 7 };
constexpr bool DiscreteStateInAlarm(int32_t state) {
  return state == dasDiscreteMajor || state == dasDiscreteMinor;
}

// The alarm code shared by properties, the alarm log, traps, e-mail and DNP3 events.
enum AlarmState : int32_t {
  heCommonNominal = 1,
  heCommonHIHI = 2,
  heCommonHI = 3,
  heCommonLO = 4,
  heCommonLOLO = 5,
  heCommonDiscreteMajor = 6,
  heCommonDiscreteMinor = 7,
};

// SNMP-style results.
enum ErrorCodes : int32_t { noError = 0, tooBig = 1, noSuchName = 2, badValue = 3, genError = 5 };

struct AnalogProperties {
  int32_t valueOffset;  // byte offset of the live i16 value in eRef's table
  refKey eRef;          // object table holding the value
  ObjectStorage enumPropertiesStorage;
  Support eSupported;
  AnalogEnable enumAnalogAlarmEnable;  // AnalogEnable bits
  int16_t intLOLO;                     // limits and deadband, in the value's units
  int16_t intLO;
  int16_t intHI;
  int16_t intHIHI;
  int16_t intDeadband;
  char strTrapText[kAnalogTrapTextBytes];  // name in notifications, zero-terminated
  cas enumCurrentAlarmState;
  int16_t intAlarmValue;                // value when the present alarm was declared
  uint16_t ePendingAlarmStatus;         // a PendingAlarmState
  uint32_t lgAnalogAlarmDetectionTime;  // monotonic ms when the pending condition began
  uint16_t usUpdateRequired;            // non-zero: main rewrites the data file
  uint16_t usInitialized;               // kAnalogPropertyReady once initialised
  // Not stored in the data files.
  uint16_t usAnalogIndexRow;  // row in the analog property table, kNoRow = none
};
SITE_ASSERT_OFFSET(AnalogProperties, eRef, 4);
SITE_ASSERT_OFFSET(AnalogProperties, intLOLO, 20);
SITE_ASSERT_OFFSET(AnalogProperties, strTrapText, 30);
SITE_ASSERT_OFFSET(AnalogProperties, enumCurrentAlarmState, 64);
SITE_ASSERT_OFFSET(AnalogProperties, lgAnalogAlarmDetectionTime, 72);
// The analog data-file object runs from valueOffset through usInitialized.
constexpr uint32_t kAnalogPropertyStoredBytes = 80;
static_assert(offsetof(AnalogProperties, usInitialized) + sizeof(uint16_t) ==
                  kAnalogPropertyStoredBytes,
              "analog data-file object must end with usInitialized");
SITE_ASSERT_OFFSET(AnalogProperties, usAnalogIndexRow, 80);
SITE_ASSERT_SIZE(AnalogProperties, 84);

// One accepted value of a discrete property.
struct ValidDiscreteValues {
  uint16_t usDiscreteValue;  // kEndOfDiscreteValues ends the list
  DiscreteAlarmEnable enumDiscreteAlarmEnable;
  DiscreteAlarmState enumDiscreteAlarmState;
  Support eDiscreteValueSupport;
  AddressSlot ptrTrapTextOBSOLETE;  // unused, always 0
  uint16_t intAlarmValue;
  uint16_t ePendingAlarmStatus;  // a PendingAlarmState
  refKey eTrapTextKey;           // with iTrapTextOffset: a text of this value's own
  int32_t iTrapTextOffset;
};
SITE_ASSERT_OFFSET(ValidDiscreteValues, enumDiscreteAlarmEnable, 4);
SITE_ASSERT_OFFSET(ValidDiscreteValues, ptrTrapTextOBSOLETE, 16);
SITE_ASSERT_OFFSET(ValidDiscreteValues, intAlarmValue, 20);
SITE_ASSERT_OFFSET(ValidDiscreteValues, eTrapTextKey, 24);
SITE_ASSERT_SIZE(ValidDiscreteValues, 32);

struct DiscreteProperties {
  int32_t valueOffset;  // byte offset of the live u16 value in eRef's table
  refKey eRef;
  ObjectStorage enumPropertiesStorage;
  Support eSupported;
  char strTrapText[kDiscreteTrapTextBytes];  // at most 31 characters are stored
  uint8_t charDiscreteValues;                // valid values in use, 1..5
  ValidDiscreteValues dvValues[kDiscreteValueSlots];
  DiscreteAlarmState enumDiscreteAlarmState;  // the property's overall state
  uint32_t lgDiscreteAlarmDetectionTime;      // monotonic ms when the pending condition began
  uint32_t uiAlarmDelayTime;
  uint16_t usUpdateRequired;  // non-zero: main rewrites the data file
  uint16_t usInitialized;     // kDiscretePropertyReady once initialised
  // Not stored in the data files.
  uint16_t usDiscreteIndexRow;  // row in the discrete property table, kNoRow = none
};

SITE_ASSERT_OFFSET(DiscreteProperties, strTrapText, 16);
SITE_ASSERT_OFFSET(DiscreteProperties, charDiscreteValues, 51);
SITE_ASSERT_OFFSET(DiscreteProperties, dvValues, 52);
SITE_ASSERT_OFFSET(DiscreteProperties, enumDiscreteAlarmState, 212);
SITE_ASSERT_OFFSET(DiscreteProperties, uiAlarmDelayTime, 220);
// The discrete data-file object runs from valueOffset through usInitialized.
constexpr uint32_t kDiscretePropertyStoredBytes = 228;
static_assert(offsetof(DiscreteProperties, usInitialized) + sizeof(uint16_t) ==
                  kDiscretePropertyStoredBytes,
              "discrete data-file object must end with usInitialized");
SITE_ASSERT_OFFSET(DiscreteProperties, usDiscreteIndexRow, 228);
SITE_ASSERT_SIZE(DiscreteProperties, 232);

// Alarm state of row `row` of a property array (passed as its segment pointer's
// address); nominal while the array is not attached.
inline int32_t AnalogState(AnalogProperties* const* array, uint16_t row) {
  return SegmentAttached(*array) ? (*array)[row].enumCurrentAlarmState : casNominal;
}
inline int32_t DiscreteState(DiscreteProperties* const* array, uint16_t row) {
  return SegmentAttached(*array) ? (*array)[row].enumDiscreteAlarmState : dasNominal;
}

// Summary built while scanning one string or unit (process-local).
struct WorkingAlarmStatus {
  uint32_t workingSummaryMajorAlarmStatus;  // one bit per alarm kind, chosen by the caller
  uint32_t workingSummaryMinorAlarmStatus;
  uint8_t workingStringSummaryStatus;  // bit 1 some major, bit 0 some minor alarm
};
