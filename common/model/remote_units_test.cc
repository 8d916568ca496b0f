/*
 * Tests that create, re-create and delete each kind of remote unit, then check the entity row, the
 * unit record, the member index tables and the published properties. Each test gets a fresh
 * fixture and so its own `db_`. The exact row counts assume tables that start empty. After each
 * change, `ExpectConsistent` asks `CheckModel` for cross-table problems. Further tests cover how a
 * float-current unit and a ground monitor tie into battery strings and virtual strings.
 */
#include "common/model/remote_units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/db/index_table.h"
#include "common/model/battery_model.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/entity_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/testing/local_database.h"
#include "common/testing/model_checker.h"

namespace {

class RemoteUnitsTest : public ::testing::Test {
 protected:
  // Finds the entity row through the physical index by entity number without checking for a miss,
  // so tests call it only for units that exist.
  static EntityPhyDefinations& Entity(int e) {
    return ptrEntityPhyObjects[FindIndexedRow(ptrEntPhysicalTableIndex, e)];
  }
  // Used both to show that a second `CreateRem` publishes no duplicate properties and that
  // `DeleteRem` leaves none behind.
  static int PropertyRows() {
    return ptrAnalogPropertyTable->intNumberOfRows + ptrDiscretePropertyTable->intNumberOfRows;
  }
  // Reads the status of the index row a property points at, which shows whether that property is
  // currently published (`active`) or held back (`createAndWait`).
  static RowStatus AnalogRowStatus(const AnalogProperties& p) {
    return ptrAnalogPropertyTable->Row(p.usAnalogIndexRow).eRowStatus;
  }
  static RowStatus DiscreteRowStatus(const DiscreteProperties& p) {
    return ptrDiscretePropertyTable->Row(p.usDiscreteIndexRow).eRowStatus;
  }
  // Reports every problem as its own non-fatal failure, so one run shows all inconsistencies
  // rather than the first.
  static void ExpectConsistent() {
    for (const std::string& problem : site_testing::CheckModel()) ADD_FAILURE() << problem;
  }

  site_testing::LocalDatabase db_;
};

// Every kind: entity texts, unit defaults, members and the properties it publishes.
TEST_F(RemoteUnitsTest, EachKindIsCreatedWithItsTextsMembersAndProperties) {
  // For RIM 112 with 6 inputs, analog is 3 unit properties plus one value per input (9). Discrete
  // is the 2 entity status properties plus one digital state per input (8).
  struct Case {
    int entity;
    const char *descr, *model, *name, *alias;
    int inputs, outputs, fcs, ugm, devices;
    int analog, discrete;  // entity status properties (2 discrete) included
  };
  const Case cases[] = {
      {112, "Remote Input Monitor", "ZUL-RIM-1", "RIM 2", "Default Name, Port A - Addr 2", 6, 0,
       0, 0, 0, 3 + 6, 2 + 6},
      {124, "Remote Output Monitor", "ZUL-ROM-1", "ROM 4", "Default Name, Port A - Addr 4", 0, 4,
       0, 0, 0, 2, 2},
      {133, "Float Current Sensor", "ZUL-FCS-1", "FCS 3", "Default FCS Name", 0, 0, 1, 0, 0, 1,
       2 + 1},
      {141, "Unintentional Ground Monitor", "ZUL-UGM-1", "UGM 1", "UGM, Port A - Addr 1", 0, 0, 0,
       1, 0, 3 + 3, 2 + 1},
      {154, "ModBus Interface", "ZUL-MBI-1", "MBI 4", "Default MBI Name", 0, 0, 0, 0, 8, 1,
       2 + 8},
  };
  // Each case ends by deleting its unit, so the next case starts from empty tables and the exact
  // counts below hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    const uint16_t row = CreateRem(c.entity);
    ASSERT_LT(row, kMaxRemoteUnits);
    const EntityPhyDefinations& e = Entity(c.entity);
    EXPECT_STREQ(e.entPhysicalDescr, c.descr);
    EXPECT_STREQ(e.entPhysicalModelName, c.model);
    EXPECT_STREQ(e.entPhysicalName, c.name);
    EXPECT_STREQ(e.entPhysicalAlias, c.alias);
    EXPECT_STREQ(e.entPhysicalMfgName, "Arvane Instruments");
    EXPECT_STREQ(e.entPhysicalSoftwareRev, " ");
    EXPECT_STREQ(e.entPhysicalSerialNumber, " ");
    EXPECT_EQ(e.entPhysicalClass, 9);
    EXPECT_EQ(e.entPhysicalParentRelPos, 2);
    EXPECT_EQ(e.entPhysicalContainedIn, 1);
    EXPECT_EQ(e.usEntPhysicalIndex, c.entity);
    EXPECT_EQ(e.usEntityPhysicalInitialized, kEntityPhysicalReady);

    const ZulRaUnitTableDefinations& u = ptrZulRaUnitTableObjects[row];
    EXPECT_EQ(u.usZulRaUnitInitialized, kRemoteRecordReady);
    EXPECT_EQ(u.usZulRaUnitControl, 1);
    EXPECT_EQ(u.usZulRaUnitStatus, 1);
    EXPECT_EQ(u.sZulRaUnitTemperature, static_cast<int16_t>(kNoReading));
    EXPECT_EQ(u.usZulRaUnitHumidity, kNoReading);
    EXPECT_EQ(u.usZulRaUnitAcVoltage, kNoReading);
    EXPECT_EQ(u.usZulRaUnitBusVoltage, kNoReading);
    EXPECT_EQ(u.ucZulRaUnitDeviceAddress, 1);
    EXPECT_EQ(u.ucZulRaUnitDeviceDiscoveryType, 1);
    EXPECT_GT(u.usZulRaUnitUpdateRequired, 0) << "main writes the new unit's file";

    EXPECT_EQ(ptrZulRaInputIndex->intNumberOfRows, c.inputs);
    EXPECT_EQ(ptrZulRaOutputIndex->intNumberOfRows, c.outputs);
    EXPECT_EQ(ptrZulRaFcsIndex->intNumberOfRows, c.fcs);
    EXPECT_EQ(ptrZulRaUgmIndex->intNumberOfRows, c.ugm);
    EXPECT_EQ(ptrZulRaDeviceIndex->intNumberOfRows, c.devices);
    EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, c.analog);
    EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, c.discrete);
    ExpectConsistent();

    // Re-creation must find the existing row rather than allocate a new one.
    EXPECT_EQ(CreateRem(c.entity), row) << "creating again finds the same unit";
    EXPECT_EQ(PropertyRows(), c.analog + c.discrete) << "and publishes nothing twice";

    EXPECT_EQ(DeleteRem(c.entity), 0);
    EXPECT_EQ(ptrZulRaUnitIndex->intNumberOfRows, 0);
    EXPECT_EQ(ptrEntPhysicalTableIndex->intNumberOfRows, 0);
    EXPECT_EQ(ptrZulRaInputIndex->intNumberOfRows + ptrZulRaOutputIndex->intNumberOfRows +
                  ptrZulRaFcsIndex->intNumberOfRows + ptrZulRaUgmIndex->intNumberOfRows +
                  ptrZulRaDeviceIndex->intNumberOfRows,
              0);
    EXPECT_EQ(PropertyRows(), 0);
    // The row number stays valid to index after deletion; only its record is zeroed.
    EXPECT_EQ(ptrZulRaUnitTableObjects[row].usZulRaUnitInitialized, 0) << "record cleared";
    ExpectConsistent();
  }
}

// Each number lies just outside a range (110 and 115 around RIM 111-114, 137 after FCS 136, 143
// after UGM 142, 155 after MBI 154). `CreateRem` answers 0 there, while the kind-specific creators
// answer `kNoRow` for a number that is not theirs.
TEST_F(RemoteUnitsTest, NumbersOutsideEveryRangeAreRefused) {
  for (int e : {0, 110, 115, 120, 125, 137, 143, 155}) {
    EXPECT_EQ(CreateRem(e), 0) << e;
    EXPECT_EQ(DeleteRem(e), kNoRow) << e;
  }
  EXPECT_EQ(CreateRIM(115, kRimInputs, ""), kNoRow);
  EXPECT_EQ(CreateROM(111, kRomOutputs, ""), kNoRow) << "a RIM number is no ROM";
  EXPECT_EQ(ptrEntPhysicalTableIndex->intNumberOfRows, 0);
  // FCS numbers run from base 130, so unit 6 is entity 136. UGM has only units 1-2, so unit 3
  // gives 0. 142 minus base 140 is unit 2.
  EXPECT_EQ(RemoteUnitEntity(remoteUnitFcs, 6), 136);
  EXPECT_EQ(RemoteUnitEntity(remoteUnitUgm, 3), 0);
  EXPECT_EQ(RemoteUnitNumber(142), 2);
}

// Entity 111 is RIM 1, so input 3's template texts read "RIM 1, Input 3 ...". The first text keeps
// its trailing space.
TEST_F(RemoteUnitsTest, InputDefaultsComeFromTheTemplates) {
  CreateRem(111);
  const ZulRaInputTableDefinations* in = RemoteInputOf(111, 3);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->cZulRaInputText, "RIM 1, Input 3 text ");
  EXPECT_STREQ(in->cZulRaInputLowText, "RIM 1, Input 3, low text");
  EXPECT_STREQ(in->cZulRaInputHighText, "RIM 1, Input 3, high text");
  EXPECT_STREQ(in->cZulRaInputAnalogUnits, "VDC");
  EXPECT_EQ(in->usZulRaInputMode, kRimInputDigital);
  EXPECT_EQ(in->sZulRaInputDigitalThreshold, 100);
  EXPECT_EQ(in->sZulRaInputAnalogSlopeDenominator, 1);
  EXPECT_EQ(in->sZulRaInputAnalogOffsetDenominator, 1);
  EXPECT_EQ(in->sZulRaInputAnalogDecimalPlaces, 2);
  EXPECT_EQ(in->usZulRaInputDigitalState, kNoReading);
  const uint16_t row = RemoteInputRowOf(111, 3);
  const DiscreteProperties& digital = ptrZulRaInputDigitalStateDP[row];
  EXPECT_STREQ(digital.strTrapText, "RIM 1, Input 3 text ");
  EXPECT_EQ(digital.dvValues[0].eTrapTextKey, refRemInput);
  // The trap text of the first digital value is located by key and byte offset into the input
  // records rather than copied. For input row 2 the offset is 2 × sizeof(record) + the offset of
  // `cZulRaInputLowText`.
  EXPECT_EQ(digital.dvValues[0].iTrapTextOffset,
            static_cast<int32_t>(row * sizeof(ZulRaInputTableDefinations) +
                                 offsetof(ZulRaInputTableDefinations, cZulRaInputLowText)));
  const ZulRaOutputTableDefinations* out = nullptr;
  // Entity 122 is ROM 2, which names the texts of output 4.
  CreateRem(122);
  out = RemoteOutputOf(122, 4);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->cZulRaOutputText, "ROM 2, Output 4 text");
  EXPECT_STREQ(out->cZulRaOutputState2Text, "ROM 2, Output 4, State 2 text");
  EXPECT_EQ(out->usZulRaOutputRequestedState, 1);
  EXPECT_EQ(out->usZulRaOutputType, 1);
}

// A new input publishes its digital state and holds back its analog value. After the operator
// switches the mode to analog, re-creation swaps the two. The analog property's trap text then
// follows the operator's input text.
TEST_F(RemoteUnitsTest, RecreatingKeepsOperatorSettingsAndDisablesTheUnusedMode) {
  CreateRem(112);
  ZulRaInputTableDefinations* in = RemoteInputOf(112, 2);
  ASSERT_NE(in, nullptr);
  const uint16_t row = RemoteInputRowOf(112, 2);
  EXPECT_EQ(AnalogRowStatus(ptrZulRaInputAnalogValueAP[row]), createAndWait);
  EXPECT_EQ(DiscreteRowStatus(ptrZulRaInputDigitalStateDP[row]), active);

  std::strcpy(in->cZulRaInputText, "Door contact");
  in->usZulRaInputMode = kRimInputAnalog;
  std::strcpy(Entity(112).entPhysicalAlias, "Hut 3");
  ptrZulRaUnitTableObjects[RemoteUnitRowOf(112)].usZulRaUnitControl = 4;
  CreateRem(112);
  EXPECT_STREQ(RemoteInputOf(112, 2)->cZulRaInputText, "Door contact");
  EXPECT_EQ(RemoteInputOf(112, 2)->usZulRaInputMode, kRimInputAnalog);
  EXPECT_STREQ(Entity(112).entPhysicalAlias, "Hut 3");
  EXPECT_EQ(ptrZulRaUnitTableObjects[RemoteUnitRowOf(112)].usZulRaUnitControl, 4);
  EXPECT_EQ(AnalogRowStatus(ptrZulRaInputAnalogValueAP[row]), active);
  EXPECT_EQ(DiscreteRowStatus(ptrZulRaInputDigitalStateDP[row]), createAndWait);
  EXPECT_STREQ(ptrZulRaInputAnalogValueAP[row].strTrapText, "Door contact");
}

// FCS 132 is unit 2 and feeds battery string 2. Deleting it resets that string's currents to
// `kNoReading`, sets the discharge-sensor flag to 1 and unreadies the current properties. It also
// raises the update counter so the reset survives a restart.
TEST_F(RemoteUnitsTest, DeletingAFloatCurrentUnitResetsItsString) {
  ASSERT_NE(CreateRem(132), kNoRow);
  ASSERT_NE(CreateBatteryString(2, 4, 12), kNoRow);
  const uint16_t s = StringRowOf(2);
  EXPECT_EQ(ptrZulBatStringCurrentAP[s].usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ptrZulBatStringRippleCurrentAP[s].usInitialized, kAnalogPropertyReady);
  ZulBatStringDefinations& string = ptrZulBatStringObjects[s];
  string.sZulBatStringFloatCurrent = 12;
  string.usZulBatStringRippleCurrent = 7;
  string.sZulBatStringDischargeCurrent = 3;
  const uint16_t updates = string.usZulBatStringUpdateRequired;

  EXPECT_EQ(DeleteRem(132), 0);
  EXPECT_EQ(string.sZulBatStringFloatCurrent, static_cast<int16_t>(kNoReading));
  EXPECT_EQ(string.usZulBatStringRippleCurrent, kNoReading);
  EXPECT_EQ(string.sZulBatStringDischargeCurrent, static_cast<int16_t>(kNoReading));
  EXPECT_EQ(string.ucZulBatStringCurrentSensorDischarge, 1);
  EXPECT_NE(ptrZulBatStringCurrentAP[s].usInitialized, kAnalogPropertyReady);
  EXPECT_NE(ptrZulBatStringRippleCurrentAP[s].usInitialized, kAnalogPropertyReady);
  EXPECT_NE(ptrZulBatStringDischargeCurrentAP[s].usInitialized, kAnalogPropertyReady);
  EXPECT_GT(string.usZulBatStringUpdateRequired, updates);
  ExpectConsistent();
}

// With split virtual strings, string 1 of 2 substrings yields virtual string 101 as its first
// substring. FCS unit 1 (entity 131) marks that substring as having a current sensor and readies
// its current properties, and deleting the unit undoes both.
TEST_F(RemoteUnitsTest, FloatCurrentUnitGivesTheFirstSubstringItsCurrents) {
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  ASSERT_NE(CreateBatteryString(1, 4, 12), kNoRow);
  ZulBatStringDefinations& string = ptrZulBatStringObjects[StringRowOf(1)];
  string.ucZulBatStringSubStringsPerString = 2;
  string.ucZulBatStringJarsPerSubString = 2;
  ASSERT_NE(CreateSplitVirtualStrings(1), kNoRow);
  const uint16_t v = FindIndexedRow(ptrZulBatVirtualStringIndex, 101);
  ASSERT_LT(v, kMaxVirtualStrings);

  ASSERT_NE(CreateRem(131), kNoRow);
  EXPECT_EQ(ptrZulBatVirtualStringObjects[v].ucZulBatVirtualStringCurrentSensor, 1);
  EXPECT_EQ(ptrZulBatVirtualStringCurrentAP[v].usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ptrZulBatVirtualStringRippleCurrentAP[v].usInitialized, kAnalogPropertyReady);
  ExpectConsistent();

  DeleteRem(131);
  EXPECT_EQ(ptrZulBatVirtualStringObjects[v].ucZulBatVirtualStringCurrentSensor, 0);
  EXPECT_NE(ptrZulBatVirtualStringCurrentAP[v].usInitialized, kAnalogPropertyReady);
  ExpectConsistent();
}

// Before creation there is no entity row, so the call gives `kNoRow`. Afterwards each call returns
// the status it replaces.
TEST_F(RemoteUnitsTest, ComStatusAndGroundMonitorLink) {
  EXPECT_EQ(SetRemoteUnitComStatus(141, kComFault), kNoRow) << "no unit yet";
  CreateRem(141);
  EXPECT_EQ(SetRemoteUnitComStatus(141, kComFault), kComNormal);
  EXPECT_EQ(SetRemoteUnitComStatus(141, kComNormal), kComFault);
  // With the first monitor present, the link stores virtual string 5 and voltage 2710 in UGM 141's
  // record. The second call finds no UGM 142 and changes nothing.
  LinkUgmToSubstring(1, 4, 2710);
  EXPECT_EQ(RemoteUgmOf(141)->cZulRaUgmVirtualString, 5);
  EXPECT_EQ(RemoteUgmOf(141)->sZulRaUgmVirtualStringVoltage, 2710);
  LinkUgmToSubstring(2, 4, 2710);  // no second monitor: nothing happens
  EXPECT_EQ(RemoteUgmOf(142), nullptr);
}

}  // namespace
