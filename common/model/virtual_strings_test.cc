/*
 * Tests for split virtual strings, run against a LocalDatabase that each test's fixture
 * constructs. The fixture switches the agent to split mode and finds parent strings, substrings
 * and jars by their index keys through FindTheEntityRow. Split builds a battery string, stores the
 * substring and jar-per-substring counts on the parent, and calls CreateSplitVirtualStrings. The
 * tests cover building, shrinking and switching off a split, refusal of splits that do not cover
 * the jars, mode gating, status merging, the delete list, substring values, aggregate admittance
 * and the polling arrow. ExpectConsistent turns every problem that CheckModel reports into a test
 * failure.
 */
#include "common/model/virtual_strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/db/index_table.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/status_codes.h"
#include "common/testing/local_database.h"
#include "common/testing/model_checker.h"

namespace {

class SplitStringTest : public ::testing::Test {
 protected:
  // Split mode is needed for anything to be built: in modes 1 and 2, CreateSplitVirtualStrings
  // returns kNoRow, as OnlySplitModeBuildsSubstrings checks.
  void SetUp() override { ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit; }

  // Builds a two-key index. Single-key tables such as the string index take b = 0. The result is
  // kNoRow when no row matches.
  static uint16_t Find(IndexColumn* table, int a, int b = 0) {
    const int16_t index[2] = {static_cast<int16_t>(a), static_cast<int16_t>(b)};
    return FindTheEntityRow(table, index);
  }
  // Parent, Substring and Jar use the found row directly as an array index, so callers must only
  // ask for entities known to exist.
  static ZulBatStringDefinations& Parent(int p) {
    return ptrZulBatStringObjects[Find(ptrZulBatStringIndex, p)];
  }
  static ZulBatVirtualStringDefinations& Substring(int e) {
    return ptrZulBatVirtualStringObjects[Find(ptrZulBatVirtualStringIndex, e)];
  }
  static ZulBatJarDefinations& Jar(int s, int j) {
    return ptrZulBatBatteryObjects[Find(ptrZulBatBatteryIndex, s, j)];
  }
  // The counts are narrowed to uint8_t before they are stored. The result is the parent string
  // row, or kNoRow when the split is refused.
  static uint16_t Split(int p, int jars, int parts, int perPart) {
    CreateBatteryString(p, jars, 2);
    Parent(p).ucZulBatStringSubStringsPerString = static_cast<uint8_t>(parts);
    Parent(p).ucZulBatStringJarsPerSubString = static_cast<uint8_t>(perPart);
    return CreateSplitVirtualStrings(p);
  }
  static void ExpectConsistent() {
    for (const std::string& problem : site_testing::CheckModel()) ADD_FAILURE() << problem;
  }

  site_testing::LocalDatabase db_;
};

TEST_F(SplitStringTest, TwentyFourJarsInTwoSubstringsOfTwelve) {
  // Substring entity IDs are parent * 100 + n. Here 12 + 1 makes 102 start at parent jar 13, and
  // virtual jar (102, 1) shares its row with physical jar (1, 13).
  ASSERT_NE(Split(1, 24, 2, 12), kNoRow);
  const ZulBatVirtualStringDefinations& second = Substring(102);
  EXPECT_STREQ(reinterpret_cast<const char*>(second.ucZulBatVirtualStringName), "Split String 1.2");
  EXPECT_EQ(second.usZulBatVirtualStringJars, 12);
  EXPECT_EQ(second.ucZulBatVirtualStringParentStartingJar, 13);
  EXPECT_EQ(Find(ptrZulBatVirtualBatteryIndex, 102, 1), Find(ptrZulBatBatteryIndex, 1, 13));
  EXPECT_EQ(Find(ptrZulBatVirtualBatteryIndex, 101, 12), Find(ptrZulBatBatteryIndex, 1, 12));
  EXPECT_EQ(Jar(1, 24).uiZulBatJarVirtualStringEntityID, 102);
  EXPECT_EQ(ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings, 0);
  ExpectConsistent();

  // Down to one substring: 102 goes, and with it its jar rows.
  Parent(1).ucZulBatStringSubStringsPerString = 1;
  Parent(1).ucZulBatStringJarsPerSubString = 24;
  // Rebuilding as 1 x 24 drops 102 and records it in virtualStringsToDelete[0]. The 24 virtual jar
  // rows stay and are all remapped to 101.
  ASSERT_NE(CreateSplitVirtualStrings(1), kNoRow);
  EXPECT_EQ(Find(ptrZulBatVirtualStringIndex, 102), kNoRow);
  EXPECT_EQ(ptrCommonVolatileMemory->virtualStringsToDelete[0], 102);
  EXPECT_EQ(ptrZulBatVirtualBatteryIndex->intNumberOfRows, 24);
  EXPECT_EQ(Jar(1, 24).uiZulBatJarVirtualStringEntityID, 101);
  ExpectConsistent();

  // Switched off: no substring is left behind.
  Parent(1).ucZulBatStringSubStringsPerString = 0;
  // A substring count of 0 turns the split off: kNoRow is returned and both virtual indexes are
  // emptied.
  EXPECT_EQ(CreateSplitVirtualStrings(1), kNoRow);
  EXPECT_EQ(ptrZulBatVirtualStringIndex->intNumberOfRows, 0);
  EXPECT_EQ(ptrZulBatVirtualBatteryIndex->intNumberOfRows, 0);
  ExpectConsistent();
}

// Entity IDs of a table's active rows in walk order (first index of each row).
std::vector<int> WalkIds(const IndexColumn* table) {
  std::vector<int> ids;
  // Follows NextLogicalRow from kFirstOfWalk until kNoRow. The first index is the entity ID of a
  // string, or the string number of a jar.
  for (uint16_t r = NextLogicalRow(table, kFirstOfWalk); r != kNoRow; r = NextLogicalRow(table, r)) {
    ids.push_back(table->Row(r).sRowIndex[0]);
  }
  return ids;
}

// main splits a string while cellpoll's discovery holds sorting suspended: the new
// substrings and their jars take walk positions (and so are served over SNMP) when
// the discovery ends, not at some later sort.
TEST_F(SplitStringTest, SplitDuringADiscoveryIsWalkedWhenItEnds) {
  // String 2 exists and is sorted before the discovery starts, so the parent walk must still read
  // 1, 2 afterwards.
  CreateBatteryString(2, 6, 2);
  ResumeSorting();
  ptrCommonVolatileMemory->sortDisabled = 1;  // a discovery runs
  ASSERT_NE(Split(1, 24, 2, 12), kNoRow);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1) << "the discovery's suspension stands";
  // While sorting is suspended, the new substrings are not yet in walk order.
  EXPECT_NE(WalkIds(ptrZulBatVirtualStringIndex), (std::vector<int>{101, 102}));

  ResumeSorting();  // the discovery's end
  EXPECT_EQ(WalkIds(ptrZulBatVirtualStringIndex), (std::vector<int>{101, 102}));
  EXPECT_EQ(WalkIds(ptrZulBatVirtualBatteryIndex).size(), 24u);
  EXPECT_EQ(WalkIds(ptrZulBatStringIndex), (std::vector<int>{1, 2}));
  ExpectConsistent();
}

// Each case starts from a valid 3 x 4 split of string 4 over 12 jars. It then resizes the string
// to c.jars jars, either by erasing jars above c.jars or, for 24, by growing it. 2 x 6 = 12
// differs from 10 and 2 x 10 = 20 differs from 24. 7 x 2 = 14 does fit, but 7 is above
// kMaxSubstrings.
TEST_F(SplitStringTest, SplitsThatDoNotCoverTheStringAreRefusedWithoutChange) {
  struct Case {
    const char* what;
    int jars, parts, perPart;
    const char* message;
  };
  const Case cases[] = {
      {"10 jars as 2 x 6", 10, 2, 6, "2 substrings of 6 jars do not divide 10 jars"},
      {"24 jars as 2 x 10", 24, 2, 10, "2 substrings of 10 jars do not divide 24 jars"},
      {"7 substrings", 14, 7, 2, "7 substrings of 2 jars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Split(4, 12, 3, 4), kNoRow);  // a valid split that must survive
    CreateBatteryString(4, c.jars, 2);
    for (int j = c.jars + 1; j <= 12; ++j) EraseJar(4 * kJarKeyStringFactor + j);
    Parent(4).ucZulBatStringSubStringsPerString = static_cast<uint8_t>(c.parts);
    Parent(4).ucZulBatStringJarsPerSubString = static_cast<uint8_t>(c.perPart);
    testing::internal::CaptureStdout();
    // The refusal prints its reason, clears the block flag, keeps substring 401, and puts back the
    // parent's counts that were overwritten just above.
    EXPECT_EQ(CreateSplitVirtualStrings(4), kNoRow);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_EQ(ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings, 0);
    EXPECT_NE(Find(ptrZulBatVirtualStringIndex, 401), kNoRow);
    EXPECT_EQ(Parent(4).ucZulBatStringSubStringsPerString, 3);  // the split still in force
    EXPECT_EQ(Parent(4).ucZulBatStringJarsPerSubString, 4);
    ExpectConsistent();
    // Erasing the string lets the next case rebuild string 4 from scratch.
    EraseString(4);
  }
}

TEST_F(SplitStringTest, SplitWithAMissingJarIsRefused) {
  ASSERT_NE(CreateBatteryString(3, 8, 2), kNoRow);
  EraseJar(3 * kJarKeyStringFactor + 5);
  CreateBattery(3, 9, 2);  // counts 9 jars, jar 5 still missing
  // Jar 9 brings the count to 9 = 3 x 3, so only the gap at jar 5 can cause the refusal, and no
  // substring is built.
  Parent(3).ucZulBatStringSubStringsPerString = 3;
  Parent(3).ucZulBatStringJarsPerSubString = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreateSplitVirtualStrings(3), kNoRow);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("jar 5 missing"), std::string::npos);
  EXPECT_EQ(ptrZulBatVirtualStringIndex->intNumberOfRows, 0);
}

TEST_F(SplitStringTest, OnlySplitModeBuildsSubstrings) {
  for (uint8_t mode : {virtualStringsDisabled, virtualStringsCombined}) {
    ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = mode;
    EXPECT_EQ(Split(1, 8, 2, 4), kNoRow);
    // In these modes CreateVirtualString also answers kNoRow, because combined strings are never
    // built.
    EXPECT_EQ(CreateVirtualString(101), kNoRow);
    EXPECT_EQ(ptrZulBatVirtualStringIndex->intNumberOfRows, 0);
  }
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  // String 1 already carries the 2 x 4 counts from the loop, so asking for 102 builds parent 102 /
  // 100 = 1's split and answers the row of 102.
  const uint16_t row = CreateVirtualString(102);
  EXPECT_NE(row, kNoRow);
  EXPECT_EQ(row, Find(ptrZulBatVirtualStringIndex, 102));
}

TEST_F(SplitStringTest, MergeKeepsTheMoreImportantStatus) {
  struct Case {
    uint16_t status, incoming, merged;
  };
  const Case cases[] = {{1, 3, 3}, {10, 3, 3}, {11, 10, 10}, {8, 11, 11}, {7, 8, 8},
                        {6, 7, 7}, {2, 6, 6},  {4, 2, 2},    {5, 4, 4},   {9, 5, 5},
                        {1, 9, 9}, {1, 1, 1},  {9, 12, 9}};
  // Each pair is checked in both orders. Together the cases rank 3, 10, 11, 8, 7, 6, 2, 4, 5, 9
  // from most to least important, with 1 and 12 losing to the ranked ones tried.
  for (const Case& c : cases) {
    EXPECT_EQ(MergeStringStatus(c.status, c.incoming), c.merged) << c.status << "," << c.incoming;
    EXPECT_EQ(MergeStringStatus(c.incoming, c.status), c.merged) << c.incoming << "," << c.status;
  }
  // Without a ranked status on either side the new one is the answer.
  EXPECT_EQ(MergeStringStatus(12, 1), 1);
  EXPECT_EQ(MergeStringStatus(1, 12), 12);
}

TEST_F(SplitStringTest, DeleteListTakesTheFirstFreeEntryOnce) {
  uint16_t list[3] = {101, 0, 0};
  EXPECT_EQ(AddEntityIdToDeleteList(list, 3, 102), 1);
  // Adding 102 a second time answers its existing index 1 rather than taking entry 2.
  EXPECT_EQ(AddEntityIdToDeleteList(list, 3, 102), 1);
  EXPECT_EQ(AddEntityIdToDeleteList(list, 3, 103), 2);
  // All three entries are in use, so there is no room and the call answers -1.
  EXPECT_EQ(AddEntityIdToDeleteList(list, 3, 104), -1);
}

// Substring 101 covers jars 1-4 of string 1; each case sets their readings.
TEST_F(SplitStringTest, UpdateSubstringMatchesHandComputedValues) {
  struct Case {
    const char* what;
    uint16_t volts[4];
    uint16_t sensor[4];
    std::function<void(uint16_t substringRow)> setup;
    uint16_t voltage, delta, status, com;
    uint8_t summary;
  };
  const auto none = [](uint16_t) {};
  // Voltage is the sum of the readings divided by 100 and rounded, and delta is the maximum minus
  // the minimum. For "normal": 1234 + 1250 + 1260 + 1301 = 5045 gives 50, and 1301 - 1234 = 67. A
  // reading of 32100 is left out: 1200 + 1210 + 1220 = 3630 gives 36, with a delta of 20.
  const Case cases[] = {
      {"normal", {1234, 1250, 1260, 1301}, {1, 1, 1, 1}, none, 50, 67, 1, 1, 0x00},
      {"total 12345 rounds down", {3000, 3000, 3000, 3345}, {1, 1, 1, 1}, none, 123, 345, 1, 1, 0},
      {"total 12350 rounds up", {3000, 3000, 3000, 3350}, {1, 1, 1, 1}, none, 124, 350, 1, 1, 0},
      {"missing reading left out", {1200, 1210, 1220, 32100}, {1, 1, 1, 32100}, none, 36, 20, 1,
       1, 0},
      {"no reading at all", {32100, 32100, 32100, 32100}, {32100, 32100, 32100, 32100}, none, 0,
       0, 1, 1, 0},
      {"one sensor silent", {1200, 1200, 1200, 1200}, {1, 2, 1, 1}, none, 48, 0, 6, 2, 0x10},
      {"every sensor lost", {0, 0, 0, 0}, {4, 4, 4, 4}, none, 0, 0, 11, 1, 0},
      {"admittance sensor status", {1200, 1200, 1200, 1200}, {1, 3, 1, 1}, none, 48, 0, 1, 1, 0x01},
      {"jar voltage high",
       {1200, 1200, 1200, 1200},
       {1, 1, 1, 1},
       [](uint16_t) {
         // Puts jar 2's voltage alarm into the high state; the alarm array is indexed by the
         // physical jar row.
         ptrZulBatBatteryVoltageAP[Find(ptrZulBatBatteryIndex, 1, 2)].enumCurrentAlarmState = casHI;
       },
       48, 0, 7, 1, 0x01},
      {"discharge",
       {1200, 1200, 1200, 1200},
       {1, 1, 1, 1},
       [](uint16_t row) {
         // The discharge alarm lives on the substring's own row.
         ptrZulBatVirtualStringDischargeStatusDP[row].enumDiscreteAlarmState = dasDiscreteMajor;
       },
       48, 0, 7, 1, 0x02},
      {"parent not ready", {1200, 1200, 1200, 1200}, {1, 1, 1, 1},
       [](uint16_t) { Parent(1).usZulBatStringStatus = 10; }, 48, 0, 10, 2, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_testing::LocalDatabase fresh;  // every case starts from an empty database
    // Split mode is set again for the fresh database, as SetUp does for db_.
    ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
    ASSERT_NE(Split(1, 8, 2, 4), kNoRow);
    const uint16_t row = Find(ptrZulBatVirtualStringIndex, 101);
    for (int j = 0; j < 4; ++j) {
      // With 8 jars split 2 x 4, jars 1 to 4 are exactly substring 101.
      Jar(1, j + 1).usZulBatJarVoltageHiRes = c.volts[j];
      Jar(1, j + 1).usZulBatJarSensorStatus = c.sensor[j];
    }
    c.setup(row);
    WorkingAlarmStatus working{};
    UpdateSubstring(101, &working);
    const ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[row];
    EXPECT_EQ(v.usZulBatVirtualStringVoltage, c.voltage);
    EXPECT_EQ(v.usZulBatVirtualStringJarVoltageDeltaHiRes, c.delta);
    EXPECT_EQ(v.usZulBatVirtualStringStatus, c.status);
    EXPECT_EQ(v.usZulBatVirtualStringSensorComStatus, c.com);
    EXPECT_EQ(v.ucZulBatVirtualStringSummaryStatus, c.summary);
    EXPECT_EQ(v.ucZulBatVirtualStringSensorCount, 4);
  }
}

TEST_F(SplitStringTest, AggregateAdmittanceNeedsMoreJarsThanTheBlockThreshold) {
  ASSERT_NE(Split(1, 8, 2, 4), kNoRow);
  ZulBatVirtualStringDefinations& v = Substring(101);
  v.ucZulBatVirtualStringAggregateBlockThreshold = 1;
  WorkingAlarmStatus working{};
  Jar(1, 1).sZulBatJarCellAdmittanceChange = -50;
  // One jar with a drop does not exceed the threshold of 1, so the status stays 1. A second jar at
  // -41 makes two jars, and the status becomes 2.
  UpdateSubstring(101, &working);
  EXPECT_EQ(v.usZulBatVirtualStringAggregateAdmitStatus, 1);
  Jar(1, 2).sZulBatJarCellAdmittanceChange = -41;
  UpdateSubstring(101, &working);
  EXPECT_EQ(v.usZulBatVirtualStringAggregateAdmitStatus, 2);
}

TEST_F(SplitStringTest, PollingArrowFollowsTheJarBeingPolled) {
  ASSERT_NE(Split(1, 8, 2, 4), kNoRow);
  // Jar 6 lies in substring 102, which holds jars 5 to 8. The agent's arrow holds the substring
  // row + 1.
  UpdateTheVirtualStringPollingArrow(Find(ptrZulBatBatteryIndex, 1, 6), 1);
  EXPECT_EQ(ptrZulBatAgentObjects->ucZulBatVirtualStringArrow,
            Find(ptrZulBatVirtualStringIndex, 102) + 1);
  EXPECT_TRUE(Substring(102).ucZulBatVirtualStringSummaryStatus & kSummaryPollingArrowBit);
  // Polling jar 1 moves the arrow bit to 101 and clears it from 102.
  UpdateTheVirtualStringPollingArrow(Find(ptrZulBatBatteryIndex, 1, 1), 1);
  EXPECT_FALSE(Substring(102).ucZulBatVirtualStringSummaryStatus & kSummaryPollingArrowBit);
  EXPECT_TRUE(Substring(101).ucZulBatVirtualStringSummaryStatus & kSummaryPollingArrowBit);
}

}  // namespace
