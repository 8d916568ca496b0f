/*
 * Fixture tests of the property init and remove calls over the analog_ and discrete_ arrays and
 * their property tables. They cover first-init publishing, re-init keeping operator-set fields
 * while re-binding the value, alarm state cleared only while the controller initialises, and long
 * trap text being cut. They also cover a full table leaving a record set up but unpublished,
 * removal freeing rows and zeroing records, discrete value counts, the rk_none refusal and value
 * lookup.
 */
#include "common/property/properties.h"

#include <gtest/gtest.h>

#include <string>

#include "common/property/current_alarm_table.h"
#include "common/property/property_table.h"
#include "common/testing/property_fixture.h"

namespace {

using site_testing::PropertyFixture;

class AnalogPropertyTest : public PropertyFixture {
 protected:
  // Element n is published under Oid(3, n + 1) with limits 10/20/80 and deadband 2, and only HIHI
  // varies. A re-init with another HIHI therefore shows whether the limits were taken again.
  uint16_t Init(int element, int32_t valueOffset, int16_t hihi, const char* text = "Voltage") {
    const OID oid = Oid(3, static_cast<uint16_t>(element + 1));
    return AnalogPropertyInit(&oid, analog_, kArrayKey, element, valueOffset, refString,
                              enableAll, 10, 20, 80, hihi, 2, text);
  }
};

TEST_F(AnalogPropertyTest, FirstInit_TakesLimitsAndPublishesByKeyAndOffset) {
  const uint16_t row = Init(2, 40, 90);
  ASSERT_NE(row, kNoRow);
  const AnalogProperties& p = analog_[2];
  EXPECT_EQ(p.usAnalogIndexRow, row);
  EXPECT_EQ(p.usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(p.eSupported, supported);
  EXPECT_EQ(p.enumPropertiesStorage, nonVolatileStorage);
  EXPECT_EQ(p.enumCurrentAlarmState, casNominal);
  EXPECT_EQ(p.ePendingAlarmStatus, pasReady);
  EXPECT_EQ(p.enumAnalogAlarmEnable, enableAll);
  EXPECT_EQ(p.intLOLO, 10);
  EXPECT_EQ(p.intLO, 20);
  EXPECT_EQ(p.intHI, 80);
  EXPECT_EQ(p.intHIHI, 90);
  EXPECT_EQ(p.intDeadband, 2);
  EXPECT_EQ(p.valueOffset, 40);
  EXPECT_EQ(p.eRef, refString);
  // A first init raises usUpdateRequired from 0 to 1.
  EXPECT_EQ(p.usUpdateRequired, 1);
  EXPECT_STREQ(p.strTrapText, "Voltage");

  const IndexRow& entry = ptrAnalogPropertyTable->Row(row);
  const OID oid = Oid(3, 3);
  EXPECT_EQ(entry.eRowStatus, active);
  EXPECT_EQ(entry.kTargetMemoryKey, kArrayKey);
  // Element 2 sits 2 * sizeof(AnalogProperties) bytes into the segment, and that is the offset the
  // row records.
  EXPECT_EQ(entry.uiTargetMemoryOffset, 2 * sizeof(AnalogProperties));
  EXPECT_EQ(entry.sRowIndex[0], 0);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &oid), row);
}

TEST_F(AnalogPropertyTest, Reinit_KeepsOperatorLimitsButRepublishesAndRebinds) {
  Init(0, 40, 90);
  analog_[0].intHI = 85;  // as an operator's SET would
  const OID oid = Oid(3, 1);
  // Removing only the table row leaves the record marked ready, so the next Init takes the refresh
  // path, not the create path.
  RemovePropertyEntryByOid(ptrAnalogPropertyTable, &oid);  // as a restarted database has it
  ASSERT_EQ(SearchForOid(ptrAnalogPropertyTable, &oid), kNoRow);

  const uint16_t row = Init(0, 64, 120, "");
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &oid), row);
  EXPECT_EQ(analog_[0].usAnalogIndexRow, row);
  EXPECT_EQ(analog_[0].valueOffset, 64);
  // HI keeps the operator's 85 and HIHI keeps 90 despite the 120 passed, because limits are taken
  // only at creation.
  EXPECT_EQ(analog_[0].intHI, 85);
  EXPECT_EQ(analog_[0].intHIHI, 90);
  // Still 1, because a refresh does not raise the update counter.
  EXPECT_EQ(analog_[0].usUpdateRequired, 1);
  EXPECT_STREQ(analog_[0].strTrapText, "Voltage") << "an empty text keeps the present one";
}

TEST_F(AnalogPropertyTest, Reinit_ClearsAlarmStateOnlyWhileControllerInitialises) {
  Init(0, 40, 90);
  analog_[0].enumCurrentAlarmState = casHIHI;
  analog_[0].lgAnalogAlarmDetectionTime = 1234;
  // A pending status is set so the re-inits below can show it returns to pasReady whatever the
  // controller state.
  analog_[0].ePendingAlarmStatus = pasHIpending;

  // With the init-complete word at this value, the re-init keeps the alarm state and detection
  // time but still resets the pending status.
  volatile_.usSiteControllerInitComplete = 55;
  Init(0, 40, 90);
  EXPECT_EQ(analog_[0].enumCurrentAlarmState, casHIHI);
  EXPECT_EQ(analog_[0].lgAnalogAlarmDetectionTime, 1234u);
  EXPECT_EQ(analog_[0].ePendingAlarmStatus, pasReady);

  // With the word at 0 the controller counts as initialising, so the re-init clears the state and
  // detection time.
  volatile_.usSiteControllerInitComplete = 0;
  Init(0, 40, 90);
  EXPECT_EQ(analog_[0].enumCurrentAlarmState, casNominal);
  EXPECT_EQ(analog_[0].lgAnalogAlarmDetectionTime, 0u);
}

TEST_F(AnalogPropertyTest, LongTrapText_IsCutTo31Characters) {
  const std::string text(40, 'x');
  Init(0, 40, 90, text.c_str());
  // Forty characters go in and 31 come out, since kStoredTrapTextChars caps the copy.
  EXPECT_EQ(std::string(analog_[0].strTrapText), std::string(31, 'x'));
}

TEST_F(AnalogPropertyTest, FullTable_LeavesRecordInitialisedButUnpublished) {
  // Elements 0 to kAnalogRows-1 fill the table, so element kAnalogRows finds no free row.
  for (int n = 0; n < kAnalogRows; ++n) ASSERT_NE(Init(n, 40, 90), kNoRow);
  EXPECT_EQ(Init(kAnalogRows, 40, 90), kNoRow);
  EXPECT_EQ(analog_[kAnalogRows].usAnalogIndexRow, kNoRow);
  EXPECT_EQ(analog_[kAnalogRows].usInitialized, kAnalogPropertyReady);
  // The record is still created with its limits even though it holds no row.
  EXPECT_EQ(analog_[kAnalogRows].intHIHI, 90);
}

TEST_F(AnalogPropertyTest, AbsentArray_DoesNothing) {
  const OID oid = Oid(3, 1);
  EXPECT_EQ(AnalogPropertyInit(&oid, nullptr, kArrayKey, 0, 40, refString, enableAll, 1, 2, 3,
                               4, 1, "x"),
            kNoRow);
  // No row was added, because the call returned before publishing.
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 0);
}

TEST_F(AnalogPropertyTest, Remove_FreesRowDropsAlarmListingAndZeroesRecord) {
  const uint16_t row = Init(1, 40, 90);
  const OID oid = Oid(3, 2);
  // The alarm is listed first so the test can check that removal also unlists it from the current
  // alarm table.
  ASSERT_EQ(CurrentAlarmTableUpdate(&oid, 95, heCommonHIHI), 0);

  EXPECT_EQ(AnalogPropertyRemove(&analog_[1]), row);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(row).eRowStatus, notInService);
  EXPECT_EQ(ptrAnalogPropertyTable->Row(row).kTargetMemoryKey, 0);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 0);
  EXPECT_EQ(SearchForOid(ptrCurrentAlarmTableIndex, &oid), kNoRow);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 0);
  const AnalogProperties zero{};
  // A byte comparison with a value-initialised record shows that every field, trap text included,
  // was cleared.
  EXPECT_EQ(std::memcmp(&analog_[1], &zero, sizeof(zero)), 0);
}

TEST_F(AnalogPropertyTest, Remove_OfUninitialisedOrUnpublishedRecord_DoesNothing) {
  analog_[0].intHI = 7;
  // A record never initialised is refused, and its fields stay as they were.
  EXPECT_EQ(AnalogPropertyRemove(&analog_[0]), kNoRow);
  EXPECT_EQ(analog_[0].intHI, 7);

  for (int n = 0; n <= kAnalogRows; ++n) Init(n, 40, 90);  // the last one stays unpublished
  // The unpublished record is ready but holds no row: remove answers kNoRow, leaves it ready, and
  // the table count stays at kAnalogRows.
  EXPECT_EQ(AnalogPropertyRemove(&analog_[kAnalogRows]), kNoRow);
  EXPECT_EQ(analog_[kAnalogRows].usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, kAnalogRows);
}

class DiscretePropertyTest : public PropertyFixture {
 protected:
  // Discrete element n is published under Oid(5, n + 1) over value offset 12.
  int Init(int element, int count, refKey ref = refRemInput, const char* text = "Input") {
    const OID oid = Oid(5, static_cast<uint16_t>(element + 1));
    return DiscretePropertyInit(&oid, discrete_, kArrayKey, element, 12, ref, count, text);
  }
};

TEST_F(DiscretePropertyTest, FirstInit_SetsValuesOneToCountWithAlarmsDisabled) {
  struct Case {
    int requested;
    int used;
  };
  // Each pair gives the requested count and the count used. Counts of 0, 7 and -2 fall back to all
  // five slots.
  const Case cases[] = {{1, 1}, {3, 3}, {5, 5}, {0, 5}, {7, 5}, {-2, 5}};
  int element = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(Init(element, c.requested), 1);
    const DiscreteProperties& p = discrete_[element];
    EXPECT_EQ(p.usInitialized, kDiscretePropertyReady);
    EXPECT_EQ(p.charDiscreteValues, c.used);
    EXPECT_EQ(p.enumDiscreteAlarmState, dasNominal);
    for (int i = 0; i < kDiscreteValueSlots; ++i) {
      EXPECT_EQ(p.dvValues[i].usDiscreteValue, i + 1);
      EXPECT_EQ(p.dvValues[i].enumDiscreteAlarmEnable, discreteDisable);
      // Every slot gets values 1 to 5, and only support follows the count.
      EXPECT_EQ(p.dvValues[i].eDiscreteValueSupport, i < c.used ? supported : unsupported);
    }
    ASSERT_NE(p.usDiscreteIndexRow, kNoRow);
    const IndexRow& entry = ptrDiscretePropertyTable->Row(p.usDiscreteIndexRow);
    // The row's first index column carries the value count in use.
    EXPECT_EQ(entry.sRowIndex[0], c.used);
    EXPECT_EQ(entry.uiTargetMemoryOffset, element * sizeof(DiscreteProperties));
    ++element;
  }
}

TEST_F(DiscretePropertyTest, ReinitWithSameCount_KeepsValueSettings) {
  ASSERT_EQ(Init(0, 2), 1);
  discrete_[0].dvValues[1].enumDiscreteAlarmEnable = discreteEnableMajor;
  // The same count on a ready record returns 0 and keeps the enabled alarm.
  EXPECT_EQ(Init(0, 2), 0);
  EXPECT_EQ(discrete_[0].dvValues[1].enumDiscreteAlarmEnable, discreteEnableMajor);
  EXPECT_EQ(discrete_[0].usUpdateRequired, 1);
}

TEST_F(DiscretePropertyTest, ReinitWithOtherCount_ResetsAllSlotsAndReturnsOne) {
  ASSERT_EQ(Init(0, 2), 1);
  discrete_[0].dvValues[1].enumDiscreteAlarmEnable = discreteEnableMajor;
  discrete_[0].dvValues[4].usDiscreteValue = 99;
  // A different count resets every slot, including slot 4 back to value 5, and raises the update
  // counter to 2.
  EXPECT_EQ(Init(0, 3), 1);
  EXPECT_EQ(discrete_[0].charDiscreteValues, 3);
  EXPECT_EQ(discrete_[0].dvValues[1].enumDiscreteAlarmEnable, discreteDisable);
  EXPECT_EQ(discrete_[0].dvValues[4].usDiscreteValue, 5);
  EXPECT_EQ(discrete_[0].dvValues[2].eDiscreteValueSupport, supported);
  EXPECT_EQ(discrete_[0].usUpdateRequired, 2);
}

TEST_F(DiscretePropertyTest, ReferenceKeyZero_LeavesRecordUntouchedAndUnpublished) {
  discrete_[0].valueOffset = 77;
  testing::internal::CaptureStdout();
  // rk_none is refused before anything is written, and the error line is printed to stdout.
  EXPECT_EQ(Init(0, 2, rk_none), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "DiscretePropertyInit() ERROR - eRef = 0, row 0\n\r");
  EXPECT_EQ(discrete_[0].valueOffset, 77);
  EXPECT_EQ(discrete_[0].usInitialized, 0);
  EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, 0);
}

TEST_F(DiscretePropertyTest, AbsentArray_ReturnsOne) {
  const OID oid = Oid(5, 1);
  // A null array returns 1, the same as an error.
  EXPECT_EQ(DiscretePropertyInit(&oid, nullptr, kArrayKey, 0, 12, refRemInput, 2, "x"), 1);
}

TEST_F(DiscretePropertyTest, Remove_FreesRowAndZeroesRecord) {
  Init(0, 2);
  const uint16_t row = discrete_[0].usDiscreteIndexRow;
  EXPECT_EQ(DiscretePropertyRemove(&discrete_[0]), row);
  EXPECT_EQ(ptrDiscretePropertyTable->Row(row).eRowStatus, notInService);
  EXPECT_EQ(discrete_[0].usInitialized, 0);
  // The zeroed record is no longer ready, so a second remove answers kNoRow.
  EXPECT_EQ(DiscretePropertyRemove(&discrete_[0]), kNoRow);
}

TEST_F(DiscretePropertyTest, FindValue_AnswersFirstMatchingSlotBeforeTheEndMark) {
  Init(0, 3);  // values 1, 2, 3 (4 and 5 unsupported)
  DiscreteProperties& p = discrete_[0];
  // Value 3 sits in slot 2 and value 1 in slot 0. 0 and 6 are not values of this record.
  EXPECT_EQ(DiscretePropertiesFindValue(&p, 3), 2);
  EXPECT_EQ(DiscretePropertiesFindValue(&p, 1), 0);
  EXPECT_EQ(DiscretePropertiesFindValue(&p, 0), kNoRow);
  EXPECT_EQ(DiscretePropertiesFindValue(&p, 6), kNoRow);

  // The end mark in slot 1 stops the scan before slot 2 is checked.
  p.dvValues[1].usDiscreteValue = kEndOfDiscreteValues;
  EXPECT_EQ(DiscretePropertiesFindValue(&p, 3), kNoRow) << "the scan stops at 32767";
  EXPECT_EQ(DiscretePropertiesFindValue(nullptr, 1), kNoRow);
}

}  // namespace
