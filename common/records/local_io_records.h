// Records of the controller's own I/O: the controller record, its two inputs and two
// relay outputs, and the power-system extension (moisture sensor). The settings part
// of each record is padded to the length the controller I/O file stores, so that
// measurements after it are never loaded back from a file.
#pragma once

#include "common/records/layout.h"

constexpr uint16_t kDranelReady = 42330;
constexpr int kDranelTextBytes = 36;
constexpr int kDranelJarVoltages = 8;
constexpr int kDranelInputs = 2;
constexpr int kDranelOutputs = 2;

// Stored lengths of the controller I/O file objects.
constexpr uint32_t kDranelStoredBytes = 200;
constexpr uint32_t kDranelInputStoredBytes = 160;
constexpr uint32_t kDranelOutputStoredBytes = 160;
constexpr uint32_t kPsExtensionStoredBytes = 50;

struct ZulDranelDefs {
  uint16_t usZulDranelInitialized;              // kDranelReady when valid
  uint16_t usZulDranelOutput;                   // present state of relay output 0
  char spare[196];
  // Measurements (not stored).
  uint16_t usZulDranelStrings;
  uint16_t usZulDranelJarsPerString;
  int16_t sZulDranelTemperature;
  uint16_t usZulDranelLineVoltage;
  int16_t sZulDranelCurrent;
  uint16_t usZulDranelInput1;
  uint16_t usZulDranelInput2;
  uint16_t usZulDranelStringvoltage;
  uint16_t usZulDranelTamper;
  uint16_t usZulDranelUpdateRequired;
  uint16_t usZulDranelJarVoltage[kDranelJarVoltages];
  uint8_t ucZulDranelSummaryAlarmStatus;
  uint16_t usZulDranelMoistureSensorStatus;
};
SITE_ASSERT_OFFSET(ZulDranelDefs, usZulDranelStrings, kDranelStoredBytes);
SITE_ASSERT_OFFSET(ZulDranelDefs, sZulDranelTemperature, 204);
SITE_ASSERT_OFFSET(ZulDranelDefs, usZulDranelJarVoltage, 220);
SITE_ASSERT_SIZE(ZulDranelDefs, 240);

struct ZulDranelInputDefinations {
  uint16_t usZulDranelInputInitialized;
  char cZulDranelInputText[kDranelTextBytes];
  char cZulDranelInputLowText[kDranelTextBytes];
  char cZulDranelInputHighText[kDranelTextBytes];
  uint8_t ucZulDranelInputMode;                 // 1 dry contact, 4 external temperature sensor
  char spare[49];
  // Run-time part (not stored).
  uint16_t usZulDranelInputState;               // 1 open, 2 closed
  uint16_t usZulDranelUpdateRequired;
  uint16_t usZulDranelInputEts;                 // 0.1 degC, kNoReading = no reading
  uint16_t usZulDranelInputPolls;               // saturates at 65535
  uint16_t usZulDranelInputErrors;              // saturates at 65535
  uint8_t ucZulDranelInputEtsStatus;            // 1 good, 2 failed
  uint16_t usZulDranelSequentialErrors;
};
SITE_ASSERT_OFFSET(ZulDranelInputDefinations, ucZulDranelInputMode, 110);
SITE_ASSERT_OFFSET(ZulDranelInputDefinations, usZulDranelInputState, kDranelInputStoredBytes);
SITE_ASSERT_OFFSET(ZulDranelInputDefinations, usZulDranelInputEts, 164);
SITE_ASSERT_SIZE(ZulDranelInputDefinations, 174);

struct ZulDranelOutputDefinations {
  uint16_t usZulDranelOutputInitialized;
  uint16_t usZulDranelOutputMode;               // 1 manual, 2 automatic
  char cZulDranelOutputText[kDranelTextBytes];
  char cZulDranelOutputState1Text[kDranelTextBytes];
  char cZulDranelOutputState2Text[kDranelTextBytes];
  uint16_t usZulDranelOutputRequestedState;
  char spare[46];
  // Run-time part (not stored).
  uint16_t usZulDranelOutputPresentState;       // 1 energised, 2 released
  uint16_t usZulDranelUpdateRequired;
};
SITE_ASSERT_OFFSET(ZulDranelOutputDefinations, usZulDranelOutputRequestedState, 112);
SITE_ASSERT_OFFSET(ZulDranelOutputDefinations, usZulDranelOutputPresentState,
                   kDranelOutputStoredBytes);
SITE_ASSERT_SIZE(ZulDranelOutputDefinations, 164);

// Power-system extension: battery-mat settings and the moisture sensor.
struct ZulPsExtensionsMibDefinations {
  uint16_t usZulPsExtInitialized;
  uint16_t usZulPsBatteryMatSettings[23];       // reserved for the battery-mat settings
  uint16_t usZulPsMoistureSensorControl;        // 1 disabled, 2 enabled
  // Run-time part (not stored).
  uint16_t usZulPsMoistureSensorStatus;         // 1 not monitored, 2 dry, 3 moisture present
  uint16_t usZulPsExtUpdateRequired;
};
SITE_ASSERT_OFFSET(ZulPsExtensionsMibDefinations, usZulPsMoistureSensorStatus,
                   kPsExtensionStoredBytes);
SITE_ASSERT_SIZE(ZulPsExtensionsMibDefinations, 54);
