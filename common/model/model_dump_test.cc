/*
 * Checks the text table of the battery model by writing it to a temporary file and searching the
 * read-back text for single lines. Each test builds its own model in a fresh local database. The
 * first test fills the property table until the last jars get no row, and checks that only those
 * are starred. The second sets readings, states and substrings by hand, then checks how the jar
 * and substring lines print them.
 */
#include "common/model/model_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/model/virtual_strings.h"
#include "common/testing/local_database.h"

namespace {

// Captures everything WriteBatteryModelTable writes. The file is rewound before reading because
// the write leaves the position at its end.
std::string TableText() {
  FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  WriteBatteryModelTable(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), file) != nullptr) text += buffer;
  std::fclose(file);
  return text;
}

// Returns the whole line holding the first match of `part`, without its newline, or "" when there
// is no match.
std::string LineWith(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return "";
  // On the first line rfind gives npos, and npos + 1 wraps to 0, so begin is the start of the
  // text. When the match is on the last line, find gives npos and substr takes the rest.
  const size_t begin = text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

TEST(ModelDumpTest, TableMarksPropertiesLeftOutOfAFullTable) {
  site_testing::LocalDatabase db;
  // 18 strings of 40 jars make 720 jars, more properties than the table holds. The first jars get
  // table rows and the last ones do not.
  for (int s = 1; s <= 18; ++s) ASSERT_NE(CreateBatteryString(s, 40, 2), kNoRow);
  const std::string text = TableText();
  EXPECT_NE(text.find("strings 18, jars 720"), std::string::npos);
  // The trailing space keeps "Cell 1 " from matching Cells 10 to 19 of the same string.
  const std::string first = LineWith(text, "String 1, Cell 1 ");
  const std::string last = LineWith(text, "String 18, Cell 40");
  EXPECT_NE(first.find("V ok "), std::string::npos) << first;
  EXPECT_EQ(first.find('*'), std::string::npos) << first;
  EXPECT_NE(last.find("V ok*"), std::string::npos) << last;
  EXPECT_NE(last.find("E ok*"), std::string::npos) << last;
  // The footer line is expected not to report a count of zero, since some properties were left
  // out.
  EXPECT_EQ(text.find("* not published (property table full): 0"), std::string::npos);
}

TEST(ModelDumpTest, TableShowsReadingsStatesAndSubstrings) {
  site_testing::LocalDatabase db;
  // Split substrings need this agent setting before CreateSplitVirtualStrings builds them.
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  const uint16_t string = CreateBatteryString(2, 4, 12);
  ptrZulBatStringObjects[string].ucZulBatStringSubStringsPerString = 2;
  ptrZulBatStringObjects[string].ucZulBatStringJarsPerSubString = 2;
  ASSERT_NE(CreateSplitVirtualStrings(2), kNoRow);
  ptrZulBatBatteryObjects[0].usZulBatJarVoltageHiRes = 1312;
  ptrZulBatBatteryVoltageAP[0].enumCurrentAlarmState = casHIHI;
  const std::string text = TableText();
  const std::string jar = LineWith(text, "String 2, Jar 1 ");
  EXPECT_NE(jar.find("volts  1312"), std::string::npos) << jar;
  EXPECT_NE(jar.find("temp     -"), std::string::npos) << jar;  // no reading yet
  EXPECT_NE(jar.find("V HIHI"), std::string::npos) << jar;
  // The substring ID is the parent times kSubstringIdFactor plus the substring number: 2 * 100 + 1
  // = 201.
  EXPECT_NE(jar.find("in 201"), std::string::npos) << jar;
  // With 2 jars per substring, substring 2 of string 2 is expected to take jars 3 and 4.
  EXPECT_NE(LineWith(text, "Split String 2.2").find("jars  2 from  3"), std::string::npos);
}

}  // namespace
