/*
 * Tests the three start-up initialisers against local records. The fixture zeroes a volatile, a
 * nonvolatile and an agent record, hangs them on the global record pointers and restores the
 * pointers in TearDown. Each test calls an initialiser twice, the second time after setting values
 * a running system could have changed, to show they survive a valid marker.
 */
#include "main/common_init.h"

#include <cstring>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/testing/local_segments.h"
#include "gtest/gtest.h"

namespace {

class CommonInit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&cvm_, 0, sizeof(cvm_));
    std::memset(&nvm_, 0, sizeof(nvm_));
    std::memset(&agent_, 0, sizeof(agent_));
    segments_.Hang(&ptrCommonVolatileMemory, &cvm_);
    segments_.Hang(&ptrCommonNonvolatileMemory, &nvm_);
    segments_.Hang(&ptrZulBatAgentObjects, &agent_);
  }
  void TearDown() override { segments_.Restore(); }
  CommonVolatileMemory cvm_;
  CommonNonvolatileMemory nvm_;
  ZulBatAgentDefinations agent_;
  site_testing::LocalSegments segments_;
};

TEST_F(CommonInit, VolatileRecordIsClearedOncePerPowerUp) {
  // Nonzero values before the first call show the clearing.
  cvm_.mainTaskLoops = 77;
  cvm_.sortDisabled = 1;
  cvm_.shutdownRequest = kShutdownCode;
  InitCommonVolatileMemory();
  EXPECT_EQ(cvm_.initialized, kVolatileInitialized);
  EXPECT_EQ(cvm_.mainTaskLoops, 0u);
  EXPECT_EQ(cvm_.sortDisabled, 0);
  EXPECT_EQ(cvm_.eFlashDriveStatus, ds_unknown);
  EXPECT_EQ(cvm_.modemPowerControl, 1);
  EXPECT_EQ(cvm_.shutdownRequest, 0u);

  // A restart of main without a power cycle keeps the run-time words but never a
  // stale shutdown request.
  cvm_.mainTaskLoops = 12;
  cvm_.cellPollTaskLoops = 9;
  cvm_.shutdownRequest = kShutdownCode;
  cvm_.writeNonvolatileDataFile = 4;
  InitCommonVolatileMemory();
  EXPECT_EQ(cvm_.mainTaskLoops, 12u);
  EXPECT_EQ(cvm_.cellPollTaskLoops, 9u);
  EXPECT_EQ(cvm_.shutdownRequest, 0u);
  EXPECT_EQ(cvm_.writeNonvolatileDataFile, 0u);
}

TEST_F(CommonInit, FactoryDefaultsOnlyWhenTheSettingsAreNotValid) {
  InitCommonNonvolatileMemory();
  EXPECT_EQ(nvm_.initialized, kNonvolatileInitialized);
  // Compared as text, which relies on the zeroing before the copy.
  EXPECT_STREQ(reinterpret_cast<const char*>(nvm_.webPassword1), "kiwi");
  EXPECT_STREQ(reinterpret_cast<const char*>(nvm_.webPassword2), "otter");
  EXPECT_EQ(nvm_.jars23or24, 24);
  EXPECT_EQ(nvm_.alarmDetectionControl, 2);
  EXPECT_EQ(nvm_.ucDisableEthReset, 1);
  EXPECT_EQ(cvm_.writeNonvolatileDataFile, 1u);

  nvm_.alarmDetectionControl = 3;  // an operator's setting
  // The marker is now valid, so the second call leaves both this setting and the write request
  // alone.
  cvm_.writeNonvolatileDataFile = 0;
  InitCommonNonvolatileMemory();
  EXPECT_EQ(nvm_.alarmDetectionControl, 3);
  EXPECT_EQ(cvm_.writeNonvolatileDataFile, 0u);
}

TEST_F(CommonInit, AgentRecordDefaultsKeepAValidRecord) {
  InitBatAgentObjects();
  // These literals are the values the code writes for kAgentReady and kNoValue.
  EXPECT_EQ(agent_.usZulBatInitialized, 42330);
  EXPECT_STREQ(agent_.cZulBatLocation, "Default Site Location");
  EXPECT_EQ(agent_.uiZulBatOutputControl[3], 0x81000000u);
  EXPECT_EQ(agent_.ucZulBatEnableVirtualStrings, 1);
  EXPECT_EQ(agent_.sZulBatTemperature, 32766);
  EXPECT_EQ(agent_.usZulBatUpdateRequired, 1);
  EXPECT_EQ(agent_.ucZulBatDeviceType, 2);

  std::strcpy(agent_.cZulBatLocation, "Substation 4");
  // Device type goes back to 2 even though the rest of the valid record is kept.
  agent_.ucZulBatDeviceType = 0;
  InitBatAgentObjects();
  EXPECT_STREQ(agent_.cZulBatLocation, "Substation 4");
  EXPECT_EQ(agent_.usZulBatUpdateRequired, 1);
  EXPECT_EQ(agent_.ucZulBatDeviceType, 2);
}

}  // namespace
