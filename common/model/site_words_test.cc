/*
 * Checks the operator words through the public functions only. DescribeAlarmOid and FormatReading
 * are tested together, so one case fixes both the name an OID gets and how the returned unit
 * scales a value. StatusWord and AlarmStateWord are checked with known and unknown inputs.
 */
#include "common/model/site_words.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// Appends each component in order and bumps usOIDLength. Nothing here bounds the list against
// usOIDValue, so callers keep OIDs short.
OID MakeOid(std::initializer_list<uint16_t> components) {
  OID oid{};
  for (uint16_t c : components) oid.usOIDValue[oid.usOIDLength++] = c;
  return oid;
}

TEST(DescribeAlarmOid, NamesTheObjectAndTheUnitOfEachAlarmTable) {
  struct Case {
    OID oid;
    bool known;
    const char* name;
    int value;
    const char* reading;
  };
  // The value is formatted with the unit DescribeAlarmOid returned, so each case also fixes the
  // scale. For example, 1650 in hundredths gives "16.50 V", and 7 in thousandths gives "0.007 V".
  // The two unknown OIDs expect dotted numbers and a plain unit, so 12 prints "12".
  const Case cases[] = {
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, 7, 1, 3}), true, "string 1 jar 3 voltage", 1650, "16.50 V"},
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, 8, 2, 24}), true, "string 2 jar 24 temperature", -4, "-4 degC"},
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, 9, 1, 1}), true, "string 1 jar 1 admittance", 1850, "1850 S"},
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 3, 1, 6, 2}), true, "string 2 voltage", 545, "54.5 V"},
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 3, 1, 10, 1}), true, "string 1 jar voltage spread", 7, "0.007 V"},
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 7, 1, 7, 101, 2}), true, "substring 101 jar 2 voltage", 1362, "13.62 V"},
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 2, 1, 3, 1, 4}), true, "controller string 1 jar 4 voltage", 0, "0.00 V"},
      // A jar column with a string's single index, and an OID of another tree: numbers.
      {MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, 7, 1}), false, "1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1", 12, "12"},
      {MakeOid({1, 3, 6, 1, 2, 1, 47, 1}), false, "1.3.6.1.2.1.47.1", 3, "3"},
  };
  for (const Case& c : cases) {
    char name[96];
    char reading[32];
    // Starts zeroed; the unknown cases show DescribeAlarmOid must still fill a plain unit when it
    // returns false.
    ReadingUnit unit{};
    // The case name is streamed so a failure shows which row broke.
    EXPECT_EQ(DescribeAlarmOid(c.oid, name, sizeof(name), &unit), c.known) << c.name;
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(FormatReading(c.value, unit, reading, sizeof(reading)), c.reading) << c.name;
  }
}

// -5 in hundredths checks that the sign and the leading zeros survive ("-0.05 V"). 13620 with
// kMillivolt checks that all three decimals are kept ("13.620 V").
TEST(FormatReading, NoReadingMarkersShowAsDashAndSmallValuesKeepTheirZeros) {
  char out[32];
  EXPECT_STREQ(FormatReading(32100, kHundredthsVolt, out, sizeof(out)), "-");
  EXPECT_STREQ(FormatReading(32766, kTenthsDegree, out, sizeof(out)), "-");
  EXPECT_STREQ(FormatReading(-5, kHundredthsVolt, out, sizeof(out)), "-0.05 V");
  EXPECT_STREQ(FormatReading(13620, kMillivolt, out, sizeof(out)), "13.620 V");
}

// nullptr covers two cases: a value without a word (5 of a status field) and a field with no words
// at all (a voltage field). AlarmStateWord maps an unlisted state such as 0 to "?".
TEST(StatusWord, KnownFieldsGiveTheirWordsAndUnknownValuesNone) {
  EXPECT_STREQ(StatusWord("usZulBatStringStatus", 6), "sensor fault");
  EXPECT_STREQ(StatusWord("usZulBatStringStatus", 10), "port disconnected");
  EXPECT_STREQ(StatusWord("usZulBatJarSensorStatus", 2), "sensor fault");
  EXPECT_STREQ(StatusWord("usSiteControllerInitComplete", 55), "ready");
  EXPECT_EQ(StatusWord("usZulBatStringStatus", 5), nullptr);
  EXPECT_EQ(StatusWord("usZulBatStringVoltage", 1), nullptr);
  EXPECT_STREQ(AlarmStateWord(2), "HIHI");
  EXPECT_STREQ(AlarmStateWord(7), "minor");
  EXPECT_STREQ(AlarmStateWord(0), "?");
}

}  // namespace
