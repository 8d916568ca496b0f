// The equalize decision, its jar-type table, the hour counters and the electrolyte
// debounce, as tables of named cases.
#include "cellpoll/equalize.h"

#include <gtest/gtest.h>

#include "common/records/sentinels.h"
#include "common/records/status_codes.h"

namespace {

// Type 2 jar on hardware 96 with normal sensor and string at 25 degrees; the arguments are the
// jar's mV, the target and the spread.
EqualizeInputs TwoVolt(int32_t jar, int32_t target, int32_t spread) {
  return {2, 96, jar, target, spread, kJarNormal, kStringNormal, 25};
}

// Each case gives its inputs and the expected decision; stop cases name the stored status, and
// start and leave cases name the code and value.
TEST(DecideEqualizeTest, StartsOnlyAHighJarAndStopsOnEveryCondition) {
  struct Case {
    const char* name;
    EqualizeInputs in;
    EqualizeAction action;
    uint8_t status;
    uint8_t code;
    uint16_t value;
  };
  // Every variant is 6 mV above the target with a spread of 4, like the first start case, so each
  // differs from a start by one field only.
  EqualizeInputs hot = TwoVolt(2206, 2200, 4);
  hot.temperature = 71;
  EqualizeInputs warm = TwoVolt(2206, 2200, 4);
  warm.temperature = 70;
  EqualizeInputs faulted = TwoVolt(2206, 2200, 4);
  faulted.sensorStatus = kJarSensorFault;
  EqualizeInputs measuring = TwoVolt(2206, 2200, 4);
  measuring.sensorStatus = kJarAdmittanceSet;
  EqualizeInputs disconnected = TwoVolt(2206, 2200, 4);
  disconnected.stringStatus = kStringDisconnected;
  EqualizeInputs inAlarm = TwoVolt(2206, 2200, 4);
  inAlarm.stringStatus = kStringAlarm;
  EqualizeInputs noTemperature = TwoVolt(2206, 2200, 4);
  // The no-reading marker passed as a temperature must not count as a hot jar.
  noTemperature.temperature = static_cast<int16_t>(kNoReading);
  // Worked edges for 2 V jars: 2206 starts and 2205 leaves at target 2200, a spread of 3 stops and
  // 4 starts, and a spread of 30 switches to the high-current code 29.
  const Case cases[] = {
      {"6 mV above the target starts at low current", TwoVolt(2206, 2200, 4),
       EqualizeAction::kStart, 0, 6, 733},
      {"5 mV above leaves it as it is", TwoVolt(2205, 2200, 4), EqualizeAction::kLeave, 0, 6, 733},
      {"at the target stops", TwoVolt(2200, 2200, 4), EqualizeAction::kStop, kEqNotNeeded, 0, 0},
      {"spread too small stops", TwoVolt(2210, 2200, 3), EqualizeAction::kStop, kEqNotNeeded, 0, 0},
      {"wide spread starts at high current", TwoVolt(2240, 2200, 30), EqualizeAction::kStart, 0,
       29, 733},
      {"target above the 2 V window", TwoVolt(2410, 2401, 4), EqualizeAction::kStop,
       kEqTargetOutsideWindow, 0, 0},
      {"12 V jar on hardware 66 cannot equalize",
       {12, 66, 13600, 13500, 40, kJarNormal, kStringNormal, 25}, EqualizeAction::kStop,
       kEqCannotEqualize, 0, 0},
      {"12 V jar on hardware 98", {12, 98, 13600, 13500, 40, kJarNormal, kStringNormal, 25},
       EqualizeAction::kStart, 0, 23, 806},
      {"12 V jar on old hardware", {12, 40, 13600, 13500, 120, kJarNormal, kStringNormal, 25},
       EqualizeAction::kStart, 0, 64, 826},
      {"unknown jar type", {5, 96, 5600, 5500, 40, kJarNormal, kStringNormal, 25},
       EqualizeAction::kStop, kEqCannotEqualize, 0, 0},
      {"71 degrees stops", hot, EqualizeAction::kStop, kEqTooHot, 0, 0},
      {"70 degrees starts", warm, EqualizeAction::kStart, 0, 6, 733},
      {"no temperature reading is not a hot jar", noTemperature, EqualizeAction::kStart, 0, 6, 733},
      {"faulted sensor stops", faulted, EqualizeAction::kStop, kEqSensorNotNormal, 0, 0},
      {"measuring sensor stops", measuring, EqualizeAction::kStop, kEqSensorNotNormal, 0, 0},
      {"disconnected string stops", disconnected, EqualizeAction::kStop, kEqStringNotNormal, 0, 0},
      {"string in alarm still equalizes", inAlarm, EqualizeAction::kStart, 0, 6, 733},
  };
  // Stop cases check only the status; start and leave cases both check code and value, so a leave
  // decision still carries the code and value a start would send.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EqualizeDecision d = DecideEqualize(c.in);
    EXPECT_EQ(static_cast<int>(d.action), static_cast<int>(c.action));
    if (c.action == EqualizeAction::kStop) {
      EXPECT_EQ(d.status, c.status);
    } else {
      EXPECT_EQ(d.code, c.code);
      EXPECT_EQ(d.value, c.value);
    }
  }
}

// Every type and hardware pair that can equalize must give a start value strictly between 400 and
// 1000 and a window whose low end is below its high end; pairs that return nonzero are skipped.
TEST(EqualizeParametersTest, ValuesFitTheStartCommand) {
  for (int type : {1, 2, 3, 4, 6, 12, 16}) {
    for (int hw : {0, 40, 64, 65, 80, 98, 99, 118, 145}) {
      EqualizeParameters p;
      if (EqualizeParametersFor(type, hw, &p) != 0) continue;
      // Tags the trace with both numbers, for example type 12 on hardware 98 shows as 12098.
      SCOPED_TRACE(type * 1000 + hw);
      EXPECT_GT(p.value, 400);
      EXPECT_LT(p.value, 1000);
      EXPECT_LT(p.windowLow, p.windowHigh);
    }
  }
}

// Counters start at 120 seconds with the hour not recorded and updates blocked; the first hour is
// only recorded, and later changes move the seconds into the previous-hour count.
TEST(RollEqualizeHourTest, SecondsMoveToThePreviousHourOnAChange) {
  struct Step {
    const char* name;
    int hour;
    uint16_t seconds, perHour;
    uint8_t recorded, block;
  };
  // kEqHourNotRecorded as the recorded hour marks the first call, which only stores the hour.
  EqualizeHour c{120, 0, kEqHourNotRecorded, 1};
  const Step steps[] = {
      {"blocked: the first hour is only recorded", 5, 120, 0, 5, 1},
      {"same hour: nothing", 5, 120, 0, 5, 1},
      {"a real change rolls and lifts the block", 6, 0, 120, 6, 0},
      {"next change rolls again", 7, 0, 0, 7, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    RollEqualizeHour(&c, step.hour);
    EXPECT_EQ(c.seconds, step.seconds);
    EXPECT_EQ(c.secondsPerHour, step.perHour);
    EXPECT_EQ(c.hourRecorded, step.recorded);
    EXPECT_EQ(c.blockUpdate, step.block);
    if (step.hour == 6) c.seconds = 0;
  }
}

// Each digit is one reading, fed in order, and the level after the last reading is checked.
TEST(ElectrolyteTest, DebouncedLevels) {
  struct Case {
    const char* name;
    int hardware;
    uint16_t startLevel;
    const char* readings;  // digits, one reading each
    uint16_t level;
  };
  // Worked patterns: a reading of 1 sets level 2 at once, ten 2s set 3, ten 3s set 4, five 6s set
  // 5, a 0 counts like a 6 except on a level-1 jar, and 4, 5 or 7 clear the count.
  const Case cases[] = {
      {"no probe on this hardware", 120, 2, "3333333333", 1},
      {"a good reading at once", 96, 5, "1", 2},
      {"nine low readings keep the level", 96, 2, "222222222", 2},
      {"the tenth sets low", 96, 2, "2222222222", 3},
      {"a good reading in between restarts the count", 96, 2, "22222122222", 2},
      {"ten warnings", 96, 2, "3333333333", 4},
      {"four missing readings keep the level", 96, 2, "6666", 2},
      {"the fifth: sensor com", 96, 2, "66666", 5},
      {"zeros on a level-1 jar stay 1", 96, 1, "00000000", 1},
      {"zeros count like sixes otherwise", 96, 2, "00600", 5},
      {"4, 5 and 7 clear the count", 96, 2, "2222222224222222222", 2},
      {"a changed pattern starts over", 96, 2, "222222222333", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault count of 16 puts 1 in the high nibble and 0 in the low nibble, so each case starts
    // with no repeats counted.
    ElectrolyteState state{c.startLevel, 16};
    for (const char* r = c.readings; *r != '\0'; ++r)
      state = NextElectrolyteState(state, c.hardware, static_cast<uint8_t>(*r - '0'));
    EXPECT_EQ(state.level, c.level);
  }
}

}  // namespace
