// The measurement and its scheduler on a real database (private IPC namespace) with
// the bus replaced: each step says what the sensor answers and what the jar must hold
// afterwards, so a failed or impossible fetch is seen to leave the old admittance.
#include "cellpoll/admittance.h"

#include <gtest/gtest.h>

#include "cellpoll/polling_cycles.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/testing/log_capture.h"
#include "common/testing/shared_database.h"

namespace {

// What the replaced bus answers and what it saw.
struct BusScript {
  // Whether each fetch try answers. When false, every try returns 1, so a measurement uses up all
  // kAdmitFetchTries tries on it.
  bool fetchAnswers = true;
  AdmittanceReply reply{};
  int starts = 0;
  int fetches = 0;
  uint8_t startData = 0;
};
// These are globals because the bus and clock hooks are plain function pointers with no context
// argument. SetUp resets both, so no test inherits another test's script or time.
BusScript g_script;
// Seconds shown by the replaced clock. Tests advance it to step across the 300 s of
// kAdmitSpacingSeconds without really waiting.
uint32_t g_now = 1000000;

int ScriptStart(int, int, uint8_t data) {
  ++g_script.starts;
  g_script.startData = data;
  return 1;  // a start nobody confirms: the measurement still goes on to the fetch
}
// Counts every try, answered or not, so a step can check that an unanswered fetch is retried
// exactly kAdmitFetchTries times.
int ScriptFetch(int, int, AdmittanceReply* reply) {
  ++g_script.fetches;
  if (!g_script.fetchAnswers) return 1;
  *reply = g_script.reply;
  return 0;
}
// Pauses are skipped, so the settle time (20 s for hardware version 98, below 112) and the 200 ms
// fetch spacing cost nothing.
void NoWait(uint32_t) {}
uint32_t ScriptClock() { return g_now; }
const AdmittanceBus kScriptBus = {ScriptStart, ScriptFetch, NoWait};

AdmittanceReply Counts(int jarType, uint16_t k, uint16_t v, uint16_t a) {
  AdmittanceReply reply{};
  reply.jarType = static_cast<uint8_t>(jarType);
  reply.measurementConstant = k;
  reply.batteryVoltageCount = v;
  reply.admittanceCount = a;
  return reply;
}

// Builds string 1 with a single jar (1, 1) of type 12 on the private database and swaps in the
// scripted bus and clock. TearDown puts back what the two setters returned, so later tests get
// their previous bus and clock.
class Admittance : public site_testing::SharedDatabaseTest {
 protected:
  void SetUp() override {
    SharedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    previousBus_ = SetAdmittanceBusForTest(&kScriptBus);
    previousClock_ = SetAdmittanceClockForTest(ScriptClock);
    // Past the first 3 cycles, so HandleAdmittanceMeasurements actually schedules the jar.
    SetPollingCyclesForTest(10);
    g_script = BusScript{};
    g_now = 1000000;
    ptrZulBatAgentObjects->usZulBatMeasurementInterval = 24;
    int16_t key[3] = {1, 0, 0};
    uint16_t row = EntityAdd(ptrZulBatStringIndex, key, active);
    ASSERT_NE(row, kNoRow);
    ptrZulBatStringObjects[row].usZulBatStringJars = 1;
    ptrZulBatStringObjects[row].usZulBatStringStatus = kStringNormal;
    int16_t jarKey[3] = {1, 1, 0};
    uint16_t jarRow = EntityAdd(ptrZulBatBatteryIndex, jarKey, active);
    ASSERT_NE(jarRow, kNoRow);
    ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
    jar.usZulBatJarSensorStatus = kJarNormal;
    jar.usZulBatJarSensorControl = kAdmitControlPeriodic;
    // The jar starts without a reading, so the first scheduled turn is due and also takes the
    // baseline.
    jar.usZulBatJarCellAdmittance = kNoReading;
    jar.usZulBatBatterySensorHardwareVersion = 98;
    jar.ucZulBatJarType = 12;
  }
  void TearDown() override {
    SetAdmittanceBusForTest(previousBus_);
    SetAdmittanceClockForTest(previousClock_);
    SetPollingCyclesForTest(0);
    SharedDatabaseTest::TearDown();
  }
  // Both accessors look the row up again on each call instead of keeping the row found in SetUp.
  ZulBatJarDefinations& Jar() { return ptrZulBatBatteryObjects[JarRowOf(1, 1)]; }
  ZulBatStringDefinations& String() { return ptrZulBatStringObjects[StringRowOf(1)]; }
  void Schedule() { HandleAdmittanceMeasurements(1, StringRowOf(1), 1, JarRowOf(1, 1)); }

  const AdmittanceBus* previousBus_ = nullptr;
  AdmitClock previousClock_ = nullptr;
  site_testing::LogCapture logs_;  // the measurement's event texts stay out of later tests
};

// One polling turn after another, with what the sensor answers and what must follow.
TEST_F(Admittance, StepsFromFirstMeasurementThroughFaultsToAChange) {
  struct Step {
    const char* name;
    uint32_t secondsLater;
    uint16_t control;  // set before the turn; 0 = leave
    bool answers;
    AdmittanceReply reply;
    int fetches;    // fetch tries this turn
    uint16_t cell;  // cell admittance after
    uint16_t baseline;
    int16_t change;
    uint16_t sensorStatus;
    uint16_t errorCode;
    uint32_t errors;  // admittance errors counted so far (from the start of the test)
  };
  // The error count runs for the whole process since start, so each step compares the growth from
  // this value, not the total.
  const uint32_t errorsBefore = AdmittanceErrorCount();
  // Worked numbers for the type 12 replies: 250 x 1000 / 166 = 1506.02 gives 1506 S per cell, and
  // 250 x 1000 / 238 = 1050.4 gives 1050, each times six cells. The change is (6300 - 9036) x 100
  // / 9036 = -30.3, which truncates to -30. Each forced step comes 600 s later, beyond the 300 s
  // spacing.
  const Step steps[] = {
      {"first measurement sets the admittance and the baseline", 0, 0, true,
       Counts(12, 250, 1000, 166), 1, 6 * 1506, 6 * 1506, 0, kJarNormal, 0, 0},
      {"not due again within the interval", 60, 0, true, Counts(12, 250, 1000, 238), 0, 6 * 1506,
       6 * 1506, 0, kJarNormal, 0, 0},
      {"forced measurement of a weaker jar moves the change", 600, kAdmitControlMeasureNow, true,
       Counts(12, 250, 1000, 238), 1, 6 * 1050, 6 * 1506, -30, kJarNormal, 0, 0},
      {"a fetch that never answers keeps the admittance and counts an error",
       600,
       kAdmitControlMeasureNow,
       false,
       {},
       kAdmitFetchTries,
       6 * 1050,
       6 * 1506,
       -30,
       kJarAdmittanceFailed,
       0,
       1},
      {"a zero constant keeps the admittance, no wild change", 600, kAdmitControlMeasureNow, true,
       Counts(12, 0, 1000, 238), 1, 6 * 1050, 6 * 1506, 0, kJarAdmittanceFailed,
       kAdmitErrorOutOfRange, 2},
      {"a saturated voltage count likewise", 600, kAdmitControlMeasureNow, true,
       Counts(12, 250, 0xFFFF, 238), 1, 6 * 1050, 6 * 1506, 0, kJarAdmittanceFailed,
       kAdmitErrorOutOfRange, 3},
      {"a count at the contact value: error A + 8000", 600, kAdmitControlMeasureNow, true,
       Counts(12, 250, 1000, 2), 1, 6 * 1050, 6 * 1506, 0, kJarAdmittanceFailed, 8002, 4},
      {"a good measurement clears the error and restores the change", 600, kAdmitControlMeasureNow,
       true, Counts(12, 250, 1000, 166), 1, 6 * 1506, 6 * 1506, 0, kJarNormal, 0, 4},
      {"the sensor's own code is kept, the admittance stays", 600, kAdmitControlMeasureNow, true,
       Counts(12, 250, 1000, 0x1234), 1, 6 * 1506, 6 * 1506, 0, kJarNormal, 0x1234, 4},
  };
  // The steps run in order against the same jar. Each one inherits the admittance, baseline and
  // error left by the one before, so reordering or removing a row changes what the later rows must
  // expect.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    g_now += step.secondsLater;
    if (step.control != 0) Jar().usZulBatJarSensorControl = step.control;
    g_script.fetchAnswers = step.answers;
    g_script.reply = step.reply;
    g_script.fetches = 0;
    Schedule();
    // Zero for the step inside the measurement interval shows no fetch was tried. kAdmitFetchTries
    // for the silent sensor shows every try was spent.
    EXPECT_EQ(g_script.fetches, step.fetches);
    EXPECT_EQ(Jar().usZulBatJarCellAdmittance, step.cell);
    EXPECT_EQ(Jar().usZulBatJarCellInitialAdmittance, step.baseline);
    EXPECT_EQ(Jar().sZulBatJarCellAdmittanceChange, step.change);
    EXPECT_EQ(Jar().usZulBatJarSensorStatus, step.sensorStatus);
    EXPECT_EQ(Jar().usZulBatJarAdmittanceErrorCode, step.errorCode);
    EXPECT_EQ(AdmittanceErrorCount() - errorsBefore, step.errors);
    // After every turn, forced or failed, the control is back at periodic. The string records a
    // measurement, and its admittance summary bit stays clear.
    EXPECT_EQ(Jar().usZulBatJarSensorControl, kAdmitControlPeriodic);
    EXPECT_EQ(String().zulBatStringMeasurement, 1);
    EXPECT_EQ(String().ucZulBatStringSummaryStatus & kSummaryAdmittanceBit, 0);
  }
  EXPECT_NE(Jar().cZulBatJarInitialAdmittanceTime[0], 0);
  EXPECT_NE(Jar().iZulBatJarAdmittanceStoppedTime, 0);  // the temperature cool-down runs
}

TEST_F(Admittance, StartIsSentOnceWithTheStepOfTheJarType) {
  Jar().ucZulBatJarType = 2;
  g_script.reply = Counts(2, 250, 1000, 100);
  // Called directly, bypassing the scheduler. The unconfirmed start is still sent only once, and
  // 3012 matches 250 x 1000 / (100 - 17), where 17 is the default contact admittance for type 2.
  MeasureAdmittance(1, 1);
  EXPECT_EQ(g_script.starts, 1);
  EXPECT_EQ(g_script.startData, 2);
  EXPECT_EQ(Jar().usZulBatJarCellAdmittance, 3012);
}

TEST_F(Admittance, ForcedStartsKeepTheirSpacing) {
  g_script.reply = Counts(12, 250, 1000, 166);
  Jar().usZulBatJarSensorControl = kAdmitControlMeasureNow;
  EXPECT_EQ(MeasureAdmittance(1, 1), 6 * 1506);
  // 299 s is one short of kAdmitSpacingSeconds, so the second forced call must wait. It returns 0,
  // marks the jar delayed and sends no start.
  g_now += 299;
  EXPECT_EQ(MeasureAdmittance(1, 1), 0);
  EXPECT_EQ(Jar().zulBatBatteryMeasurementDelayed, 1);
  EXPECT_EQ(g_script.starts, 1);
}

TEST_F(Admittance, SensorBusyCodePushesTheNextStartBack) {
  g_script.reply = Counts(12, 250, 1000, kAdmitSensorBusyCode);
  MeasureAdmittance(1, 1);
  // 301 s clears the ordinary spacing, yet the busy code 0x1800 still holds the next start back,
  // so the forced call returns 0.
  g_now += 301;
  Jar().usZulBatJarSensorControl = kAdmitControlMeasureNow;
  EXPECT_EQ(MeasureAdmittance(1, 1), 0);
  EXPECT_EQ(g_script.starts, 1);
}

TEST_F(Admittance, DischargeRefusesAllButForcedMeasurements) {
  ptrCommonVolatileMemory->cDischarge = 1;
  g_script.reply = Counts(12, 250, 1000, 166);
  // Without a forced control, the discharge flag yields kNoReading before any start is sent.
  EXPECT_EQ(MeasureAdmittance(1, 1), kNoReading);
  EXPECT_EQ(g_script.starts, 0);
  Jar().usZulBatJarSensorControl = kAdmitControlMeasureNow;
  EXPECT_EQ(MeasureAdmittance(1, 1), 6 * 1506);
}

TEST_F(Admittance, FaultedJarIsNotMeasured) {
  Jar().usZulBatJarSensorStatus = kJarSensorFault;
  Jar().usZulBatJarCellAdmittance = 4000;
  // A faulted jar hands back its stored admittance unchanged and never touches the bus.
  EXPECT_EQ(MeasureAdmittance(1, 1), 4000);
  EXPECT_EQ(g_script.starts, 0);
}

TEST_F(Admittance, BaselineControlTakesTheResultAsBaseline) {
  // The old baseline of 9000 must be replaced by this result, 6 x 1050 = 6300, which leaves a
  // change of 0 against itself.
  Jar().usZulBatJarCellInitialAdmittance = 9000;
  Jar().usZulBatJarSensorControl = kAdmitControlMeasureBaseline;
  g_script.reply = Counts(12, 250, 1000, 238);
  Schedule();
  EXPECT_EQ(Jar().usZulBatJarCellInitialAdmittance, 6 * 1050);
  EXPECT_EQ(Jar().usZulBatJarSensorControl, kAdmitControlPeriodic);
  EXPECT_EQ(Jar().sZulBatJarCellAdmittanceChange, 0);
}

}  // namespace
