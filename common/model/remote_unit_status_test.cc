/*
 * Checks the remote-unit status calls against a LocalDatabase fixture: each test creates units
 * with CreateRem, puts rows and property entries into a chosen state through the shared tables,
 * then calls the function under test and reads the tables back. The fixture helpers resolve rows
 * by entity and input number, and Published reports whether a property's entry in the analog or
 * discrete property table is active, which is how the tests see what walks and alarm checks would
 * pass over.
 */
#include "common/model/remote_unit_status.h"

#include <gtest/gtest.h>

#include "common/property/property_table.h"
#include "common/db/index_table.h"
#include "common/model/remote_units.h"
#include "common/records/battery_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/testing/local_database.h"

namespace {

// The units these tests create as a RIM, a ROM, an FCS and a UGM.
constexpr int kRim = 111;
constexpr int kRom = 121;
constexpr int kFcs = 131;
constexpr int kUgm = 141;

class RemoteUnitStatusTest : public ::testing::Test {
 protected:
  static uint16_t EntityRow(int e) { return FindIndexedRow(ptrEntPhysicalTableIndex, e); }
  static RowStatus Status(const IndexColumn* table, uint16_t row) { return table->Row(row).eRowStatus; }
  // DisablePropertyEntry leaves the entry not active, so a disabled property reads false here
  // until something publishes it again.
  static bool Published(const AnalogProperties& p) {
    return ptrAnalogPropertyTable->Row(p.usAnalogIndexRow).eRowStatus == active;
  }
  static bool Published(const DiscreteProperties& p) {
    return ptrDiscretePropertyTable->Row(p.usDiscreteIndexRow).eRowStatus == active;
  }
  // Input numbers are 1-based and resolved through RemoteInputRowOf, the same numbering
  // SetRimInputMode takes.
  static AnalogProperties& InputAnalog(int input) {
    return ptrZulRaInputAnalogValueAP[RemoteInputRowOf(kRim, input)];
  }
  static DiscreteProperties& InputContact(int input) {
    return ptrZulRaInputDigitalStateDP[RemoteInputRowOf(kRim, input)];
  }
  static AnalogProperties& UnitTemperature(int e) { return ptrZulRaUnitTemperatureAP[RemoteUnitRowOf(e)]; }
  // The communication status property is indexed by the entity row, not by the unit row the other
  // helpers use.
  static DiscreteProperties& ComStatus(int e) { return ptrZulEntityComStatusDP[EntityRow(e)]; }

  // gtest builds a new fixture for each test, so each test has its own LocalDatabase.
  site_testing::LocalDatabase db_;
};

// A unit its file left out of service comes back with the rows and properties of its
// modes once it answers; a live unit is left as the operator has it.
TEST_F(RemoteUnitStatusTest, EnableRimBringsAnOutOfServiceUnitBackOnceOnly) {
  // A row below kMaxRemoteUnits means a unit row was given.
  ASSERT_LT(CreateRem(kRim), kMaxRemoteUnits);
  // Input 2 is switched to analog before enabling, so the enable must publish its analog value
  // rather than its contact state.
  ptrZulRaInputTableObjects[RemoteInputRowOf(kRim, 2)].usZulRaInputMode = kRimInputAnalog;
  DisablePropertyEntry(ptrDiscretePropertyTable, &InputContact(1));
  DisablePropertyEntry(ptrAnalogPropertyTable, &UnitTemperature(kRim));
  const uint16_t entityRow = EntityRow(kRim);
  const uint16_t unitRow = RemoteUnitRowOf(kRim);
  const uint16_t inputRow = RemoteInputRowOf(kRim, 1);
  // All three rows are set back to notReady so that EnableRIM sees an entity row that is not yet
  // active.
  ptrEntPhysicalTableIndex->Row(entityRow).eRowStatus = notReady;
  ptrZulRaUnitIndex->Row(unitRow).eRowStatus = notReady;
  ptrZulRaInputIndex->Row(inputRow).eRowStatus = notReady;

  EXPECT_EQ(EnableRIM(kRim), 0);
  EXPECT_EQ(Status(ptrEntPhysicalTableIndex, entityRow), active);
  EXPECT_EQ(Status(ptrZulRaUnitIndex, unitRow), active);
  EXPECT_EQ(Status(ptrZulRaInputIndex, inputRow), active);
  EXPECT_TRUE(Published(InputContact(1)));
  EXPECT_TRUE(Published(InputAnalog(2))) << "input 2 is analog";
  EXPECT_TRUE(Published(UnitTemperature(kRim)));

  // The entity row is now active, so this second EnableRIM must leave the disabled temperature
  // alone.
  DisablePropertyEntry(ptrAnalogPropertyTable, &UnitTemperature(kRim));
  EXPECT_EQ(EnableRIM(kRim), 0);
  EXPECT_FALSE(Published(UnitTemperature(kRim))) << "a live unit is not enabled again";
}

// ROM, FCS and UGM units refresh their rows and properties on every call, so only the unit row is
// set to notReady here.
TEST_F(RemoteUnitStatusTest, EnableDispatchesByKindAndRefusesAbsentUnits) {
  for (int e : {kRom, kFcs, kUgm}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(EnableRem(e), kNoRow) << "not created yet";
    ASSERT_LT(CreateRem(e), kMaxRemoteUnits);
    const uint16_t unitRow = RemoteUnitRowOf(e);
    DisablePropertyEntry(ptrAnalogPropertyTable, &UnitTemperature(e));
    ptrZulRaUnitIndex->Row(unitRow).eRowStatus = notReady;
    EXPECT_EQ(EnableRem(e), 0);
    EXPECT_EQ(Status(ptrZulRaUnitIndex, unitRow), active);
    EXPECT_TRUE(Published(UnitTemperature(e)));
  }
  // Neither 151 nor 115 yields a unit that Enable handles.
  EXPECT_EQ(EnableRem(151), kNoRow) << "Modbus interfaces have their own poller";
  EXPECT_EQ(EnableRem(115), kNoRow);
}

TEST_F(RemoteUnitStatusTest, InputModeKeepsOnlyTheUsedPropertyInTheChecks) {
  ASSERT_LT(CreateRem(kRim), kMaxRemoteUnits);
  // Alarm enables are set first so the test can see which of them a mode change turns off.
  InputAnalog(3).enumAnalogAlarmEnable = enableAll;
  InputContact(3).dvValues[0].enumDiscreteAlarmEnable = discreteEnableMajor;
  InputContact(3).dvValues[1].enumDiscreteAlarmEnable = discreteEnableMinor;

  // Analog mode: the analog value is published, the contact state hidden and both of its values'
  // alarm enables set to discreteDisable.
  EXPECT_EQ(SetRimInputMode(kRim, 3, kRimInputAnalog), 0);
  EXPECT_TRUE(Published(InputAnalog(3)));
  EXPECT_FALSE(Published(InputContact(3)));
  EXPECT_EQ(InputContact(3).dvValues[0].enumDiscreteAlarmEnable, discreteDisable);
  EXPECT_EQ(InputContact(3).dvValues[1].enumDiscreteAlarmEnable, discreteDisable);

  // Back to contact mode: the contact is published again, the analog value is hidden and its alarm
  // enable becomes disableAnalog.
  EXPECT_EQ(SetRimInputMode(kRim, 3, kRimInputDigital), 0);
  EXPECT_TRUE(Published(InputContact(3)));
  EXPECT_FALSE(Published(InputAnalog(3)));
  EXPECT_EQ(InputAnalog(3).enumAnalogAlarmEnable, disableAnalog);

  // Input 7 of the RIM has no row, and the ROM has no inputs at all.
  EXPECT_EQ(SetRimInputMode(kRim, 7, kRimInputDigital), kNoRow);
  EXPECT_EQ(SetRimInputMode(kRom, 1, kRimInputDigital), kNoRow);
}

// The summary takes every property of the unit; the composite only what the unit
// measures (for an input, the property of its mode).
TEST_F(RemoteUnitStatusTest, RollUpOfARemoteInputUnit) {
  ASSERT_LT(CreateRem(kRim), kMaxRemoteUnits);
  struct Case {
    const char* what;
    void (*raise)();
    uint8_t summary;
    bool normal;
  };
  // Input 1 keeps the default contact mode, so its contact state counts toward normal while its
  // analog value counts toward the summary only; temperature counts in both, and communication
  // status in the summary only.
  const Case cases[] = {
      {"all nominal", [] {}, 0, true},
      {"contact input in major", [] { InputContact(1).enumDiscreteAlarmState = dasDiscreteMajor; },
       kSummaryMajorBit, false},
      {"analog value of a contact input", [] { InputAnalog(1).enumCurrentAlarmState = casHI; },
       kSummaryMinorBit, true},
      {"temperature low", [] { UnitTemperature(kRim).enumCurrentAlarmState = casLO; },
       kSummaryMinorBit, false},
      {"communication lost", [] { ComStatus(kRim).enumDiscreteAlarmState = dasDiscreteMajor; },
       kSummaryMajorBit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.raise();
    const RemoteUnitAlarms alarms = FoldRemoteUnitAlarms(kRim);
    EXPECT_EQ(alarms.summary, c.summary);
    EXPECT_EQ(alarms.normal, c.normal);
    // Every raised state is reset after each case so the next case starts from all nominal.
    InputContact(1).enumDiscreteAlarmState = dasNominal;
    InputAnalog(1).enumCurrentAlarmState = casNominal;
    UnitTemperature(kRim).enumCurrentAlarmState = casNominal;
    ComStatus(kRim).enumDiscreteAlarmState = dasNominal;
  }
}

TEST_F(RemoteUnitStatusTest, RollUpOfGroundAndCurrentUnitsTakesTheirMembers) {
  ASSERT_LT(CreateRem(kUgm), kMaxRemoteUnits);
  ASSERT_LT(CreateRem(kFcs), kMaxRemoteUnits);
  // A UGM's trouble property is one of its measured properties, so a minor trouble sets the minor
  // bit and also breaks normal.
  ptrZulRaUgmTroubleAlarmDP[RemoteUgmRowOf(kUgm)].enumDiscreteAlarmState = dasDiscreteMinor;
  EXPECT_EQ(FoldRemoteUnitAlarms(kUgm).summary, kSummaryMinorBit);
  EXPECT_FALSE(FoldRemoteUnitAlarms(kUgm).normal);
  ptrZulRaFcsFloatSensorStatusDP[RemoteFcsRowOf(kFcs)].enumDiscreteAlarmState = dasDiscreteMajor;
  EXPECT_EQ(FoldRemoteUnitAlarms(kFcs).summary, kSummaryMajorBit);
  // 132 was never created, so it rolls up to an empty summary.
  EXPECT_EQ(FoldRemoteUnitAlarms(132).summary, 0) << "absent unit";
}

// A single major property outweighs any minor one: 2 wins over 1.
TEST_F(RemoteUnitStatusTest, UnitAlarmLevelCountsMajorsBeforeMinors) {
  ASSERT_LT(CreateRem(kRom), kMaxRemoteUnits);
  EXPECT_EQ(CheckUnitAlarms(kRom), 0);
  UnitTemperature(kRom).enumCurrentAlarmState = casHI;
  EXPECT_EQ(CheckUnitAlarms(kRom), 1);
  ComStatus(kRom).enumDiscreteAlarmState = dasDiscreteMajor;
  EXPECT_EQ(CheckUnitAlarms(kRom), 2);
  UnitTemperature(kRom).enumCurrentAlarmState = casNominal;
  ComStatus(kRom).enumDiscreteAlarmState = dasNominal;
  // A humidity reading at LOLO alone is enough for level 2.
  ptrZulRaUnitHumidityAP[RemoteUnitRowOf(kRom)].enumCurrentAlarmState = casLOLO;
  EXPECT_EQ(CheckUnitAlarms(kRom), 2);
  // 122 was never created, so it reports no alarm.
  EXPECT_EQ(CheckUnitAlarms(122), 0) << "absent unit";
}

TEST_F(RemoteUnitStatusTest, ControllerStatusAlarmOfAnOutputMode) {
  // Row 0 of the controller status property is the state CheckControllerStatusAlarm is expected to
  // read.
  DiscreteProperties& status = ptrZulBatControllerStatusDP[0];
  constexpr uint32_t kBit30 = 1u << 30;
  struct Case {
    uint32_t mode;
    int32_t state;
    int expected;
  };
  // Bit 5 answers only to minor and bit 6 only to major, both bits to either; without bit 30 the
  // answer is always 0.
  const Case cases[] = {
      {kBit30 | 0x20, dasDiscreteMinor, 1}, {kBit30 | 0x20, dasDiscreteMajor, 0},
      {kBit30 | 0x40, dasDiscreteMajor, 1}, {kBit30 | 0x40, dasDiscreteMinor, 0},
      {kBit30 | 0x60, dasDiscreteMajor, 1}, {kBit30 | 0x60, dasNominal, 0},
      {0x60, dasDiscreteMajor, 0},  // without bit 30 the mode is about summary alarms
  };
  for (const Case& c : cases) {
    // The mode is printed in hex so the bits can be read off the trace.
    SCOPED_TRACE(testing::Message() << std::hex << c.mode << " state " << c.state);
    status.enumDiscreteAlarmState = static_cast<DiscreteAlarmState>(c.state);
    EXPECT_EQ(CheckControllerStatusAlarm(c.mode), c.expected);
  }
}

}  // namespace
