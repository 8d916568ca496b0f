// Equalize on a real database (private IPC namespace) with the bus replaced: a high
// jar is started, and every stop condition ends it; a silent or faulted jar never
// gets a start.
#include "cellpoll/equalize.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/status_codes.h"
#include "common/testing/log_capture.h"
#include "common/testing/shared_database.h"
#include "common/util/ticks.h"

namespace {

// Scripted sensor side shared by the fake bus functions and the assertions: each call counts
// itself, and start and stop set sensorStatus to 2 or 1, so a later query reports what the last
// command left.
struct BusScript {
  // When false, every bus call returns 1 and leaves the status untouched, which the tests use as a
  // sensor that never answers.
  bool answers = true;
  uint8_t sensorStatus = 1;  // what the sensor reports
  int queries = 0, starts = 0, stops = 0;
  uint8_t code = 0;
  uint16_t value = 0;
};
// A global, because the bus takes plain function pointers with no context argument; SetUp resets
// it to its defaults before each test.
BusScript g_bus;

// Counts every attempt, answered or not, so the silent-jar test can compare the number of queries
// with kEqTries.
int Query(int, int, uint8_t* status) {
  ++g_bus.queries;
  if (!g_bus.answers) return 1;
  *status = g_bus.sensorStatus;
  return 0;
}
// Records the code and value the controller sent and replies 2, one of the two statuses the header
// names as equalizing.
int Start(int, int, uint8_t code, uint16_t value, uint8_t* status) {
  ++g_bus.starts;
  if (!g_bus.answers) return 1;
  g_bus.code = code;
  g_bus.value = value;
  g_bus.sensorStatus = 2;
  *status = 2;
  return 0;
}
// Replies 1, the same not-equalizing status the fixture gives every jar at the start.
int Stop(int, int, uint8_t* status) {
  ++g_bus.stops;
  if (!g_bus.answers) return 1;
  g_bus.sensorStatus = 1;
  *status = 1;
  return 0;
}
// The result depends only on answers, so the calibration test can fail one request and then let
// the next one succeed.
int Calibrate(int, int) { return g_bus.answers ? 0 : 1; }
// Skips the pause between tries, so the five silent tries of the no-answer case cost no real time.
void NoWait(uint32_t) {}
// A fixed hour means the hour counters never see an hour change between two calls in one test.
int Hour() { return 3; }
// The initializer order must match the fields of EqualizeBus: query, start, stop,
// calibrateElectrolyte, wait.
const EqualizeBus kScriptBus = {Query, Start, Stop, Calibrate, NoWait};

// One string of four jars on a private database, in which jar 4 at 2210 mV is the only jar above
// the middle of the string.
class Equalizing : public site_testing::SharedDatabaseTest {
 protected:
  // Worked numbers: lowest 2190 and highest 2210 give a target of (2190 + 2210) / 2 = 2200 and a
  // spread of 20, so jar 4 is 10 mV high and the start sent carries code 6 and value 733, as the
  // first test asserts.
  void SetUp() override {
    SharedDatabaseTest::SetUp();
    // A fatal failure in the base SetUp leaves the segments unusable, so nothing below may touch
    // them.
    if (HasFatalFailure()) return;
    // The setters return the bus and hour source they replace; TearDown puts them back in the same
    // way.
    previousBus_ = SetEqualizeBusForTest(&kScriptBus);
    previousHour_ = SetEqualizeHourForTest(Hour);
    // Reset after the bus is installed, so no count from an earlier test is carried over.
    g_bus = BusScript{};
    ptrCommonVolatileMemory->usSiteControllerInitComplete = 55;
    // One hour in ms; the no-temperature case below moves the measure time 3600001 ms back, one ms
    // past this interval.
    ptrCommonNonvolatileMemory->maximumTemperatureMeasurementInterval = 3600000;
    // Virtual strings are switched on, so the discharge case below is the only one that produces
    // kEqDischargeOrNoVirtualString.
    ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = 1;
    int16_t key[3] = {1, 0, 0};
    uint16_t row = EntityAdd(ptrZulBatStringIndex, key, active);
    ASSERT_NE(row, kNoRow);
    ZulBatStringDefinations& s = ptrZulBatStringObjects[row];
    s.usZulBatStringJars = 4;
    s.usZulBatStringStatus = kStringNormal;
    // Equalizing is enabled on the string; the disabled case below switches it to 2.
    s.ucZulBatStringEqualizationControl = 1;
    s.ucZulBatStringSensorCount = 4;
    s.usZulBatStringJarVoltageLowestHiRes = 2190;
    s.usZulBatStringJarVoltageHighestHiRes = 2210;
    s.usZulBatStringJarVoltageDeltaHiRes = 20;
    for (int j = 1; j <= 4; ++j) {
      int16_t jarKey[3] = {1, static_cast<int16_t>(j), 0};
      uint16_t jarRow = EntityAdd(ptrZulBatBatteryIndex, jarKey, active);
      ASSERT_NE(jarRow, kNoRow);
      ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
      jar.usZulBatJarSensorStatus = kJarNormal;
      jar.usZulBatBatterySensorHardwareVersion = 96;
      // Type 2 on hardware 96 is the same pair that TwoVolt uses in the unit test, which is why
      // both tests expect code 6 and value 733.
      jar.ucZulBatJarType = 2;
      // Jars 1 to 3 sit 5 mV below the 2200 target and are never started.
      jar.usZulBatJarVoltageHiRes = j == 4 ? 2210 : 2195;
      jar.sZulBatJarTemperature = 25;
      // Measured one ms ago, so the temperature is fresh for the whole test.
      jar.iZulBatJarTemperatureMeasureTime = static_cast<int32_t>(get_ms() - 1);
      // Status 1 is the same not-equalizing status that the fake Stop returns.
      jar.zulBatJarEqualizationStatus = 1;
    }
  }
  void TearDown() override {
    SetEqualizeBusForTest(previousBus_);
    SetEqualizeHourForTest(previousHour_);
    SharedDatabaseTest::TearDown();
  }

 public:
  // The row is looked up on every call, so no test holds a reference to a record across
  // CreateBattery.
  ZulBatJarDefinations& Jar(int j) { return ptrZulBatBatteryObjects[JarRowOf(1, j)]; }
  ZulBatStringDefinations& String() { return ptrZulBatStringObjects[StringRowOf(1)]; }

 protected:
  const EqualizeBus* previousBus_ = nullptr;
  EqualizeHourSource previousHour_ = nullptr;
  site_testing::LogCapture logs_;
};

// The first call starts jar 4, and then every listed condition must end a running equalization
// with its own status code.
TEST_F(Equalizing, HighJarStartsAndEachStopConditionEndsIt) {
  Equalize(1, 4);
  ASSERT_EQ(g_bus.starts, 1);
  EXPECT_EQ(g_bus.code, 6);
  EXPECT_EQ(g_bus.value, 733);
  EXPECT_EQ(Jar(4).zulBatJarEqualizationStatus, 2);
  EXPECT_EQ(Jar(4).ucZulBatJarEqualizationCurrent, 1);
  EXPECT_NE(Jar(4).iZulBatJarEqualizeStoppedTime, 0);  // temperature readings held back
  // The run's start stamp, from which the seconds are counted when the run stops.
  EXPECT_NE(Jar(4).uiZulBatJarDischargeStartTime, 0u);
  // The string's nominal voltage ends up at the 2200 mV target.
  EXPECT_EQ(String().zulBatStringNominalVoltage, 2200);

  // Each entry applies one change, expects a stop with the given status, and then undoes the
  // change so the next entry begins from a jar that can be started again.
  struct Condition {
    const char* name;
    std::function<void(Equalizing*)> apply, undo;
    uint8_t status;
  };
  const Condition conditions[] = {
      {"71 degrees", [](Equalizing* t) { t->Jar(4).sZulBatJarTemperature = 71; },
       [](Equalizing* t) { t->Jar(4).sZulBatJarTemperature = 25; }, kEqTooHot},
      {"string equalizing disabled",
       [](Equalizing* t) { t->String().ucZulBatStringEqualizationControl = 2; },
       [](Equalizing* t) { t->String().ucZulBatStringEqualizationControl = 1; }, kEqDisabled},
      {"discharge", [](Equalizing*) { ptrCommonVolatileMemory->cDischarge = 1; },
       [](Equalizing*) { ptrCommonVolatileMemory->cDischarge = 0; },
       kEqDischargeOrNoVirtualString},
      {"string status not normal",
       [](Equalizing* t) { t->String().usZulBatStringStatus = kStringSensorFault; },
       [](Equalizing* t) { t->String().usZulBatStringStatus = kStringNormal; },
       kEqStringNotNormal},
      {"jar measuring its admittance",
       [](Equalizing* t) { t->Jar(4).usZulBatJarSensorStatus = kJarAdmittanceSet; },
       [](Equalizing* t) { t->Jar(4).usZulBatJarSensorStatus = kJarNormal; },
       kEqSensorNotNormal},
      {"no temperature for an hour",
       [](Equalizing* t) {
         t->Jar(4).iZulBatJarTemperatureMeasureTime = static_cast<int32_t>(get_ms() - 3600001u);
       },
       [](Equalizing* t) { t->Jar(4).iZulBatJarTemperatureMeasureTime = static_cast<int32_t>(get_ms() - 1); },
       kEqNoTemperature},
      {"jar no longer high", [](Equalizing* t) { t->Jar(4).usZulBatJarVoltageHiRes = 2200; },
       [](Equalizing* t) { t->Jar(4).usZulBatJarVoltageHiRes = 2210; }, kEqNotNeeded},
  };
  // Each pass restarts the jar first, so each condition is checked against a run that is really
  // going.
  for (const Condition& c : conditions) {
    SCOPED_TRACE(c.name);
    Equalize(1, 4);  // running again
    ASSERT_EQ(g_bus.sensorStatus, 2);
    const int stopsBefore = g_bus.stops;
    // Moves the start 5000 ms back, so whichever condition stops the run adds exactly 5 seconds.
    Jar(4).uiZulBatJarDischargeStartTime = get_ms() - 5000;  // a run of five seconds
    const int secondsBefore = Jar(4).usZulBatJarEqualizeSeconds;
    c.apply(this);
    Equalize(1, 4);
    EXPECT_EQ(g_bus.stops, stopsBefore + 1);
    EXPECT_EQ(g_bus.sensorStatus, 1);
    EXPECT_EQ(Jar(4).zulBatJarEqualizationStatus, c.status);
    EXPECT_EQ(Jar(4).usZulBatJarEqualizeSeconds, secondsBefore + 5);  // whichever way it stopped
    c.undo(this);
  }
}

// The sensor reports 1 while the record still says 2: the run is counted from the stamp (90000 ms
// gives 90 s) and the stamp is cleared.
TEST_F(Equalizing, EqualizedSecondsAreCountedWhenTheSensorStops) {
  Equalize(1, 4);
  Jar(4).uiZulBatJarDischargeStartTime = get_ms() - 90000;
  g_bus.sensorStatus = 1;  // the sensor ended on its own
  // 2205 mV is not more than the step above 2200, so the decision would leave the jar alone; the
  // end is seen only through the sensor's status.
  Jar(4).usZulBatJarVoltageHiRes = 2205;
  Equalize(1, 4);
  EXPECT_EQ(Jar(4).usZulBatJarEqualizeSeconds, 90);
  EXPECT_EQ(Jar(4).uiZulBatJarDischargeStartTime, 0u);
}

// A hand-advanced clock for the rediscovery test, starting at 1000000 ms.
uint32_t g_nowMs = 1000000;
uint32_t FakeNow() { return g_nowMs; }

// A rediscovery recreates every jar (CreateBattery clears the record's start stamp)
// while the sensor goes on equalizing: the run is counted from its real start, and a
// run that ended is never counted again from the kept stamp.
TEST_F(Equalizing, RunGoesOnThroughARediscovery) {
  const TickSource previous = SetTickSource(FakeNow);
  Jar(4).usZulBatBatteryInitialized = kJarReady;  // an existing jar keeps its values
  Equalize(1, 4);
  ASSERT_EQ(g_bus.sensorStatus, 2);
  g_nowMs += 10000;  // the discovery's ten seconds
  ASSERT_NE(CreateBattery(1, 4, 2), kNoRow);
  // The record stamp is gone, so the 13 seconds asserted below cannot come from the recreated
  // record.
  ASSERT_EQ(Jar(4).uiZulBatJarDischargeStartTime, 0u);
  // The measure time is set against the fake clock so the temperature check does not stop the run.
  Jar(4).iZulBatJarTemperatureMeasureTime = static_cast<int32_t>(g_nowMs - 1);
  Equalize(1, 4);  // still high
  // 10000 ms before the rediscovery plus 3000 ms after it gives the 13 s asserted below.
  g_nowMs += 3000;
  // At the target the decision stops the run with kEqNotNeeded.
  Jar(4).usZulBatJarVoltageHiRes = 2200;
  Equalize(1, 4);
  EXPECT_EQ(g_bus.sensorStatus, 1);
  EXPECT_EQ(Jar(4).usZulBatJarEqualizeSeconds, 13);

  // Stopped, then recreated again: nothing left to resume or count twice.
  ASSERT_NE(CreateBattery(1, 4, 2), kNoRow);
  // Another 5000 ms must not be added, because the run already ended before this recreation.
  g_nowMs += 5000;
  Jar(4).iZulBatJarTemperatureMeasureTime = static_cast<int32_t>(g_nowMs - 1);
  Equalize(1, 4);
  EXPECT_EQ(Jar(4).uiZulBatJarDischargeStartTime, 0u);
  EXPECT_EQ(Jar(4).usZulBatJarEqualizeSeconds, 13);
  SetTickSource(previous);
}

// A faulted sensor or a string that is not normal is turned away before any bus exchange; a silent
// sensor uses up all its tries and never gets a start or a stop.
TEST_F(Equalizing, FaultedOrSilentJarNeverStarts) {
  Jar(4).usZulBatJarSensorStatus = kJarSensorFault;
  Equalize(1, 4);
  EXPECT_EQ(g_bus.queries + g_bus.starts, 0);
  EXPECT_EQ(Jar(4).zulBatJarEqualizationStatus, kEqSensorNotNormal);

  Jar(4).usZulBatJarSensorStatus = kJarNormal;
  String().usZulBatStringStatus = kStringDisconnected;
  Equalize(1, 4);
  EXPECT_EQ(g_bus.queries + g_bus.starts, 0);

  String().usZulBatStringStatus = kStringNormal;
  // Every try fails, so exactly kEqTries queries are made and each is added to the error total.
  g_bus.answers = false;
  const uint16_t errors = TotalEqualizeComErrorCount();
  Equalize(1, 4);
  EXPECT_EQ(g_bus.queries, kEqTries);
  EXPECT_EQ(g_bus.starts + g_bus.stops, 0);
  EXPECT_EQ(Jar(4).zulBatJarEqualizationStatus, kEqNoAnswer);
  EXPECT_EQ(TotalEqualizeComErrorCount() - errors, kEqTries);
}

// With equalizing disabled, the first call sends one stop, and the calls after it make no exchange
// at all, not even a query.
TEST_F(Equalizing, HeldJarCostsNoExchangeCycleAfterCycle) {
  String().ucZulBatStringEqualizationControl = 2;
  Equalize(1, 1);
  Equalize(1, 1);
  Equalize(1, 1);
  EXPECT_EQ(g_bus.stops, 1);
  EXPECT_EQ(g_bus.queries, 0);
  EXPECT_EQ(Jar(1).zulBatJarEqualizationStatus, kEqDisabled);
}

// A calibration request, control 2, stays at 2 until the sensor answers and then becomes 1.
TEST_F(Equalizing, ElectrolyteCalibrationIsMarkedDoneOnAnAnswer) {
  Jar(2).ucZulBatJarElectrolyteCalibrationControl = 2;
  g_bus.answers = false;
  CalibrateElectrolyteLevel(1, 2, JarRowOf(1, 2));
  EXPECT_EQ(Jar(2).ucZulBatJarElectrolyteCalibrationControl, 2);
  g_bus.answers = true;
  CalibrateElectrolyteLevel(1, 2, JarRowOf(1, 2));
  EXPECT_EQ(Jar(2).ucZulBatJarElectrolyteCalibrationControl, 1);
}

}  // namespace
