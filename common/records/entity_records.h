// Entity (entPhysical-style) records: one per physical thing the controller knows
// (the controller itself, remote units...), row n of the entity index describing
// record n. Both records are stored in the data files.
#pragma once

#include "common/records/layout.h"

constexpr uint16_t kEntityPhysicalReady = 0xABAB;
constexpr uint16_t kEntityStatusReady = 0x5AA5;
constexpr int kEntityTextBytes = 36;
constexpr uint16_t kEntityClassContainer = 5;
constexpr uint16_t kControllerEntity = 1;  // the controller's own entity; it contains all others

struct EntityPhyDefinations {
  uint16_t usEntityPhysicalInitialized;        // kEntityPhysicalReady once filled
  uint16_t usEntPhysicalIndex;
  char entPhysicalDescr[kEntityTextBytes];
  uint16_t entPhysicalVendorType[32];
  uint16_t entPhysicalContainedIn;
  uint16_t entPhysicalClass;
  uint16_t entPhysicalParentRelPos;
  int16_t sSpare1;
  char entPhysicalName[kEntityTextBytes];
  char entPhysicalHardwareRev[kEntityTextBytes];
  char entPhysicalFirmwareRev[kEntityTextBytes];
  char entPhysicalSoftwareRev[kEntityTextBytes];
  char entPhysicalSerialNumber[kEntityTextBytes];
  char entPhysicalMfgName[kEntityTextBytes];
  char entPhysicalModelName[kEntityTextBytes];
  char entPhysicalAlias[kEntityTextBytes];
  char entPhysicalAssetID[kEntityTextBytes];
  int16_t entPhysicalIsFRU;
  char userSetAlias;                           // non-zero: an operator set the alias
  char cSpare1;
  uint8_t entPhysicalType;
  uint8_t entPhysicalSubType;
  uint8_t entPhysicalCompositeAlarm;
  char cSpare2;
  uint16_t usEntPhysicalUpdateRequired;
  int16_t sSpare2;
  int16_t sSpare[20];
};
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalDescr, 4);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalVendorType, 40);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalContainedIn, 104);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalName, 112);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalMfgName, 292);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalAssetID, 400);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalIsFRU, 436);
SITE_ASSERT_OFFSET(EntityPhyDefinations, userSetAlias, 438);
SITE_ASSERT_OFFSET(EntityPhyDefinations, entPhysicalType, 440);
SITE_ASSERT_OFFSET(EntityPhyDefinations, usEntPhysicalUpdateRequired, 444);
SITE_ASSERT_OFFSET(EntityPhyDefinations, sSpare, 448);
// The data files hold the whole record.
constexpr uint32_t kEntityPhysicalStoredBytes = 488;
SITE_ASSERT_SIZE(EntityPhyDefinations, kEntityPhysicalStoredBytes);

struct ZulEntityStatusTableDefinations {
  uint16_t usZulEntityStatusInitialized;       // kEntityStatusReady once set up
  char nvSpare[46];
  // Not stored in the data files from here on.
  uint16_t zulEntityComStatus;                 // 1 = communicating normally
  uint16_t zulEntityCompositeStatus;
  int32_t sequentialErrors;                    // consecutive communication failures
  uint16_t usZulEntityStatusUpdateRequired;
  char spare[42];
};
// The data files hold the leading part, up to the live status words.
constexpr uint32_t kEntityStatusStoredBytes = 48;
SITE_ASSERT_OFFSET(ZulEntityStatusTableDefinations, zulEntityComStatus, kEntityStatusStoredBytes);
SITE_ASSERT_OFFSET(ZulEntityStatusTableDefinations, zulEntityCompositeStatus, 50);
SITE_ASSERT_OFFSET(ZulEntityStatusTableDefinations, sequentialErrors, 52);
SITE_ASSERT_OFFSET(ZulEntityStatusTableDefinations, usZulEntityStatusUpdateRequired, 56);
SITE_ASSERT_SIZE(ZulEntityStatusTableDefinations, 100);
