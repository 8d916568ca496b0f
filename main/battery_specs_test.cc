/*
 * Checks the parser, the model lookup, the run-time interpolation and the file loader against a
 * sample text of three models. One model has all 17 currents, one has empty columns, padded fields
 * and a CRLF end, and one repeats a current. Refusal cases check both the reported line and a
 * piece of the message. The loader tests work under a temporary site root, with the table and file
 * identity forgotten before and after each test.
 */
#include "main/battery_specs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform/site_root.h"
#include "common/testing/temp_site_root.h"

namespace {

// Currents to cutoff at 1, 3, 5, 10, 15, 30, 45, 60, 120, 180, 240, 300, 360, 420, 480,
// 600 and 1200 minutes.
constexpr const char* kGoodFile =
    "# model,cells,Ah,life,admittance,currents at 1..1200 min\n"
    "ZX12-100,6,100,10,1800,600,400,330,230,180,110,82,66,38,27,21,17,15,13,12,10,5\n"
    "\n"
    "  LV2-800 , 1, 800, 20, 9000, , , , 200, , , , 60, 35, , , , , , 10\r\n"
    "REP-3,1,10,5,100,100,40,40\n";

// The table is static because a BatterySpecsTable holds 128 rows; each call reuses it and the
// caller gets a copy, even after a failed parse.
BatterySpecsTable Parse(const std::string& text) {
  static BatterySpecsTable table;
  BatterySpecsProblem problem;
  EXPECT_EQ(ParseBatterySpecs(text.data(), text.size(), "batterySpecs.csv", &table, &problem), 0)
      << problem.text;
  return table;
}

TEST(BatterySpecsFile, ReadsModelsFixedFieldsAndCurrentsSkippingCommentsAndBlankLines) {
  const BatterySpecsTable table = Parse(kGoodFile);
  // The comment line and the blank line give no rows.
  ASSERT_EQ(table.count, 3);
  EXPECT_STREQ(table.specs[0].cBatteryModel, "ZX12-100");
  EXPECT_EQ(table.specs[0].usCellsPerJar, 6);
  EXPECT_EQ(table.specs[0].usAmpHourRating, 100);
  EXPECT_EQ(table.specs[0].usDischargeCurrentToCutoff[0], 600);
  EXPECT_EQ(table.specs[0].usDischargeCurrentToCutoff[16], 5);
  // Spaces around fields go; empty currents are columns not used.
  EXPECT_STREQ(table.specs[1].cBatteryModel, "LV2-800");
  // Column 0 was left empty on this line and reads 0.
  EXPECT_EQ(table.specs[1].usDischargeCurrentToCutoff[0], 0);
  EXPECT_EQ(table.specs[1].usDischargeCurrentToCutoff[3], 200);
  EXPECT_EQ(table.specs[1].usDischargeCurrentToCutoff[14], 10);
  EXPECT_EQ(table.specs[1].usDischargeCurrentToCutoff[15], 0);
}

TEST(BatterySpecsFile, RefusesBadInputNamingTheFileAndLine) {
  const std::string good = "OK-1,6,100,10,1800,600,400\n";
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"letters among the currents", good + "AB-2,6,100,10,1800,600,4x0\n", 2, "current 2 (3 min)"},
      {"a negative current", good + "AB-2,6,100,10,1800,-600\n", 2, "current 1 (1 min)"},
      {"a current beyond 16 bits signed", good + "AB-2,6,100,10,1800,40000\n", 2, "0..32767"},
      {"eighteen currents", "AB-2,6,100,10,1800,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\n", 1,
       "more than 17 currents"},
      {"no current at all", "AB-2,6,100,10,1800,,,\n", 1, "no current"},
      {"too few fields", "AB-2,6,100\n", 1, "fewer than the five fields"},
      {"a one-letter model", "A,6,100,10,1800,5\n", 1, "model name"},
      {"a model name of 33 characters", std::string(33, 'M') + ",6,100,10,1800,5\n", 1, "model name"},
      {"cells per jar not a number", "AB-2,six,100,10,1800,5\n", 1, "cells per jar"},
      {"a model named twice", good + "ok-1,6,100,10,1800,5\n", 2, "named twice"},
      {"a NUL byte", good + std::string("AB-2,6,1\0", 9) + "00,10,1800,5\n", 2, "NUL"},
      {"longer than the file may be", std::string(kBatterySpecsMaxBytes + 1, '#'), 0, "longer than 40000"},
  };
  for (const Case& c : cases) {
    BatterySpecsTable table;
    BatterySpecsProblem problem;
    // The full path is passed as the file name so the message can be checked for it.
    EXPECT_EQ(ParseBatterySpecs(c.text.data(), c.text.size(), "/home/admin/conf/batterySpecs.csv", &table,
                                &problem),
              -1)
        << c.name;
    EXPECT_EQ(problem.line, c.line) << c.name;
    EXPECT_NE(std::strstr(problem.text, "/home/admin/conf/batterySpecs.csv"), nullptr) << c.name;
    EXPECT_NE(std::strstr(problem.text, c.says), nullptr) << c.name << ": " << problem.text;
  }
}

TEST(BatterySpecsFile, TooManyModelsRefusedAtTheFirstOneOver) {
  std::string text;
  for (int k = 0; k <= kMaxBatterySpecs; ++k) text += "M" + std::to_string(k) + ",6,100,10,1800,5\n";
  BatterySpecsTable table;
  BatterySpecsProblem problem;
  EXPECT_EQ(ParseBatterySpecs(text.data(), text.size(), "f", &table, &problem), -1);
  EXPECT_EQ(problem.line, kMaxBatterySpecs + 1);
}

TEST(BatterySpecsLookup, TheStringsModelIsFoundCaseInsensitivelyWithinTheModelName) {
  const BatterySpecsTable table = Parse(kGoodFile);
  struct Case {
    const char* model;
    const char* found;  // null: not found
  } cases[] = {
      {"ZX12-100", "ZX12-100"}, {"zx12-100", "ZX12-100"}, {"lv2", "LV2-800"},
      {"Z", nullptr},           {"", nullptr},            {"AGM-7", nullptr},
  };
  for (const Case& c : cases) {
    const BatterySpecs* spec = FindBatterySpecs(table, c.model);
    if (c.found == nullptr) {
      EXPECT_EQ(spec, nullptr) << c.model;
    } else {
      ASSERT_NE(spec, nullptr) << c.model;
      EXPECT_STREQ(spec->cBatteryModel, c.found) << c.model;
    }
  }
}

TEST(BatterySpecsRunTime, InterpolatesBetweenNeighboursAndExtrapolatesBeyondTheTable) {
  const BatterySpecsTable table = Parse(kGoodFile);
  const BatterySpecs& full = table.specs[0];
  const BatterySpecs& sparse = table.specs[1];
  const BatterySpecs& repeated = table.specs[2];
  struct Case {
    const char* name;
    const BatterySpecs& spec;
    int32_t current;
    int32_t minutes;
  } cases[] = {
      {"on a column", full, 66, 60},
      {"between 66 A (60 min) and 38 A (120 min)", full, 50, 94},
      {"below the table, from the two last columns", full, 2, 1560},
      {"far above the table is never negative", full, 5000, 0},
      {"on the first column", full, 600, 1},
      {"unused columns skipped: between 200 A and 60 A", sparse, 100, 45},
      {"unused columns skipped: below the last two used", sparse, 5, 552},
      {"two lowest columns of one current: the time of the last", repeated, 20, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunTime_GetStringRunTimeFromBatterySpecs(c.spec, c.current), c.minutes) << c.name;
  }
}

class BatterySpecsLoad : public ::testing::Test {
 protected:
  // Forgets any table from an earlier test and makes the directory the spec file goes in under the
  // temporary root.
  void SetUp() override {
    ASSERT_TRUE(root_.Create("specs"));
    ResetBatterySpecsForTest();
    platform::MakeDirectories(root_.Path("/home/admin/conf").c_str());
  }
  void TearDown() override { ResetBatterySpecsForTest(); }
  // Replaces the spec file's contents under the temporary root, so the loader sees a changed file.
  void Write(const std::string& text) {
    FILE* f = std::fopen(root_.Path(kBatterySpecsFile).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  site_testing::TempSiteRoot root_;
};

TEST_F(BatterySpecsLoad, ABadFileLeavesTheTableInForceAndTheFileInPlace) {
  Write(kGoodFile);
  EXPECT_EQ(LoadBatterySpecsFile(false), 1);
  EXPECT_EQ(BatterySpecsInForce().count, 3);
  EXPECT_EQ(LoadBatterySpecsFile(false), 0) << "an unchanged file is not read again";

  Write("ZX12-100,6,100,10,1800,600,oops\n");
  // The new text has a different size, so the loader reads it, refuses it, and the three earlier
  // models stay.
  EXPECT_EQ(LoadBatterySpecsFile(false), -1);
  EXPECT_EQ(BatterySpecsInForce().count, 3);
  EXPECT_STREQ(BatterySpecsInForce().specs[1].cBatteryModel, "LV2-800");
  // The identity was taken at the refused read, so the unchanged file gives 0.
  EXPECT_EQ(LoadBatterySpecsFile(false), 0) << "a refusal is not repeated every pass";
  FILE* kept = std::fopen(root_.Path(kBatterySpecsFile).c_str(), "r");
  EXPECT_NE(kept, nullptr) << "the refused file stays for the operator to mend";
  if (kept != nullptr) std::fclose(kept);

  Write("NEW-1,6,100,10,1800,50,40\n");
  // A forced load skips the identity check, whatever the rewrite did to size or time.
  EXPECT_EQ(LoadBatterySpecsFile(true), 1);
  EXPECT_EQ(BatterySpecsInForce().count, 1);
}

}  // namespace
