/*
 * Checks the SNMP octets and their text, each text form of a fixed record, the clamping of corrupt
 * fields and the conversion from POSIX seconds.
 */
#include "common/util/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Only the calendar fields are set; the seconds counts, the zone offset and the deci-seconds stay
// zero.
DateAndTime Calendar(int year, int month, int day, int hour, int minute, int second) {
  DateAndTime when{};
  when.intYear = static_cast<int16_t>(year);
  when.intMonth = static_cast<int16_t>(month);
  when.intDay = static_cast<int16_t>(day);
  when.intHour = static_cast<int16_t>(hour);
  when.intMinute = static_cast<int16_t>(minute);
  when.intSecond = static_cast<int16_t>(second);
  return when;
}

TEST(DateAndTime, EncodesSnmpOctets) {
  const DateAndTime when = Calendar(2023, 3, 4, 5, 6, 7);
  uint8_t octets[8];
  EXPECT_EQ(EncodeDateAndTime(octets, &when), 8);
  const uint8_t expected[8] = {0x07, 0xE7, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00};
  EXPECT_EQ(0, std::memcmp(octets, expected, 8));

  char text[20];
  EXPECT_EQ(EncodedDateAndTimeToString(text, octets), 19);
  // %2d pads with spaces rather than zeros, which gives " 3/ 4" and " 5: 6: 7".
  EXPECT_STREQ(text, " 3/ 4/2023  5: 6: 7");
}

TEST(DateAndTime, TextForms) {
  const DateAndTime when = Calendar(2024, 12, 31, 23, 5, 9);
  char text[64];
  char* end = CsvDateAndTimeOf(text, when);
  EXPECT_STREQ(text, "12/31/2024,23:05:09,");
  EXPECT_EQ(end, text + 20);

  GetTimeAndDateString(text, &when);
  EXPECT_STREQ(text, "23:05:09 12-31-2024");
  EXPECT_STREQ(TimeAndDateString(&when), "23:05:09 12-31-2024");

  PrintDateAndTimeToBuffer(&when, text, sizeof text);
  EXPECT_STREQ(text, "12/31/2024 23:05:09");
}

TEST(DateAndTime, CorruptFieldsNeverOverflowTheFixedTexts) {
  // Clamping turns these into year 0, month 0, day 99, hour 0, minute 99 and second 0. The CSV
  // text is then "00/99/0000,00:99:00,", which is 20 characters plus a terminator, so csv[21]
  // stays untouched.
  DateAndTime corrupt = Calendar(-32768, -1, 32767, -5, 999, -32768);
  char text[kTimeAndDateStringSize + 8];
  std::memset(text, '#', sizeof text);
  GetTimeAndDateString(text, &corrupt);
  EXPECT_LT(strlen(text), static_cast<size_t>(kTimeAndDateStringSize));
  char csv[21 + 8];
  std::memset(csv, '#', sizeof csv);
  CsvDateAndTimeOf(csv, corrupt);
  EXPECT_EQ(csv[21], '#');
}

TEST(DateAndTime, BrokenDownFromPosixSeconds) {
  DateAndTime when;
  // UTC is requested so that the result does not depend on the host's time zone.
  DateAndTimeFromPosix(1677906367, false, &when);  // 2023-03-04 05:06:07 UTC
  EXPECT_EQ(when.intYear, 2023);
  EXPECT_EQ(when.intMonth, 3);
  EXPECT_EQ(when.intDay, 4);
  EXPECT_EQ(when.intHour, 5);
  EXPECT_EQ(when.intMinute, 6);
  EXPECT_EQ(when.intSecond, 7);
  EXPECT_EQ(when.longNtpTime, 1677906367 + 2208988800LL);
}

}  // namespace
