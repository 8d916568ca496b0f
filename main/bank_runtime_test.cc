/*
 * Tests drive UpdateBanks directly against a local database and a one-model specs table. They
 * advance a RunTimeClock between passes and check the bank and string fields the estimate writes.
 * The fixture resets the file-scope state, parses the table and starts each test with physical
 * strings as members. A final test goes through RunTime2 to check the readiness latch and the
 * clearing of the models-changed flag.
 */
#include "main/bank_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/db/index_table.h"
#include "common/model/battery_model.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/testing/local_database.h"
#include "common/testing/temp_site_root.h"

namespace {

// 600 A for 1 min ... 66 A for 60 min, 38 A for 120 min ... 5 A for 1200 min.
constexpr const char* kSpecs =
    "ZX12-100,6,100,10,1800,600,400,330,230,180,110,82,66,38,27,21,17,15,13,12,10,5\n";
// The kNoValue the code writes when there is no estimate.
constexpr uint16_t kNone = 32766;

class BankRunTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The readiness latch and the count of reports are file-scope statics, so each test starts
    // them afresh.
    ResetRunTimeForTest();
    BatterySpecsProblem problem;
    ASSERT_EQ(ParseBatterySpecs(kSpecs, std::strlen(kSpecs), "specs", &specs_, &problem), 0);
    // Physical strings 1 and 2 are the members unless a test switches the mode.
    ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsDisabled;
  }
  // String s of `jars` jars of type 12 (six 2 V cells) in `bank`, floating at 108.0 V.
  static ZulBatStringDefinations& AddString(int s, int jars, int bank, const char* model = "zx12-100") {
    const uint16_t row = CreateBatteryString(s, jars, 12);
    ZulBatStringDefinations& string = ptrZulBatStringObjects[row];
    string.ucZulBatStringBatteryBank = static_cast<uint8_t>(bank);
    std::snprintf(string.cZulBatStringBatteryModel, sizeof(string.cZulBatStringBatteryModel), "%s", model);
    string.usZulBatStringVoltage = 1080;
    for (int j = 1; j <= jars; ++j) {
      Jar(s, j).ucZulBatJarType = 12;
      Jar(s, j).sZulBatJarCellAdmittanceChange = 32766;  // not measured yet
    }
    return string;
  }
  static ZulBatJarDefinations& Jar(int s, int j) { return ptrZulBatBatteryObjects[FindIndexedRow(ptrZulBatBatteryIndex, s, j)]; }
  static ZulBatBankDefinations* Bank(int b) {
    const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, b);
    return row < kMaxBanks ? &ptrZulBatBankObjects[row] : nullptr;
  }
  void Pass() { UpdateBanks(specs_, clock_); }

  site_testing::LocalDatabase db_;
  BatterySpecsTable specs_;
  // Both clocks advance together in the tests, so minutes on each clock agree.
  RunTimeClock clock_{1000, 1700000000};
};

TEST(JarTypeConstants, CellsCutoffAndOpenCircuitByJarType) {
  struct Case {
    int type, cells, cutoff, openCircuit;
  } cases[] = {{1, 1, 1000, 1200}, {3, 2, 1000, 1200},  {4, 3, 1000, 1200}, {6, 3, 1750, 2120},
               {12, 6, 1750, 2120}, {16, 8, 1750, 2120}, {2, 1, 1750, 2120}, {0, 1, 1750, 2120}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetNumberOfCellsPerJar(c.type), c.cells) << c.type;
    EXPECT_EQ(GetCellCutoffVoltage(c.type), c.cutoff) << c.type;
    EXPECT_EQ(GetCellOpenCircuitVoltage(c.type), c.openCircuit) << c.type;
  }
  EXPECT_EQ(GetStringOpenCircuitVoltage(12, 8), 1017);  // 2.12 V × 6 × 8, in tenths
}

// One string of eight 12 V jars through a whole discharge, pass by pass.
TEST_F(BankRunTime, ADischargeFromEstimateThroughVoltageSlopeToCutoffAndBack) {
  ZulBatStringDefinations& string = AddString(1, 8, 1);
  // One row per pass: the inputs given to string 1, the time since the previous pass, and the bank
  // fields expected afterwards.
  struct Step {
    const char* name;
    uint32_t secondsLater;
    uint16_t dischargeStatus;
    int16_t current;
    uint16_t voltage;
    // Expected.
    uint16_t load, ampHours, estimate, remaining, byAmpHours, byVoltage, dischargeTime;
    int32_t slope;
    uint8_t belowCutoff;
  } steps[] = {
      // 50 A (the expected load) lies between 66 A (60 min) and 38 A (120 min): 94 min.
      {"floating: the expected load of 50 A", 0, 1, 32100, 1080, 50, 78, 93, 93, kNone, kNone, 0, 0, 0},
      {"discharge at 66 A: 60 min from the table", 6, 2, 66, 1000, 66, 66, 60, 60, 60, kNone, 0, 0, 0},
      {"two minutes on, 1.0 V lower: the slope says 30 min", 120, 2, 66, 990, 66, 66, 60, 30, 58, 30, 2, -500, 0},
      {"a minute on, 0.1 V lower: the slope and its reference stay", 60, 2, 66, 989, 66, 66, 60, 29, 57, 29, 3,
       -500, 0},
      {"below the cutoff of 84.0 V", 60, 2, 66, 830, 66, 66, 60, 0, 56, 0, 4, -8000, 1},
      {"the current is lost: back to the estimate", 6, 2, 32100, 830, 50, 78, 93, 93, kNone, kNone, 0, 0, 0},
  };
  for (const Step& step : steps) {
    clock_.monotonic += step.secondsLater;
    clock_.utc += step.secondsLater;
    string.usZulBatStringDischargeStatus = step.dischargeStatus;
    string.sZulBatStringDischargeCurrent = step.current;
    string.usZulBatStringVoltage = step.voltage;
    Pass();
    const ZulBatBankDefinations* bank = Bank(1);
    ASSERT_NE(bank, nullptr) << "a bank its strings name comes into being";
    EXPECT_EQ(bank->usZulBatBankStrings, 1) << step.name;
    EXPECT_EQ(bank->usZulBatBankVoltage, step.voltage) << step.name;
    EXPECT_EQ(bank->usZulBatBankDischargeStatus, step.dischargeStatus) << step.name;
    EXPECT_EQ(bank->usZulBatBankLoad, step.load) << step.name;
    EXPECT_EQ(bank->usZulBatBankTotalAmpHours, step.ampHours) << step.name;
    EXPECT_EQ(bank->usZulBatBankTotalAdjustedAmpHours, step.ampHours) << step.name;
    EXPECT_EQ(bank->uiZulBatBankEstimatedRunTime, step.estimate) << step.name;
    EXPECT_EQ(bank->usZulBatBankAdjustedEstimatedRuntime, step.estimate) << step.name;
    EXPECT_EQ(bank->usZulBatBankRemainingRuntime, step.remaining) << step.name;
    EXPECT_EQ(bank->usZulBatBankRemainingRuntimeAmpHour, step.byAmpHours) << step.name;
    EXPECT_EQ(bank->usZulBatBankRemainingRuntimeVoltageSlope, step.byVoltage) << step.name;
    EXPECT_EQ(bank->usZulBatBankDischargeTime, step.dischargeTime) << step.name;
    EXPECT_EQ(bank->iZulBatBankVoltageSlope, step.slope) << step.name;
    EXPECT_EQ(bank->ucZulBatBankBelowCutoffVoltage, step.belowCutoff) << step.name;
    EXPECT_EQ(bank->ucZulBatBankQualityFactor, 100) << step.name;
    EXPECT_GT(bank->usZulBatBankUpdateRequired, 0) << step.name;
    // Cutoff and open-circuit voltages survive only on measured passes; FromEstimates zeroes them.
    if (step.dischargeStatus == 2 && step.current != 32100) {
      EXPECT_EQ(bank->usZulBatBankCutoffVoltage, 840) << step.name;  // 1.75 V × 6 × 8
      EXPECT_EQ(bank->usZulBatBankOpenCircuitVoltage, 1017) << step.name;
      EXPECT_NE(bank->uiZulBatBankDischargeStartTime, 0u) << step.name;
    } else {
      EXPECT_EQ(bank->uiZulBatBankDischargeStartTime, 0u) << step.name;
      EXPECT_EQ(bank->usZulBatBankCutoffVoltage, 0) << step.name;
    }
  }
  EXPECT_EQ(string.ucZulBatStringBatSpecFound, 2);
}

TEST_F(BankRunTime, AboveOpenCircuitTheSlopeWaitsAndTheAmpHoursDecide) {
  // The string floats at 108.0 V, above its open-circuit 101.7 V, so the slope never starts.
  ZulBatStringDefinations& string = AddString(1, 8, 1);
  string.usZulBatStringDischargeStatus = 2;
  string.sZulBatStringDischargeCurrent = 66;
  Pass();
  for (int pass = 0; pass < 3; ++pass) {
    clock_.monotonic += 120;
    clock_.utc += 120;
    string.usZulBatStringVoltage = static_cast<uint16_t>(string.usZulBatStringVoltage - 20);  // still above 101.7 V
    Pass();
  }
  const ZulBatBankDefinations& bank = *Bank(1);
  EXPECT_EQ(bank.iZulBatBankVoltageSlope, 0);
  EXPECT_EQ(bank.usZulBatBankPreviousVoltage, string.usZulBatStringVoltage) << "the reference follows";
  // The slope gives kNoValue, so the amp-hour figure of 60 less 3 × 2 minutes decides.
  EXPECT_EQ(bank.usZulBatBankRemainingRuntime, 54);  // 60 min less 6
}

TEST_F(BankRunTime, QualityFactorFollowsTheAverageAdmittanceChangeOfTheJars) {
  struct Case {
    const char* name;
    int16_t changes[4];
    uint8_t quality;
    uint16_t adjustedAmpHours;  // of 78 Ah
  } cases[] = {
      {"no jar has measured a change", {32766, 32766, 32766, 32766}, 100, 78},
      {"every jar 20 % down", {-20, -20, -20, -20}, 96, 74},
      {"unmeasured jars left out of the average", {-40, 32766, -40, 32766}, 92, 71},
      {"a gain counts as well", {10, 10, 10, 10}, 102, 79},
  };
  // The table gives amp-hours per string, so the jar count does not change the 78 Ah.
  ZulBatStringDefinations& string = AddString(1, 4, 1);
  for (const Case& c : cases) {
    for (int j = 1; j <= 4; ++j) Jar(1, j).sZulBatJarCellAdmittanceChange = c.changes[j - 1];
    Pass();
    EXPECT_EQ(string.ucZulBatStringQualityFactor, c.quality) << c.name;
    EXPECT_EQ(Bank(1)->ucZulBatBankQualityFactor, c.quality) << c.name;
    EXPECT_EQ(Bank(1)->usZulBatBankTotalAmpHours, 78) << c.name;
    EXPECT_EQ(Bank(1)->usZulBatBankTotalAdjustedAmpHours, c.adjustedAmpHours) << c.name;
  }
}

TEST_F(BankRunTime, TwoStringsShareTheLoadAndAnyDischargingMemberMakesTheBankDischarge) {
  ZulBatStringDefinations& one = AddString(1, 8, 3);
  ZulBatStringDefinations& two = AddString(2, 8, 3);
  one.usZulBatStringVoltage = 1000;
  two.usZulBatStringVoltage = 1010;
  Pass();
  ZulBatBankDefinations& bank = *Bank(3);
  EXPECT_EQ(bank.usZulBatBankStrings, 2);
  // The bank voltage is the plain average of its members: (1000 + 1010) / 2.
  EXPECT_EQ(bank.usZulBatBankVoltage, 1005);
  // 25 A per string: between 27 A (180 min) and 21 A (240 min), 200 min; 83 Ah each.
  EXPECT_EQ(bank.usZulBatBankTotalAmpHours, 166);
  // 166 × 60 / 50 = 199.2, truncated to 199.
  EXPECT_EQ(bank.uiZulBatBankEstimatedRunTime, 199u);

  one.usZulBatStringDischargeStatus = 2;
  one.sZulBatStringDischargeCurrent = 66;
  two.sZulBatStringDischargeCurrent = 32100;  // no reading: skipped in the sum
  Pass();
  EXPECT_EQ(bank.usZulBatBankDischargeStatus, 2);
  // Only the readable current enters the bank's sum.
  EXPECT_EQ(bank.sZulBatBankMeasuredDischargeCurrent, 66);
  EXPECT_NE(bank.uiZulBatBankDischargeStartTime, 0u);
  EXPECT_EQ(Bank(1), nullptr) << "no bank is made up for strings in none";
}

TEST_F(BankRunTime, AModelNotInTheFileIsFlaggedAndTheJarlessBankKeepsItsValues) {
  // The model is absent from the table, so specFound is set to 1 and a report is made.
  ZulBatStringDefinations& string = AddString(1, 8, 2, "AGM-7");
  Pass();
  EXPECT_EQ(string.ucZulBatStringBatSpecFound, 1);
  const uint16_t remaining = Bank(2)->usZulBatBankRemainingRuntime;

  // Without jars the string no longer counts, so UpdateBank stops before any run-time work despite
  // the discharge.
  string.usZulBatStringJars = 0;
  string.usZulBatStringDischargeStatus = 2;
  string.sZulBatStringDischargeCurrent = 66;
  Pass();
  EXPECT_EQ(Bank(2)->usZulBatBankStrings, 0);
  EXPECT_EQ(Bank(2)->usZulBatBankRemainingRuntime, remaining);
  EXPECT_EQ(Bank(2)->uiZulBatBankDischargeStartTime, 0u) << "no discharge started for it";
}

TEST_F(BankRunTime, WithSplitStringsTheSubstringsAreTheMembers) {
  // In split mode only virtual strings are members; the parent string of 8 jars becomes two
  // substrings of 4, keyed 101 and 102.
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  ZulBatStringDefinations& parent = AddString(1, 8, 1);
  parent.ucZulBatStringSubStringsPerString = 2;
  parent.ucZulBatStringJarsPerSubString = 4;
  ASSERT_NE(CreateSplitVirtualStrings(1), kNoRow);
  for (int e : {101, 102}) {
    ZulBatVirtualStringDefinations& v =
        ptrZulBatVirtualStringObjects[FindIndexedRow(ptrZulBatVirtualStringIndex, e)];
    v.ucZulBatVirtualStringBatteryBank = 5;
    std::snprintf(v.cZulBatVirtualStringBatteryModel, sizeof(v.cZulBatVirtualStringBatteryModel), "ZX12-100");
    v.usZulBatVirtualStringVoltage = 540;
  }
  // Substring 102 starts at the parent's fifth jar, so this is its first jar.
  Jar(1, 5).sZulBatJarCellAdmittanceChange = -50;  // jar 1 of substring 102
  Pass();
  EXPECT_EQ(Bank(1), nullptr) << "the parent string is no member while substrings are in use";
  ZulBatBankDefinations& bank = *Bank(5);
  EXPECT_EQ(bank.usZulBatBankStrings, 2);
  EXPECT_EQ(bank.usZulBatBankVoltage, 540);
  const uint16_t substring102 = FindIndexedRow(ptrZulBatVirtualStringIndex, 102);
  // 100 + -50 / 5 (its three other jars unmeasured).
  EXPECT_EQ(ptrZulBatVirtualStringObjects[substring102].ucZulBatVirtualStringQualityFactor, 90);
  // The average of 100 for substring 101 and 90 for substring 102.
  EXPECT_EQ(bank.ucZulBatBankQualityFactor, 95);
  // 2120 × 6 × 4 / 100 = 508 for the first substring's four jars.
  EXPECT_EQ(GetBankOpenCircuitVoltage(5), 508);  // 2.12 V × 6 × 4
}

TEST_F(BankRunTime, NothingHappensUntilPollersControllerAndStringsAreReady) {
  // RunTime2 loads the specs file, so the test runs under a temporary site root.
  site_testing::TempSiteRoot root;
  ASSERT_TRUE(root.Create("bankrt"));
  AddString(1, 8, 1);
  CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
  struct Case {
    uint16_t rem, controller, strings;
    bool runs;
  } cases[] = {
      {0, kSiteControllerInitDone, kStringsInitDone, false},
      {kRemInitDone, 0, kStringsInitDone, false},
      {kRemInitDone, kSiteControllerInitDone, 0, false},
      {kRemInitDone, kSiteControllerInitDone, kStringsInitDone, true},
      {0, 0, 0, true},  // once ready, for the life of the process
  };
  // The flag is cleared only on passes that get past the readiness check.
  cvm.ucCheckBatteryModels = 1;
  for (const Case& c : cases) {
    cvm.usRemInitialized = c.rem;
    cvm.usSiteControllerInitComplete = c.controller;
    cvm.usStringsInitialized = c.strings;
    RunTime2();
    EXPECT_EQ(Bank(1) != nullptr, c.runs) << c.rem << " " << c.controller << " " << c.strings;
    EXPECT_EQ(cvm.ucCheckBatteryModels, c.runs ? 0 : 1);
  }
  // Clears the specs table loaded by RunTime2 so later tests are unaffected.
  ResetBatterySpecsForTest();
}

}  // namespace
