// Runs in a private IPC namespace: the whole database is created with its real keys.
#include "cellpoll/readings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/records/property_records.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/util/ticks.h"
#include "common/testing/log_capture.h"
#include "common/testing/shared_database.h"

namespace {

// A decoded measurement reply with the given raw counts.
MeasurementReply Reply(int jarType, uint16_t temperature, uint16_t jarVoltage,
                       uint16_t stringVoltage) {
  // The reply is value-initialized, so fields not set here are 0. Firmware 3 shows up as 48 in the
  // sensor version.
  MeasurementReply reply{};
  reply.firmwareVersion = 3;
  reply.jarType = static_cast<uint8_t>(jarType);
  reply.rawTemperature = temperature;
  reply.rawJarVoltage = jarVoltage;
  reply.rawStringVoltage = stringVoltage;
  return reply;
}

class Readings : public site_testing::SharedDatabaseTest {
 protected:
  void SetUp() override {
    SharedDatabaseTest::SetUp();
    // Leaving at once after a fatal setup failure keeps the test from writing through a pointer to
    // shared memory that may not be attached.
    if (HasFatalFailure()) return;
    ptrCommonVolatileMemory->usSiteControllerInitComplete = 55;
  }

  // String `number` with `jars` jars of the given type and sensor hardware, all normal.
  ZulBatStringDefinations& MakeString(int number, int jars, int hardware = 100) {
    // String keys are {string, 0, 0} and jar keys are {string, jar, 0}, the order in which the
    // disconnect event reads sRowIndex.
    int16_t key[3] = {static_cast<int16_t>(number), 0, 0};
    uint16_t row = EntityAdd(ptrZulBatStringIndex, key, active);
    EXPECT_NE(row, kNoRow);
    ZulBatStringDefinations& s = ptrZulBatStringObjects[row];
    s.usZulBatStringJars = static_cast<uint16_t>(jars);
    s.usZulBatStringStatus = kStringNormal;
    // The test treats 1 as not discharging, so the temperature cooldown applies unless a test
    // changes it.
    s.usZulBatStringDischargeStatus = 1;
    // With the ripple current missing, the jar ripple voltage stays kNoReading.
    s.usZulBatStringRippleCurrentHiRes = static_cast<uint16_t>(kNoReading);
    for (int j = 1; j <= jars; ++j) {
      int16_t jarKey[3] = {static_cast<int16_t>(number), static_cast<int16_t>(j), 0};
      uint16_t jarRow = EntityAdd(ptrZulBatBatteryIndex, jarKey, active);
      EXPECT_NE(jarRow, kNoRow);
      ZulBatJarDefinations& jar = ptrZulBatBatteryObjects[jarRow];
      jar.usZulBatJarSensorStatus = kJarNormal;
      jar.usZulBatBatterySensorHardwareVersion = static_cast<uint16_t>(hardware);
      // Jars start at kNoReading, so the computed string voltage counts only the jars already
      // converted.
      jar.usZulBatJarVoltageHiRes = static_cast<uint16_t>(kNoReading);
    }
    return s;
  }
  ZulBatJarDefinations& Jar(int s, int j) { return ptrZulBatBatteryObjects[JarRowOf(s, j)]; }
};

TEST(ScaleTablesTest, SensorFamilies) {
  struct Case {
    int type, hardware;
    int32_t fullScale, step, stringFullScale;
    TemperatureScale temperature;
  };
  // The rows sit on the branch edges: hardware 15, 16 and 63, 66 (in the jar-voltage list but not
  // the string list), 70 (unknown above 63), 129 (raw temperature), and type 9 (unknown).
  const Case cases[] = {
      {2, 10, 3100, 1, 6389, {100, 217, -117}},
      {2, 16, 3100, 1, 6389, {1000, 3303, -50}},
      {2, 40, 3300, 1, 6801, {330, 1024, -50}},
      {2, 96, 3000, 1, 6900, {300, 1024, -50}},
      {2, 66, 3000, 1, 6802, {300, 1024, -50}},
      {2, 70, 0, 1, 6802, {300, 1024, -50}},
      {12, 10, 14700, 0, 6389, {100, 217, -117}},
      {12, 40, 15648, 0, 6801, {330, 1024, -50}},
      {12, 100, 0, 0, 6700, {500, 1024, -50}},
      {12, 115, 16000, 0, 6700, {500, 1024, -50}},
      {12, 129, 16000, 0, 6700, {1, 1, 0}},
      {6, 101, 8400, 3, -1, {300, 1024, -50}},
      {16, 118, 21500, 0, -1, {500, 1024, -50}},
      {3, 0, 3000, 1, 6900, {300, 1024, -50}},
      {4, 0, 5045, 0, 6900, {300, 1024, -50}},
      {9, 0, 0, 0, -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " hardware " << c.hardware);
    JarVoltageScale scale = JarVoltageScaleFor(c.type, c.hardware);
    EXPECT_EQ(scale.fullScale, c.fullScale);
    EXPECT_EQ(scale.step, c.step);
    EXPECT_EQ(StringVoltageFullScaleFor(c.type, c.hardware), c.stringFullScale);
    TemperatureScale t = TemperatureScaleFor(c.type, c.hardware);
    EXPECT_EQ(t.fullScale, c.temperature.fullScale);
    EXPECT_EQ(t.divisor, c.temperature.divisor);
    EXPECT_EQ(t.offset, c.temperature.offset);
  }
}

TEST_F(Readings, ReplyBecomesJarAndStringValues) {
  // Type 12 with hardware 115 is in the 16000 list with step 0.
  MakeString(1, 2, 115);  // 12 V sensors, full scale 16000
  // 13.50 V: raw = 1350 * 1024 / 16000 = 86.4 -> 86 counts gives 1344 (13.44 V).
  const auto reply = Reply(12, 512, 864, 0);  // 864 * 16000 / 1024 = 13500
  ASSERT_EQ(UpdateBatteryData(1, 1, reply), 0);
  ZulBatJarDefinations& jar = Jar(1, 1);
  EXPECT_EQ(jar.ucZulBatJarType, 12);
  EXPECT_EQ(jar.usZulBatJarSensorVersion, 48);
  EXPECT_EQ(jar.usZulBatJarVoltageHiRes, 13500);
  EXPECT_EQ(jar.usZulBatJarVoltage, 1350);
  // This is 256 - 50 = 206.
  EXPECT_EQ(jar.sZulBatJarTemperature, 500 * 512 / 1024 - 50);
  EXPECT_EQ(jar.ucZulBatJarTemperatureMeasurementStatus, 1);
  EXPECT_EQ(jar.usZulBatJarRippleVoltage, static_cast<uint16_t>(kNoReading));
  // The other jar holds no value yet: the string is this jar alone.
  EXPECT_EQ(ptrZulBatStringObjects[StringRowOf(1)].usZulBatStringVoltage, 135);

  const auto second = Reply(12, 512, 860, 0);  // 13437.5 -> 13438
  ASSERT_EQ(UpdateBatteryData(1, 2, second), 0);
  EXPECT_EQ(Jar(1, 2).usZulBatJarVoltageHiRes, 13438);
  // The sum is 13500 + 13438 = 26938, and (26938 + 50) / 100 = 269.
  EXPECT_EQ(ptrZulBatStringObjects[StringRowOf(1)].usZulBatStringVoltage, 269);  // 26938 / 100
}

TEST_F(Readings, JarsWithoutReadingsAreLeftAlone) {
  MakeString(1, 3);
  Jar(1, 1).usZulBatJarSensorStatus = kJarSensorFault;
  Jar(1, 2).usZulBatJarSensorStatus = kJarNotInstalled;
  // A hardware version of 0 also marks a jar that takes no readings.
  Jar(1, 3).usZulBatBatterySensorHardwareVersion = 0;
  const auto reply = Reply(2, 512, 700, 0);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(UpdateBatteryData(1, j, reply), kNoRow) << j;
    EXPECT_EQ(Jar(1, j).usZulBatJarVoltageHiRes, static_cast<uint16_t>(kNoReading)) << j;
  }
  // String 2 was never added, so its row lookup fails first.
  EXPECT_EQ(UpdateBatteryData(2, 1, reply), kNoRow) << "no such string";
}

TEST_F(Readings, MeasuredStringVoltageComesFromTheEndSensorOnly) {
  ZulBatStringDefinations& s = MakeString(2, 24, 100);
  // String type 1 keeps the measured path open, and jar type 2 with hardware 100 gives a string
  // full scale of 6802.
  s.usZulBatStringType = 1;
  s.ucZulBatStringPolarityControl = 1;  // jar 1 is the end sensor
  ptrCommonNonvolatileMemory->useMeasuredStringVoltage = 1;
  const auto reply = Reply(2, 512, 700, 8000);  // 8000 * 6802 / 10240 = 5313.8 -> 5314, + 5
  ASSERT_EQ(UpdateBatteryData(2, 1, reply), 0);
  EXPECT_EQ(s.usZulBatStringVoltage, 5319);
  const auto other = Reply(2, 512, 700, 9000);
  // Jar 5 is neither end of the string, so the 9000 count is not used.
  ASSERT_EQ(UpdateBatteryData(2, 5, other), 0);
  EXPECT_EQ(s.usZulBatStringVoltage, 5319) << "a middle jar does not change it";
  s.ucZulBatStringPolarityControl = 2;  // now the last jar is the end sensor
  // Jar 24 is the last jar, the end sensor under the new polarity.
  ASSERT_EQ(UpdateBatteryData(2, 24, other), 0);
  EXPECT_EQ(s.usZulBatStringVoltage, 5983);  // 9000 * 6802 / 10240 = 5978.3 -> 5978, + 5
}

TEST_F(Readings, TemperatureWaitsForTheCooldownAfterEqualizing) {
  MakeString(1, 1, 100);
  ptrCommonNonvolatileMemory->equalizerCooldownTime = 300000;
  ptrCommonNonvolatileMemory->admittanceCooldownTime = 600000;
  ZulBatJarDefinations& jar = Jar(1, 1);
  jar.sZulBatJarTemperature = 21;
  jar.ucZulBatJarTemperatureCount = 4;
  // A stop at the current tick leaves the 300000 cooldown far from over, so the reading is
  // delayed.
  jar.iZulBatJarEqualizeStoppedTime = static_cast<int32_t>(get_ticks());
  const auto reply = Reply(2, 300, 700, 0);
  // A delayed temperature is not a failure, so the call still returns 0.
  ASSERT_EQ(UpdateBatteryData(1, 1, reply), 0);
  EXPECT_EQ(jar.ucZulBatJarTemperatureMeasurementStatus, 2);
  EXPECT_EQ(jar.ucZulBatJarTemperatureCount, 0);
  EXPECT_EQ(jar.sZulBatJarTemperature, 21);
  // With discharge status 2 the cooldowns are skipped and the temperature is measured.
  ptrZulBatStringObjects[StringRowOf(1)].usZulBatStringDischargeStatus = 2;
  ASSERT_EQ(UpdateBatteryData(1, 1, reply), 0);
  EXPECT_EQ(jar.ucZulBatJarTemperatureMeasurementStatus, 1) << "a discharge overrides the wait";
}

TEST_F(Readings, StringStatusPrecedence) {
  struct Case {
    const char* name;
    uint16_t jarStatuses[4];
    uint16_t expected;
    uint16_t comStatus;
  };
  const Case cases[] = {
      {"all normal", {1, 1, 1, 1}, kStringNormal, 1},
      {"fault", {1, 2, 1, 1}, kStringSensorFault, 2},
      {"not installed beats fault", {2, 6, 1, 1}, kStringSensorNotInstalled, 2},
      {"disabled beats everything", {6, 2, 4, 1}, kStringSensorDisabled, 2},
      {"all silent", {2, 2, 6, 4}, kStringNoSensorAnswering, 2},
  };
  MakeString(1, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites all four jar statuses. The call does not write jar statuses on a
    // connected string, so the cases do not affect one another.
    for (int j = 0; j < 4; ++j) Jar(1, j + 1).usZulBatJarSensorStatus = c.jarStatuses[j];
    // The last case makes every jar silent, which replaces any ranked status with no sensor
    // answering.
    EXPECT_EQ(GetTheStringStatus(1), c.expected);
    EXPECT_EQ(ptrZulBatStringObjects[StringRowOf(1)].usZulBatStringSensorComStatus, c.comStatus);
  }
  // String 5 does not exist, so kNoRow comes back instead of a status.
  EXPECT_EQ(GetTheStringStatus(5), kNoRow);
}

TEST_F(Readings, AlarmsRaiseTheStringStatusToSeven) {
  MakeString(1, 2);
  // One jar's temperature alarm is enough to raise the string to the alarm status.
  ptrZulBatBatteryTemperatureAP[JarRowOf(1, 2)].enumCurrentAlarmState = casHI;
  EXPECT_EQ(GetTheStringStatus(1), kStringAlarm);
  Jar(1, 1).usZulBatJarSensorStatus = kJarSensorFault;
  EXPECT_EQ(GetTheStringStatus(1), kStringSensorFault) << "a fault outranks an alarm";
  Jar(1, 1).usZulBatJarSensorStatus = kJarNormal;
  ptrZulBatBatteryTemperatureAP[JarRowOf(1, 2)].enumCurrentAlarmState = casNominal;
  // With the jar alarm cleared, a string voltage alarm raises the status through the string
  // properties instead.
  ptrZulBatStringVoltageAP[StringRowOf(1)].enumCurrentAlarmState = casLOLO;
  EXPECT_EQ(GetTheStringStatus(1), kStringAlarm);
}

TEST_F(Readings, DisconnectedStringFaultsEveryJar) {
  site_testing::LogCapture logs;
  ZulBatStringDefinations& s = MakeString(1, 3);
  s.usZulBatStringStatus = kStringDisconnected;
  // With a threshold of 20, the silent string raises the counter from 0 to 10.
  ptrCommonVolatileMemory->reDiscoverThreshold = 20;
  ptrCommonVolatileMemory->reDiscoverCounter = 0;
  EXPECT_EQ(GetTheStringStatus(1), kStringDisconnected);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(Jar(1, j).usZulBatJarSensorStatus, kJarSensorFault);
  EXPECT_EQ(s.usZulBatStringSensorComStatus, 2);
  EXPECT_EQ(ptrCommonVolatileMemory->reDiscoverCounter, 10) << "rediscovery brought forward";
  // GetTheStringStatus already stored the fault, so this call logs no second event, and the event
  // queue holds exactly three.
  EXPECT_EQ(GetTheSensorStatus(StringRowOf(1), JarRowOf(1, 1), 0), kJarSensorFault);
  // Each fault is an event, once, as its recovery will be.
  const std::vector<std::string> expected = {
      "tq7cellpoll, string 1 jar 1 Battery sensor fault because port was disconnected",
      "tq7cellpoll, string 1 jar 2 Battery sensor fault because port was disconnected",
      "tq7cellpoll, string 1 jar 3 Battery sensor fault because port was disconnected"};
  EXPECT_EQ(logs.Take(LogQueue::kEvent), expected);
  // Disconnect faults go to the event queue only.
  EXPECT_EQ(logs.Take(LogQueue::kDebug), std::vector<std::string>{});
}

TEST_F(Readings, SensorStatusOrder) {
  ZulBatStringDefinations& s = MakeString(1, 1);
  uint16_t sr = StringRowOf(1), jr = JarRowOf(1, 1);
  ZulBatJarDefinations& jar = Jar(1, 1);
  EXPECT_EQ(GetTheSensorStatus(sr, jr, 0), kJarNormal);
  EXPECT_EQ(GetTheSensorStatus(sr, jr, 1), kJarSensorFault);
  jar.usZulBatJarSensorStatus = kJarAdmittanceFailed;
  // A stored admittance failure outranks the exchange error.
  EXPECT_EQ(GetTheSensorStatus(sr, jr, 1), kJarAdmittanceFailed);
  // This sensor control value gives a disabled sensor, which outranks the admittance failure.
  jar.usZulBatJarSensorControl = 3;
  EXPECT_EQ(GetTheSensorStatus(sr, jr, 0), kJarSensorDisabled);
  // A disabled string outranks everything else.
  s.zulBatStringControl = 2;
  EXPECT_EQ(GetTheSensorStatus(sr, jr, 0), kJarStringDisabled);
}

}  // namespace
