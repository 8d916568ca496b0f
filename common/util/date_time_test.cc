#include "common/util/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/db/common_records.h"
#include "common/db/shared_memory.h"

namespace {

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
  DateAndTimeFromPosix(1677906367, false, &when);  // 2023-03-04 05:06:07 UTC
  EXPECT_EQ(when.intYear, 2023);
  EXPECT_EQ(when.intMonth, 3);
  EXPECT_EQ(when.intDay, 4);
  EXPECT_EQ(when.intHour, 5);
  EXPECT_EQ(when.intMinute, 6);
  EXPECT_EQ(when.intSecond, 7);
  EXPECT_EQ(when.longNtpTime, 1677906367 + 2208988800LL);
}

// Runs with a fixed zone and restores the machine's afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) savedZone_ = zone;
    savedVolatile_ = ptrCommonVolatileMemory;
    savedNonvolatile_ = ptrCommonNonvolatileMemory;
    ptrCommonVolatileMemory = &volatile_;
    ptrCommonNonvolatileMemory = &nonvolatile_;
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    ptrCommonVolatileMemory = savedVolatile_;
    ptrCommonNonvolatileMemory = savedNonvolatile_;
  }
  void Zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

  CommonVolatileMemory volatile_{};
  CommonNonvolatileMemory nonvolatile_{};

 private:
  bool hadZone_ = false;
  std::string savedZone_;
  CommonVolatileMemory* savedVolatile_ = nullptr;
  CommonNonvolatileMemory* savedNonvolatile_ = nullptr;
};

TEST_F(TimeZoneTest, OffsetsFollowTheZone) {
  // POSIX zone strings without daylight saving, so the result does not depend on the date.
  const struct {
    const char* zone;
    int east;  // TimeOffset, seconds east
  } cases[] = {{"UTC0", 0}, {"EST5", -18000}, {"IST-5:30", 19800}, {"NST3:30", -12600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    Zone(c.zone);
    testing::internal::CaptureStdout();  // the debug record has no queue here
    EXPECT_EQ(TimeOffset(), c.east);
    EXPECT_EQ(AdjustForLocalTime(1000000), 1000000 + c.east);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nonvolatile_.gmtTimeOffset, c.east / 60);  // whole minutes, toward zero

    testing::internal::CaptureStdout();
    EXPECT_EQ(GetTimeZoneOffset(), -c.east);  // west positive
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nonvolatile_.timezoneOffset, -c.east);
  }
}

TEST_F(TimeZoneTest, DaylightSavingCountsInTheZoneOffset) {
  Zone("EST5EDT,M3.2.0,M11.1.0");
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetTimeZoneOffset(), local.tm_isdst > 0 ? 14400 : 18000);
  testing::internal::GetCapturedStdout();
}

TEST_F(TimeZoneTest, SaveAsksForAFileWriteOnlyOnChange) {
  nonvolatile_.timezoneOffset = 3600;
  SaveTimeZoneOffset(3600);
  EXPECT_EQ(volatile_.writeNonvolatileDataFile, 0u);
  SaveTimeZoneOffset(-7200);
  EXPECT_EQ(nonvolatile_.timezoneOffset, -7200);
  EXPECT_EQ(volatile_.writeNonvolatileDataFile, 1u);
}

}  // namespace
