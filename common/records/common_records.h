// The three common records: the run-time blackboard shared by all daemons, the
// controller settings that main saves, and the constant texts referenced by traps.
#pragma once

#include "common/records/layout.h"

// Each record's initialized word is checked against its own one of these markers; the three values
// differ, so a word left by one record never passes as another's.
constexpr uint32_t kVolatileInitialized = 0xBBB00BBB;
constexpr uint32_t kNonvolatileInitialized = 0xAAA00AAA;
constexpr uint32_t kConstantInitialized = 0xCCC00CCC;
constexpr uint32_t kShutdownCode = 0xAA0000AA;
constexpr uint32_t kControllerResetCode = 0x67CCCF69;
// Why a setup file is not in force (ucSetupHeld), for the user interface.
enum SetupHeld : uint8_t {
  // Zero, so a zeroed ucSetupHeld reads as no setup file held.
  kSetupNotHeld = 0,
  kSetupWaitsForSpace = 1,  // left in place until the data directory has room for its files
  kSetupNotStored = 2,      // applied, but its data files could not be written
};
constexpr uint32_t kMainTaskInitDone = 0xCC0000CC;
constexpr uint32_t kTaskLoopRunning = 0x55005500;
constexpr uint32_t kProcessStarted = 0x00555500;
constexpr uint32_t kDeleteDatabaseCode = 0x55AA55AA;
// Unlike the codes above, these are 16-bit, the width of the us... words in the records below,
// such as usThermalinkActivated in the settings record.
constexpr uint16_t kSiteControllerInitDone = 55;
constexpr uint16_t kStringsInitDone = 0xBBBB;
constexpr uint16_t kRemInitDone = 0xCCCC;
constexpr uint16_t kThermalinkInitDone = 0xAAAA;
constexpr uint16_t kThermalinkActivated = 0x1234;

// The web passwords a controller is shipped with (webPassword1, webPassword2); the web
// interface warns while either is still in force.
constexpr const char* kFactoryUserPassword = "kiwi";
constexpr const char* kFactoryAdministratorPassword = "otter";

// The firmware release every daemon reports and stores in its ...Version text.
constexpr const char* kFirmwareVersion = "1.13";

// Stored as a 4-byte word in eFlashDriveStatus and eSpareFlashDriveStatus; ds_notInstalled is 0,
// so a zeroed field reads as no drive installed.
enum DriveStatus : int32_t {
  ds_notInstalled = 0,
  ds_ready = 1,
  inUse = 2,
  ds_full = 3,
  ds_timeout = 4,
  ds_trouble = 5,
  ds_unknown = 6,
};

// Control, address mode, progress and port start at 1, so zero belongs to none of them; only the
// target has a zero member, ult_none.
enum eUploadControl : int32_t { ulc_idle = 1, ulc_upload = 2, ulc_reset = 3 };
enum eUploadAddressMode : int32_t { ulam_normal = 1, ulam_global = 2 };
enum eUploadProgress : int32_t { ulpm_silent = 1, ulpm_verbose = 2, ulpm_debug = 3 };
enum eUploadTarget : int32_t { ult_none = 0, ult_batSensor = 3, ult_pBus = 5 };
enum eUploadPort : int32_t { ulpt_A = 1, ulpt_B = 2 };
// The codes above 100 match eUploadStatus for the checksum error (107) and the bad vector (113),
// but 114 means a read error here and ulst_stopBsFail there, so a code cannot be copied across
// without its enumeration.
enum eUploadFileStatus : int32_t {
  ulfs_ready = 1,
  ulfs_gotName = 2,
  ulfs_fileFound = 3,
  ulfs_fileNotFound = 4,
  ulfs_chkFile = 6,
  ulfs_fileOk = 7,
  ulfs_fileChkSumErr = 107,
  ulfs_badVector = 113,
  ulfs_readError = 114,
};
enum eUploadStatus : int32_t {
  ulst_ready = 1,
  ulst_waiting = 2,
  ulst_gotTheK = 3,
  ulst_fileNotFound = 4,
  ulst_sendingC1 = 5,
  ulst_chkFile = 6,
  ulst_reseting = 7,
  ulst_uploading = 8,
  ulst_uploadDone = 10,
  ulst_resetDone = 19,
  ulst_noPicType = 101,
  ulst_noInitialK = 103,
  ulst_respNotK = 103,
  ulst_noResp = 104,
  ulst_recN = 105,
  ulst_badResp = 106,
  ulst_fileChkSumErr = 107,
  ulst_noResp2 = 108,
  ulst_userAbort = 109,
  ulst_chkSumErr = 111,
  ulst_noVersion = 112,
  ulst_badVector = 113,
  ulst_stopBsFail = 114,
  ulst_stopPbFail = 115,
  ulst_unknownDevice = 116,
};

// Written to UploadContext.initialized; it is a marker separate from kVolatileInitialized,
// although the context sits inside the blackboard.
constexpr uint32_t kUploadContextInitialized = 0xAAAA00;

// Context of the outside firmware uploader.
struct UploadContext {
  uint32_t initialized;  // kUploadContextInitialized when set up
  eUploadControl eControl;
  eUploadAddressMode eAddressMode;
  eUploadProgress eProgress;
  eUploadTarget eTarget;
  eUploadPort ePort;
  eUploadFileStatus eFileStatus;
  eUploadStatus eStatus;
  // Starts at offset 32 because the initialized word and seven 4-byte enumerations come first.
  char cFileName[80];
  uint16_t usSensor;
  uint16_t usString;
  uint16_t usHwVersion;
  uint16_t usFwVersion;
  uint16_t usUploadRecordNumber;
  uint16_t usTotalUploadRecords;
  char cTargetAddress;
  char cTargetDeviceType;
  char cSendReset;
  char cPicType;
  char cBootloaderVersion;
  char cBreakAttempts;
  char cC1Attempts;
  char cMsgAddress;
  char cMsgType;
  char cMsgHwVersion;
  char cMsgFwVersion;
  char cX;
  char cY;
  char cZ;
  // After cZ the offset is 138; two padding bytes align these words to 140, and 13 of them make
  // the asserted 192 bytes.
  uint32_t spare[13];
};
// Offset 32 holds only while each of the seven enumerations keeps int32_t as its underlying type.
SITE_ASSERT_OFFSET(UploadContext, cFileName, 32);
SITE_ASSERT_SIZE(UploadContext, 192);

// Run-time blackboard (key 9999), initialised by main at power-up.
struct CommonVolatileMemory {
  uint32_t initialized;  // kVolatileInitialized
  uint8_t ucSetupRunning;
  uint8_t ucSetupState;
  uint8_t ucSetupHeld;  // SetupHeld: a setup file that could not be stored
  uint8_t Spare[4];
  // Port numbers index these arrays directly, so element 0 is never a port. The 4-byte initialized
  // word, three setup bytes and Spare[4] put this array at offset 11.
  uint8_t stringsToReset[3];     // indexed by port 1..2
  uint8_t stringsToDiscover[3];  // indexed by port 1..2
  uint8_t NOTUSEDrimToUpdate[5];
  uint8_t NOTUSEDrimToDelete[5];
  uint8_t NOTUSEDromToUpdate[5];
  uint8_t NOTUSEDromToDelete[5];
  uint8_t fcsToUpdate[7];
  uint8_t fcsToDelete[7];
  uint8_t ugmToUpdate[3];
  uint8_t ugmToDelete[3];
  // Offset 60: the byte arrays from stringsToReset end at 57, and aligning this word adds three
  // padding bytes.
  uint32_t shutdownRequest;  // kShutdownCode ends every loop
  uint32_t writeNonvolatileDataFile;
  uint16_t usSiteControllerInitComplete;
  uint16_t usThermalinkLoggingInitialized;
  uint32_t discovering;
  uint32_t mibagentInitComplete;
  uint32_t mibagentLoops;
  uint32_t mainTaskInitComplete;
  uint32_t mainTaskLoops;
  uint32_t webTaskInitComplete;
  uint32_t webTaskLoops;
  uint32_t rtcInitialized;
  uint32_t virtualStringsInitialized;
  uint32_t uiTotalBatterySensors;
  // logNowVirtualString and virtualStringHeadersToUpdate have 33 entries, one more than
  // kMaxVirtualStrings; logNowString and headersToUpdate have 3, like the port-indexed arrays
  // above.
  uint16_t logNowString[3];
  uint16_t logNowVirtualString[33];
  uint32_t uiControllerResetRequired;  // kControllerResetCode asks for a reboot
  uint8_t presentPort;
  uint8_t presentJar;
  uint8_t ucBlockUpdateVirtualStrings;
  uint8_t ucCombinedVirtualStringInitRequired;
  uint16_t exitAllLoops;
  uint16_t sortDisabled;  // non-zero suspends all index sorting
  int16_t SPIoutData[3];
  int16_t SPIinData;
  uint16_t reDiscoverCounter;
  uint16_t reDiscoverThreshold;
  uint32_t summaryMajorAlarmStatus;
  uint32_t summaryMinorAlarmStatus;
  uint8_t headersToUpdate[3];
  uint8_t virtualStringHeadersToUpdate[33];
  DriveStatus eFlashDriveStatus;
  DriveStatus eSpareFlashDriveStatus;
  char flashDrivePath[64];
  int32_t openLogCount;
  int32_t openLogFailure;
  int32_t closeLogCount;
  uint8_t mac[8];
  uint8_t mac_str[18];
  uint16_t virtualStringsToDelete[31];
  uint32_t bsDmaBufferBase;
  uint32_t pbusDmaBufferBase;
  uint8_t skipRemDiscovery;
  uint8_t reinitializeEmailSettings;
  uint8_t blockBatterySensorPolling;
  uint8_t batterySensorPollingBlocked;
  uint32_t totalRemErrors;
  uint32_t totalRemPolls;
  uint8_t ipv4String[20];
  uint8_t ucReinitializeTimezone;
  uint8_t spiInitialized;
  uint8_t bsUartInitialized;
  uint8_t pbUartInitialized;
  // The whole 192-byte UploadContext is embedded at offset 468, so resizing it moves every later
  // field: 468 + 192 = 660, and the fields up to tq7WebShutdownRequest bring mainVersion to the
  // asserted 680.
  UploadContext ulc;
  uint8_t ucBlockPbusPolling;
  uint8_t ucPbusPollingBlocked;
  char cDischarge;
  uint8_t ucIpv4Enabled;
  uint32_t uiUploadRunning;
  int32_t randomDelay;
  uint8_t ucDeleteAllVirtualStringFiles;
  uint8_t remAlarms;
  uint16_t highPriorityRom;
  uint32_t tq7WebShutdownRequest;
  char mainVersion[12];
  char webVersion[12];
  char logVersion[12];
  char cellpollVersion[12];
  char auxpollVersion[12];
  char mibagentVersion[12];
  char unmountRequest;
  char unmountStatus;
  uint8_t modemPowerControl;
  uint8_t ucSPIlock;
  uint8_t ipv4GWString[20];
  uint8_t ipv4NMString[20];
  uint32_t ipv4IP;
  uint32_t ipv4GW;
  uint32_t ipv4NM;
  uint8_t ipv4PriDNSString[20];
  uint8_t ipv4SecDNSString[20];
  uint8_t ucUpdateDNS;
  uint8_t ucSpare5[3];
  uint32_t newIpv4IP;
  uint32_t newIpv4GW;
  uint32_t newIpv4NM;
  char updateIpv4;
  char newIpv4DHCP;
  char ipv4DHCP;
  uint8_t ucNTPenabled;
  char cIPv6String[64];
  char cIPv6GatewayString[64];
  char cIPv6DHCP;
  uint32_t loggingTaskInitComplete;
  uint32_t loggingTaskLoops;
  uint32_t auxPollTaskInitComplete;
  uint32_t auxPollTaskLoops;
  uint32_t cellPollTaskInitComplete;
  uint32_t cellPollTaskLoops;
  uint32_t dnp3TaskInitComplete;
  uint32_t dnp3TaskLoops;
  char linuxVersion[80];
  uint32_t deleteDatabase;  // kDeleteDatabaseCode: back up and delete all data files
  char cReloadDnp3Map;
  char cUpdateRTC;
  uint16_t usRemInitialized;
  char dnp3Version[12];
  uint32_t dnp3ShutdownRequest;
  uint16_t usThermalinkInitialized;
  uint16_t usPortSelected;
  uint16_t usStringsInitialized;
  uint16_t usPortRequested;
  uint32_t loggingTaskProcessStarted;
  uint32_t auxPollTaskProcessStarted;
  uint32_t cellPollTaskProcessStarted;
  uint32_t dnp3TaskProcessStarted;
  uint16_t usGoodLogFiles;
  uint16_t usBadLogFiles;
  uint16_t usCombinedVirtualStringLoggingInitialized;
  uint16_t usSplitVirtualStringLoggingInitialized;
  uint8_t ucGroupHeadersToUpdate[8];
  uint32_t uiBatterySensorPolls;
  uint32_t uiBatterySensorErrors;
  uint8_t ucTestButton;
  uint8_t ucTestButton2;
  uint8_t ucCheckBatteryModels;
  uint8_t ucSpare3;
  uint32_t uiSummaryDranelMajorAlarmStatus;
  uint32_t uiSummaryDranelMinorAlarmStatus;
  uint32_t uiSummaryVSMajorAlarmStatus;
  uint32_t uiSummaryVSMinorAlarmStatus;
  char modBusVersion[12];
  uint32_t uiModBusShutdownRequest;
  uint32_t uiModBusTaskLoops;
  uint32_t uiModBusTaskInitComplete;
  uint32_t uiSubagentPid;
  int32_t iEventQueueID;
  int32_t iErrorQueueID;
  int32_t iDebugQueueID;
  int32_t iMainStartTimeSeconds;
  uint16_t usUid;
  uint8_t ucConfigFileOpen;
  uint8_t ucSpare;
  uint32_t uiWorkingCountOfDiscreteMajor;
  uint32_t uiWorkingCountOfDiscreteMinor;
  uint32_t uiWorkingCountOfAnalogMajor;
  uint32_t uiWorkingCountOfAnalogMinor;
  uint32_t uiCountOfDiscreteMajor;
  uint32_t uiCountOfDiscreteMinor;
  uint32_t uiCountOfAnalogMajor;
  uint32_t uiCountOfAnalogMinor;
  uint32_t uiRecharge;
  uint32_t uiTestTrapState;   // 1 = send a test trap, 2 = sent
  uint32_t uiTestEmailState;  // 1 = send a test e-mail, 2 = accepted by the server, 3 = failed
  // uiTestEmailState ends at 1296, and 88 spare words bring the record to the asserted 1648 bytes;
  // a new field must take its room from this spare area, or the size assertion no longer holds.
  uint32_t spare[88];
};
// Offsets the outside processes (web, logging, ModBus, DNP3) rely on.
SITE_ASSERT_OFFSET(CommonVolatileMemory, stringsToReset, 11);
SITE_ASSERT_OFFSET(CommonVolatileMemory, shutdownRequest, 60);
SITE_ASSERT_OFFSET(CommonVolatileMemory, usSiteControllerInitComplete, 68);
SITE_ASSERT_OFFSET(CommonVolatileMemory, mainTaskInitComplete, 84);
SITE_ASSERT_OFFSET(CommonVolatileMemory, uiControllerResetRequired, 184);
SITE_ASSERT_OFFSET(CommonVolatileMemory, sortDisabled, 194);
SITE_ASSERT_OFFSET(CommonVolatileMemory, ulc, 468);
SITE_ASSERT_OFFSET(CommonVolatileMemory, mainVersion, 680);
SITE_ASSERT_OFFSET(CommonVolatileMemory, cellPollTaskInitComplete, 1016);
SITE_ASSERT_OFFSET(CommonVolatileMemory, deleteDatabase, 1112);
SITE_ASSERT_OFFSET(CommonVolatileMemory, usStringsInitialized, 1140);
SITE_ASSERT_OFFSET(CommonVolatileMemory, iEventQueueID, 1232);
SITE_ASSERT_OFFSET(CommonVolatileMemory, uiTestTrapState, 1288);
SITE_ASSERT_SIZE(CommonVolatileMemory, 1648);

// Controller settings (key 8888), saved whole as the "NonvolatileData" object.
struct CommonNonvolatileMemory {
  uint32_t initialized;  // kNonvolatileInitialized
  uint8_t webPassword1[32];
  uint8_t webPassword2[32];
  int16_t gmtTimeOffset;
  int16_t nvspare1;
  int32_t testFixture;  // non-zero: restore factory defaults at the next start
  int16_t jars23or24;
  uint16_t alarmDetectionControl;
  // Offset 80 follows from the two 32-byte passwords ending at 68 and the 2-, 2-, 4-, 2- and
  // 2-byte fields after them.
  uint32_t minimumAlarmTime;  // ms an out-of-limit value must persist
  int16_t conductanceCal2V;
  int16_t conductanceCal12V;
  int32_t maximumTemperatureMeasurementInterval;
  int32_t equalizerCooldownTime;
  int32_t admittanceCooldownTime;
  uint8_t useMeasuredStringVoltage;
  char ucDisableEthReset;
  char spare2;
  char spare3;
  int32_t timezoneOffset;
  uint16_t usThermalinkActivated;  // kThermalinkActivated = feature on
  int16_t sSpare;
  uint32_t uiResetSource;  // 1 while running, 0 after an orderly end
  uint32_t uiWatchdogResetCount;
  uint32_t uiProcessCrashes;
  uint8_t ucModBusEnable;
  uint8_t ucModBusUnitID;
  uint16_t usModBusTcpPort;
  // The ModBus fields end at 128, and 85 spare words bring the record to the asserted 468 bytes.
  uint32_t spare[85];
};
SITE_ASSERT_OFFSET(CommonNonvolatileMemory, minimumAlarmTime, 80);
SITE_ASSERT_OFFSET(CommonNonvolatileMemory, uiResetSource, 112);
SITE_ASSERT_SIZE(CommonNonvolatileMemory, 468);

// Thirty-three is not a multiple of four, so the texts follow one another with no alignment:
// electrolyteSensorText1 lands at 4 + 3 × 33 = 103.
constexpr int kConstantTextLength = 33;

// Constant texts (key 7777) that discrete values reference as trap texts.
struct CommonConstantMemory {
  uint32_t initialized;  // kConstantInitialized
  char electrolyteSensorText5[kConstantTextLength];
  char electrolyteSensorText4[kConstantTextLength];
  char electrolyteSensorText3[kConstantTextLength];
  char electrolyteSensorText1[kConstantTextLength];
  char spareStrings[50][kConstantTextLength];
  // The fifty spare texts end at 136 + 1650 = 1786; two padding bytes align these words to 1788,
  // and 100 of them make the asserted 2188 bytes.
  uint32_t spareInts[100];
};
SITE_ASSERT_OFFSET(CommonConstantMemory, electrolyteSensorText5, 4);
SITE_ASSERT_OFFSET(CommonConstantMemory, electrolyteSensorText1, 103);
SITE_ASSERT_SIZE(CommonConstantMemory, 2188);
