/*
 * Tests ThermalinkSystemTask against a temporary site root and a local database. Each test marks
 * REM and strings initialized so the task gets past its gate, then checks the activated start-up,
 * the switched-off path and the annunciator mapping.
 */
#include "main/thermal_system.h"

#include <gtest/gtest.h>

#include "common/datafile/thermal_files.h"
#include "common/model/thermal_groups.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "common/testing/local_database.h"
#include "common/testing/temp_site_root.h"

namespace {

class ThermalSystemTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Create("thermal-system"));
    // Without these two words the task returns before the file writes and the switched-off
    // handling.
    ptrCommonVolatileMemory->usRemInitialized = kRemInitDone;
    ptrCommonVolatileMemory->usStringsInitialized = kStringsInitDone;
  }
  site_testing::TempSiteRoot root_;
  site_testing::LocalDatabase db_;
};

TEST_F(ThermalSystemTaskTest, SwitchedOn_InitialisesOnceWithDefaultsAndWritesTheSystemFile) {
  // Activation must be set before the pass, or ThermalinkInit returns without initializing.
  ptrCommonNonvolatileMemory->usThermalinkActivated = kThermalinkActivated;
  ThermalinkSystemTask();
  const ZulThermalinkSystemDefinations* system = ThermalSystem();
  EXPECT_EQ(ptrCommonVolatileMemory->usThermalinkInitialized, kThermalinkInitDone);
  EXPECT_EQ(system->usInitialized, kThermalSystemReady);
  EXPECT_EQ(system->usZulThermalinkSystemControl, kThermalMonitoringOn);
  EXPECT_EQ(system->usZulThermalinkSystemStatus, kThermalStatusNormal);
  EXPECT_EQ(ptrZulThermalinkSystemStatusDP->usInitialized, kDiscretePropertyReady);
  EXPECT_EQ(DoesThermalinkFileExist(), 1);
  // The defaults set annunciator mode 1, which is not mode 2, so AnnunciatorOutput gives On.
  EXPECT_EQ(ptrCommonVolatileMemory->modemPowerControl, kAnnunciatorOn)
      << "the annunciator does not follow the status by default";
}

TEST_F(ThermalSystemTaskTest, SwitchedOff_StatusOffAlarmsDisabledNothingInitialised) {
  // Starting from a published Major status with slot 1 enabled shows that the pass both overrides
  // the status and disables the alarm.
  ThermalSystem()->usZulThermalinkSystemStatus = kThermalStatusMajor;
  PublishThermalSystemStatus();
  ptrZulThermalinkSystemStatusDP->dvValues[1].enumDiscreteAlarmEnable = discreteEnableMajor;
  ThermalinkSystemTask();
  // Activation is left unset, so ThermalinkInit returns early and the init word stays 0.
  EXPECT_EQ(ptrCommonVolatileMemory->usThermalinkInitialized, 0);
  EXPECT_EQ(ThermalSystem()->usZulThermalinkSystemStatus, kThermalStatusOff);
  EXPECT_EQ(ptrZulThermalinkSystemStatusDP->dvValues[1].enumDiscreteAlarmEnable, discreteDisable);
  EXPECT_EQ(ptrCommonVolatileMemory->modemPowerControl, kAnnunciatorOn);
}

TEST_F(ThermalSystemTaskTest, AnnunciatorFollowsTheSystemStatusWhenSetTo2) {
  ptrCommonNonvolatileMemory->usThermalinkActivated = kThermalinkActivated;
  ThermalinkSystemTask();
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  // Mode 2 takes effect because the first pass already initialized the system.
  system->ucZulThermalinkAlarmAnnunciator = 2;
  struct Case {
    uint16_t status;
    uint8_t output;
  } cases[] = {{kThermalStatusNormal, kAnnunciatorOff},    {kThermalStatusOff, kAnnunciatorOff},
               {kThermalStatusMajor, kAnnunciatorFlashing}, {kThermalStatusMinor, kAnnunciatorFlashing},
               {kThermalStatusFault, kAnnunciatorFlashing}, {kThermalStatusWarning, kAnnunciatorFlashing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    system->usZulThermalinkSystemStatus = c.status;
    // Each pass recomputes the output from the status just set; for example, Minor gives Flashing.
    ThermalinkSystemTask();
    EXPECT_EQ(ptrCommonVolatileMemory->modemPowerControl, c.output);
  }
  // With both words cleared, init does not run again. AnnunciatorOutput sees the system
  // uninitialized and gives On, whatever the mode.
  ptrCommonVolatileMemory->usThermalinkInitialized = 0;
  ptrCommonNonvolatileMemory->usThermalinkActivated = 0;
  ThermalinkSystemTask();
  EXPECT_EQ(ptrCommonVolatileMemory->modemPowerControl, kAnnunciatorOn) << "not initialised";
}

}  // namespace
