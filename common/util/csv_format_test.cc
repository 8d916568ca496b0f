/*
 * Checks every formatter against a table of inputs and expected texts, and checks that chained
 * calls build one line whose end pointer matches its length.
 */
#include "common/util/csv_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each case carries a name so that SCOPED_TRACE shows which row failed.
struct FormatCase {
  const char* name;
  char* (*format)(char*, int);
  int value;
  const char* expected;
};

// These adapters give the unsigned and signed formatters one int signature, so a single table
// holds both; the cast brings values such as 65535 and -32768 into each type's range.
template <char* (*F)(char*, uint16_t)>
char* Unsigned(char* text, int value) { return F(text, static_cast<uint16_t>(value)); }
template <char* (*F)(char*, int16_t)>
char* Signed(char* text, int value) { return F(text, static_cast<int16_t>(value)); }

const FormatCase kCases[] = {
    {"0dp", Unsigned<Display0DecimalPlaces>, 0, "0,"},
    {"0dp max", Unsigned<Display0DecimalPlaces>, 65535, "65535,"},
    {"1dp no reading", Unsigned<Display1DecimalPlace>, 32100, "NA,"},
    {"1dp no value", Unsigned<Display1DecimalPlace>, 32766, "NA,"},
    {"1dp zero", Unsigned<Display1DecimalPlace>, 0, "0,"},
    {"1dp", Unsigned<Display1DecimalPlace>, 125, "12.5,"},
    {"1dp whole", Unsigned<Display1DecimalPlace>, 120, "12.0,"},
    {"1dp small", Unsigned<Display1DecimalPlace>, 5, "0.5,"},
    {"1dp max", Unsigned<Display1DecimalPlace>, 65535, "6553.5,"},
    {"1dp signed negative", Signed<Display1SignedDecimalPlace>, -5, "-0.5,"},
    {"1dp signed", Signed<Display1SignedDecimalPlace>, 125, "12.5,"},
    {"1dp signed no reading", Signed<Display1SignedDecimalPlace>, 32100, "NA,"},
    {"1dp signed min", Signed<Display1SignedDecimalPlace>, -32768, "-3276.8,"},
    {"2dp", Unsigned<Display2DecimalPlaces>, 1205, "12.05,"},
    {"2dp two digits", Unsigned<Display2DecimalPlaces>, 1250, "12.50,"},
    {"2dp zero", Unsigned<Display2DecimalPlaces>, 0, "0,"},
    {"2dp knows no marker", Unsigned<Display2DecimalPlaces>, 32100, "321.00,"},
    {"3dp", Unsigned<Display3DecimalPlaces>, 1500, "1.500,"},
    {"3dp small", Unsigned<Display3DecimalPlaces>, 7, "0.007,"},
    {"3dp knows no marker", Unsigned<Display3DecimalPlaces>, 32766, "32.766,"},
    {"3dp signed negative", Signed<Display3SignedDecimalPlaces>, -1500, "-1.500,"},
    {"3dp signed zero", Signed<Display3SignedDecimalPlaces>, 0, "0,"},
    {"3dp signed min", Signed<Display3SignedDecimalPlaces>, -32768, "-32.768,"},
};

TEST(CsvFormat, WritesEachFieldAndReturnsItsEnd) {
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.name);
    char text[32];
    // Filling the buffer with '#' first makes any missing terminator show up as trailing '#'
    // characters in the compared string.
    std::memset(text, '#', sizeof text);
    char* end = c.format(text, c.value);
    EXPECT_EQ(std::string(text), c.expected);
    // The returned end must sit exactly after the written text, because chaining writes the next
    // field there.
    EXPECT_EQ(end, text + strlen(c.expected));
    EXPECT_LE(strlen(c.expected), static_cast<size_t>(kMaxCsvFieldLength));
  }
}

TEST(CsvFormat, ChainedCallsBuildOneLine) {
  char line[64];
  char* p = Display0DecimalPlaces(line, 3);
  p = Display1DecimalPlace(p, 32100);
  p = DisplayComma(p);
  p = Display2DecimalPlaces(p, 1205);
  p = DisplayNa(p);
  // The one-decimal marker gives uppercase "NA,", DisplayComma adds an empty field, and DisplayNa
  // writes lowercase "na,".
  EXPECT_STREQ(line, "3,NA,,12.05,na,");
  EXPECT_EQ(p, line + strlen(line));
}

}  // namespace
