/*
 * Tests discharge detection against records kept in ordinary memory. A fixture hangs string,
 * virtual-string, volatile, agent and current-property arrays on the segment pointers and restores
 * the pointers after each test, while a hand-driven tick clock decides the elapsed time. Table
 * tests walk the detection causes for strings and virtual strings, including which cause wins and
 * which inputs must not count. Other tests follow time: totals that grow once per elapsed second,
 * a tick counter that wraps, and simulated discharges that end at their timeout. The last test
 * checks that the any-discharge queries count virtual strings only once enabled and initialised,
 * and that they filter by bank.
 */
#include "common/model/discharge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/records/property_records.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/testing/local_segments.h"
#include "common/testing/manual_clock.h"

namespace {

using site_testing::LocalIndexTable;
using site_testing::LocalSegments;
using site_testing::ManualTickClock;

// One minute of the millisecond tick clock, matching the 60000 divisor used for simulation
// minutes.
constexpr uint32_t kMinute = 60000;

// Strings 1 and 2 and two substrings in ordinary memory, hung on the segment
// pointers for the test's lifetime; the clock is driven by hand.
class DischargeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records are zeroed before being hung, so no state leaks from one test to the next.
    std::memset(static_cast<void*>(strings_), 0, sizeof(strings_));
    std::memset(static_cast<void*>(virtuals_), 0, sizeof(virtuals_));
    std::memset(static_cast<void*>(&volatile_), 0, sizeof(volatile_));
    std::memset(static_cast<void*>(&agent_), 0, sizeof(agent_));
    std::memset(static_cast<void*>(stringCurrent_), 0, sizeof(stringCurrent_));
    std::memset(static_cast<void*>(vsCurrent_), 0, sizeof(vsCurrent_));
    segments_.Hang(&ptrZulBatStringIndex, stringIndex_.table());
    segments_.Hang(&ptrZulBatStringObjects, strings_);
    segments_.Hang(&ptrZulBatVirtualStringIndex, vsIndex_.table());
    segments_.Hang(&ptrZulBatVirtualStringObjects, virtuals_);
    segments_.Hang(&ptrCommonVolatileMemory, &volatile_);
    segments_.Hang(&ptrZulBatAgentObjects, &agent_);
    segments_.Hang(&ptrZulBatStringDischargeCurrentAP, stringCurrent_);
    segments_.Hang(&ptrZulBatVirtualStringDischargeCurrentAP, vsCurrent_);
    // Makes ControllerReady pass. OnlyStringsOneAndTwoAreExamined clears it to see the not-ready
    // answer.
    volatile_.usSiteControllerInitComplete = 55;
    // Mode 1 keeps virtual strings out of the any-discharge queries until a test selects mode 3.
    agent_.ucZulBatEnableVirtualStrings = 1;
    for (int n = 1; n <= 2; ++n) AddString(n);
  }
  void TearDown() override { segments_.Restore(); }

  void AddString(int number) {
    int16_t indexes[3] = {static_cast<int16_t>(number), 0, 0};
    uint16_t row = EntityAdd(stringIndex_.table(), indexes, active);
    // A row at or beyond kRows would index past the record arrays. ASSERT_LT in a void helper ends
    // only the helper, not the test.
    ASSERT_LT(row, kRows);
    ZulBatStringDefinations& s = strings_[row];
    s.usZulBatStringDischargeStatus = kNotDischarging;
    // Defaults are idle: voltage 540 above threshold 500, sensor and control 1 rather than
    // kSimulatedDischarge, and status 1 so that a voltage drop counts.
    s.usZulBatStringDischargeTimeout = 120;
    s.ucZulBatStringDischargeControl = 1;
    s.ucZulBatStringCurrentSensorDischarge = 1;
    s.usZulBatStringStatus = 1;
    s.usZulBatStringVoltage = 540;
    s.usZulBatStringDischargeThreshold = 500;
  }
  uint16_t AddVirtual(int entityId) {
    int16_t indexes[3] = {static_cast<int16_t>(entityId), 0, 0};
    uint16_t row = EntityAdd(vsIndex_.table(), indexes, active);
    ZulBatVirtualStringDefinations& vs = virtuals_[row];
    vs.usZulBatVirtualStringEntityID = static_cast<uint16_t>(entityId);
    vs.usZulBatVirtualStringDischargeStatus = kNotDischarging;
    vs.usZulBatVirtualStringDischargeTimeout = 120;
    vs.ucZulBatVirtualStringDischargeControl = 1;
    vs.ucZulBatVirtualStringCurrentSensorDischarge = 1;
    // 270 above 250 keeps voltage from being a cause until a case lowers it.
    vs.usZulBatVirtualStringVoltage = 270;
    vs.usZulBatVirtualStringDischargeThreshold = 250;
    return row;
  }
  ZulBatStringDefinations& String(int number) {
    int16_t indexes[3] = {static_cast<int16_t>(number), 0, 0};
    return strings_[FindTheEntityRow(stringIndex_.table(), indexes)];
  }
  uint16_t StringRow(int number) {
    int16_t indexes[3] = {static_cast<int16_t>(number), 0, 0};
    return FindTheEntityRow(stringIndex_.table(), indexes);
  }

  // Four rows leave room for both strings and the one virtual string a test adds.
  static constexpr uint16_t kRows = 4;
  ManualTickClock clock_{1000};
  LocalIndexTable stringIndex_{kRows, 1, integerIndex};
  LocalIndexTable vsIndex_{kRows, 1, integerIndex};
  ZulBatStringDefinations strings_[kRows];
  ZulBatVirtualStringDefinations virtuals_[kRows];
  CommonVolatileMemory volatile_;
  ZulBatAgentDefinations agent_;
  AnalogProperties stringCurrent_[kRows];
  AnalogProperties vsCurrent_[kRows];
  LocalSegments segments_;
};

TEST_F(DischargeTest, OnlyStringsOneAndTwoAreExamined) {
  // Numbers other than 1 and 2 are refused with kNoRow, which is 32766 here.
  EXPECT_EQ(CheckForStringDischarge(3), 32766);
  EXPECT_EQ(CheckForStringDischarge(0), 32766);
  // Not ready: even a voltage far below the threshold gives 0 and leaves the status alone.
  volatile_.usSiteControllerInitComplete = 0;
  String(1).usZulBatStringVoltage = 100;
  EXPECT_EQ(CheckForStringDischarge(1), 0) << "nothing before the controller is ready";
  EXPECT_EQ(String(1).usZulBatStringDischargeStatus, kNotDischarging);
}

// Which cause is found, for each combination of the string's inputs.
TEST_F(DischargeTest, DetectionCauses) {
  struct Case {
    const char* name;
    uint16_t voltage, threshold, stringStatus;
    uint8_t rim;
    cas currentState;
    uint8_t sensorDischarge, control;
    uint16_t result;
    uint8_t code;
  };
  // A non-zero rim value enables rim current, and 2 in the sensor and control columns is
  // kSimulatedDischarge. Statuses 10, 3 and 8 are those the voltage branch refuses. In the
  // rim-wins case, rim, sensor and simulation are all set; rim is tested first, so its code wins.
  const Case cases[] = {
      {"idle", 540, 500, 1, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"threshold 0 never by voltage", 0, 0, 1, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"below threshold", 490, 500, 1, 0, casNominal, 1, 1, 1, kDetectedByVoltage},
      {"below threshold, not communicating", 490, 500, 10, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"below threshold, status 3", 490, 500, 3, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"below threshold, status 8", 490, 500, 8, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"rim current HI", 540, 500, 1, 3, casHI, 1, 1, 1, kDetectedByRimCurrent},
      {"rim current HIHI", 540, 500, 1, 3, casHIHI, 1, 1, 1, kDetectedByRimCurrent},
      {"rim alarm without rim", 540, 500, 1, 0, casHIHI, 1, 1, 0, kNoDischarge},
      {"rim current LO", 540, 500, 1, 3, casLO, 1, 1, 0, kNoDischarge},
      {"current sensor", 540, 500, 1, 0, casNominal, 2, 1, 1, kDetectedByCurrentSensor},
      {"rim wins over sensor", 540, 500, 1, 1, casHI, 2, 2, 1, kDetectedByRimCurrent},
      {"simulated", 540, 500, 1, 0, casNominal, 1, 2, 1, kDetectedBySimulation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZulBatStringDefinations& s = String(1);
    // The status is reset before each case. The refused-status cases leave the status untouched,
    // so without the reset the previous case's discharge would carry over.
    s.usZulBatStringDischargeStatus = kNotDischarging;
    s.usZulBatStringVoltage = c.voltage;
    s.usZulBatStringDischargeThreshold = c.threshold;
    s.usZulBatStringStatus = c.stringStatus;
    s.ucZulBatStringDischargeCurrentRim = c.rim;
    // The alarm state goes on the string's own property row, the row CurrentInAlarm reads.
    stringCurrent_[StringRow(1)].enumCurrentAlarmState = c.currentState;
    s.ucZulBatStringCurrentSensorDischarge = c.sensorDischarge;
    s.ucZulBatStringDischargeControl = c.control;
    EXPECT_EQ(CheckForStringDischarge(1), c.result);
    EXPECT_EQ(s.ucZulBatStringDischargeDetectedBy, c.code);
    EXPECT_EQ(s.usZulBatStringDischargeStatus, c.result ? kDischarging : kNotDischarging);
  }
}

TEST_F(DischargeTest, TotalGrowsByElapsedTimeOnceAcrossCalls) {
  ZulBatStringDefinations& s = String(2);
  // 400 is below threshold 500, so the discharge is detected by voltage.
  s.usZulBatStringVoltage = 400;
  s.uiZulBatStringDischargeSecondsTotal = 1000;
  ASSERT_EQ(CheckForStringDischarge(2), 1);
  EXPECT_EQ(s.usZulBatStringDischargeEvents, 1);
  // Two 30 s steps: present seconds 30, then 60, and the total 1000 + 30 + 30.
  clock_.Advance(30000);
  CheckForStringDischarge(2);
  clock_.Advance(30000);
  CheckForStringDischarge(2);
  EXPECT_EQ(s.uiZulBatStringDischargeSeconds, 60u);
  EXPECT_EQ(s.uiZulBatStringDischargeSecondsTotal, 1060u);
  EXPECT_EQ(s.usZulBatStringDischargeEvents, 1) << "one discharge, one event";

  // Back above the threshold, the end branch flags exactly one update and leaves the total as it
  // was.
  s.usZulBatStringVoltage = 540;
  uint16_t updates = s.usZulBatStringUpdateRequired;
  EXPECT_EQ(CheckForStringDischarge(2), 0);
  EXPECT_EQ(s.usZulBatStringDischargeStatus, kNotDischarging);
  EXPECT_EQ(s.usZulBatStringUpdateRequired, updates + 1) << "the end is stored";
  EXPECT_EQ(s.uiZulBatStringDischargeSecondsTotal, 1060u);
}

TEST_F(DischargeTest, TotalSurvivesClockWrap) {
  // 5000 ms before the 32-bit counter wraps. 20 000 ms later it reads 14 999, and the unsigned
  // difference is still 20 000, so 20 s are added to a total that started at 0.
  clock_.Set(0xFFFFFFFFu - 5000);
  ZulBatStringDefinations& s = String(1);
  s.usZulBatStringVoltage = 400;
  CheckForStringDischarge(1);
  clock_.Advance(20000);
  CheckForStringDischarge(1);
  EXPECT_EQ(s.uiZulBatStringDischargeSecondsTotal, 20u);
}

TEST_F(DischargeTest, SimulatedDischargeEndsAfterItsTimeout) {
  ZulBatStringDefinations& s = String(1);
  // With a timeout of 1 minute, the timer reads 1 until 60 000 ms have passed.
  s.usZulBatStringDischargeTimeout = 1;
  s.ucZulBatStringDischargeControl = kSimulatedDischarge;
  ASSERT_EQ(CheckForStringDischarge(1), 1);
  EXPECT_EQ(s.sZulBatStringDischargeTimer, 1);
  // 59 999 ms is still 0 whole minutes, so the simulation keeps running.
  clock_.Advance(kMinute - 1);
  EXPECT_EQ(CheckForStringDischarge(1), 1);
  EXPECT_EQ(s.ucZulBatStringDischargeControl, kSimulatedDischarge);
  // The 60 000th ms makes 1 minute: timer 0, control back to 1, and this call still reports a
  // discharge.
  clock_.Advance(1);
  EXPECT_EQ(CheckForStringDischarge(1), 1) << "the timeout call still counts";
  EXPECT_EQ(s.ucZulBatStringDischargeControl, 1);
  EXPECT_EQ(s.sZulBatStringDischargeTimer, 0);
  // With no cause left, the discharge ends and the timer is reset to the full timeout of 1.
  EXPECT_EQ(CheckForStringDischarge(1), 0);
  EXPECT_EQ(s.usZulBatStringDischargeStatus, kNotDischarging);
  EXPECT_EQ(s.sZulBatStringDischargeTimer, 1);
}

TEST_F(DischargeTest, StringFollowsItsDischargingVirtualString) {
  uint16_t vsRow = AddVirtual(1);
  String(1).ucZulBatStringVirtualString = 1;
  virtuals_[vsRow].usZulBatVirtualStringDischargeStatus = kDischarging;
  // The string has no cause of its own, so the result is 0, but its status and cause follow the
  // substring.
  EXPECT_EQ(CheckForStringDischarge(1), 0);
  EXPECT_EQ(String(1).ucZulBatStringDischargeDetectedBy, kDetectedByVirtualString);
  EXPECT_EQ(String(1).usZulBatStringDischargeStatus, kDischarging);
}

TEST_F(DischargeTest, VirtualStringCauses) {
  struct Case {
    const char* name;
    uint8_t parentOption, modbusStatus;
    uint16_t voltage;
    uint8_t rim;
    cas currentState;
    uint8_t sensorDischarge, control;
    int result;
    uint8_t code;
  };
  // Option 5 on the parent string is the battery-system option these cases rely on, and Modbus
  // status 2 has bit 0 clear. Voltage 0 shows that a missing reading is not below the threshold.
  const Case cases[] = {
      {"idle", 1, 0, 270, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"battery system", 5, 1, 270, 0, casNominal, 1, 1, 1, kDetectedByBatterySystem},
      {"battery system bit clear", 5, 2, 270, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"modbus bit without battery system", 1, 1, 270, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"below threshold", 1, 0, 240, 0, casNominal, 1, 1, 1, kDetectedByVoltage},
      {"no voltage is no discharge", 1, 0, 0, 0, casNominal, 1, 1, 0, kNoDischarge},
      {"rim", 1, 0, 270, 2, casHIHI, 1, 1, 1, kDetectedByRimCurrent},
      {"sensor", 1, 0, 270, 0, casNominal, 2, 1, 1, kDetectedByCurrentSensor},
      {"simulated", 1, 0, 270, 0, casNominal, 1, 2, 1, kDetectedBySimulation},
  };
  // Entity ID 101 has no string number of its own. The parent row passed is string 1's.
  uint16_t vsRow = AddVirtual(101);
  ZulBatVirtualStringDefinations& vs = virtuals_[vsRow];
  // Each case resets the status and every input, so a simulated or discharging state from an
  // earlier case does not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String(1).ucZulBatStringCommunicationsOption = c.parentOption;
    vs.ucZulBatVirtualStringModBusDeviceStatus = c.modbusStatus;
    vs.usZulBatVirtualStringDischargeStatus = kNotDischarging;
    vs.usZulBatVirtualStringVoltage = c.voltage;
    vs.ucZulBatVirtualStringDischargeCurrentRim = c.rim;
    vsCurrent_[vsRow].enumCurrentAlarmState = c.currentState;
    vs.ucZulBatVirtualStringCurrentSensorDischarge = c.sensorDischarge;
    vs.ucZulBatVirtualStringDischargeControl = c.control;
    EXPECT_EQ(HandleVirtualStringDischarge(&vs, vsRow, StringRow(1)), c.result);
    EXPECT_EQ(vs.ucZulBatVirtualStringDischargeDetectedBy, c.code);
    EXPECT_EQ(vs.usZulBatVirtualStringDischargeStatus, c.result ? kDischarging : kNotDischarging);
  }
}

TEST_F(DischargeTest, SimulatedVirtualDischargeCountsOneEventAndTimesOut) {
  uint16_t vsRow = AddVirtual(102);
  ZulBatVirtualStringDefinations& vs = virtuals_[vsRow];
  // A 2-minute timeout, so one step of 2 minutes reaches it exactly.
  vs.usZulBatVirtualStringDischargeTimeout = 2;
  vs.ucZulBatVirtualStringDischargeControl = kSimulatedDischarge;
  EXPECT_EQ(HandleVirtualStringDischarge(&vs, vsRow, StringRow(1)), 1);
  EXPECT_EQ(vs.usZulBatVirtualStringDischargeEvents, 1);
  clock_.Advance(2 * kMinute);
  // The timeout call: still discharging, still one event, 120 s in the total, and control back to
  // 1.
  EXPECT_EQ(HandleVirtualStringDischarge(&vs, vsRow, StringRow(1)), 1);
  EXPECT_EQ(vs.usZulBatVirtualStringDischargeEvents, 1);
  EXPECT_EQ(vs.uiZulBatVirtualStringDischargeSecondsTotal, 120u);
  EXPECT_EQ(vs.ucZulBatVirtualStringDischargeControl, 1);
  // The next call finds no cause, ends the discharge and resets the timer to 2.
  EXPECT_EQ(HandleVirtualStringDischarge(&vs, vsRow, StringRow(1)), 0);
  EXPECT_EQ(vs.sZulBatVirtualStringDischargeTimer, 2);
}

TEST_F(DischargeTest, AnyDischargeCountsVirtualStringsOnlyWhenEnabledAndReady) {
  uint16_t vsRow = AddVirtual(101);
  virtuals_[vsRow].usZulBatVirtualStringDischargeStatus = kDischarging;
  virtuals_[vsRow].ucZulBatVirtualStringBatteryBank = 3;
  // Mode 1 from SetUp: the discharging virtual string is not counted.
  EXPECT_EQ(CheckForAnyDischarge(), 0) << "virtual strings disabled";
  agent_.ucZulBatEnableVirtualStrings = 3;
  // Mode 3 alone is not enough while virtualStringsInitialized is not 1.
  EXPECT_EQ(CheckForAnyDischarge(), 0) << "virtual strings not yet initialised";
  volatile_.virtualStringsInitialized = 1;
  EXPECT_EQ(CheckForAnyDischarge(), 1);
  // The bank filter applies to virtual strings too: this one is in bank 3, not bank 4.
  EXPECT_EQ(CheckBankForAnyDischarge(3), 1);
  EXPECT_EQ(CheckBankForAnyDischarge(4), 0);

  virtuals_[vsRow].usZulBatVirtualStringDischargeStatus = kNotDischarging;
  // A discharging physical string is found before the virtual-string walk and needs no
  // virtual-string setting.
  String(2).usZulBatStringDischargeStatus = kDischarging;
  String(2).ucZulBatStringBatteryBank = 4;
  EXPECT_EQ(CheckForAnyDischarge(), 1);
  EXPECT_EQ(CheckBankForAnyDischarge(4), 1);
  EXPECT_EQ(CheckBankForAnyDischarge(3), 0);
  // Clearing readiness makes the query answer 0, even though string 2 is still stored as
  // discharging.
  volatile_.usSiteControllerInitComplete = 0;
  EXPECT_EQ(CheckForAnyDischarge(), 0);
}

}  // namespace
