// The simulated Modbus interface unit and its packs, frame by frame: what the unit
// answers to each command and what the packs (libmodbus) put in the fetched answer.
#include "sim/mbi_packs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sim {
namespace {

// Modbus RTU CRC-16, computed apart from the simulator: start at 0xFFFF, fold in each byte, then
// shift right eight times, XOR-ing 0xA001 whenever the bit shifted out is set.
uint16_t Crc(const uint8_t* bytes, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Builds a P-Bus request to an MBI: start byte, length, unit type 5, slot, command, option, then
// for a send the Modbus request behind its own byte count, and last a 16-bit sum and the end byte
// 0x55.
std::vector<uint8_t> Frame(uint8_t slot, uint8_t command, uint8_t option, std::vector<uint8_t> modbus = {}) {
  std::vector<uint8_t> f = {0xAA, 0, 5, slot, command, option};
  if (!modbus.empty()) {
    f.push_back(static_cast<uint8_t>(modbus.size()));
    for (uint8_t b : modbus) f.push_back(b);
  }
  f.push_back(0);
  f.push_back(0);
  f.push_back(0x55);
  // The length byte counts everything after the first two bytes; with no Modbus part the frame is
  // 9 bytes and this byte is 7.
  f[1] = static_cast<uint8_t>(f.size() - 2);
  uint16_t sum = 0;
  // The sum skips the two checksum bytes but includes the end byte: slot 1, fetch, option 0 gives
  // 0xAA + 7 + 5 + 1 + 2 + 0x55 = 270, sent big-endian as 0x01 0x0E.
  for (size_t i = 0; i < f.size(); ++i) {
    if (i != f.size() - 3 && i != f.size() - 2) sum = static_cast<uint16_t>(sum + f[i]);
  }
  f[f.size() - 3] = static_cast<uint8_t>(sum >> 8);
  f[f.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
  return f;
}

std::vector<uint8_t> ReadRequest(uint8_t address, uint8_t function, uint16_t first, uint16_t count, bool goodCrc = true) {
  std::vector<uint8_t> r = {address, function, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  // Register and count go big-endian, the CRC low byte first; a bad CRC flips the lowest bit of
  // each CRC byte.
  const uint16_t crc = static_cast<uint16_t>(Crc(r.data(), r.size()) ^ (goodCrc ? 0 : 0x0101));
  r.push_back(static_cast<uint8_t>(crc & 0xFF));
  r.push_back(static_cast<uint8_t>(crc >> 8));
  return r;
}

class SimMbiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing leaves the other three units uninstalled.
    std::memset(&units_, 0, sizeof units_);
    InitSimMbi(&units_.units[0]);
    InitSimPack(&units_.units[0].packs[2], PackMaker::kNarada);  // device 3, Modbus 41
    InitSimPack(&units_.units[0].packs[4], PackMaker::kDelta);   // device 5, Modbus 5
  }
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& frame) {
    // 300 bytes is what AnswerMbiFrame requires of `reply`.
    uint8_t reply[300];
    const size_t n = AnswerMbiFrame(&units_, frame.data(), frame.size(), reply);
    return std::vector<uint8_t>(reply, reply + n);
  }
  // Sends the request and fetches; the Modbus answer, empty when none.
  std::vector<uint8_t> Ask(const std::vector<uint8_t>& request) {
    // Every send here is expected to be acknowledged with 12 bytes; the Modbus answer only comes
    // back on the following fetch.
    EXPECT_EQ(Exchange(Frame(1, mbi::kSend, 0, request)).size(), 12u);
    const std::vector<uint8_t> fetched = Exchange(Frame(1, mbi::kFetch, 0));
    // A fetch shorter than 13 bytes or with a nonzero byte 6 counts as no answer; otherwise the
    // Modbus answer sits between a 10-byte header and the 3-byte trailer.
    if (fetched.size() < 13 || fetched[6] != 0) return {};
    return std::vector<uint8_t>(fetched.begin() + 10, fetched.end() - 3);
  }
  MbiUnits units_;
};

TEST_F(SimMbiTest, PacksOfBothMakersAnswerThroughLibmodbus) {
  std::vector<uint8_t> answer = Ask(ReadRequest(41, 0x04, 4095, 46));
  // A function 0x04 answer holds address, function and byte count, then 2 bytes per register (46 ×
  // 2 = 92) and the CRC.
  ASSERT_EQ(answer.size(), 3u + 92u + 2u);
  EXPECT_EQ(answer[0], 41);
  EXPECT_EQ(answer[2], 92);
  EXPECT_EQ(Crc(answer.data(), answer.size() - 2), answer[answer.size() - 2] | answer[answer.size() - 1] << 8);
  EXPECT_EQ(answer[3] << 8 | answer[4], 5280);  // 52.8 V
  // The pack at device 5, set up with the other maker, is read from another register range.
  answer = Ask(ReadRequest(5, 0x04, 151, 23));
  ASSERT_EQ(answer.size(), 3u + 46u + 2u);
  EXPECT_EQ(answer[5] << 8 | answer[6], 30150);  // 1.5 A charging
}

TEST_F(SimMbiTest, FaultsShowOnTheLine) {
  struct Case {
    const char* name;
    PackFault fault;
    std::vector<uint8_t> request;
    bool answered;
    uint8_t function;
  } cases[] = {
      {"silent pack", PackFault::kSilent, ReadRequest(41, 0x04, 4095, 46), false, 0},
      {"exception", PackFault::kException, ReadRequest(41, 0x04, 4095, 46), true, 0x84},
      {"request with a bad CRC refused", PackFault::kNone, ReadRequest(41, 0x04, 4095, 46, false), false, 0},
      {"nobody at that address", PackFault::kNone, ReadRequest(3, 0x04, 4095, 46), false, 0},
      {"register outside the map", PackFault::kNone, ReadRequest(41, 0x04, 9000, 4), true, 0x84},
  };
  // The fault stays set on the pack at device 3 between cases, so each case sets it, kNone
  // included.
  for (const Case& c : cases) {
    units_.units[0].packs[2].fault = c.fault;
    const std::vector<uint8_t> answer = Ask(c.request);
    EXPECT_EQ(!answer.empty(), c.answered) << c.name;
    if (c.answered && !answer.empty()) {
      EXPECT_EQ(answer[1], c.function) << c.name;
    }
  }
  // Only the bad-CRC case is counted: silence, exceptions and an unknown address leave the pack's
  // CRC counter alone.
  EXPECT_EQ(units_.units[0].packs[2].crcErrors, 1u);
  units_.units[0].packs[2].fault = PackFault::kBadCrc;
  // With kBadCrc the pack still answers, but the CRC on its answer does not match its bytes.
  const std::vector<uint8_t> corrupted = Ask(ReadRequest(41, 0x04, 4095, 10));
  ASSERT_FALSE(corrupted.empty());
  EXPECT_NE(Crc(corrupted.data(), corrupted.size() - 2),
            corrupted[corrupted.size() - 2] | corrupted[corrupted.size() - 1] << 8);
}

}  // namespace
}  // namespace sim
