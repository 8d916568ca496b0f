#include "auxpoll/unit_values.h"

#include <gtest/gtest.h>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"

namespace {

// The counts a unit sends for a value, from the unit's own scale (the inverse of the
// conversion, so a case reads in degrees and volts).
uint16_t TemperatureCount(int celsius) {
  return static_cast<uint16_t>((celsius + 50) * 1024 / 330 + 1);
}

class UnitValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ptrCommonVolatileMemory;
    ptrCommonVolatileMemory = &common_;
    common_.usSiteControllerInitComplete = kSiteControllerInitDone;
  }
  void TearDown() override { ptrCommonVolatileMemory = saved_; }
  CommonVolatileMemory common_{};
  CommonVolatileMemory* saved_ = nullptr;
};

// Once the controller is ready, a unit's readings move toward a nearby new value one
// unit a poll, as the sensor bus's do; a far jump or a fresh record takes it at once.
TEST_F(UnitValuesTest, ReadingsAreSmoothedOnceTheControllerIsReady) {
  struct Case {
    const char* name;
    int32_t (*convert)(uint16_t count, int32_t present);
    uint16_t count;
    int32_t present, expected;
  };
  const Case cases[] = {
      {"temperature 25 -> 27 moves one degree",
       [](uint16_t c, int32_t p) -> int32_t { return UnitTemperature(c, static_cast<int16_t>(p)); },
       TemperatureCount(27), 25, 26},
      {"temperature 30 -> 32 moves one degree",
       [](uint16_t c, int32_t p) -> int32_t { return UnitTemperature(c, static_cast<int16_t>(p)); },
       TemperatureCount(32), 30, 31},
      {"temperature 25 -> 40 is taken at once",
       [](uint16_t c, int32_t p) -> int32_t { return UnitTemperature(c, static_cast<int16_t>(p)); },
       TemperatureCount(40), 25, 40},
      {"a fresh record (no reading) takes the first value",
       [](uint16_t c, int32_t p) -> int32_t { return UnitTemperature(c, static_cast<int16_t>(p)); },
       TemperatureCount(25), kNoUnitReading, 25},
      {"input raw 2000 -> 2031 moves one count",
       [](uint16_t c, int32_t p) -> int32_t { return RimInputRaw(c, 1, static_cast<int16_t>(p)); },
       1352, 2000, 2001},
      {"input raw within one count stays",
       [](uint16_t c, int32_t p) -> int32_t { return RimInputRaw(c, 1, static_cast<int16_t>(p)); },
       1352, 2030, 2030},
      {"AC voltage 120 -> 123 moves one volt",
       [](uint16_t c, int32_t p) -> int32_t { return UnitAcVoltage(c, static_cast<uint16_t>(p)); },
       135, 120, 121},
      {"an absent AC sensor is no reading",
       [](uint16_t c, int32_t p) -> int32_t { return UnitAcVoltage(c, static_cast<uint16_t>(p)); },
       kAbsentCount, 120, kNoUnitReading},
      {"pole voltage 300 -> 305 moves one step",
       [](uint16_t c, int32_t p) -> int32_t { return UgmPoleVoltage(c, static_cast<int16_t>(p)); },
       611, 300, 301},
  };
  for (const Case& c : cases) EXPECT_EQ(c.convert(c.count, c.present), c.expected) << c.name;
}

TEST_F(UnitValuesTest, ReadingsAreTakenAsTheyAreBeforeTheControllerIsReady) {
  common_.usSiteControllerInitComplete = 0;
  EXPECT_EQ(UnitTemperature(TemperatureCount(27), 25), 27);
  EXPECT_EQ(RimInputRaw(1352, 1, 2000), 2031);
}

}  // namespace
