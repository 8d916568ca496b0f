/*
 * Exercises the battery model against a site_testing::LocalDatabase. Each test creates strings,
 * jars and virtual strings through the model's create and erase calls, then checks row counts in
 * the index and property tables and runs site_testing::CheckModel, which cross-checks every table
 * against the others. Refusals are tested by capturing stdout and searching it for the printed
 * reason. The final test checks AggregateAdmittanceStatus against a small table of cases.
 */
#include "common/model/battery_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/property/properties.h"
#include "common/records/common_records.h"
#include "common/model/entity.h"
#include "common/db/index_table.h"
#include "common/db/shared_access.h"
#include "common/records/battery_records.h"
#include "common/model/virtual_strings.h"
#include "common/testing/local_database.h"
#include "common/testing/model_checker.h"

namespace {

// db_ is constructed before SetUp runs, so SetUp and every test body see the same database
// instance for that test.
class BatteryModelTest : public ::testing::Test {
 protected:
  // Every test starts with the agent's virtual-string setting at virtualStringsSplit, which the
  // split tests depend on when they call CreateSplitVirtualStrings.
  void SetUp() override { ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit; }

  // The returned reference indexes the object array with whatever row the lookup yields and is
  // never checked, so callers pass only strings they have already created.
  static ZulBatStringDefinations& StringRecord(int s) {
    const int16_t index[1] = {static_cast<int16_t>(s)};
    return ptrZulBatStringObjects[FindTheEntityRow(ptrZulBatStringIndex, index)];
  }
  // Looks a jar up by its two-part key (string, jar) in the jar index.
  static uint16_t JarRow(int s, int j) {
    const int16_t index[2] = {static_cast<int16_t>(s), static_cast<int16_t>(j)};
    return FindTheEntityRow(ptrZulBatBatteryIndex, index);
  }
  // Each problem becomes its own non-fatal failure, so a test keeps running and shows every
  // inconsistency at once.
  static void ExpectConsistent() {
    for (const std::string& problem : site_testing::CheckModel()) ADD_FAILURE() << problem;
  }
  // All six tables must be back to zero rows; the loops rely on this to start each iteration from
  // a clean model.
  static void ExpectEmpty() {
    EXPECT_EQ(ptrZulBatStringIndex->intNumberOfRows, 0);
    EXPECT_EQ(ptrZulBatBatteryIndex->intNumberOfRows, 0);
    EXPECT_EQ(ptrZulBatVirtualStringIndex->intNumberOfRows, 0);
    EXPECT_EQ(ptrZulBatVirtualBatteryIndex->intNumberOfRows, 0);
    EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 0);
    EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, 0);
  }

  site_testing::LocalDatabase db_;
};

// Includes n = 0, a string with no jars, and reuses string 5 each time, which only works because
// EraseString fully empties the tables.
TEST_F(BatteryModelTest, EveryJarCountCreatesAndErasesCleanly) {
  for (int n = 0; n <= kMaxJarsPerString; ++n) {
    SCOPED_TRACE(n);
    const uint16_t row = CreateBatteryString(5, n, 2);
    ASSERT_NE(row, kNoRow);
    EXPECT_EQ(StringRecord(5).usZulBatStringJars, n);
    EXPECT_EQ(ptrZulBatBatteryIndex->intNumberOfRows, n);
    // 5 string properties (no float-current unit) and 3 per jar.
    EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 3 + 3 * n);
    // Discrete rows are 3 for the string plus 1 per jar; for n = 40 that is 43, and analog rows
    // are 3 + 120 = 123.
    EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, 3 + n);
    ExpectConsistent();
    EXPECT_EQ(EraseString(5), 0);
    ExpectConsistent();
    ExpectEmpty();
  }
}

// Only splits where parts divides n are tried, so jars per substring is exactly n / parts and the
// virtual jar index ends with n rows.
TEST_F(BatteryModelTest, EverySplitOfEveryJarCountCreatesAndErasesCleanly) {
  for (int n = 1; n <= kMaxJarsPerString; ++n) {
    for (int parts = 1; parts <= kMaxSubstrings; ++parts) {
      if (n % parts != 0) continue;
      SCOPED_TRACE(testing::Message() << n << " jars in " << parts);
      ASSERT_NE(CreateBatteryString(2, n, 12), kNoRow);
      // The split is configured by writing the string record directly; CreateSplitVirtualStrings
      // then builds the virtual strings from these two fields.
      StringRecord(2).ucZulBatStringSubStringsPerString = static_cast<uint8_t>(parts);
      StringRecord(2).ucZulBatStringJarsPerSubString = static_cast<uint8_t>(n / parts);
      ASSERT_NE(CreateSplitVirtualStrings(2), kNoRow);
      EXPECT_EQ(ptrZulBatVirtualStringIndex->intNumberOfRows, parts);
      EXPECT_EQ(ptrZulBatVirtualBatteryIndex->intNumberOfRows, n);
      ExpectConsistent();
      EraseString(2);
      ExpectConsistent();
      ExpectEmpty();
    }
  }
}

// Random create, split, erase sequences; after every step all tables must agree.
TEST_F(BatteryModelTest, RandomSequencesKeepEveryTableConsistent) {
  // Fixed seeds keep each sequence repeatable, and SCOPED_TRACE names the seed of a failing run.
  for (uint32_t seed : {1u, 7u, 2024u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Both bounds are inclusive, e.g. pick(0, 5) yields one of six operations.
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int step = 0; step < 150; ++step) {
      const int s = pick(1, kMaxStrings);
      // Cases 0 and 1 both create, so creation is drawn twice as often as each other operation.
      switch (pick(0, 5)) {
        case 0:
        case 1:
          CreateBatteryString(s, pick(0, kMaxJarsPerString), pick(1, 12));
          break;
        case 2:
          EraseString(s);
          break;
        case 3:
          // Jar numbers are drawn regardless of what exists, so many erases target absent jars.
          EraseJar(s * kJarKeyStringFactor + pick(1, kMaxJarsPerString));
          break;
        case 4:
          CreateBattery(s, pick(1, kMaxJarsPerString), 2);
          break;
        case 5: {
          const int16_t index[1] = {static_cast<int16_t>(s)};
          const uint16_t row = FindTheEntityRow(ptrZulBatStringIndex, index);
          if (row == kNoRow) break;
          ZulBatStringDefinations& r = ptrZulBatStringObjects[row];
          // parts may be 0, and jars per substring may be a random 0..9 that does not fit the jar
          // count, so invalid splits are exercised too.
          const int parts = pick(0, 3);
          r.ucZulBatStringSubStringsPerString = static_cast<uint8_t>(parts);
          // The parts == 0 test comes first and short-circuits, which also keeps the division by
          // parts from ever dividing by zero.
          r.ucZulBatStringJarsPerSubString =
              static_cast<uint8_t>(parts == 0 || pick(0, 3) == 0 ? pick(0, 9)
                                                                 : r.usZulBatStringJars / parts);
          CreateSplitVirtualStrings(s);
          break;
        }
      }
      const std::vector<std::string> problems = site_testing::CheckModel();
      // The streamed message is only evaluated when the assertion fails, so problems.front() is
      // never called on an empty vector.
      ASSERT_TRUE(problems.empty()) << "step " << step << ": " << problems.front();
    }
    // Erasing all 18 string numbers, existing or not, must leave every table empty.
    for (int s = 1; s <= kMaxStrings; ++s) EraseString(s);
    ExpectConsistent();
    ExpectEmpty();
  }
}

// Each case must return kNoRow, print its reason, and leave all tables empty.
TEST_F(BatteryModelTest, BadNumbersAreRefusedAndCreateNothing) {
  enum Call { wholeString, singleJar };
  struct Case {
    const char* what;
    Call call;
    int s, n;  // string, and jar count (wholeString) or jar number (singleJar)
    const char* message;
  };
  const Case cases[] = {
      {"string 0", wholeString, 0, 4, "string 0 outside 1..18"},
      {"string 19", wholeString, 19, 4, "string 19 outside 1..18"},
      {"negative string", wholeString, -3, 4, "string -3 outside 1..18"},
      {"41 jars", wholeString, 3, 41, "41 jars outside 0..40"},
      {"negative jar count", wholeString, 3, -1, "-1 jars outside 0..40"},
      {"jar 41", singleJar, 3, 41, "jar 41 outside"},
      {"jar 0", singleJar, 3, 0, "jar 0 outside"},
      {"jar of missing string", singleJar, 4, 2, "string 4 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refusal reasons go to stdout, so they are captured and matched as substrings.
    testing::internal::CaptureStdout();
    const uint16_t row =
        c.call == singleJar ? CreateBattery(c.s, c.n, 2) : CreateBatteryString(c.s, c.n, 2);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(row, kNoRow);
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    ExpectEmpty();
  }
  ExpectConsistent();
}

// jarCount 0 makes CreateBatteryString take the stored count, here 57; it is refused before any
// jar row is added, so the jar index stays at 0.
TEST_F(BatteryModelTest, StoredJarCountAboveFortyIsRefusedBeforeAnyJar) {
  ASSERT_NE(CreateString(6), kNoRow);
  StringRecord(6).usZulBatStringJars = 57;  // e.g. a damaged data file
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreateBatteryString(6, 0, 2), kNoRow);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("counts 57 jars"), std::string::npos);
  EXPECT_EQ(ptrZulBatBatteryIndex->intNumberOfRows, 0);
}

// Refreshing an existing string keeps its name, jar count, edited limit and published property
// row, and adds no index or property rows.
TEST_F(BatteryModelTest, SecondCreationKeepsConfigurationAndPublishesNoSecondRow) {
  ASSERT_NE(CreateBatteryString(3, 8, 2), kNoRow);
  std::snprintf(StringRecord(3).zulBatStringName, kStringNameBytes, "%s", "Bank B");
  const uint16_t voltageRow = ptrZulBatStringVoltageAP[0].usAnalogIndexRow;
  ptrZulBatStringVoltageAP[0].intHI = 555;
  const uint16_t analogRows = ptrAnalogPropertyTable->intNumberOfRows;

  ASSERT_NE(CreateString(3), kNoRow);
  EXPECT_STREQ(StringRecord(3).zulBatStringName, "Bank B");
  EXPECT_EQ(StringRecord(3).usZulBatStringJars, 8);
  EXPECT_EQ(ptrZulBatStringVoltageAP[0].intHI, 555);
  EXPECT_EQ(ptrZulBatStringVoltageAP[0].usAnalogIndexRow, voltageRow);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, analogRows);
  EXPECT_EQ(ptrZulBatStringIndex->intNumberOfRows, 1);
  EXPECT_EQ(StringRecord(3).ucZulBatStringQualityFactor, 100);
}

// Nominal voltage 2 names the jar a cell and 12 names it a jar, as the two names below show.
TEST_F(BatteryModelTest, NewStringAndJarTakeTheirDefaults) {
  ASSERT_NE(CreateString(1), kNoRow);
  const ZulBatStringDefinations& s = StringRecord(1);
  EXPECT_STREQ(s.zulBatStringName, "String 1");
  EXPECT_EQ(s.ulZulBatStringConnectionAdmittance, 100000u);
  EXPECT_EQ(s.uiZulBatStringBatteryInstallDate, 946702800u);
  EXPECT_EQ(s.sZulBatStringAggregateAdmittanceThreshold, -40);
  EXPECT_EQ(s.usZulBatStringRippleCurrent, 32100);
  EXPECT_EQ(s.usZulBatStringStatus, 1);
  EXPECT_EQ(ptrZulBatAgentObjects->usZulBatStrings, 1);

  const uint16_t cell = CreateBattery(1, 4, 2);
  const uint16_t block = CreateBattery(1, 5, 12);
  EXPECT_STREQ(ptrZulBatBatteryObjects[cell].cZulBatJarName, "String 1, Cell 4");
  EXPECT_STREQ(ptrZulBatBatteryObjects[block].cZulBatJarName, "String 1, Jar 5");
  EXPECT_EQ(ptrZulBatBatteryObjects[cell].usZulBatJarSensorStatus, 32100);
  EXPECT_EQ(ptrZulBatBatteryObjects[cell].ucZulBatJarDischargeHourRecorded, 55);

  const AnalogProperties& voltage = ptrZulBatBatteryVoltageAP[cell];
  EXPECT_STREQ(voltage.strTrapText, "Battery Voltage");
  EXPECT_EQ(voltage.enumAnalogAlarmEnable, disableAnalog);
  EXPECT_EQ(voltage.intLOLO, 1000);
  EXPECT_EQ(voltage.intHIHI, 1600);
  EXPECT_EQ(ptrZulBatBatteryCellCondChangeAP[cell].enumAnalogAlarmEnable, enableAll);
  const OID expected = JarPropertyOid(kJarVoltageColumn, 1, 4);
  const IndexRow& published = ptrAnalogPropertyTable->Row(voltage.usAnalogIndexRow);
  // 16 components: the 13 of the jar table prefix plus column, string and jar.
  EXPECT_EQ(published.oidIndex.usOIDLength, 16);
  EXPECT_EQ(0, std::memcmp(published.oidIndex.usOIDValue, expected.usOIDValue, 32));

  const ZulBatJarBirthCertificateDefinations& b = ptrZulBatJarBirthCertificateObjects[cell];
  EXPECT_EQ(b.usZulBatJarBirthCertInitialized, kBirthCertificateReady);
  EXPECT_STREQ(b.cZulBatJarSerialNumber, "ABC-123-xyz");
  EXPECT_EQ(b.usZulBatJarMinVoltage, 16000);
}

// Value 3 of the electrolyte level carries a trap text stored in the constants segment, while
// value 2 has none.
TEST_F(BatteryModelTest, ElectrolyteValuesCarryTheirOwnTexts) {
  ASSERT_NE(CreateString(1), kNoRow);
  const uint16_t row = CreateBattery(1, 1, 2);
  const DiscreteProperties& level = ptrZulBatBatteryElectrolyteLevelDP[row];
  const uint16_t slot = DiscretePropertiesFindValue(&level, 3);
  ASSERT_NE(slot, kNoRow);
  EXPECT_EQ(level.dvValues[slot].eTrapTextKey, rK_comConst);
  EXPECT_STREQ(SharedText(rK_comConst, level.dvValues[slot].iTrapTextOffset, kConstantTextLength),
               "Electrolyte Level Low");
  EXPECT_EQ(level.dvValues[DiscretePropertiesFindValue(&level, 2)].eTrapTextKey, rk_none);
}

// Creating jar 12 on a 10-jar string raises the count to 12; erasing jar 12 then leaves 11 even
// though jar 11 was never created.
TEST_F(BatteryModelTest, JarCountFollowsTheHighestJarAndErases) {
  ASSERT_NE(CreateBatteryString(1, 10, 2), kNoRow);
  ASSERT_NE(CreateBattery(1, 12, 2), kNoRow);
  EXPECT_EQ(StringRecord(1).usZulBatStringJars, 12);
  EXPECT_NE(EraseJar(1 * kJarKeyStringFactor + 12), kNoRow);
  EXPECT_EQ(StringRecord(1).usZulBatStringJars, 11);
  // A jar that is not there changes nothing.
  EXPECT_EQ(EraseJar(1 * kJarKeyStringFactor + 11), kNoRow);
  EXPECT_EQ(StringRecord(1).usZulBatStringJars, 11);
  ExpectConsistent();
}

// After jar 3 of string 2 is erased, only string 2 and its jars 1 and 2 may be found; every other
// lookup yields kNoRow.
TEST_F(BatteryModelTest, RowLookupsFindOnlyWhatExists) {
  const uint16_t string2 = CreateBatteryString(2, 3, 12);
  ASSERT_NE(string2, kNoRow);
  ASSERT_NE(EraseJar(2 * kJarKeyStringFactor + 3), kNoRow);
  EXPECT_EQ(StringRowOf(2), string2);
  EXPECT_EQ(JarRowOf(2, 2), JarRow(2, 2));
  struct Case { const char* name; uint16_t row; };
  const Case absent[] = {
      {"string never created", StringRowOf(1)}, {"string 0", StringRowOf(0)},
      {"jar beyond the string", JarRowOf(2, 4)}, {"erased jar", JarRowOf(2, 3)},
      {"jar of a missing string", JarRowOf(1, 1)}, {"jar 0", JarRowOf(2, 0)},
  };
  for (const Case& c : absent) EXPECT_EQ(c.row, kNoRow) << c.name;
}

// The float-current entity for string 2 exists before string 2 is created, so only string 2 gets
// current properties; rows 0 and 1 assume string rows are handed out in creation order on a fresh
// database.
TEST_F(BatteryModelTest, CurrentPropertiesOnlyWithAFloatCurrentUnit) {
  ASSERT_NE(CreateString(1), kNoRow);
  EXPECT_NE(CreateEntity(2 + kFcsEntityOffset, "FCS"), kNoRow);
  ASSERT_NE(CreateString(2), kNoRow);
  const uint16_t row1 = 0;
  const uint16_t row2 = 1;
  EXPECT_NE(ptrZulBatStringCurrentAP[row1].usInitialized, kAnalogPropertyReady);
  EXPECT_NE(ptrZulBatStringRippleCurrentAP[row1].usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ptrZulBatStringCurrentAP[row2].usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ptrZulBatStringCurrentAP[row2].intLOLO, -200);
  EXPECT_NE(ptrZulBatStringRippleCurrentAP[row2].usAnalogIndexRow, kNoRow);
  ExpectConsistent();
  EraseString(2);
  // Erasing string 2 resets its current property and records the string in fcsToDelete and
  // stringsToReset of volatile memory.
  EXPECT_EQ(ptrZulBatStringCurrentAP[row2].usInitialized, 0);
  EXPECT_EQ(ptrCommonVolatileMemory->fcsToDelete[2], 1);
  EXPECT_EQ(ptrCommonVolatileMemory->stringsToReset[2], 10);
  ExpectConsistent();
}

// The whole plant does not fit the property tables; every object is still created and
// the properties left out keep row 32766, ready to be published once rows free up.
TEST_F(BatteryModelTest, FullPropertyTablesStillCreateEveryObject) {
  for (int s = 1; s <= kMaxStrings; ++s) {
    ASSERT_NE(CreateBatteryString(s, kMaxJarsPerString, 2), kNoRow) << s;
  }
  // 18 full strings fill the jar index to kMaxJars while both property tables reach their row
  // limits.
  EXPECT_EQ(ptrZulBatBatteryIndex->intNumberOfRows, kMaxJars);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, kAnalogPropertyRows);
  EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, kDiscretePropertyRows);
  const uint16_t last = JarRow(18, 40);
  ASSERT_NE(last, kNoRow);
  EXPECT_EQ(ptrZulBatBatteryObjects[last].usZulBatBatteryInitialized, kJarReady);
  EXPECT_EQ(ptrZulBatBatteryVoltageAP[last].usInitialized, kAnalogPropertyReady);
  EXPECT_EQ(ptrZulBatBatteryVoltageAP[last].usAnalogIndexRow, kNoRow);
  EXPECT_EQ(ptrZulBatBatteryElectrolyteLevelDP[last].usDiscreteIndexRow, kNoRow);
  ExpectConsistent();

  // Erasing a string frees rows; recreating a late string publishes it.
  EraseString(1);
  EraseString(18);
  ASSERT_NE(CreateBatteryString(18, kMaxJarsPerString, 2), kNoRow);
  EXPECT_NE(ptrZulBatBatteryVoltageAP[JarRow(18, 40)].usAnalogIndexRow, kNoRow);
  ExpectConsistent();
}

// Jar rows run from 0 to kMaxJars - 1, so kMaxJars is the first row refused.
TEST_F(BatteryModelTest, BirthCertificateRefusesRowsBeyondTheTable) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(InitJarBirthCertificate(kMaxJars), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("jarRow too big"), std::string::npos);
}

// From status 1 the alarm status 2 is set only when below exceeds block (3 against 2, 5 against
// 4); from 2 it holds at below 4 with block 4 but clears at below 2 with block 2 and at below 3
// with block 4.
TEST(AggregateAdmittance, AlarmAboveTheBlockThresholdClearsWithHysteresis) {
  struct Case {
    uint16_t present;
    int below, block;
    uint16_t expected;
  };
  const Case cases[] = {
      {1, 3, 2, 2}, {1, 2, 2, 1}, {2, 2, 2, 1}, {2, 1, 2, 1},
      {2, 4, 4, 2}, {2, 3, 4, 1}, {1, 5, 4, 2}, {1, 4, 4, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AggregateAdmittanceStatus(c.present, c.below, c.block), c.expected)
        << c.present << " " << c.below << " " << c.block;
}

}  // namespace
