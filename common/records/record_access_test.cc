// The bounded accessors every layer uses on the shared arrays: a row outside the
// array, kNoRow or an array that never attached must give nothing, never an address.
#include <gtest/gtest.h>

#include "common/records/catalogue.h"
#include "common/records/index_records.h"
#include "common/records/property_records.h"

namespace {

// Every case uses capacity 3, so rows 0 and 2 of records are the only ones that must come back as
// addresses; row 3, kNoRow, a null array and kSegmentFailed must all give nullptr.
TEST(RecordAt, AnswersOnlyRowsInsideAnAttachedArray) {
  int records[3] = {10, 11, 12};
  struct Case {
    const char* what;
    int* array;
    uint16_t row;
    int capacity;
    const int* expected;
  } cases[] = {
      {"first row", records, 0, 3, &records[0]},
      {"last row", records, 2, 3, &records[2]},
      {"one past the capacity", records, 3, 3, nullptr},
      {"no row", records, kNoRow, 3, nullptr},
      {"array absent", nullptr, 0, 3, nullptr},
      {"attach failed", static_cast<int*>(kSegmentFailed), 0, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pointers are compared, not the ints, so the exact element must be returned.
    EXPECT_EQ(RecordAt(c.array, c.row, c.capacity), c.expected);
  }
}

TEST(PropertyState, IsNominalWhileTheArrayIsNotAttached) {
  AnalogProperties analog[2] = {};
  DiscreteProperties discrete[2] = {};
  // Row 1 holds a major state so the attached reads prove the stored value is returned, and the
  // detached answer casNominal (1) can't come from a zeroed record, whose state is 0.
  analog[1].enumCurrentAlarmState = casLOLO;
  discrete[1].enumDiscreteAlarmState = dasDiscreteMajor;
  AnalogProperties* analogArray = analog;
  DiscreteProperties* discreteArray = discrete;
  EXPECT_EQ(AnalogState(&analogArray, 1), casLOLO);
  EXPECT_EQ(DiscreteState(&discreteArray, 1), dasDiscreteMajor);
  for (void* absent : {static_cast<void*>(nullptr), kSegmentFailed}) {
    analogArray = static_cast<AnalogProperties*>(absent);
    discreteArray = static_cast<DiscreteProperties*>(absent);
    EXPECT_EQ(AnalogState(&analogArray, 1), casNominal);
    EXPECT_EQ(DiscreteState(&discreteArray, 1), dasNominal);
  }
}

}  // namespace
