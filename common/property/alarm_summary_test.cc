/*
 * A table-driven check that each analog and discrete state code reaches the right major or minor
 * set and summary bit. It checks this both through the Process functions and through the Get
 * functions on a value-initialised record holding that state.
 */
#include "common/property/alarm_summary.h"

#include <gtest/gtest.h>

namespace {

struct SummaryCase {
  int32_t state;
  bool discrete;
  uint32_t major;   // expected major set for bit 0x10
  uint32_t minor;
  uint8_t summary;  // expected string summary, also the GetXAlarmStatus bits
};

const SummaryCase kCases[] = {
    {casNominal, false, 0, 0, 0},          {casHIHI, false, 0x10, 0, kSummaryMajorBit},
    {casLOLO, false, 0x10, 0, kSummaryMajorBit}, {casHI, false, 0, 0x10, kSummaryMinorBit},
    {casLO, false, 0, 0x10, kSummaryMinorBit},   {dasNominal, true, 0, 0, 0},
    {dasDiscreteMajor, true, 0x10, 0, kSummaryMajorBit},
    {dasDiscreteMinor, true, 0, 0x10, kSummaryMinorBit},
    // Codes of the other kind mean nothing here.
    {dasDiscreteMajor, false, 0, 0, 0},    {casHIHI, true, 0, 0, 0},
};

TEST(AlarmSummaryTest, EachStateFoldsIntoItsSetAndKeepsEarlierBits) {
  for (const SummaryCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state
                                    << (c.discrete ? " discrete" : " analog"));
    // Major starts at 0x1 and minor at 0x2, so expecting 0x1 | c.major and 0x2 | c.minor proves
    // folding only adds bits. The string summary starts at 0, so it must equal c.summary exactly.
    WorkingAlarmStatus summary{0x1, 0x2, 0};
    if (c.discrete) {
      ProcessSummaryAlarmStatusDiscrete(c.state, 0x10, &summary);
    } else {
      ProcessSummaryAlarmStatusAnalog(c.state, 0x10, &summary);
    }
    EXPECT_EQ(summary.workingSummaryMajorAlarmStatus, 0x1u | c.major);
    EXPECT_EQ(summary.workingSummaryMinorAlarmStatus, 0x2u | c.minor);
    EXPECT_EQ(summary.workingStringSummaryStatus, c.summary);

    uint32_t status;
    if (c.discrete) {
      DiscreteProperties record{};
      record.enumDiscreteAlarmState = static_cast<DiscreteAlarmState>(c.state);
      // Starting from 0x100 checks that the Get functions keep bits already in status. For
      // example, casHIHI must give 0x100 | kSummaryMajorBit, and nominal must give 0x100 alone.
      status = GetDiscreteAlarmStatus(&record, 0x100);
    } else {
      AnalogProperties record{};
      record.enumCurrentAlarmState = static_cast<cas>(c.state);
      status = GetAnalogAlarmStatus(&record, 0x100);
    }
    EXPECT_EQ(status, 0x100u | c.summary);
  }
}

}  // namespace
