/*
 * Checks the time-zone functions against fixed POSIX zones, with local common records hung on the
 * segment pointers so the stored offsets can be read back. SetUp saves TZ, and TearDown puts it
 * back or unsets it, then restores the pointers. Zone calls tzset so localtime_r sees the new
 * zone.
 */
#include "common/system/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "common/testing/local_segments.h"

namespace {

// Runs with a fixed zone and restores the machine's afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) savedZone_ = zone;
    segments_.Hang(&ptrCommonVolatileMemory, &volatile_);
    segments_.Hang(&ptrCommonNonvolatileMemory, &nonvolatile_);
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    segments_.Restore();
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
  site_testing::LocalSegments segments_;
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
    // For NST3:30, -12600 / 60 gives -210 minutes.
    EXPECT_EQ(nonvolatile_.gmtTimeOffset, c.east / 60);  // whole minutes, toward zero

    testing::internal::CaptureStdout();
    EXPECT_EQ(GetTimeZoneOffset(), -c.east);  // west positive
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nonvolatile_.timezoneOffset, -c.east);
  }
}

TEST_F(TimeZoneTest, DaylightSavingCountsInTheZoneOffset) {
  Zone("EST5EDT,M3.2.0,M11.1.0");
  // The expectation reads the same clock the function does, so the test passes in either season:
  // 14400 in daylight time, 18000 otherwise.
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetTimeZoneOffset(), local.tm_isdst > 0 ? 14400 : 18000);
  testing::internal::GetCapturedStdout();
}

TEST_F(TimeZoneTest, SaveAsksForAFileWriteOnlyOnChange) {
  nonvolatile_.timezoneOffset = 3600;
  // This value equals the stored 3600, so the request counter stays 0; the change to -7200 raises
  // it once.
  SaveTimeZoneOffset(3600);
  EXPECT_EQ(volatile_.writeNonvolatileDataFile, 0u);
  SaveTimeZoneOffset(-7200);
  EXPECT_EQ(nonvolatile_.timezoneOffset, -7200);
  EXPECT_EQ(volatile_.writeNonvolatileDataFile, 1u);
}

}  // namespace
