/*
 * Tests of the alarm check, driven through AlarmFixture, which supplies a settable clock, analog
 * and discrete property records, the shared memory tables, an alarm log and a DNP3 event list.
 * Table-driven cases run one property through a list of steps: each step moves the clock, sets a
 * value, checks the row once, and compares the alarm state, the log, the events and the state
 * listed in the current alarm table. Separate fixtures cover rows and records that must be skipped
 * untouched, discrete values with texts of their own, and whole sweeps through CheckAllAlarms with
 * their cursors, locks, gates, totals and regeneration mode. Every test also confirms that each
 * segment attach was paired with a detach.
 */
#include "mibagent/alarm_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mibagent/mibagent_process.h"
#include "mibagent/alarm_test_support.h"

namespace {

using alarm_test::AlarmFixture;

// One evaluation: the clock moves on by `advanceMs`, the value is set (and the enable
// bits changed when `enables` is not -1), then the property is checked.
struct Step {
  uint32_t advanceMs;
  int16_t value;
  int32_t state;           // expected alarm state afterwards
  // Comma-separated states in log order. In these cases 1 is nominal, 2 HIHI, 3 HI, 4 LO and 5
  // LOLO for analog properties, and 6 major and 7 minor for discrete ones.
  const char* log;         // expected alarm-log states so far
  const char* events;      // expected DNP3 events so far ("state/previous")
  // -1 leaves the enable bits as the case set them.
  int enables = -1;
  // Needed when a cleared alarm stays listed until the pending alarm that replaces it is
  // confirmed.
  int listed = 0;          // state listed in the current alarm table, 0 = `state`
};

struct AnalogCase {
  const char* name;
  int enables;
  std::vector<Step> steps;
};

class AnalogEvaluationTest : public AlarmFixture,
                             public ::testing::WithParamInterface<AnalogCase> {};

TEST_P(AnalogEvaluationTest, FollowsTheSteps) {
  const AnalogCase& c = GetParam();
  // The record sits at index 0 and starts with the case's enable bits.
  const uint16_t row = AddAnalog(0, c.enables);
  ASSERT_NE(row, kNoRow);
  // The key under which ListedState finds this property in the current alarm table.
  const OID oid = Oid(3, 1);
  int n = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE("step " + std::to_string(n++) + ", value " + std::to_string(step.value));
    clock_.Advance(step.advanceMs);
    SetValue(0, step.value);
    // Set after the value, so the same check sees both the new value and the new enables.
    if (step.enables != -1) analog_[0].enumAnalogAlarmEnable = static_cast<AnalogEnable>(step.enables);
    CheckAnalog(row);
    EXPECT_EQ(analog_[0].enumCurrentAlarmState, step.state);
    EXPECT_EQ(LogStates(), step.log);
    EXPECT_EQ(EventList(), step.events);
    EXPECT_EQ(ListedState(oid), step.listed != 0 ? step.listed : step.state);
  }
  // A leaked attach would show as a nonzero count here, even if every state matched.
  EXPECT_EQ(Segments().attached, 0) << "every attach is paired with a detach";
}

// The cases use a HIHI limit of 100, a LO limit of 10 and a deadband of 5. A limit has to hold for
// 1000 ms before it is confirmed: 999 ms is not enough, and one more millisecond raises the alarm.
const AnalogCase kAnalogCases[] = {
    {"ShortExcursionAboveHIHI_RaisesNothing", enableAll,
     {{0, 105, casNominal, "", ""},
      {999, 105, casNominal, "", ""},
      {1, 80, casNominal, "", ""},         // back below: the pending delay is dropped
      {0, 105, casNominal, "", ""},
      {999, 105, casNominal, "", ""}}},
    {"HIHIHeldForTheDelay_RaisesOnceThenOnlyCounts", enableAll,
     {{0, 105, casNominal, "", ""},
      {1000, 105, casHIHI, "2", "2/1"},
      {1000, 105, casHIHI, "2", "2/1"},
      {5000, 101, casHIHI, "2", "2/1"}}},
    {"WithinDeadbandKeepsHIHI_BelowItClearsAndStartsHI", enableAll,
     {{0, 105, casNominal, "", ""},
      {1000, 105, casHIHI, "2", "2/1"},
      {0, 97, casHIHI, "2", "2/1"},       // not below 100 - 5
      // HIHI cleared, HI pending: no nominal entry, HIHI stays listed until HI replaces it
      {0, 94, casNominal, "2", "2/1,1/2", -1, casHIHI},
      {1000, 94, casHI, "2,3", "2/1,1/2,3/1"}}},
    {"HIHICleared_HIPendingNeverConfirmed_LogsTheOwedNominal", enableAll,
     {{0, 105, casNominal, "", ""},
      {1000, 105, casHIHI, "2", "2/1"},
      {0, 94, casNominal, "2", "2/1,1/2", -1, casHIHI},
      {10, 80, casNominal, "2,1", "2/1,1/2"},
      {1000, 80, casNominal, "2,1", "2/1,1/2"}}},
    {"HIHIEnableCleared_OneNominalEntryOneClearEvent", enableHIHI,
     {{0, 105, casNominal, "", ""},
      {1000, 105, casHIHI, "2", "2/1"},
      {0, 105, casNominal, "2,1", "2/1,1/2", disableAnalog},
      {1000, 105, casNominal, "2,1", "2/1,1/2"}}},
    {"NoReadingClearsAnyAlarm", enableAll,
     {{0, 105, casNominal, "", ""},
      {1000, 105, casHIHI, "2", "2/1"},
      {0, kNoReading, casNominal, "2,1", "2/1,1/2"}}},
    {"NoReadingWhileNominal_LogsNothing", enableAll,
     {{0, kNoReading, casNominal, "", ""}}},
    {"LOLOThenLO_MirrorsTheHighSide", enableAll,
     {{0, 5, casNominal, "", ""},
      {1000, 5, casLOLO, "5", "5/1"},
      {0, 14, casLOLO, "5", "5/1"},        // not above 10 + 5
      {0, 16, casNominal, "5", "5/1,1/5", -1, casLOLO},  // LOLO cleared, LO pending
      {1000, 16, casLO, "5,4", "5/1,1/5,4/1"},
      {0, 26, casNominal, "5,4,1", "5/1,1/5,4/1,1/4"}}},
    {"HIAlarmRisingToHIHI_IsReplaced", enableAll,
     {{0, 95, casNominal, "", ""},
      {1000, 95, casHI, "3", "3/1"},
      {0, 120, casHI, "3", "3/1"},
      {1000, 120, casHIHI, "3,2", "3/1,2/3"}}},
    {"OnlyHIEnabled_HIHIValueRaisesHI", enableHI,
     {{0, 120, casNominal, "", ""},
      {1000, 120, casHI, "3", "3/1"}}},
    {"NothingEnabled_NeverRaises", disableAnalog,
     {{0, 120, casNominal, "", ""},
      {1000, 120, casNominal, "", ""}}},
};

// Each case becomes a test named after its `name` field.
INSTANTIATE_TEST_SUITE_P(Cases, AnalogEvaluationTest, ::testing::ValuesIn(kAnalogCases),
                         [](const ::testing::TestParamInfo<AnalogCase>& tested) {
                           return std::string(tested.param.name);
                         });

class AnalogCheckTest : public AlarmFixture {};

// Value 7 is neither supported nor unsupported: the check rewrites it to supported and keeps HIHI.
// An unsupported property then drops to nominal, and the log entry keeps the last reading, 105.
TEST_F(AnalogCheckTest, UnsupportedPropertyLeavesItsAlarm_OtherValuesAreCorrected) {
  const uint16_t row = AddAnalog(0, enableAll);
  SetValue(0, 105);
  CheckAnalog(row);
  clock_.Advance(kHoldMs);
  CheckAnalog(row);
  ASSERT_EQ(analog_[0].enumCurrentAlarmState, casHIHI);

  analog_[0].eSupported = static_cast<Support>(7);  // neither value: taken as supported
  CheckAnalog(row);
  EXPECT_EQ(analog_[0].eSupported, supported);
  EXPECT_EQ(analog_[0].enumCurrentAlarmState, casHIHI);

  analog_[0].eSupported = unsupported;
  CheckAnalog(row);
  EXPECT_EQ(analog_[0].enumCurrentAlarmState, casNominal);
  EXPECT_EQ(LogStates(), "2,1");
  EXPECT_EQ(LastEntry().sAlarmLogValue, 105);
}

// The clear caused by a missing reading logs 0 as its value, together with the property's own
// text.
TEST_F(AnalogCheckTest, NoReadingClear_StoresAlarmValueZero) {
  const uint16_t row = AddAnalog(0, enableAll);
  SetValue(0, 105);
  CheckAnalog(row);
  clock_.Advance(kHoldMs);
  CheckAnalog(row);
  SetValue(0, kNoReading);
  CheckAnalog(row);
  EXPECT_EQ(analog_[0].intAlarmValue, 0);
  EXPECT_EQ(LastEntry().sAlarmLogValue, 0);
  EXPECT_STREQ(LastEntry().alarmLogText.cStringValue, "Jar Voltage");
}

// The value reference is data in shared memory too: one that leaves its table or is
// misaligned is never followed, and counts as no reading.
TEST_F(AnalogCheckTest, ValueOffsetOutsideItsTable_IsNoReading) {
  // The value is a 16-bit field of CommonVolatileMemory. An offset equal to the size is past the
  // end, size minus 1 leaves one byte where two are needed, -2 lies before the table, and +1
  // breaks the alignment.
  struct Case {
    const char* what;
    int32_t offset;
  } cases[] = {
      {"past the end of its table", static_cast<int32_t>(sizeof(CommonVolatileMemory))},
      {"last byte of its table", static_cast<int32_t>(sizeof(CommonVolatileMemory)) - 1},
      {"before its table", -2},
      {"misaligned", ValueOffset(0) + 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a fresh record index, so an alarm left by an earlier case cannot affect the
    // next one.
    const uint16_t row = AddAnalog(n, enableAll);
    SetValue(n, 105);
    CheckAnalog(row);
    clock_.Advance(kHoldMs);
    CheckAnalog(row);
    ASSERT_EQ(analog_[n].enumCurrentAlarmState, casHIHI);
    analog_[n].valueOffset = c.offset;
    CheckAnalog(row);
    EXPECT_EQ(analog_[n].enumCurrentAlarmState, casNominal);
    EXPECT_EQ(LastEntry().eAlarmLogState, heCommonNominal);
    EXPECT_EQ(LastEntry().sAlarmLogValue, 0);
    ++n;
  }
}

// With 105 set, any check that reached the evaluation would start a pending HIHI. An unchanged
// pending status and detection time therefore prove the row was skipped.
TEST_F(AnalogCheckTest, RowsNotToBeChecked_AreLeftAlone) {
  const uint16_t row = AddAnalog(0, enableAll);
  SetValue(0, 105);
  struct Case {
    const char* what;
    // Each spoil changes one thing: the copied index row, the property record, or the common
    // volatile memory.
    void (*spoil)(IndexRow&, AnalogProperties&, CommonVolatileMemory&);
  } cases[] = {
      {"disabled row", [](IndexRow& r, AnalogProperties&, CommonVolatileMemory&) {
         r.eRowStatus = createAndWait; }},
      {"blocked row", [](IndexRow& r, AnalogProperties&, CommonVolatileMemory&) {
         r.ucBlockAlarmCheck = 1; }},
      {"uninitialised record", [](IndexRow&, AnalogProperties& p, CommonVolatileMemory&) {
         p.usInitialized = 0; }},
      {"controller not ready", [](IndexRow&, AnalogProperties&, CommonVolatileMemory& v) {
         v.usSiteControllerInitComplete = 1; }},
      {"unknown segment", [](IndexRow& r, AnalogProperties&, CommonVolatileMemory&) {
         r.kTargetMemoryKey = 999; }},
      {"offset beyond the segment", [](IndexRow& r, AnalogProperties&, CommonVolatileMemory&) {
         // Eight records past the start lies beyond the segment the fixture provides.
         r.uiTargetMemoryOffset = 8 * sizeof(AnalogProperties); }},
      {"misaligned offset", [](IndexRow& r, AnalogProperties&, CommonVolatileMemory&) {
         r.uiTargetMemoryOffset = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index row is spoiled on a copy, so the table row stays intact. The record and the common
    // memory are restored after each case.
    IndexRow copy = ptrAnalogPropertyTable->Row(row);
    AnalogProperties record = analog_[0];
    CommonVolatileMemory common = volatile_;
    c.spoil(copy, analog_[0], volatile_);
    const AnalogProperties before = analog_[0];
    // The copy is passed directly, bypassing the cursors of CheckAllAlarms.
    CheckForAnalogAlarms(&copy);
    EXPECT_EQ(analog_[0].ePendingAlarmStatus, before.ePendingAlarmStatus);
    EXPECT_EQ(analog_[0].lgAnalogAlarmDetectionTime, before.lgAnalogAlarmDetectionTime);
    EXPECT_EQ(Segments().attached, 0);
    analog_[0] = record;
    volatile_ = common;
  }
  // After the last restore the record is still untouched, so no case left a pending delay behind.
  EXPECT_EQ(analog_[0].ePendingAlarmStatus, pasReady);
}

struct DiscreteCase {
  const char* name;
  // Here `events` holds the DNP3 state and the reported value. The raise of a minor alarm is
  // queued with state 6, as the minor case shows.
  std::vector<Step> steps;  // `events` as "state:value"
};

class DiscreteEvaluationTest : public AlarmFixture,
                               public ::testing::WithParamInterface<DiscreteCase> {};

TEST_P(DiscreteEvaluationTest, FollowsTheSteps) {
  const uint16_t row = AddDiscrete(0);
  ASSERT_NE(row, kNoRow);
  // The key under which ListedState finds discrete property 0.
  const OID oid = Oid(9, 1);
  int n = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(n++) + ", value " + std::to_string(step.value));
    clock_.Advance(step.advanceMs);
    SetDiscreteValue(0, step.value);
    CheckDiscrete(row);
    EXPECT_EQ(discrete_[0].enumDiscreteAlarmState, step.state);
    EXPECT_EQ(LogStates(), step.log);
    EXPECT_EQ(EventList(), step.events);
    EXPECT_EQ(ListedState(oid), step.state);
  }
  EXPECT_EQ(Segments().attached, 0);
}

// The data use 1 as the nominal value, 2 as a major alarm and 3 as a minor alarm. Unlike the
// analog side, a short excursion to 2 that returns to 1 still logs a nominal entry and sends a 1:1
// event. Going from major to minor first clears the major alarm, then raises the minor one after
// its own 1000 ms.
const DiscreteCase kDiscreteCases[] = {
    {"MajorHeldForTheDelay_RaisesOnce",
     {{0, 1, dasNominal, "", ""},
      {0, 2, dasNominal, "", ""},
      {999, 2, dasNominal, "", ""},
      {1, 2, dasDiscreteMajor, "6", "6:2"},
      {1000, 2, dasDiscreteMajor, "6", "6:2"},
      {0, 1, dasNominal, "6,1", "6:2,1:1"}}},
    {"MinorRaise_LogsSevenAndQueuesTheEventAsSix",
     {{0, 3, dasNominal, "", ""},
      {1000, 3, dasDiscreteMinor, "7", "6:3"},
      {0, 1, dasNominal, "7,1", "6:3,1:1"}}},
    {"ShortExcursion_GivesANominalEntry",
     {{0, 2, dasNominal, "", ""},
      {10, 1, dasNominal, "1", "1:1"}}},
    {"NoReadingClearsTheAlarm",
     {{0, 2, dasNominal, "", ""},
      {1000, 2, dasDiscreteMajor, "6", "6:2"},
      {0, kNoReading, dasNominal, "6,1", "6:2,1:32100"}}},
    {"MajorToMinor_ClearsMajorAndStartsMinor",
     {{0, 2, dasNominal, "", ""},
      {1000, 2, dasDiscreteMajor, "6", "6:2"},
      {0, 3, dasNominal, "6,1", "6:2,1:3"},
      {1000, 3, dasDiscreteMinor, "6,1,7", "6:2,1:3,6:3"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscreteEvaluationTest, ::testing::ValuesIn(kDiscreteCases),
                         [](const ::testing::TestParamInfo<DiscreteCase>& tested) {
                           return std::string(tested.param.name);
                         });

class DiscreteCheckTest : public AlarmFixture {
 protected:
  // Texts of their own for values 1 and 2, in the constant record.
  void GiveOwnTexts(DiscreteProperties& p) {
    // Entry 0 of dvValues belongs to value 1 and entry 1 to value 2, as the next test shows: value
    // 2 is logged with the second text.
    std::snprintf(constants_.electrolyteSensorText1, kConstantTextLength, "Level Normal");
    std::snprintf(constants_.electrolyteSensorText3, kConstantTextLength, "Level Low");
    // The global constant record is swapped for the fixture's own. TearDown puts the saved pointer
    // back before the base TearDown runs.
    savedConstants_ = ptrCommonConstantMemory;
    ptrCommonConstantMemory = &constants_;
    p.dvValues[0].eTrapTextKey = rK_comConst;
    p.dvValues[0].iTrapTextOffset = offsetof(CommonConstantMemory, electrolyteSensorText1);
    p.dvValues[1].eTrapTextKey = rK_comConst;
    p.dvValues[1].iTrapTextOffset = offsetof(CommonConstantMemory, electrolyteSensorText3);
  }
  void TearDown() override {
    // Tests that never called GiveOwnTexts leave the pointer as it was.
    if (savedConstants_ != nullptr) ptrCommonConstantMemory = savedConstants_;
    AlarmFixture::TearDown();
  }
  CommonConstantMemory constants_{};
  CommonConstantMemory* savedConstants_ = nullptr;
};

TEST_F(DiscreteCheckTest, EntriesWithTextsOfTheirOwn_UseThemForRaiseAndReturn) {
  const uint16_t row = AddDiscrete(0);
  GiveOwnTexts(discrete_[0]);
  SetDiscreteValue(0, 2);
  CheckDiscrete(row);
  clock_.Advance(kHoldMs);
  CheckDiscrete(row);
  EXPECT_STREQ(LastEntry().alarmLogText.cStringValue, "Level Low");
  SetDiscreteValue(0, 1);
  CheckDiscrete(row);
  EXPECT_EQ(LogStates(), "6,1");
  EXPECT_EQ(LastEntry().sAlarmLogValue, 1);
  EXPECT_STREQ(LastEntry().alarmLogText.cStringValue, "Level Normal");
}

TEST_F(DiscreteCheckTest, ReturnToAValueWithoutText_UsesThePropertyText) {
  // Value 4 gets no text from GiveOwnTexts, so returning to it uses the property text.
  const uint16_t row = AddDiscrete(0, 4);
  GiveOwnTexts(discrete_[0]);
  SetDiscreteValue(0, 2);
  CheckDiscrete(row);
  clock_.Advance(kHoldMs);
  CheckDiscrete(row);
  SetDiscreteValue(0, 4);
  CheckDiscrete(row);
  EXPECT_STREQ(LastEntry().alarmLogText.cStringValue, "Sensor Status");
}

TEST_F(DiscreteCheckTest, OwnTextOutsideItsTable_GivesWayToThePropertyText) {
  const uint16_t row = AddDiscrete(0);
  GiveOwnTexts(discrete_[0]);
  // Its first bytes lie in the record, the rest would be read past its end.
  discrete_[0].dvValues[1].iTrapTextOffset = static_cast<int32_t>(sizeof(CommonConstantMemory)) - 4;
  SetDiscreteValue(0, 2);
  CheckDiscrete(row);
  clock_.Advance(kHoldMs);
  CheckDiscrete(row);
  EXPECT_EQ(LogStates(), "6");
  EXPECT_STREQ(LastEntry().alarmLogText.cStringValue, "Sensor Status");
}

// Value 2 is set, so an accepted record would mark dvValues[1] pending and stamp a detection time.
// A count of 0 and a count of 6 are both refused.
TEST_F(DiscreteCheckTest, BadRecords_AreSkippedUntouched) {
  const uint16_t row = AddDiscrete(0);
  SetDiscreteValue(0, 2);
  struct Case {
    const char* what;
    void (*spoil)(DiscreteProperties&);
  } cases[] = {
      {"no values", [](DiscreteProperties& p) { p.charDiscreteValues = 0; }},
      {"six values", [](DiscreteProperties& p) { p.charDiscreteValues = 6; }},
      {"no reference", [](DiscreteProperties& p) { p.eRef = rk_none; }},
      {"uninitialised", [](DiscreteProperties& p) { p.usInitialized = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DiscreteProperties saved = discrete_[0];
    c.spoil(discrete_[0]);
    CheckDiscrete(row);
    EXPECT_EQ(discrete_[0].dvValues[1].ePendingAlarmStatus, pasReady);
    EXPECT_EQ(discrete_[0].lgDiscreteAlarmDetectionTime, saved.lgDiscreteAlarmDetectionTime);
    EXPECT_EQ(Segments().attached, 0);
    // Restored before the next case, so each case spoils only one field.
    discrete_[0] = saved;
  }
  // No case reached the log.
  EXPECT_EQ(LogStates(), "");
}

// The sweep: cursors, locks, detection modes and the published totals.
class SweepTest : public AlarmFixture {
 protected:
  // Two analog properties (HIHI, HI) and one discrete (major) in alarm.
  void RaiseThreeAlarms() {
    // Index 0 is held at 105 (HIHI), index 1 at 95 (HI), and the discrete property at 2 (major).
    AddAnalog(0, enableAll, "String Voltage");
    AddAnalog(1, enableAll, "Jar Temperature");
    AddDiscrete(0);
    SetValue(0, 105);
    SetValue(1, 95);
    SetDiscreteValue(0, 2);
    // One sweep starts the delays. Advancing by kHoldMs between sweeps lets the next sweep confirm
    // them. The log order 2, 6, 3 follows the calls, each of which checks one analog row and one
    // discrete row.
    for (int sweep = 0; sweep < 3; ++sweep) {
      Sweep();
      clock_.Advance(kHoldMs);
    }
    ASSERT_EQ(LogStates(), "2,6,3");
  }
  void Sweep() {
    const uint32_t a = aloops, d = dloops;
    // Each CheckAllAlarms call moves each unlocked cursor by one row. Calls go on until both sweep
    // counts have grown, capped at 20 so a stuck cursor cannot hang the test.
    for (int i = 0; i < 20 && (aloops == a || dloops == d); ++i) CheckAllAlarms();
  }
};

// HIHI counts as analog major, HI as analog minor. One sweep with all values back to normal logs
// three nominal entries and publishes zeros.
TEST_F(SweepTest, PublishedTotals_AreTheAlarmsOfTheLastSweep) {
  RaiseThreeAlarms();
  Sweep();
  EXPECT_EQ(volatile_.uiCountOfAnalogMajor, 1u);
  EXPECT_EQ(volatile_.uiCountOfAnalogMinor, 1u);
  EXPECT_EQ(volatile_.uiCountOfDiscreteMajor, 1u);
  EXPECT_EQ(volatile_.uiCountOfDiscreteMinor, 0u);

  SetValue(0, 50);
  SetValue(1, 50);
  SetDiscreteValue(0, 1);
  Sweep();
  EXPECT_EQ(volatile_.uiCountOfAnalogMajor, 0u);
  EXPECT_EQ(volatile_.uiCountOfAnalogMinor, 0u);
  EXPECT_EQ(volatile_.uiCountOfDiscreteMajor, 0u);
  EXPECT_EQ(LogStates(), "2,6,3,1,1,1");
}

TEST_F(SweepTest, LockedTable_KeepsItsCursorWhileTheOtherMovesOn) {
  AddAnalog(0, enableAll);
  AddAnalog(1, enableAll);
  AddDiscrete(0);
  AddDiscrete(1);
  CheckAllAlarms();
  // One call has checked row 0 of each table and moved both cursors on.
  ASSERT_EQ(analogRow, 1);
  ASSERT_EQ(discreteRow, 1);
  ptrAnalogPropertyTable->eIndexLock = locked;
  // The locked analog table keeps its cursor at 1. The discrete cursor wraps to 0 after its two
  // rows, which completes the first discrete sweep.
  CheckAllAlarms();
  EXPECT_EQ(analogRow, 1);
  EXPECT_EQ(discreteRow, 0);
  EXPECT_EQ(dloops, 1u);
}

TEST_F(SweepTest, UnattachableSegment_SkipsTheRowAndMovesOn) {
  const uint16_t bad = AddAnalog(0, enableAll);
  AddAnalog(1, enableAll);
  // Key 999 matches no segment, so the attach fails for this row on every call.
  ptrAnalogPropertyTable->Row(bad).kTargetMemoryKey = 999;
  SetValue(1, 105);
  // Six calls with a hold between them let row 1 be visited, start its delay and confirm HIHI,
  // even though the bad row is passed on every sweep.
  for (int i = 0; i < 6; ++i) {
    CheckAllAlarms();
    clock_.Advance(kHoldMs);
  }
  EXPECT_EQ(analog_[1].enumCurrentAlarmState, casHIHI);
  EXPECT_EQ(Segments().attached, 0);
}

TEST_F(SweepTest, DetectionDisabled_ChecksNothingAndKeepsTheCursors) {
  AddAnalog(0, enableAll);
  AddDiscrete(0);
  SetValue(0, 105);
  // In disabled mode no row is checked, so 105 never starts a delay and the cursors stay at 0.
  nvm_.alarmDetectionControl = kDetectionDisabled;
  CheckAllAlarms();
  EXPECT_EQ(analog_[0].ePendingAlarmStatus, pasReady);
  EXPECT_EQ(analogRow, 0);
  EXPECT_EQ(discreteRow, 0);
}

TEST_F(SweepTest, Gates_StopTheWholeCheck) {
  AddAnalog(0, enableAll);
  SetValue(0, 105);
  struct Case {
    const char* what;
    void (*set)(CommonVolatileMemory&, CommonNonvolatileMemory&);
  } cases[] = {
      {"setup running", [](CommonVolatileMemory& v, CommonNonvolatileMemory&) {
         v.ucSetupRunning = 1; }},
      {"agent not ready", [](CommonVolatileMemory& v, CommonNonvolatileMemory&) {
         v.mibagentInitComplete = 0; }},
      {"thermal groups not ready", [](CommonVolatileMemory& v, CommonNonvolatileMemory& n) {
         // The thermal gate applies only when the groups are activated in nonvolatile memory. Both
         // fields are therefore set.
         n.usThermalinkActivated = kThermalinkActivated;
         v.usThermalinkInitialized = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommonVolatileMemory v = volatile_;
    const CommonNonvolatileMemory n = nvm_;
    c.set(volatile_, nvm_);
    CheckAllAlarms();
    EXPECT_EQ(analogRow, 0);
    EXPECT_EQ(analog_[0].ePendingAlarmStatus, pasReady);
    volatile_ = v;
    nvm_ = n;
  }
}

// A restart (mode 3) re-announces every standing alarm once, over whole sweeps, and
// keeps the totals; then detection is back to 2 and nothing is logged twice.
TEST_F(SweepTest, Regenerate_ReannouncesEveryStandingAlarmOnceAndReverts) {
  RaiseThreeAlarms();
  Sweep();
  // The log is emptied and the alarm states are kept, so every standing alarm has to be announced
  // again.
  log_ = AlarmLog{};
  log_.usNextAvailableIndex = 1;  // a restarted agent starts a fresh log
  ResetAlarmCheckState();
  nvm_.alarmDetectionControl = kDetectionRegenerate;
  // Returning to enabled mode must request exactly one write of the nonvolatile data file.
  const uint32_t writes = volatile_.writeNonvolatileDataFile;

  for (int turn = 0; turn < 20; ++turn) {
    // Twenty turns of the main loop, with a hold between them, are enough to finish the
    // regeneration sweeps and switch the mode back.
    SnmpMain();
    clock_.Advance(kHoldMs);
  }
  EXPECT_EQ(nvm_.alarmDetectionControl, kDetectionEnabled);
  EXPECT_EQ(volatile_.writeNonvolatileDataFile, writes + 1);
  // Each of the three alarms appears once: none was skipped and none was logged twice.
  EXPECT_EQ(LogStates(), "2,6,3");
  EXPECT_EQ(volatile_.uiCountOfAnalogMajor, 1u);
  EXPECT_EQ(volatile_.uiCountOfAnalogMinor, 1u);
  EXPECT_EQ(volatile_.uiCountOfDiscreteMajor, 1u);
  EXPECT_EQ(analog_[0].enumCurrentAlarmState, casHIHI);
}

TEST_F(SweepTest, Regenerate_DropsAStaleStateSilently) {
  AddAnalog(0, enableAll);
  // State 0 is none of the listed states. Regeneration resets it to nominal without writing a log
  // entry.
  analog_[0].enumCurrentAlarmState = static_cast<cas>(0);
  nvm_.alarmDetectionControl = kDetectionRegenerate;
  CheckAllAlarms();
  EXPECT_EQ(analog_[0].enumCurrentAlarmState, casNominal);
  EXPECT_EQ(LogStates(), "");
}

}  // namespace
