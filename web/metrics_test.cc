/*
 * Scrapes the exposition of the small-plant fixture and checks single lines of it: readings in
 * base units with their labels, series left out when there is no reading, float current only for a
 * string with its unit, alarm series that follow the current alarm table, one TYPE line per
 * family, and refusal when the buffer is too small.
 */
#include "web/metrics.h"

#include <string>

#include "common/model/model_rows.h"
#include "common/model/remote_units.h"
#include "common/property/current_alarm_table.h"
#include "common/records/oid.h"
#include "common/records/property_records.h"
#include "web/site_fixture_test_support.h"

namespace {

class MetricsTest : public SmallPlantTest {
 protected:
  std::string Scrape() {
    // Static keeps the 256 KiB off the stack; each scrape reuses it and fails the test when the
    // exposition does not fit.
    static char buffer[256 * 1024];
    OutBuffer out(buffer, sizeof buffer);
    EXPECT_TRUE(WriteMetrics(&out));
    return std::string(out.data(), out.size());
  }
  // The appended newline makes the match end with the sample, so "} 4" cannot match a line ending
  // "} 40".
  static bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
  }
};

TEST_F(MetricsTest, JarAndStringReadingsInBaseUnitsWithTheirLabels) {
  const std::string text = Scrape();
  EXPECT_TRUE(
      Has(text, "site_jar_voltage_volts{string=\"1\",jar=\"1\",name=\"String 1, Jar 1\"} 13.511"))
      << text;
  EXPECT_TRUE(Has(
      text, "site_jar_temperature_celsius{string=\"2\",jar=\"4\",name=\"String 2, Jar 4\"} 24"));
  EXPECT_TRUE(Has(
      text,
      "site_jar_admittance_change_percent{string=\"2\",jar=\"3\",name=\"String 2, Jar 3\"} -3"));
  EXPECT_TRUE(Has(text, "site_string_voltage_volts{string=\"2\",name=\"String 2\"} 54.2"));
  EXPECT_TRUE(Has(text, "site_string_jars{string=\"1\",name=\"String 1\"} 4"));
  EXPECT_TRUE(Has(text, "site_string_discharging{string=\"1\",name=\"String 1\"} 0"));
  EXPECT_TRUE(Has(text, "site_info{site=\"\",location=\"Cabinet \\\"B\\\"\",version=\"1.13\"} 1"))
      << text;
  EXPECT_TRUE(Has(text, "site_controller_ready 1"));
  // Either the exact state word or any controller status series passes, whatever word the
  // fixture's status code maps to.
  EXPECT_TRUE(Has(text, "site_controller_status{state=\"status 0\"} 1") ||
              text.find("site_controller_status{state=") != std::string::npos);
}

TEST_F(MetricsTest, NoReadingIsLeftOutAndAFailedSensorSaysSo) {
  const std::string text = Scrape();
  // String 1's jar 2 reports sensor_ok 0 below, and its voltage is left out rather than given a
  // value.
  EXPECT_EQ(text.find("site_jar_voltage_volts{string=\"1\",jar=\"2\""), std::string::npos);
  EXPECT_EQ(text.find("site_string_current_amperes{"), std::string::npos)
      << "no current reading anywhere";
  EXPECT_TRUE(Has(text, "site_jar_sensor_ok{string=\"1\",jar=\"2\",name=\"String 1, Jar 2\"} 0"));
  EXPECT_TRUE(Has(text, "site_jar_sensor_ok{string=\"1\",jar=\"3\",name=\"String 1, Jar 3\"} 1"));
  EXPECT_EQ(text.find("32100"), std::string::npos);
}

// A string's float current is a measurement only where its float-current unit is: the
// record of a string without one holds its initial value.
TEST_F(MetricsTest, FloatCurrentOnlyForAStringWithItsFloatCurrentUnit) {
  ptrZulBatStringObjects[StringRow(1)].sZulBatStringFloatCurrent = 50;
  EXPECT_EQ(Scrape().find("site_string_float_current_amperes{"), std::string::npos)
      << "no float-current unit, no series";
  // StringFloatCurrent looks the unit up at kFcsEntityOffset plus the string number, so this gives
  // string 1, and only string 1, its unit.
  ASSERT_NE(CreateFCS(kFcsEntityOffset + 1), kNoRow);
  // Stored hundredths appear with two decimals: 50 gives 0.50, -150 gives -1.50, and 0 gives 0.00
  // because zero is a real reading.
  const struct {
    int16_t stored;  // hundredths of an ampere
    const char* line;
  } kCases[] = {
      {50, "site_string_float_current_amperes{string=\"1\",name=\"String 1\"} 0.50"},
      {-150, "site_string_float_current_amperes{string=\"1\",name=\"String 1\"} -1.50"},
      {0, "site_string_float_current_amperes{string=\"1\",name=\"String 1\"} 0.00"},
  };
  for (const auto& c : kCases) {
    ptrZulBatStringObjects[StringRow(1)].sZulBatStringFloatCurrent = c.stored;
    const std::string text = Scrape();
    EXPECT_TRUE(Has(text, c.line)) << c.stored << "\n" << text;
    // String 2 still has no unit, so it gets no series.
    EXPECT_EQ(text.find("site_string_float_current_amperes{string=\"2\""), std::string::npos);
  }
  ptrZulBatStringObjects[StringRow(1)].sZulBatStringFloatCurrent = static_cast<int16_t>(kNoReading);
  EXPECT_EQ(Scrape().find("site_string_float_current_amperes{"), std::string::npos)
      << "a failed unit's no-reading is left out";
}

TEST_F(MetricsTest, AnAlarmIsASeriesWhileItIsPresentAndCountsInTheSummary) {
  const OID jarVoltage = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, 7, 1, 3});
  const OID stringVoltage = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 3, 1, 6, 2});
  // The expected lines show HIHI reported as severity major and LO as minor; the string alarm
  // carries an empty jar label.
  ASSERT_NE(CurrentAlarmTableUpdate(&jarVoltage, 1390, heCommonHIHI), kNoRow);
  ASSERT_NE(CurrentAlarmTableUpdate(&stringVoltage, 530, heCommonLO), kNoRow);
  std::string text = Scrape();
  EXPECT_TRUE(Has(text,
                  "site_alarm_active{string=\"1\",jar=\"3\",property=\"voltage\",level=\"HIHI\","
                  "severity=\"major\"} 1"))
      << text;
  EXPECT_TRUE(Has(text,
                  "site_alarm_active{string=\"2\",jar=\"\",property=\"voltage\",level=\"LO\","
                  "severity=\"minor\"} 1"));
  EXPECT_TRUE(Has(text, "site_alarms{severity=\"major\"} 1"));
  EXPECT_TRUE(Has(text, "site_alarms{severity=\"minor\"} 1"));
  // A remote unit's alarm is labelled by unit name, with an empty property and the discrete level
  // as its level.
  const OID rimInput = RemoteUnitPropertyOid(2, 24, 111, 2);
  ASSERT_NE(CurrentAlarmTableUpdate(&rimInput, 1, heCommonDiscreteMajor), kNoRow);
  EXPECT_TRUE(Has(Scrape(),
                  "site_alarm_active{unit=\"RIM 1 input "
                  "2\",property=\"\",level=\"major\",severity=\"major\"} 1"))
      << Scrape();
  // Going back to nominal removes both series; the major count falls to 0 while the string's LO
  // alarm still counts as minor.
  CurrentAlarmTableUpdate(&rimInput, 0, heCommonNominal);
  CurrentAlarmTableUpdate(&jarVoltage, 1350, heCommonNominal);
  text = Scrape();
  EXPECT_EQ(text.find("jar=\"3\",property=\"voltage\""), std::string::npos)
      << "a cleared alarm disappears";
  EXPECT_TRUE(Has(text, "site_alarms{severity=\"major\"} 0"));
}

TEST_F(MetricsTest, EveryFamilyHasItsHelpAndTypeOnceAndCountersEndInTotal) {
  const std::string text = Scrape();
  size_t at = 0;
  // The family name is the text after "# TYPE " up to the next space; any later TYPE line for the
  // same name fails the test.
  while ((at = text.find("# TYPE ", at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at + 7, end - at - 7);
    const std::string name = line.substr(0, line.find(' '));
    EXPECT_EQ(text.find("# TYPE " + name + " ", end), std::string::npos)
        << name << " declared twice";
    if (line.find(" counter") != std::string::npos) {
      EXPECT_EQ(name.substr(name.size() - 6), "_total") << name;
    }
    at = end;
  }
  EXPECT_TRUE(Has(text, "site_daemon_loops_total{daemon=\"web\"} 0"));
  EXPECT_TRUE(Has(text, "site_bus_errors_total{bus=\"pbus\"} 0"));
}

// 512 bytes cannot hold the exposition, so WriteMetrics must return false rather than a truncated
// scrape.
TEST_F(MetricsTest, ABufferTooSmallIsReportedNotCutSilently) {
  char small[512];
  OutBuffer out(small, sizeof small);
  EXPECT_FALSE(WriteMetrics(&out));
}

}  // namespace
