// The port's remote units as the polling cycle reads them: the float-current unit that
// gates the ripple voltage, the input unit that measures the discharge current, and
// the alarms of both units folded into the controller summary.
#include <gtest/gtest.h>

#include "cellpoll/port_units.h"
#include "common/model/battery_model.h"
#include "common/model/remote_units.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/testing/local_database.h"

namespace {

// Each test starts with remote units marked initialized and one battery string created. The local
// database member is built before SetUp runs, so the shared segments it provides are in place.
class PortUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ptrCommonVolatileMemory->usRemInitialized = kRemInitDone;
    stringRow_ = CreateBatteryString(1, 2, 12);
    ASSERT_LT(stringRow_, kMaxStrings);
  }
  ZulBatStringDefinations& String() { return ptrZulBatStringObjects[stringRow_]; }

  site_testing::LocalDatabase db_;
  uint16_t stringRow_ = kNoRow;
};

TEST_F(PortUnitsTest, RippleVoltageWaitsForASoundCommunicatingFloatCurrentUnit) {
  EXPECT_FALSE(FloatCurrentUnitReady(1)) << "no unit";
  // Creating entity 131 gives port 1 a float-current unit, which is sound and communicating as
  // created.
  CreateRem(131);
  EXPECT_TRUE(FloatCurrentUnitReady(1));
  EXPECT_FALSE(FloatCurrentUnitReady(2)) << "another port's unit";
  // Status 2 is a sensor fault; it is set back to 1 below so the next check isolates
  // communication.
  RemoteFcsOf(131)->usZulRaFcsFloatSensorStatus = 2;
  EXPECT_FALSE(FloatCurrentUnitReady(1)) << "sensor fault";
  RemoteFcsOf(131)->usZulRaFcsFloatSensorStatus = 1;
  SetRemoteUnitComStatus(131, kComFault);
  EXPECT_FALSE(FloatCurrentUnitReady(1)) << "unit silent";
}

TEST_F(PortUnitsTest, DischargeCurrentFromAnAnalogInput) {
  CreateRem(112);
  // Input 4 of unit 112 is set to analog with 1234; input 3 of the same unit stays non-analog for
  // the digital case.
  ZulRaInputTableDefinations& input = *RemoteInputOf(112, 4);
  input.usZulRaInputMode = kRimInputAnalog;
  input.zulRaInputAnalogValue = 1234;
  struct Case {
    const char* what;
    uint8_t rim, input, polarity;
    uint16_t comStatus;
    uint16_t remReady;
    int16_t expected;
  };
  // Each case presets this value, so any path that does not write shows 77 instead of a leftover
  // from the previous case.
  const int16_t unchanged = 77;
  // The absent-unit case uses unit 3 (entity 113), which is never created. The no-unit case clears
  // to no-reading because port 1 has no float-current unit yet.
  const Case cases[] = {
      {"input 2.4, tenths", 2, 4, 1, kComNormal, kRemInitDone, 123},
      {"negative polarity", 2, 4, 2, kComNormal, kRemInitDone, -123},
      {"silent unit keeps the last value", 2, 4, 1, kComFault, kRemInitDone, unchanged},
      {"digital input", 2, 3, 1, kComNormal, kRemInitDone, unchanged},
      {"absent unit", 3, 4, 1, kComNormal, kRemInitDone, unchanged},
      {"no unit configured", 0, 1, 1, kComNormal, kRemInitDone, static_cast<int16_t>(kNoReading)},
      {"units not yet polled", 2, 4, 1, kComNormal, 0, unchanged},
  };
  for (const Case& c : cases) {
    String().ucZulBatStringDischargeCurrentRim = c.rim;
    String().ucZulBatStringDischargeCurrentInput = c.input;
    String().ucZulBatStringDischargeCurrentPolarity = c.polarity;
    String().sZulBatStringDischargeCurrent = unchanged;
    SetRemoteUnitComStatus(112, c.comStatus);
    ptrCommonVolatileMemory->usRemInitialized = c.remReady;
    GetStringDischargeCurrentFromRim(1, stringRow_);
    EXPECT_EQ(c.expected, String().sZulBatStringDischargeCurrent) << c.what;
  }
  // Once port 1 has a float-current unit, an unconfigured input unit must leave that unit's
  // current of 250 in place.
  CreateRem(131);
  String().ucZulBatStringDischargeCurrentRim = 0;
  String().sZulBatStringDischargeCurrent = 250;
  GetStringDischargeCurrentFromRim(1, stringRow_);
  EXPECT_EQ(250, String().sZulBatStringDischargeCurrent) << "the float-current unit's value stays";
}

TEST_F(PortUnitsTest, UnitAlarmsFoldIntoTheControllerSummary) {
  CreateRem(132);
  CreateRem(142);
  WorkingAlarmStatus summary{};
  // The summary's own string field is passed as the string summary byte, so both outputs land in
  // one structure.
  FoldPortUnitsIntoSummary(2, &summary, &summary.workingStringSummaryStatus);
  EXPECT_EQ(0u, summary.workingSummaryMajorAlarmStatus | summary.workingSummaryMinorAlarmStatus);

  // High-high on the differential voltage goes to the ground-fault bit as a major alarm, while a
  // minor float-sensor alarm goes to 0x8000 in the minor word.
  ptrZulRaUgmDifferentialVoltageAP[RemoteUgmRowOf(142)].enumCurrentAlarmState = casHIHI;
  ptrZulRaFcsFloatSensorStatusDP[RemoteFcsRowOf(132)].enumDiscreteAlarmState = dasDiscreteMinor;
  FoldPortUnitsIntoSummary(2, &summary, &summary.workingStringSummaryStatus);
  EXPECT_EQ(0x80000u, summary.workingSummaryMajorAlarmStatus);
  EXPECT_EQ(0x8000u, summary.workingSummaryMinorAlarmStatus);

  // Port 1 maps to entities 131 and 141, which do not exist here, so port 2's alarms must not
  // reach its summary.
  WorkingAlarmStatus otherPort{};
  FoldPortUnitsIntoSummary(1, &otherPort, &otherPort.workingStringSummaryStatus);
  EXPECT_EQ(0u, otherPort.workingSummaryMajorAlarmStatus | otherPort.workingSummaryMinorAlarmStatus);
}

}  // namespace
