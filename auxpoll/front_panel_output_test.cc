/*
 * Tests ServeFrontPanel against a platform whose panelShiftOut hook records each shifted set of
 * words in shifted_, reached through g_shifted. SetUp installs that platform and resets the output
 * state, so each test's first turn must shift; TearDown removes the platform.
 */
#include "auxpoll/front_panel_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/platform/front_panel.h"
#include "common/platform/platform.h"
#include "common/records/common_records.h"

namespace {

std::vector<std::vector<uint16_t>>* g_shifted = nullptr;

// Records the count words it is given and reports success (0).
int Capture(const Hardware_Map*, const uint16_t* words, int count) {
  g_shifted->emplace_back(words, words + count);
  return 0;
}

class FrontPanelOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_shifted = &shifted_;
    fake_.name = "capture";
    fake_.panelShiftOut = Capture;
    platform::UsePlatformForTest(&fake_);
    // The capture hook never reads pio_, so a zeroed page serves as its map.
    pio_.map_base = page_;
    ResetFrontPanelOutput();
  }
  void TearDown() override {
    platform::UsePlatformForTest(nullptr);
    g_shifted = nullptr;
  }
  bool Turn() { return ServeFrontPanel(common_.get(), &pio_); }

  std::unique_ptr<CommonVolatileMemory> common_ = std::make_unique<CommonVolatileMemory>();
  std::vector<std::vector<uint16_t>> shifted_;
  platform::Platform fake_ = {};
  uint32_t page_[1024] = {};
  Hardware_Map pio_ = {};
};

TEST_F(FrontPanelOutputTest, ShiftsAtStartOnEveryChangeAndRefreshesUnchangedWords) {
  common_->SPIoutData[0] = 0x1111;
  common_->SPIoutData[1] = 0x2222;
  common_->SPIoutData[2] = static_cast<int16_t>(0xFFF3);
  EXPECT_TRUE(Turn()) << "the first turn shows the words";
  EXPECT_EQ(common_->spiInitialized, 1);
  ASSERT_EQ(shifted_.size(), 1u);
  EXPECT_EQ(shifted_[0], (std::vector<uint16_t>{0x1111, 0x2222, 0xFFF3}));

  EXPECT_FALSE(Turn()) << "nothing changed";
  common_->SPIoutData[2] = static_cast<int16_t>(0xFFFC);  // another port LED lit
  EXPECT_TRUE(Turn());
  EXPECT_EQ(shifted_.back()[2], 0xFFFC);

  // The last shift came from a change, so 24 unchanged turns return false and the 25th refreshes.
  int quiet = 0;
  while (!Turn()) ++quiet;
  EXPECT_EQ(quiet + 1, static_cast<int>(kPanelRefreshTurns));
  EXPECT_EQ(shifted_.size(), 3u);
}

TEST_F(FrontPanelOutputTest, AFailedShiftIsTriedAgainNextTurn) {
  // The failed first turn leaves shownValid false, so the next turn shifts although the words did
  // not change.
  fake_.panelShiftOut = nullptr;  // no panel behind the seam
  EXPECT_FALSE(Turn());
  EXPECT_EQ(common_->spiInitialized, 0);
  fake_.panelShiftOut = Capture;
  EXPECT_TRUE(Turn());
  EXPECT_EQ(shifted_.size(), 1u);
}

}  // namespace
