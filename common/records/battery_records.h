// Battery model records: strings, jars, jar birth certificates, the controller-wide
// battery record, virtual (split) strings and banks. Each record's leading
// configuration part is stored byte for byte in main's data files; the run-time
// part after it is rebuilt at start.
#pragma once

#include "common/records/layout.h"

// Markers for each record's initialised word. Jars and birth certificates share one value, so the
// marker alone does not tell those two kinds of record apart. The bank and agent markers are
// written in decimal, but they are 16-bit words like the rest.
constexpr uint16_t kStringReady = 0xCCC6;
constexpr uint16_t kJarReady = 0xAAA6;
constexpr uint16_t kBirthCertificateReady = 0xAAA6;
constexpr uint16_t kVirtualStringReady = 0xAAAA;
constexpr uint16_t kBankReady = 44778;
constexpr uint16_t kAgentReady = 42330;
// The string name runs from offset 8 through 40. The three single bytes after it bring the record
// to offset 44, where the connection admittance is asserted to sit, so changing 33 moves every
// later stored field.
constexpr int kStringNameBytes = 33;
// The jar name fills offsets 8 to 43 and ends exactly where the initial admittance starts at 44,
// so no padding lies between them.
constexpr int kJarNameBytes = 36;

// Stored lengths of the data-file objects.
constexpr uint32_t kStringStoredBytes = 220;
// Each stored length is the offset of its record's first run-time field, and an assert below pins
// that field to it. The bytes from there to the end of the struct are not part of the data-file
// object; for a jar that is 140 stored bytes out of 240, leaving 100 run-time bytes.
constexpr uint32_t kJarStoredBytes = 140;
// The birth certificate stores 648 of its 752 bytes. The update word at 648 and the 102-byte
// vSpare make up the rest: 648 + 2 + 102 = 752.
constexpr uint32_t kBirthCertificateStoredBytes = 648;
// The controller record stores 268 of its 312 bytes, and its run-time part starts with the arrow
// byte at 268.
constexpr uint32_t kSiteStoredBytes = 268;
// Virtual strings store the same 220 bytes as physical strings, and both place the name at 8 and
// the battery model at 66. Their run-time parts differ, so the struct sizes differ too: 384
// against 364.
constexpr uint32_t kVirtualStringStoredBytes = 220;
// A bank has no run-time tail, because its struct size equals the stored length. Every field is
// written to the file, including the computed estimates and the update word.
constexpr uint32_t kBankStoredBytes = 100;

// One battery string (a series chain of jars on one sensor port).
struct ZulBatStringDefinations {
  uint16_t usZulBatStringInitialized;           // kStringReady once initialised
  uint16_t usZulBatStringJars;
  uint16_t usZulBatStringType;
  uint16_t zulBatStringControl;
  char zulBatStringName[kStringNameBytes];
  uint8_t ucZulBatStringCommunicationsOption;   // 1..4
  uint8_t ucZulBatStringPrimaryRadio;           // 0..3
  uint8_t ucZulBatStringEqualizationControl;
  // This 32-bit field is aligned at 44 by the three single bytes before it. Inserting a byte above
  // it would add padding and shift every field after it.
  uint32_t ulZulBatStringConnectionAdmittance;
  uint8_t ucZulBatStringPolarityControl;
  // This field lies in the stored part, so at start it comes back from the data file, unlike the
  // run-time fields further down.
  uint8_t ucZulBatStringVirtualString;          // owning virtual string 0..32
  uint16_t usZulBatStringDischargeEvents;
  uint16_t usZulBatStringOldDischargeSecondsTotal;
  uint8_t zulBatStringPeriodicLoggingControl;
  uint8_t zulBatStringDischargeLoggingControl;
  uint16_t usZulBatStringDischargeThreshold;
  uint16_t usZulBatStringDischargeTimeout;
  uint8_t ucZulBatStringRepeaterRadio;          // 0..4
  uint8_t ucZulBatStringRemoteRadio;            // 0..2
  uint8_t ucZulBatStringRemoteRadioDriver;      // 0..3
  uint8_t ucWirelessEqControl;
  uint8_t ucZulBatStringJarsPerSubString;
  uint8_t ucZulBatStringSubStringsPerString;
  // The model text takes offsets 66 to 98. The warranty byte at 99 then brings the install date to
  // its 4-byte boundary at 100.
  char cZulBatStringBatteryModel[33];
  uint8_t ubZulBatStringBatteryWarrantyPeriod;
  uint32_t uiZulBatStringBatteryInstallDate;
  // Unsigned 32-bit seconds since 1970 reach into the year 2106.
  uint32_t uiZulBatStringBatteryManufactureDate;  // seconds since 1970
  uint8_t ucZulBatStringDiscovery;
  uint8_t ucZulBatStringDischargeCurrentRim;    // 0..8
  uint8_t ucZulBatStringDischargeCurrentInput;  // 1..6
  uint8_t ucZulBatStringDischargeCurrentPolarity;  // 1 or 2
  // Total discharge seconds are held in 32 bits at 112. The 16-bit old total at 52 holds at most
  // 65535 seconds, about 18 hours.
  uint32_t uiZulBatStringDischargeSecondsTotal;
  uint8_t ucZulBatStringBatteryBank;            // 0..16
  uint8_t ucSpare;
  // ucSpare at 117 keeps this 16-bit duration on the even offset 118, and the 32-bit time that
  // follows lands on 120.
  uint16_t usZulBatStringLastDischargeDuration;
  uint32_t uiZulBatStringLastDischargeTime;
  char cZulBatStringBatteryManuf[33];
  uint8_t ucZulBatStringAggregateBlockThreshold;
  // This signed 16-bit threshold sits at 158, placed on an even offset by the single byte at 157.
  int16_t sZulBatStringAggregateAdmittanceThreshold;
  // Sixty spare bytes run from 160 to 219, so the run-time part starts at kStringStoredBytes. A
  // new stored field has to take its bytes from here so the stored layout keeps its length.
  char spare[60];
  // Measured and run-time part (not stored).
  int16_t sZulBatStringFloatCurrent;
  uint16_t usZulBatStringStatus;
  uint16_t usZulBatStringVoltage;
  uint16_t zulBatStringMeasurement;
  int16_t zulBatStringAverageTemperature;
  uint16_t usZulBatStringJarVoltageDeltaHiRes;
  uint16_t zulBatStringNominalVoltage;
  int16_t sZulBatStringDischargeCurrent;
  uint16_t usZulBatStringDischargeStatus;
  uint16_t usZulBatStringRippleCurrent;
  // Ten raw bytes at 240 to 249, after which the 16-bit sensor status starts on the even offset
  // 250.
  uint8_t cZulBatStringRippleCurrentTime[10];
  uint16_t usZulBatStringSensorComStatus;
  uint16_t usZulBatStringRippleVoltage;
  // The field is declared 16-bit, so it tops out at 65535 whatever its prefix suggests.
  uint16_t uiZulBatStringElectrolyteTime;
  uint32_t uiZulBatStringDischargeStartTime;
  int16_t sZulBatStringDischargeTimer;
  uint8_t ucZulBatStringDischargeControl;
  uint8_t ucZulBatStringCurrentSensorDischarge;
  uint16_t usZulBatStringJarVoltageLowestHiRes;
  uint16_t usZulBatStringJarVoltageHighestHiRes;
  uint32_t uiZulBatStringJarVoltageTotalHiRes;
  uint8_t ucZulBatStringSummaryStatus;
  uint8_t ucZulBatStringSensorCount;
  uint8_t ucZulBatStringPolarityChangeInProcess;
  uint8_t ucZulBatStringElectrolyteReady;
  // The update and delete words sit at 276 and 278, past kStringStoredBytes, so the data file
  // never carries them.
  uint16_t usZulBatStringUpdateRequired;
  uint16_t usZulBatStringDeleteRequired;
  uint16_t usZulBatStringReconfigureSplitStrings;
  uint8_t ucZulBatStringDischargeDetectedBy;
  uint8_t ucZulBatStringDiscoveryCount;
  int16_t sZulBatStringHighestTemperature;
  int16_t sZulBatStringLowestTemperature;
  uint32_t uiZulBatStringLastAdmittanceMeasTime;
  uint8_t ucZulBatStringFcsSensorStatus;
  char spare3;
  uint16_t usZulBatStringRippleCurrentHiRes;
  uint32_t uiZulBatStringDischargeSeconds;
  uint16_t usSpare;
  uint8_t ucZulBatStringQualityFactor;
  uint8_t ucZulBatStringBatSpecFound;
  uint16_t usZulBatStringMaxCurrent;
  uint16_t usZulBatStringTimeSinceDischarge;
  uint32_t uiZulBatStringPreviousVoltageTime;
  // The field is signed despite its prefix, so it can hold negative slopes.
  int32_t uiZulBatStringVoltageSlope;
  uint16_t usZulBatStringPreviousStringVoltage;
  uint16_t usZulBatStringAggregateAdmitStatus;
  uint32_t uiZulBatStringPolls;
  uint32_t uiZulBatStringErrors;
  uint16_t usZulBatStringRechargeStatus;
  uint16_t usZulBatStringMaxRechargeLogTime;
  uint32_t uiZulBatStringRechargeStartTime;
  // These bytes pad the run-time part so the record totals the 364 bytes the size assert requires.
  char spare2[28];
};
// Any field added or resized above one of these offsets fails the matching assert instead of
// shifting the stored layout unnoticed.
SITE_ASSERT_OFFSET(ZulBatStringDefinations, zulBatStringName, 8);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, ulZulBatStringConnectionAdmittance, 44);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, cZulBatStringBatteryModel, 66);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, uiZulBatStringBatteryInstallDate, 100);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, cZulBatStringBatteryManuf, 124);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, sZulBatStringAggregateAdmittanceThreshold, 158);
// Ties the end of the stored part to kStringStoredBytes, so the first run-time field must begin
// exactly there.
SITE_ASSERT_OFFSET(ZulBatStringDefinations, sZulBatStringFloatCurrent, kStringStoredBytes);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, usZulBatStringVoltage, 224);
SITE_ASSERT_OFFSET(ZulBatStringDefinations, usZulBatStringUpdateRequired, 276);
SITE_ASSERT_SIZE(ZulBatStringDefinations, 364);

// One jar (cell block) with its battery sensor.
struct ZulBatJarDefinations {
  uint16_t usZulBatBatteryInitialized;          // kJarReady once initialised
  uint16_t usZulBatJarSensorControl;
  uint16_t usZulBatJarSensorLedControl;
  int16_t usSpare1;
  char cZulBatJarName[kJarNameBytes];
  uint16_t usZulBatJarCellInitialAdmittance;
  int16_t usSpare2;
  // A twelve-byte time text at 48 to 59. The 16-bit spare after it brings the measured admittance
  // to 62.
  char cZulBatJarInitialAdmittanceTime[12];
  uint16_t usSpare3;
  int16_t zulBatBatteryMeasuredCellAdmittance;
  int16_t zulBatBatterySpuriousResistance;
  uint16_t zulBatBatteryCalibrationFlags;
  uint16_t usZulBatBatterySensorHardwareVersion;
  uint8_t ucZulBatJarWirelessAdmitMeasurementControl;
  // A pad byte at 71 that places the 32-bit sensor address at 72, as asserted.
  char cSpare1;
  // The sensor address is 32 bits here, while the birth certificate keeps a 64-bit one.
  uint32_t uiZulBatBatterySensorAddress;
  uint32_t uiZulBatJarAdmittancePOSIXTime;
  uint16_t usZulBatJarCellAdmittance;
  uint16_t usZulBatJarAdmittanceErrorCode;
  char cZulBatJarAdmittanceTime[12];
  uint16_t usZulBatJarAdmittance;
  int16_t sSpare1;
  uint32_t uiZulBatJarAdmittanceAttemptPOSIXTime;
  // Thirty-six spare stored bytes from 104 to 139 end the stored part at kJarStoredBytes.
  uint8_t spare[36];
  // Run-time part (not stored).
  uint16_t usZulBatJarSensorStatus;
  uint16_t usZulBatJarVoltage;
  int16_t sZulBatJarTemperature;
  int16_t sZulBatJarCellAdmittanceChange;
  uint16_t usZulBatJarSensorVersion;
  uint8_t ucSpare1;
  uint8_t ucSpare;
  uint32_t NOTUSEDzulBatBatteryMeasurementTime;
  uint16_t usZulBatJarElectrolyteLevel;
  uint8_t ucZulBatJarType;
  uint8_t zulBatBatteryLastLEDcontrol;
  uint16_t zulBatBatteryErrors;
  uint16_t zulBatBatteryMeasurementDelayed;
  uint16_t usZulBatJarVoltageHiRes;
  uint16_t zulBatBatteryPolls;
  uint16_t usZulBatJarRippleVoltage;
  uint8_t ucZulBatJarAdmittanceRetries;
  uint8_t ucZulBatJarTemperatureCount;
  int32_t iZulBatJarEqualizeStoppedTime;
  int32_t iZulBatJarAdmittanceStoppedTime;
  uint8_t zulBatJarEqualizationStatus;
  uint8_t ucZulBatJarEqualizationCurrent;
  uint8_t ucZulBatJarTemperatureMeasurementStatus;
  uint8_t ucZulBatJarElectrolyteCalibrationControl;
  int32_t iZulBatJarTemperatureMeasureTime;
  uint8_t ucZulBatJarWirelessAdmitMeasurementStatus;
  char cSpare8;
  uint16_t uiZulBatJarSecSinceTempMeasurement;
  uint16_t usZulBatJarEqualizeSecondsPerHour;
  uint16_t usZulBatJarEqualizeSeconds;
  uint16_t usZulBatJarPhysicalStringNumber;
  uint16_t usZulBatJarPhysicalJarNumber;
  uint16_t uiZulBatJarVirtualStringEntityID;    // owning substring, 0 = none
  uint8_t ucZulBatJarElectrolyteFaultCount;
  uint8_t ucSpare6;
  uint16_t usZulBatJarUpdateRequired;
  uint16_t usZulBatJarDeleteRequired;
  char cZulBatJarTemperatureMeasurementTime[12];
  uint32_t uiZulBatJarDischargeStartTime;
  uint8_t ucZulBatJarDischargeHourRecorded;
  uint8_t ucZulBatJarDischargeBlockUpdate;
  // Brings the jar record to the 240 bytes its size assert requires.
  char spare2[14];
};
SITE_ASSERT_OFFSET(ZulBatJarDefinations, cZulBatJarName, 8);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, uiZulBatBatterySensorAddress, 72);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, uiZulBatJarAdmittanceAttemptPOSIXTime, 100);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, usZulBatJarSensorStatus, kJarStoredBytes);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, usZulBatJarVoltage, 142);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, sZulBatJarTemperature, 144);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, sZulBatJarCellAdmittanceChange, 146);
SITE_ASSERT_OFFSET(ZulBatJarDefinations, usZulBatJarElectrolyteLevel, 156);
SITE_ASSERT_SIZE(ZulBatJarDefinations, 240);

// Identity and history of one jar's sensor. The file keeps everything up to nvSpare;
// the update word and vSpare after it are run-time only.
struct ZulBatJarBirthCertificateDefinations {
  uint16_t usZulBatJarBirthCertInitialized;     // kBirthCertificateReady once initialised
  uint16_t usZulBatJarBirthCertVersion;
  uint16_t usZulBatJarBirthHWversion;
  uint16_t usZulBatJarBirthFWversion;
  // 64-bit fields take 8-byte alignment in the 32-bit ARM calling standard. The four 16-bit words
  // before this one fill 0 to 7, so it starts at 8 without padding.
  uint64_t llZulBatJarSensorBirthAddress;
  char cZulBatJarSensorBirthModel[32];
  uint64_t llZulBatJarBirthday;
  char cZulBatJarBirthLocation[32];
  char cZulBatJarOperatorName[32];
  // Starts at 120, right after the location and operator texts, which end at 119.
  int64_t llZulBatJarDeviceMAC;
  char cZulBatJarDeviceVersion[16];
  char cZulBatJarSerialNumber[32];
  char cZulBatJarModelNumber[32];
  uint16_t usZulBatJarBirthAdmittance;
  uint16_t usZulBatJarBirthVoltage;
  uint16_t usZulBatJarBirthTemperature;
  uint16_t usSpare;
  char cZulBatJarBirthInfo[32];
  char cZulBatJarBirthNotes[32];
  int64_t llZulBatJarInstallDate;
  int64_t llZulBatJarFirstControllerComDate;
  int64_t llZulBatJarLastControllerComDate;
  int64_t llZulBatJarLastFwUploadDate;
  // The sensor ID byte, cSpare, sSpare and iSpare fill 312 to 319, so the admittance interval
  // lands on the 8-byte boundary at 320.
  char cZulBatJarBatterySensorID;
  char cSpare;
  int16_t sSpare;
  int32_t iSpare;
  int64_t llZulBatJarAdmittanceInterval;
  int64_t llZulBatJarVoltageInterval;
  uint16_t usZulBatJarLowVoltageThreshold;
  uint16_t usZulBatJarVoltageHystersis;
  uint16_t usZulBatJarTemperatureHystersis;
  uint16_t usZulBatJarAdmittanceHystersis;
  char cZulBatJarRepairInfo[32];
  // birthCertPartTwo at 376 and the two 16-bit voltages after it fill the record up to 384, where
  // the next 64-bit time needs its boundary.
  int32_t birthCertPartTwo;
  uint16_t usZulBatJarMaxVoltage;
  uint16_t usZulBatJarMinVoltage;
  int64_t llZulBatJarMaxVoltageTime;
  int64_t llZulBatJarMinVoltageTime;
  int64_t llZulBatJarMaxVoltageDuration;
  int64_t llZulBatJarMinVoltageDuration;
  int64_t llZulBatJarMaxTemperatureTime;
  int64_t llZulBatJarMinTemperatureTime;
  int64_t llZulBatJarMaxTemperatureDuration;
  int64_t llZulBatJarMinTemperatureDuration;
  uint16_t usZulBatJarMaxTemperature;
  uint16_t usZulBatJarMinTemperature;
  uint16_t usZulBatJarMinAdmittance;
  int16_t spare1;
  int64_t llZulBatJarMinAdmittanceTime;
  int64_t llZulBatJarMinAdmittanceDuration;
  int64_t llZulBatJarLastLowVoltageEventTime;
  int64_t llZulBatJarTimeBelowLowVoltageThreshold;
  // uiSpare at 488 keeps the repower count at 492 and the 64-bit repowered time on its boundary at
  // 496.
  uint32_t uiSpare;
  uint32_t uiZulBatJarRepowerCycles;
  int64_t llZulBatJarLastRepoweredTime;
  char cZulBatJarRepairHistory[32];
  int64_t llZulBatJarLoggingDataResetTime;
  int64_t llZulBatJarDataReadFromSensor;
  // Ninety-six spare stored bytes reach the stored length of 648.
  char nvSpare[96];
  // Run-time part (not stored).
  uint16_t usZulBatJarBirthCertUpdateRequired;
  // Brings the birth certificate to 752 bytes.
  char vSpare[102];
};
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, llZulBatJarSensorBirthAddress, 8);
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, llZulBatJarDeviceMAC, 120);
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, llZulBatJarInstallDate, 280);
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, llZulBatJarAdmittanceInterval, 320);
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, llZulBatJarMaxVoltageTime, 384);
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, llZulBatJarDataReadFromSensor, 544);
SITE_ASSERT_OFFSET(ZulBatJarBirthCertificateDefinations, usZulBatJarBirthCertUpdateRequired,
                   kBirthCertificateStoredBytes);
SITE_ASSERT_SIZE(ZulBatJarBirthCertificateDefinations, 752);

// Controller-wide battery settings (one record).
struct ZulBatAgentDefinations {
  uint16_t usZulBatInitialized;                 // kAgentReady once initialised
  uint16_t usZulBatMeasurementInterval;
  uint16_t usZulBatStrings;                     // number of strings
  uint16_t sSpare;
  char cZulBatLocation[36];
  uint8_t zulBatEventLoggingControl;
  char cSpare1;
  uint8_t ucZulBatEnableVirtualStrings;         // 1 off, 2 combined, 3 split
  uint8_t ucZulBatEnablePhysicalStringDisplay;
  // Four 32-bit words at 48 to 63. The four single bytes from 44 to 47 bring them to that
  // boundary.
  uint32_t uiZulBatOutputControl[4];            // relay control words
  uint8_t ucZulBatOperatingMode;
  uint8_t ucZulHvacDisabled;
  uint8_t cSpare3;
  uint8_t cSpare4;
  // The notes text takes offsets 68 to 195.
  char cNotes[128];
  uint8_t ucZulBatMaintenanceMode;
  uint8_t ucSpare5;
  uint16_t usZulBatMaintenanceTimeoutTime;
  // Seventeen words, 68 bytes, run from 200 and end the stored part at 268.
  uint32_t iSpare[17];
  // Run-time part (not stored).
  uint8_t ucZulBatVirtualStringArrow;           // substring being polled: its row + 1
  uint8_t ucZulBatDeviceType;
  uint16_t usZulBatUpdateRequired;
  int16_t sZulBatTemperature;
  int16_t usZulBatMaintenanceTimeRemaining;
  uint16_t usZulSCFreeDriveSpace;
  uint16_t usZulSCFreeThumbDriveSpace;
  // A 32-bit start time at 280, following the 16-bit thumb-drive space at 278.
  uint32_t uiZulBatMaintenanceStartTime;
  uint32_t reserved;
  uint16_t usZulBatMaintenanceRemaining;
  uint16_t usZulSCThumbDriveStatus;
  uint16_t usZulBatControllerStatus;
  uint16_t usSpare1;
  // Pads the controller record to 312 bytes.
  int32_t spare[4];
};
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, cZulBatLocation, 8);
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, uiZulBatOutputControl, 48);
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, cNotes, 68);
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, ucZulBatVirtualStringArrow, kSiteStoredBytes);
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, usZulSCFreeDriveSpace, 276);
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, usZulSCThumbDriveStatus, 290);
SITE_ASSERT_OFFSET(ZulBatAgentDefinations, usZulBatControllerStatus, 292);
SITE_ASSERT_SIZE(ZulBatAgentDefinations, 312);

// One virtual string: a substring of a split physical string.
struct ZulBatVirtualStringDefinations {
  uint16_t usZulBatVirtualStringInitialized;    // kVirtualStringReady once initialised
  uint16_t usZulBatVirtualStringJars;
  uint16_t usZulBatVirtualStringType;
  uint16_t usZulBatVirtualStringControl;
  // The same 33 bytes at the same offset 8 as the physical string's name.
  uint8_t ucZulBatVirtualStringName[33];
  uint8_t VirtualSpare2;
  uint8_t ucZulBatVirtualStringEqualizationControl;
  uint8_t ucZulBatVirtualStringPolarityControl;
  uint32_t uiZulBatVirtualStringConnectionAdmittance;
  uint16_t usZulBatVirtualStringDischargeEvents;
  uint16_t usZulBatVirtualStringOldDischargeSecondsTotal;
  uint8_t ucZulBatVirtualStringPeriodicLoggingControl;
  uint8_t ucZulBatVirtualStringDischargeLoggingControl;
  uint16_t usZulBatVirtualStringDischargeThreshold;
  uint16_t usZulBatVirtualStringDischargeTimeout;
  uint8_t ucZulBatVirtualStringCurrentSensor;   // FCS 0..6 whose currents it reports
  uint8_t ucZulBatVirtualStringParentString;
  uint8_t ucZulBatVirtualStringSubstringNumber;
  uint8_t ucZulBatVirtualStringParentStartingJar;
  uint8_t ucZulBatVirtualStringUGM;             // ground-fault monitor 0..2
  uint8_t VirtualSpare1;
  // The entity ID at 64, as asserted. The six single bytes from 58 to 63 before it keep it on an
  // even offset.
  uint16_t usZulBatVirtualStringEntityID;
  char cZulBatVirtualStringBatteryModel[33];
  uint8_t ubZulBatVirtualStringBatteryWarrantyPeriod;
  uint32_t uiZulBatVirtualStringBatteryInstallDate;
  uint32_t uiZulBatVirtualStringBatteryManufactureDate;
  uint8_t ucZulBatVirtualStringDischargeCurrentRim;       // 0..8
  uint8_t ucZulBatVirtualStringDischargeCurrentInput;     // 1..6
  uint8_t ucZulBatVirtualStringDischargeCurrentPolarity;  // 1..2
  char cSpare;
  uint32_t uiZulBatVirtualStringDischargeSecondsTotal;
  uint8_t ucZulBatVirtualStringBatteryBank;
  // The manufacturer text runs from 117 to 149. Here it sits at 117, while the physical string's
  // sits at 124.
  char cZulBatVirtualStringBatteryManuf[33];
  uint8_t ucZulBatVirtualStringAggregateBlockThreshold;
  uint8_t cSpare2;
  int16_t sZulBatVirtualStringAggregateAdmittanceThreshold;
  uint16_t usZulBatVirtualStringRechargeStatus;
  uint16_t usZulBatVirtualStringMaxRechargeLogTime;
  uint16_t sSpare;
  uint32_t uiZulBatVirtualStringRechargeStartTime;
  // Fifty-six spare stored bytes from 164 to 219 reach kVirtualStringStoredBytes. The physical
  // string needs 60 because its stored fields are arranged differently.
  char spare[56];
  // Run-time part (not stored).
  int16_t sZulBatVirtualStringCurrent;
  uint16_t usZulBatVirtualStringStatus;
  uint16_t usZulBatVirtualStringVoltage;
  uint16_t usZulBatVirtualStringMeasurement;
  int16_t sZulBatVirtualStringAverageTemperature;
  uint16_t usZulBatVirtualStringJarVoltageDeltaHiRes;
  uint16_t usZulBatVirtualStringNominalVoltage;
  int16_t sZulBatVirtualStringDischargeCurrent;
  uint16_t usZulBatVirtualStringDischargeStatus;
  uint16_t usZulBatVirtualStringRippleCurrent;
  // Nine bytes here, against ten in the physical string's matching field.
  uint8_t ucZulBatVirtualStringRippleCurrentTime[9];
  uint8_t ucZulBatVirtualStringDischargeControl;
  uint16_t usZulBatVirtualStringSensorComStatus;
  uint16_t usSpare;
  int16_t sZulBatVirtualStringDischargeTimer;
  uint32_t uiZulBatVirtualStringDischargeStartTime;
  uint8_t ucZulBatVirtualStringCurrentSensorDischarge;
  uint8_t ucZulBatVirtualStringVoltageDischarge;
  uint8_t ucZulBatVirtualStringSummaryStatus;   // bits: see the substring update
  uint8_t ucZulBatVirtualStringNumber;
  uint16_t usZulBatVirtualStringRow;
  uint8_t ucZulBatVirtualStringSensorCount;
  uint8_t ucZulBatVirtualStringSensorControl;
  uint32_t uiZulBatVirtualStringJarVoltageTotalHiRes;
  uint16_t usZulBatVirtualStringUpdateRequired;
  uint16_t usZulBatVirtualStringDeleteRequired;
  uint16_t usZulBatVirtualStringJarVoltageLowestHiRes;
  uint16_t usZulBatVirtualStringJarVoltageHighestHiRes;
  // A second initialised marker, in the run-time part. The stored marker comes from the file,
  // while this one is set only at run time, so the two can differ.
  uint16_t usZulBatVirtualStringVolatileInitialized;  // kVirtualStringReady once set
  uint8_t ucZulBatVirtualStringDischargeDetectedBy;
  uint8_t spareChar;
  uint32_t uiZulBatVirtualStringDischargeSeconds;
  uint16_t usSpare2;
  uint8_t ucZulBatVirtualStringQualityFactor;
  uint8_t ucZulBatVirtualStringBatSpecFound;
  uint16_t usZulBatVirtualStringMaxCurrent;
  uint16_t usZulBatVirtualStringTimeSinceDischarge;
  uint32_t uiZulBatVirtualStringPreviousVoltageTime;
  int32_t uiZulBatVirtualStringVoltageSlope;
  uint16_t usZulBatVirtualStringPreviousStringVoltage;
  uint16_t usZulBatVirtualStringAggregateAdmitStatus;
  char cZulBatVirtualStringSoftwareVersion[16];
  char cZulBatVirtualStringHardwareVersion[16];
  char cZulBatVirtualStringSerialNumber[24];
  uint8_t ucZulBatVirtualStringModBusDeviceStatus;
  uint8_t ucZulBatVirtualStringStateOfHealth;
  uint16_t usZulBatVirtualStringRemaingCapacity;
  uint16_t usZulBatVirtualStringStateOfCharge;
  uint16_t usZulBatVirtualStringBatteryPackAlarms;
  uint16_t usZulBatVirtualStringBatteryPackAlarmStatus;
  uint8_t ucZulBatVirtualStringBatteryPackMbi;
  uint8_t ucZulBatVirtualStringBatteryPackDevice;
  uint8_t ucZulBatVirtualStringBatteryPackType;
  // Pads the virtual string record to 384 bytes.
  char spare2[7];
};
SITE_ASSERT_OFFSET(ZulBatVirtualStringDefinations, ucZulBatVirtualStringName, 8);
SITE_ASSERT_OFFSET(ZulBatVirtualStringDefinations, usZulBatVirtualStringEntityID, 64);
SITE_ASSERT_OFFSET(ZulBatVirtualStringDefinations, cZulBatVirtualStringBatteryModel, 66);
SITE_ASSERT_OFFSET(ZulBatVirtualStringDefinations, cZulBatVirtualStringBatteryManuf, 117);
SITE_ASSERT_OFFSET(ZulBatVirtualStringDefinations, sZulBatVirtualStringCurrent,
                   kVirtualStringStoredBytes);
SITE_ASSERT_OFFSET(ZulBatVirtualStringDefinations, usZulBatVirtualStringVoltage, 224);
SITE_ASSERT_SIZE(ZulBatVirtualStringDefinations, 384);

// One battery bank: strings feeding one load, with its runtime estimate. Stored whole
// (settings and the last estimate); `spare` pads it to the file object's length.
struct ZulBatBankDefinations {
  uint16_t usZulBatBankInitialized;             // kBankReady once initialised
  uint8_t ucZulBatBankDischargeCurrentRim;
  uint8_t ucZulBatBankDischargeCurrentInput;
  // The 16-bit load at 4 ends at 6. Two padding bytes follow before the 32-bit start time at 8,
  // and they are stored with the rest of the 100 bytes.
  uint16_t usZulBatBankEstimatedLoad;
  // This clock counts monotonic seconds, while uiZulBatBankPreviousVoltageTime counts UTC seconds,
  // so one is not to be subtracted from the other.
  uint32_t uiZulBatBankDischargeStartTime;      // monotonic seconds, 0 = not discharging
  // Computed; times in minutes, kNoValue = unknown.
  uint32_t uiZulBatBankEstimatedRunTime;
  uint16_t usZulBatBankTotalAmpHours;
  uint16_t usZulBatBankAdjustedEstimatedRuntime;
  uint16_t usZulBatBankRemainingRuntime;
  uint16_t usZulBatBankStrings;
  uint16_t usZulBatBankLoad;
  uint16_t usZulBatBankDischargeTime;
  int16_t sZulBatBankMeasuredDischargeCurrent;
  uint8_t ucZulBatBankQualityFactor;            // percent
  uint8_t ucZulBatBankBelowCutoffVoltage;
  uint16_t usZulBatBankTotalAdjustedAmpHours;
  uint16_t usZulBatBankUpdateRequired;
  uint16_t usZulBatBankVoltage;
  uint16_t usZulBatBankCutoffVoltage;
  // A 16-bit field at 40 followed by two padding bytes, so the signed slope lands at 44, as
  // asserted.
  uint16_t usZulBatBankRemainingRuntimeVoltageSlope;
  int32_t iZulBatBankVoltageSlope;
  uint16_t usZulBatBankRemainingRuntimeAmpHour;
  uint16_t usZulBatBankOpenCircuitVoltage;
  uint16_t usZulBatBankPreviousVoltage;
  uint16_t usZulBatBankDischargeStatus;         // 2 discharging, 1 not
  uint32_t uiZulBatBankPreviousVoltageTime;     // UTC seconds
  // Forty spare bytes from 60 to 99 fill the record to kBankStoredBytes.
  int32_t spare[10];
};
SITE_ASSERT_OFFSET(ZulBatBankDefinations, uiZulBatBankDischargeStartTime, 8);
SITE_ASSERT_OFFSET(ZulBatBankDefinations, uiZulBatBankEstimatedRunTime, 12);
SITE_ASSERT_OFFSET(ZulBatBankDefinations, iZulBatBankVoltageSlope, 44);
SITE_ASSERT_OFFSET(ZulBatBankDefinations, uiZulBatBankPreviousVoltageTime, 56);
SITE_ASSERT_SIZE(ZulBatBankDefinations, kBankStoredBytes);
