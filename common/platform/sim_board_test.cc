// The controller's 1-Wire, pin and peripheral primitives against the simulated board.
#include "common/platform/sim_board.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/platform/board_pins.h"
#include "common/platform/one_wire.h"
#include "common/testing/temp_site_root.h"

namespace {

using platform::OneWireLine;

class BoardModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.Create("simboard"));
    board_ = platform::SimBoard();
    ASSERT_NE(board_, nullptr);
  }
  void TearDown() override { platform::CloseBoardPins(); }

  // Reset, skip ROM, read memory from 0: the MAC memory's page 0.
  bool ReadMacMemory(uint8_t (&bytes)[8]) {
    const OneWireLine line = platform::kMacMemoryLine;
    if (platform::OneWireReset(line) != platform::kOneWirePresent) return false;
    platform::OneWireWriteByte(line, 0xCC);
    platform::OneWireWriteByte(line, 0xF0);
    platform::OneWireWriteByte(line, 0x00);
    platform::OneWireWriteByte(line, 0x00);
    for (uint8_t& b : bytes) b = platform::OneWireReadByte(line);
    // Bits sampled late on a loaded machine read as a line held low: nine zero bytes,
    // whose check byte is right too. No sensor sends that; it is a failed read.
    for (uint8_t b : bytes) {
      if (b != 0) return true;
    }
    return false;
  }

  bool ReadScratchpad(int input, uint8_t (&bytes)[9]) {
    const OneWireLine line = platform::kInputLines[input];
    if (platform::OneWireReset(line) != platform::kOneWirePresent) return false;
    platform::OneWireWriteByte(line, 0xCC);
    platform::OneWireWriteByte(line, 0x44);
    if (platform::OneWireReset(line) != platform::kOneWirePresent) return false;
    platform::OneWireWriteByte(line, 0xCC);
    platform::OneWireWriteByte(line, 0xBE);
    for (uint8_t& b : bytes) b = platform::OneWireReadByte(line);
    // Bits sampled late on a loaded machine read as a line held low: nine zero bytes,
    // whose check byte is right too. No sensor sends that; it is a failed read.
    for (uint8_t b : bytes) {
      if (b != 0) return true;
    }
    return false;
  }

  site_testing::TempSiteRoot site_;
  platform::SimBoardState* board_ = nullptr;
};

TEST(OneWireCrc, KnownAnswerAndSelfCheck) {
  // A device address with its check byte, as the 1-Wire documents print it.
  const uint8_t rom[8] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
  EXPECT_EQ(platform::OneWireCrc8(rom, 7), 0xA2);
  EXPECT_EQ(platform::OneWireCrc8(rom, 8), 0);
}

// The bit slots run against the model in real time: a busy machine that stretches a
// slot (a write 0 held past a reset's length, a presence sample missed) spoils the
// attempt, as a noisy line would, and the controller tries again; so do these tests.
constexpr int kAttempts = 50;

TEST_F(BoardModel, MacMemoryReadsBackItsPageThroughTheBitSlots) {
  uint8_t bytes[8] = {};
  bool same = false;
  for (int attempt = 0; attempt < kAttempts && !same; ++attempt) {
    same = ReadMacMemory(bytes) && std::equal(bytes, bytes + 8, board_->macMemory);
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(bytes[0], platform::kSimBoardMac[5]);
  EXPECT_EQ(bytes[5], platform::kSimBoardMac[0]);
  EXPECT_GE(board_->macReads, 1u);
}

TEST_F(BoardModel, AnAbsentMemoryGivesNoPresencePulse) {
  board_->macPresent = 0;
  EXPECT_EQ(platform::OneWireReset(platform::kMacMemoryLine), platform::kOneWireNoPresence);
}

TEST_F(BoardModel, TemperatureSensorScratchpadPassesItsCheckAndACorruptBitIsRefused) {
  board_->etsPresent[1] = 1;
  board_->etsTenths[1] = 237;  // 23.7 degC: 379/16 = 23.6875
  uint8_t pad[9] = {};
  bool good = false;
  for (int attempt = 0; attempt < kAttempts && !good; ++attempt) {
    good = ReadScratchpad(1, pad) && platform::OneWireCrc8(pad, 9) == 0;
  }
  ASSERT_TRUE(good);
  EXPECT_EQ(pad[0] | (pad[1] << 8), 379);

  // The disturbed read is the first one the sensor answers.
  board_->etsCorruptReads[1] = 1;
  const uint32_t answered = board_->etsReads[1];
  for (int attempt = 0; attempt < kAttempts && board_->etsReads[1] == answered; ++attempt) {
    ReadScratchpad(1, pad);
  }
  ASSERT_EQ(board_->etsReads[1], answered + 1);
  EXPECT_EQ(board_->etsCorruptReads[1], 0u);
  EXPECT_NE(platform::OneWireCrc8(pad, 9), 0) << "one inverted bit must fail the check";
}

TEST_F(BoardModel, ContactsButtonAndPresenceLinesReadAsTheBoardIsSet) {
  EXPECT_EQ(platform::InputOne(), 0);
  board_->inputClosed[0] = 1;
  EXPECT_EQ(platform::InputOne(), 1);
  EXPECT_EQ(platform::InputTwo(), 0);
  EXPECT_EQ(platform::MoistureSensor(), 1);
  board_->moistureWet = 1;
  EXPECT_EQ(platform::MoistureSensor(), 2);
  EXPECT_EQ(platform::AcXfmrConnected(), 1);
  board_->acTransformer = 0;
  EXPECT_EQ(platform::AcXfmrConnected(), 0);
  EXPECT_EQ(platform::UsbDrivePresent(), 0);
  // A press lasts a number of samples (the controller samples it once a tick).
  board_->buttonSamples = 2;
  EXPECT_EQ(platform::Button(), 1);
  EXPECT_EQ(platform::Button(), 1);
  EXPECT_EQ(platform::Button(), 0);
}

TEST_F(BoardModel, RelaysAndLedsShowInThePage) {
  platform::RelayOne(1);
  platform::RelayTwo(0);
  platform::SetLedColour(platform::BoardLed::alarm, 2);
  platform::SetLedColour(platform::BoardLed::usb, 1);
  platform::SetLedColour(platform::BoardLed::pbus, 0);
  platform::SimBoardOutputs out = {};
  ASSERT_TRUE(platform::ReadSimBoardOutputs(&out));
  EXPECT_TRUE(out.relayEnergised[0]);
  EXPECT_FALSE(out.relayEnergised[1]);
  EXPECT_EQ(out.alarmLed, 2);
  EXPECT_EQ(out.usbLed, 1);
  EXPECT_EQ(out.pbusLed, 0);
}

TEST_F(BoardModel, AdcPlaysTheLineAsASineOfItsRmsValue) {
  board_->lineVoltsRms = 120;
  double sum = 0;
  for (int i = 0; i < 200; ++i) {
    const int sample = platform::AdcRead(1);
    ASSERT_GE(sample, 0);
    sum += (sample - 512.0) * (sample - 512.0);
  }
  EXPECT_NEAR(std::sqrt(sum / 200) * 3780 / 10000, 120, 1.5);
}

}  // namespace
