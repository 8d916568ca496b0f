/*
 * Exercises the thermal-group model against a local database: creation with defaults and published
 * properties, refused group and probe numbers, re-creation that keeps settings, probe creation
 * that configures the probe's RIM input, and deletion that takes probes and properties with it.
 * Each test builds its state only through CreateThermalinkGroup and CreateTemp, then checks
 * records, property tables and the model checker. Property counts are summed across the analog and
 * discrete tables, so they hold whichever table a property lands in.
 */
#include "common/model/thermal_groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/db/index_table.h"
#include "common/model/remote_units.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/testing/local_database.h"
#include "common/testing/model_checker.h"

namespace {

class ThermalGroupsTest : public ::testing::Test {
 protected:
  // Sums the rows of both property tables; as the tests' totals show, a group adds five rows and
  // each probe adds three.
  static int PropertyRows() {
    return ptrAnalogPropertyTable->intNumberOfRows + ptrDiscretePropertyTable->intNumberOfRows;
  }
  // Turns each problem the model checker reports into its own non-fatal failure, so one call lists
  // every inconsistency found.
  static void ExpectConsistent() {
    for (const std::string& problem : site_testing::CheckModel()) ADD_FAILURE() << problem;
  }
  // True only when every field matches the temperature configuration written into a sensor's
  // input; a partly configured input fails.
  static bool IsTemperatureInput(const ZulRaInputTableDefinations& in) {
    return in.usZulRaInputMode == 2 && in.sZulRaInputAnalogSlopeNumerator == 5200 &&
           in.sZulRaInputAnalogSlopeDenominator == 1000 &&
           in.sZulRaInputAnalogOffsetNumerator == 23100 &&
           in.sZulRaInputAnalogOffsetDenominator == 1000 && in.sZulRaInputAnalogDecimalPlaces == 2 &&
           std::strcmp(in.cZulRaInputText, "Temperature") == 0 &&
           std::strcmp(in.cZulRaInputAnalogUnits, "C") == 0;
  }

  // Each test gets its own local database, so row and property counts start from zero in every
  // test.
  site_testing::LocalDatabase db_;
};

TEST_F(ThermalGroupsTest, NewGroupGetsDefaultsAndPublishesItsFiveProperties) {
  const uint16_t row = CreateThermalinkGroup(2, 3, 4);
  // A refusal returns kNoValue; a created group's row is below the table size.
  ASSERT_LT(row, kMaxThermalGroups);
  const ZulThermalinkGroupDefinations& g = ptrZulThermalinkGroupObjects[row];
  EXPECT_EQ(g.usInitialized, kThermalGroupReady);
  EXPECT_EQ(g.usPwrUpInitialized, kThermalGroupReady);
  EXPECT_EQ(g.ucZulThermalinkGroupNumber, 2);
  EXPECT_EQ(g.ucZulThermalinkGroupAmbientRimNumber, 3);
  EXPECT_EQ(g.ucZulThermalinkGroupAmbientRimInput, 4);
  EXPECT_EQ(g.sZulThermalinkGroupCriticalEventTemperature, 300);
  EXPECT_EQ(g.sZulThermalinkGroupCriticalEventCurrent, 5000);
  EXPECT_EQ(g.uiZulThermalinkGroupThermalRunawayTime, 72u);
  EXPECT_EQ(g.sZulThermalinkGroupThermalRunawayTemperature, 200);
  EXPECT_EQ(g.sZulThermalinkGroupThermalRunawayCurrent, 6000);
  EXPECT_EQ(g.uiZulThermalinkGroupBatteryAgingTime, 48u);
  EXPECT_EQ(g.sZulThermalinkGroupBatteryAgingTemperature, 200);
  EXPECT_EQ(g.sZulThermalinkGroupBatteryAgingCurrent, 700);
  EXPECT_EQ(g.sZulThermalinkGroupFloatBaselineCurrent, 50);
  EXPECT_EQ(g.ucZulThermalinkGroupBreakerRomNumber, 0);
  EXPECT_EQ(g.ucZulThermalinkGroupBreakerRomOutput, 1);
  EXPECT_EQ(g.ucZulThermalinkGroupEnable, 1);
  EXPECT_EQ(g.ucZulThermalinkGroupEnableBatterySensorDelta, 1);
  EXPECT_EQ(g.ucZulThermalinkGroupPeriodicLoggingControl, 3);
  EXPECT_EQ(g.sZulThermalinkGroupAmbientTemperature, kNoReading);
  EXPECT_EQ(g.usZulThermalinkGroupThermalRunawayStatus, kThermalConditionNormal);
  EXPECT_EQ(g.usZulThermalinkGroupRimComStatus, 3);
  EXPECT_EQ(g.ucZulThermalinkGroupHighTempStatus, kThermalConditionNormal);
  // Creation marks the record as needing an update at least once.
  EXPECT_GT(g.usZulThermalinkGroupUpdateRequired, 0);

  const AnalogProperties& ambient = ptrZulThermalinkGroupAmbientTemperatureAP[row];
  EXPECT_EQ(ambient.usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ambient.enumAnalogAlarmEnable, disableAnalog);
  EXPECT_EQ(ambient.intLOLO, -500);
  EXPECT_EQ(ambient.intHIHI, 500);
  EXPECT_EQ(ambient.intDeadband, 20);
  EXPECT_STREQ(ambient.strTrapText, "Ambient Temperature");
  // Column 13 of group 2: thirteen fixed arcs plus column and group give the length 15.
  const OID oid = ThermalGroupPropertyOid(13, 2);
  EXPECT_EQ(oid.usOIDLength, 15);
  EXPECT_NE(SearchForOid(ptrDiscretePropertyTable, &oid), kNoRow);
  EXPECT_STREQ(ptrZulThermalinkGroupThermalRunawayStatusDP[row].strTrapText, "Thermal Runaway");
  // Exactly the five group properties exist, with no probe created yet.
  EXPECT_EQ(PropertyRows(), 5);
  ExpectConsistent();
}

// The edge cases of creation: refused numbers, an ambient pair out of range.
TEST_F(ThermalGroupsTest, RefusedNumbersAndInvalidAmbientPairs) {
  // Group numbers outside 1..6, probe 6, and probes of group 0 are refused; deleting a group or
  // probe that was never created also returns kNoValue.
  EXPECT_EQ(CreateThermalinkGroup(7, 1, 1), kNoValue);
  EXPECT_EQ(CreateThermalinkGroup(0, 1, 1), kNoValue);
  EXPECT_EQ(CreateTemp(1, 6, 1, 1), kNoValue);
  EXPECT_EQ(CreateTemp(0, 1, 1, 1), kNoValue);
  EXPECT_EQ(DeleteGroup(4), kNoValue);
  EXPECT_EQ(DeleteTemp(4, 1), kNoValue);

  // The pair (5, 9) is not kept: the group is still created, but its ambient falls back to RIM 0,
  // input 1.
  const uint16_t row = CreateThermalinkGroup(2, 5, 9);
  ASSERT_LT(row, kMaxThermalGroups);
  EXPECT_EQ(ptrZulThermalinkGroupObjects[row].ucZulThermalinkGroupAmbientRimNumber, 0);
  EXPECT_EQ(ptrZulThermalinkGroupObjects[row].ucZulThermalinkGroupAmbientRimInput, 1);
}

TEST_F(ThermalGroupsTest, RecreatingKeepsSettingsAndMovesTheAmbientOnlyToAValidPair) {
  const uint16_t row = CreateThermalinkGroup(1, 1, 2);
  ZulThermalinkGroupDefinations& g = ptrZulThermalinkGroupObjects[row];
  g.sZulThermalinkGroupThermalRunawayTemperature = 150;
  // Re-creating returns the same row and keeps a changed setting; the pair (0, 0) does not replace
  // the stored ambient (1, 2).
  EXPECT_EQ(CreateThermalinkGroup(1, 0, 0), row);
  EXPECT_EQ(g.sZulThermalinkGroupThermalRunawayTemperature, 150);
  EXPECT_EQ(g.ucZulThermalinkGroupAmbientRimNumber, 1);
  EXPECT_EQ(g.ucZulThermalinkGroupAmbientRimInput, 2);
  // A move to the valid pair (2, 3) bumps the update counter by exactly one, and re-creation
  // publishes no second set of properties.
  const uint16_t updates = g.usZulThermalinkGroupUpdateRequired;
  EXPECT_EQ(CreateThermalinkGroup(1, 2, 3), row);
  EXPECT_EQ(g.ucZulThermalinkGroupAmbientRimNumber, 2);
  EXPECT_EQ(g.ucZulThermalinkGroupAmbientRimInput, 3);
  EXPECT_EQ(g.usZulThermalinkGroupUpdateRequired, updates + 1);
  EXPECT_EQ(PropertyRows(), 5) << "nothing published twice";
}

TEST_F(ThermalGroupsTest, ProbesGetNameDefaultsPropertiesAndConfigureTheirRimInput) {
  // The remote units must exist for their inputs to be configured; the test reads RIM 1 as unit
  // 111 and RIM 2 as unit 112.
  ASSERT_NE(CreateRem(111), kNoRow);
  ASSERT_NE(CreateRem(112), kNoRow);
  CreateThermalinkGroup(1, 1, 6);
  EXPECT_TRUE(IsTemperatureInput(*RemoteInputOf(111, 6))) << "ambient input configured";
  const uint16_t row = CreateTemp(1, 3, 2, 4);
  ASSERT_LT(row, kMaxThermalTemperatures);
  const ZulThermalinkTemperatureDefinations& t = ptrZulThermalinkTemperatureObjects[row];
  EXPECT_EQ(t.usInitialized, kThermalTemperatureReady);
  EXPECT_STREQ(t.cZulThermalinkTemperatureName, "Group 1, Measurement 3");
  EXPECT_EQ(t.ucZulThermalinkTemperatureRimNumber, 2);
  EXPECT_EQ(t.ucZulThermalinkTemperatureRimInput, 4);
  EXPECT_EQ(t.usZulThermalinkTemperatureSensorStatus, kThermalSensorGood);
  EXPECT_TRUE(IsTemperatureInput(*RemoteInputOf(112, 4)));
  // Only input 4 of unit 112 gets the configuration; its neighbour, input 3, stays untouched.
  EXPECT_FALSE(IsTemperatureInput(*RemoteInputOf(112, 3))) << "only the probe's input";
  const AnalogProperties& temp = ptrZulThermalinkTemperatureAP[row];
  EXPECT_EQ(temp.intLOLO, 0);
  EXPECT_EQ(temp.intLO, 100);
  EXPECT_EQ(temp.intHI, 450);
  EXPECT_EQ(temp.intHIHI, 650);
  EXPECT_EQ(ptrZulThermalinkTemperatureDeltaAP[row].intHIHI, 50);
  const OID oid = ThermalTemperaturePropertyOid(7, 1, 3);
  // Probe property OIDs carry column, group and measurement after the thirteen fixed arcs, hence a
  // length of 16.
  EXPECT_EQ(oid.usOIDLength, 16);
  EXPECT_NE(SearchForOid(ptrDiscretePropertyTable, &oid), kNoRow);

  // An input that already has the configuration is not rewritten.
  const uint16_t inputUpdates = RemoteInputOf(112, 4)->usZulRaInputUpdateRequired;
  // Repeating CreateTemp on an input that already matches leaves that input's update counter
  // unchanged.
  CreateTemp(1, 3, 2, 4);
  EXPECT_EQ(RemoteInputOf(112, 4)->usZulRaInputUpdateRequired, inputUpdates);
  ExpectConsistent();
}

TEST_F(ThermalGroupsTest, DeletedGroupTakesItsProbesAndPropertiesAndStartsAfreshAfter) {
  const uint16_t row = CreateThermalinkGroup(3, 1, 1);
  for (int m = 1; m <= 5; ++m) ASSERT_NE(CreateTemp(3, m, 1, m), kNoValue);
  // Five group properties plus three per probe: 5 + 5 * 3 = 20.
  EXPECT_EQ(PropertyRows(), 5 + 5 * 3);
  ptrZulThermalinkGroupObjects[row].sZulThermalinkGroupCriticalEventTemperature = 123;
  const uint16_t updates = ptrZulThermalinkGroupObjects[row].usZulThermalinkGroupUpdateRequired;
  // Deleting the group removes all twenty property rows and both index entries, and changes the
  // old record's update counter.
  EXPECT_NE(DeleteGroup(3), kNoValue);
  EXPECT_EQ(PropertyRows(), 0);
  EXPECT_EQ(ThermalGroupRowOf(3), kNoRow);
  EXPECT_EQ(ThermalTemperatureRowOf(3, 1), kNoRow);
  EXPECT_NE(ptrZulThermalinkGroupObjects[row].usZulThermalinkGroupUpdateRequired, updates);

  // Re-creating after deletion starts from defaults: the critical-event temperature changed to 123
  // is back to 300.
  const uint16_t again = CreateThermalinkGroup(3, 2, 2);
  ASSERT_LT(again, kMaxThermalGroups);
  EXPECT_EQ(ptrZulThermalinkGroupObjects[again].sZulThermalinkGroupCriticalEventTemperature, 300);
  EXPECT_EQ(PropertyRows(), 5);
  ExpectConsistent();
}

}  // namespace
