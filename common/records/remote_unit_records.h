// Remote P-Bus unit records: the common unit table and the per-type tables (RIM
// inputs, ROM outputs, float current sensors, ground monitors, Modbus devices).
// The configuration part at the front of each record is what the unit files store.
#pragma once

#include "common/records/layout.h"

// The *Initialized fields of these records compare against this exact pattern, so a zeroed or
// partly written record does not count as set up.
constexpr uint16_t kRemoteRecordReady = 0x5AA5;
// Each text field has this size: an input record holds four of them (144 bytes) and an output
// record three (108).
constexpr int kRemoteTextBytes = 36;

// Stored lengths of the unit-file objects.
constexpr uint32_t kUnitStoredBytes = 48;
// 8 int16 settings (16 bytes) + 4 texts (144) + iSpare (40) = 200.
constexpr uint32_t kInputStoredBytes = 200;
// 2 + 2 + 4 (mode) + 3 texts (108) + requested state and spare (4) + iSpare (40) = 160.
constexpr uint32_t kOutputStoredBytes = 160;
constexpr uint32_t kFcsStoredBytes = 48;
constexpr uint32_t kUgmStoredBytes = 48;
constexpr uint32_t kDeviceStoredBytes = 160;

// Values every unit has, whatever its type.
struct ZulRaUnitTableDefinations {
  uint16_t usZulRaUnitInitialized;              // kRemoteRecordReady once initialised
  uint16_t usZulRaUnitControl;
  int16_t sSpare;
  uint8_t ucSpare1;
  uint8_t ucSpare2;
  // 8 bytes of settings plus these 40 bytes bring the stored part to kUnitStoredBytes, 48.
  int32_t ispare[10];
  // Run-time part (not stored).
  uint16_t usZulRaUnitStatus;
  int16_t sZulRaUnitTemperature;
  uint16_t usZulRaUnitHumidity;
  uint16_t usZulRaUnitAcVoltage;
  uint16_t usZulRaUnitBusVoltage;
  uint16_t usZulRaUnitUpdateRequired;
  // Sits at 60 rather than 58 because the uint32 is aligned after the update flag at 58; the
  // assertion below pins this.
  uint32_t uiZulRaUnitPolls;
  uint32_t uiZulRaUnitErrors;
  uint32_t uiZulRaUnitPollTimeMs;
  uint16_t usZulRaUnitDeleteRequired;
  uint8_t ucZulRaSummaryAlarmStatus;
  uint8_t ucZulRaUnitDeviceAddress;
  uint8_t ucZulRaUnitDeviceDiscoveryAddress;
  uint8_t ucZulRaUnitDeviceDiscovery;
  uint8_t ucZulRaUnitDeviceDiscoveryAddressFlag;
  uint8_t ucZulRaUnitDeviceDiscoveryType;
  // Pads the record to its asserted size of 100 bytes after the byte fields that end at 80.
  char cSpare[20];
};
// Holds the stored part to exactly kUnitStoredBytes; any field added before this point moves the
// run-time part and breaks the check.
SITE_ASSERT_OFFSET(ZulRaUnitTableDefinations, usZulRaUnitStatus, kUnitStoredBytes);
SITE_ASSERT_OFFSET(ZulRaUnitTableDefinations, sZulRaUnitTemperature, 50);
SITE_ASSERT_OFFSET(ZulRaUnitTableDefinations, usZulRaUnitHumidity, 52);
SITE_ASSERT_OFFSET(ZulRaUnitTableDefinations, usZulRaUnitAcVoltage, 54);
SITE_ASSERT_OFFSET(ZulRaUnitTableDefinations, uiZulRaUnitPolls, 60);
SITE_ASSERT_SIZE(ZulRaUnitTableDefinations, 100);

// One input of a remote input monitor (RIM).
struct ZulRaInputTableDefinations {
  uint16_t usZulRaInputInitialized;
  uint16_t usZulRaInputMode;                    // 1 digital, 2 analog
  int16_t sZulRaInputDigitalThreshold;
  int16_t sZulRaInputAnalogSlopeNumerator;
  int16_t sZulRaInputAnalogSlopeDenominator;
  int16_t sZulRaInputAnalogOffsetNumerator;
  int16_t sZulRaInputAnalogOffsetDenominator;
  int16_t sZulRaInputAnalogDecimalPlaces;
  char cZulRaInputText[kRemoteTextBytes];
  char cZulRaInputLowText[kRemoteTextBytes];
  char cZulRaInputHighText[kRemoteTextBytes];
  char cZulRaInputAnalogUnits[kRemoteTextBytes];
  // Brings the stored part to 16 + 144 + 40 = 200 bytes, kInputStoredBytes.
  int32_t iSpare[10];
  // Run-time part (not stored).
  uint16_t usZulRaInputDigitalState;
  int16_t zulRaInputAnalogRawValue;
  int16_t zulRaInputAnalogValue;
  int16_t sSpare;
  uint16_t usZulRaInputUpdateRequired;
  uint16_t sSpare1;
  // 212 + 40 = 252, the asserted size.
  int32_t Spare[10];
};
SITE_ASSERT_OFFSET(ZulRaInputTableDefinations, cZulRaInputText, 16);
SITE_ASSERT_OFFSET(ZulRaInputTableDefinations, usZulRaInputDigitalState, kInputStoredBytes);
SITE_ASSERT_OFFSET(ZulRaInputTableDefinations, zulRaInputAnalogValue, 204);
SITE_ASSERT_SIZE(ZulRaInputTableDefinations, 252);

// One relay output of a remote output module (ROM).
struct ZulRaOutputTableDefinations {
  uint16_t usZulRaOutputInitialized;
  uint16_t usZulRaOutputType;
  // The 32-bit mode lies at offset 4, already aligned after the two 16-bit fields.
  uint32_t uiZulRaOutputMode;
  char cZulRaOutputText[kRemoteTextBytes];
  char cZulRaOutputState1Text[kRemoteTextBytes];
  char cZulRaOutputState2Text[kRemoteTextBytes];
  uint16_t usZulRaOutputRequestedState;
  int16_t sSpare;
  // Requested state at 116 plus these 40 bytes end the stored part at 160.
  int32_t iSpare[10];
  // Run-time part (not stored).
  uint16_t usZulRaOutputPresentState;
  int16_t sSpare1;
  char cZulRaOutputPresentStateText[kRemoteTextBytes];
  uint16_t usZulRaOutputUpdateRequired;
  uint16_t sSpare2;
  int32_t spare[10];
};
SITE_ASSERT_OFFSET(ZulRaOutputTableDefinations, usZulRaOutputRequestedState, 116);
SITE_ASSERT_OFFSET(ZulRaOutputTableDefinations, usZulRaOutputPresentState, kOutputStoredBytes);
SITE_ASSERT_SIZE(ZulRaOutputTableDefinations, 244);

// Float current sensor (FCS) of one battery string.
struct ZulRaFcsTableDefinations {
  uint16_t usZulRaFcsInitialized;               // kRemoteRecordReady once initialised
  uint8_t ucSpare;
  // Fills byte 3 so usZulRaFcsSamples sits at 4 and the polarity bytes at 6 and 7, ahead of iSpare
  // at 8.
  char cSpace;
  uint16_t usZulRaFcsSamples;
  uint8_t ucZulRaFcsFloatCurrentPolarity;
  uint8_t ucZulRaFcsDischargeCurrentPolarity;
  int32_t iSpare[10];
  // Run-time part (not stored).
  uint32_t uiZulRaFcsPollTime;
  uint32_t uiZulRaFcsRippleTime;
  uint32_t uiZulRaFcsDelayTime;
  uint16_t uiZulRaFcsSampleCount;
  uint16_t usZulRaFcsDischargeStatusCount;
  // Lies at 64, aligned after the two 16-bit counters at 60 and 62.
  int32_t iZulRaFcsSampleTotal;
  int16_t sZulRaFcsAverage;
  uint8_t ucZulRaFcsCtlClr;
  uint8_t ucZulRaFcsRippleMeasurementControl;
  uint16_t usZulRaFcsFloatSensorStatus;
  uint8_t ucZulRaFcsFloatSensorStatusCount;
  uint8_t ucZulRaFcsSensorStatus;
  uint16_t usZulRaFcsUpdateRequired;
  uint16_t spareShort;
  int16_t sZulRaFcsFloatCurrent;
  int16_t sZulRaFcsDischargeCurrent;
  int16_t usZulRaFcsRippleCurrent;
  uint8_t ucZulFcsCurrentSensorDischarge;
  char cSpare1;
  // Nine bytes at 88..96; cSpare2 then fills 97 so sSpare lands at 98 and the record ends at 100.
  uint8_t cZulRaFCSRippleCurrentTime[9];
  char cSpare2;
  int16_t sSpare;
};
SITE_ASSERT_OFFSET(ZulRaFcsTableDefinations, uiZulRaFcsPollTime, kFcsStoredBytes);
SITE_ASSERT_OFFSET(ZulRaFcsTableDefinations, usZulRaFcsFloatSensorStatus, 72);
SITE_ASSERT_SIZE(ZulRaFcsTableDefinations, 100);

// Unintentional ground monitor (UGM).
struct ZulRaUgmTableDefinations {
  uint16_t usZulRaUgmInitialized;
  int16_t sSpare;
  // Eleven ints, not ten, because only 4 bytes precede them: 4 + 44 = 48, kUgmStoredBytes.
  int32_t iSpare[11];
  // Run-time part (not stored).
  int16_t sZulRaUgmNegativeBatteryVoltage;
  int16_t sZulRaUgmPositiveBatteryVoltage;
  int16_t sZulRaUgmV3Voltage;
  int16_t sZulRaUgmDifferentialVoltage;
  int16_t sZulRaUgmCommonModeVoltage;
  int16_t sZulRaUgmReferenceError;
  uint16_t usZulRaUgmTroubleAlarm;
  uint16_t usZulRaUgmTroubleHints;
  char cZulRaUgmVirtualString;                  // linked substring: its row + 1
  char cClearVirtualStringData;
  int16_t sZulRaUgmVirtualStringVoltage;
  uint16_t usZulRaUgmUpdateRequired;
  uint16_t sSpare2;
  // The run-time fields end at 72, and 7 ints make 100.
  int32_t spare[7];
};
SITE_ASSERT_OFFSET(ZulRaUgmTableDefinations, sZulRaUgmNegativeBatteryVoltage, kUgmStoredBytes);
SITE_ASSERT_OFFSET(ZulRaUgmTableDefinations, usZulRaUgmTroubleAlarm, 60);
SITE_ASSERT_SIZE(ZulRaUgmTableDefinations, 100);

// One Modbus device behind a Modbus interface (MBI).
struct ZulRaDeviceTableDefinations {
  uint16_t usZulRaDeviceInitialized;            // kRemoteRecordReady once initialised
  uint8_t ucZulRaMbiDeviceNumber;
  uint8_t ucZulRaMbiDeviceType;
  // Keeps cZulRaDeviceName at offset 8, as asserted.
  uint32_t uiZulRaDeviceSpare;
  char cZulRaDeviceName[kRemoteTextBytes];
  char cZulRaDeviceSpare1[kRemoteTextBytes];
  char cZulRaDeviceSpare2[kRemoteTextBytes];
  uint16_t usZulRaDeviceSpare;
  int16_t usZulRaDeviceVirtualStringEntityID;
  // The three names end at 116, the two 16-bit fields fill 116..119, and these 40 bytes end the
  // stored part at 160.
  int32_t iSpare[10];
  // Run-time part (not stored).
  uint8_t ucZulRaMbiDeviceState;
  uint8_t ucZulRaMbiDeviceVstringsCreated;
  uint16_t usZulRaMbiDeviceComStatus;
  // Sits at 164, aligned after the two bytes at 160..161 and the 16-bit com status at 162.
  uint32_t uiZulRaMbiDevicePolls;
  uint32_t uiZulRaMbiDeviceErrors;
  uint16_t usZulRaMbiDeviceSequentialErrors;
  uint16_t usZulRaDeviceUpdateRequired;
  uint8_t ucZulRaMbiDeviceRetries;
  uint8_t ucZulRaMbiDeviceTypeInitialized;
  uint8_t ucZulRaMbiDeviceDiscoveryState;
  uint8_t ucZulRaMBIDeviceSummaryAlarmStatus;
  uint8_t ucZulRaMbiDeviceDiscoveryRetries;
  // Pads 181..183 so the spare ints start aligned at 184 and the record ends at 224.
  uint8_t uc[3];
  int32_t spare[10];
};
SITE_ASSERT_OFFSET(ZulRaDeviceTableDefinations, cZulRaDeviceName, 8);
SITE_ASSERT_OFFSET(ZulRaDeviceTableDefinations, ucZulRaMbiDeviceState, kDeviceStoredBytes);
SITE_ASSERT_OFFSET(ZulRaDeviceTableDefinations, usZulRaMbiDeviceComStatus, 162);
SITE_ASSERT_SIZE(ZulRaDeviceTableDefinations, 224);
