// Thermal group records: the system record, one group per battery string and the
// temperature measurements of each group. The configuration part at the front of
// each record is what the thermal files store.
#pragma once

#include "common/records/layout.h"

constexpr uint16_t kThermalSystemReady = 27302;
constexpr uint16_t kThermalGroupReady = 0x7AA7;        // usInitialized and usPwrUpInitialized
constexpr uint16_t kThermalTemperatureReady = 0x4AA4;

// Stored lengths of the thermal-file objects.
constexpr uint32_t kThermalSystemStoredBytes = 64;
constexpr uint32_t kThermalGroupStoredBytes = 100;
constexpr uint32_t kThermalTemperatureStoredBytes = 64;

// Feature-wide settings and the roll-up status of all groups (one record).
struct ZulThermalinkSystemDefinations {
  uint16_t usInitialized;                       // kThermalSystemReady once configured
  uint16_t usZulThermalinkSystemControl;        // 2 = monitoring switched off
  uint8_t ucZulThermalinkAlarmAnnunciator;      // 2 = the annunciator output follows the status
  char nvSpare[59];
  // Run-time part (not stored).
  uint16_t usZulThermalinkSystemStatus;         // group status codes, over all groups
  uint16_t usZulThermalinkUpdateRequired;
};
SITE_ASSERT_OFFSET(ZulThermalinkSystemDefinations, usZulThermalinkSystemControl, 2);
SITE_ASSERT_OFFSET(ZulThermalinkSystemDefinations, ucZulThermalinkAlarmAnnunciator, 4);
SITE_ASSERT_OFFSET(ZulThermalinkSystemDefinations, usZulThermalinkSystemStatus,
                   kThermalSystemStoredBytes);
SITE_ASSERT_SIZE(ZulThermalinkSystemDefinations, 68);

struct ZulThermalinkGroupDefinations {
  uint16_t usInitialized;                       // kThermalGroupReady once configured
  uint8_t ucZulThermalinkGroupAmbientRimNumber;  // RIM 1..4, 0 = none
  uint8_t ucZulThermalinkGroupAmbientRimInput;   // 1..6
  int16_t sZulThermalinkGroupCriticalEventTemperature;
  int16_t sZulThermalinkGroupCriticalEventCurrent;
  uint32_t uiZulThermalinkGroupThermalRunawayTime;
  int16_t sZulThermalinkGroupThermalRunawayTemperature;
  int16_t sZulThermalinkGroupThermalRunawayCurrent;
  uint32_t uiZulThermalinkGroupBatteryAgingTime;
  int16_t sZulThermalinkGroupBatteryAgingTemperature;
  int16_t sZulThermalinkGroupBatteryAgingCurrent;
  int16_t sZulThermalinkGroupFloatBaselineCurrent;
  char cZulThermalinkGroupFloatBaselineTime[10];
  uint32_t uiZulThermalinkGroupLastDischargeTime;
  char cZulThermalinkGroupLastDischargeTime[12];
  uint8_t ucZulThermalinkGroupBreakerRomNumber;
  uint8_t ucZulThermalinkGroupBreakerRomOutput;
  uint8_t ucZulThermalinkGroupEnableBatterySensorDelta;
  uint8_t ucZulThermalinkGroupEnable;
  uint8_t ucZulThermalinkGroupPeriodicLoggingControl;
  uint8_t ucZulThermalinkGroupLogNowControl;
  char nvSpare[42];
  // Run-time part (not stored).
  int16_t sZulThermalinkGroupAmbientTemperature;
  uint16_t usZulThermalinkGroupAmbientSensorStatus;
  uint32_t uiZulThermalinkGroupDischargeEndTime;
  uint16_t usZulThermalinkGroupTimeSinceDischarge;
  uint16_t usZulThermalinkGroupCriticalEventStatus;
  uint16_t usZulThermalinkGroupThermalRunawayStatus;
  uint16_t usZulThermalinkGroupBatteryAgingStatus;
  uint16_t usZulThermalinkGroupRimComStatus;
  uint16_t usZulThermalinkGroupAmbientTempSensorErrors;
  uint16_t usZulThermalinkGroupAmbientTempSensorGood;
  int16_t sZulThermalinkGroupMaximumDeltaTemp;
  uint16_t usZulThermalinkGroupSummaryTempSensorStatus;
  uint16_t usZulThermalinkGroupCurrentSensorStatus;
  uint16_t usZulThermalinkGroupStatus;
  uint8_t ucZulThermalinkGroupNumber;
  uint8_t ucSpare;
  uint32_t uiZulThermalinkCircuitBreakerStartTime;
  uint16_t usZulThermalinkGroupRomComStatus;
  uint16_t usZulThermalinkGroupUpdateRequired;
  int16_t sZulThermalinkMaximumBatterySensorDelta;
  uint16_t usZulThermalinkGroupRimComAlarmStatus;
  uint32_t uiZulThermalinkGroupHiHiStartTime;
  uint8_t ucZulThermalinkGroupHighTempStatus;
  uint8_t ucZulThermalinkGroupBreakerLogFlags;  // runaway: bit 0 logged, bit 1 pulsed; high temp: bits 4, 5
  uint16_t usPwrUpInitialized;                  // kThermalGroupReady once set this power cycle
  uint32_t uiZulThermalinkGroupBatteryAgingStartTime;
  uint32_t uiZulThermalinkGroupThermalRunawayStartTime;
  uint16_t usZulThermalinkGroupRomComAlarmStatus;
  char vSpare[10];
};
SITE_ASSERT_OFFSET(ZulThermalinkGroupDefinations, uiZulThermalinkGroupThermalRunawayTime, 8);
SITE_ASSERT_OFFSET(ZulThermalinkGroupDefinations, uiZulThermalinkGroupLastDischargeTime, 36);
SITE_ASSERT_OFFSET(ZulThermalinkGroupDefinations, ucZulThermalinkGroupEnable, 55);
SITE_ASSERT_OFFSET(ZulThermalinkGroupDefinations, sZulThermalinkGroupAmbientTemperature,
                   kThermalGroupStoredBytes);
SITE_ASSERT_OFFSET(ZulThermalinkGroupDefinations, usZulThermalinkGroupCriticalEventStatus, 110);
SITE_ASSERT_OFFSET(ZulThermalinkGroupDefinations, usPwrUpInitialized, 150);
SITE_ASSERT_SIZE(ZulThermalinkGroupDefinations, 172);

// One temperature measurement (probe) of a group.
struct ZulThermalinkTemperatureDefinations {
  uint16_t usInitialized;                       // kThermalTemperatureReady once configured
  uint8_t ucZulThermalinkTemperatureGroupNumber;
  uint8_t ucZulThermalinkTemperatureNumber;     // 1..5
  char cZulThermalinkTemperatureName[36];
  uint8_t ucZulThermalinkTemperatureRimNumber;
  uint8_t ucZulThermalinkTemperatureRimInput;
  char spare[22];
  // Run-time part (not stored).
  int16_t sZulThermalinkTemperature;            // 0.1 degC, kNoReading = none
  uint16_t usZulThermalinkTemperatureSensorStatus;
  int16_t sZulThermalinkTemperatureDelta;
  uint16_t usZulThermalinkTemperatureRimComStatus;
  uint16_t usZulThermalinkTemperatureSensorErrors;
  uint16_t usZulThermalinkTemperatureSensorGood;
  uint16_t usZulThermalinkTemperatureUpdateRequired;
  uint16_t usZulThermalinkTemperatureRimComAlarmStatus;
  char vSpare[20];
};
SITE_ASSERT_OFFSET(ZulThermalinkTemperatureDefinations, ucZulThermalinkTemperatureRimNumber, 40);
SITE_ASSERT_OFFSET(ZulThermalinkTemperatureDefinations, sZulThermalinkTemperature,
                   kThermalTemperatureStoredBytes);
SITE_ASSERT_SIZE(ZulThermalinkTemperatureDefinations, 100);
