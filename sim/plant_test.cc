#include "sim/plant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/control.h"

namespace {

std::vector<uint8_t> Frame(uint8_t string, uint8_t high, uint8_t low, uint8_t command,
                           std::vector<uint8_t> data) {
  std::vector<uint8_t> f = {0x55, 0, 0, 0, 0, string, high, low, command};
  f.insert(f.end(), data.begin(), data.end());
  f[4] = static_cast<uint8_t>(f.size() - 3);
  uint16_t sum = sim::ByteSum(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

TEST(FrameAssembler, FindsFramesBetweenGarbageAndDropsBadOnes) {
  sim::FrameAssembler assembler;
  std::vector<uint8_t> good = Frame(1, 0, 3, 0xA0, {0});
  std::vector<uint8_t> bad = good;
  bad.back() ^= 1;
  std::vector<uint8_t> stream = {0x00, 0x13, 0xFF};
  stream.insert(stream.end(), bad.begin(), bad.end());
  stream.insert(stream.end(), {0x55, 0, 0, 0, 200});  // length beyond any frame
  stream.insert(stream.end(), good.begin(), good.end());
  int frames = 0;
  for (uint8_t byte : stream) {
    if (assembler.Push(byte)) {
      ++frames;
      ASSERT_EQ(assembler.length(), good.size());
      EXPECT_EQ(0, std::memcmp(assembler.frame(), good.data(), good.size()));
    }
  }
  EXPECT_EQ(frames, 1);
  EXPECT_GE(assembler.rejected(), 3u);
}

class DefaultPlant : public ::testing::Test {
 protected:
  void SetUp() override { sim::DefaultPlant(&plant_); }
  sim::Reply Ask(int port, const std::vector<uint8_t>& frame) {
    sim::Reply reply;
    sim::AnswerFrame(&plant_, port, frame.data(), frame.size(), &random_, &reply);
    return reply;
  }
  sim::Plant plant_;
  std::mt19937 random_{1};
};

TEST_F(DefaultPlant, HasTheDefaultStrings) {
  EXPECT_EQ(plant_.ports[0].family, sim::Family::kHighVoltage);
  EXPECT_EQ(plant_.ports[0].sensorCount, 40);
  EXPECT_EQ(plant_.ports[0].sensors[0].jarType, 12);
  EXPECT_EQ(plant_.ports[1].family, sim::Family::kLowVoltage);
  EXPECT_EQ(plant_.ports[1].sensorCount, 24);
  EXPECT_EQ(plant_.ports[1].sensors[0].jarType, 2);
  // Serials are told apart by their low 16 bits, as the assign command addresses them.
  for (int i = 0; i < 40; ++i) {
    for (int j = i + 1; j < 40; ++j) {
      EXPECT_NE(plant_.ports[0].sensors[i].serial & 0xFFFF, plant_.ports[0].sensors[j].serial & 0xFFFF);
    }
  }
}

TEST_F(DefaultPlant, IdentifyAssignThenMeasure) {
  sim::Reply id = Ask(1, Frame(1, 0, 0, 0xF0, {0}));
  ASSERT_EQ(id.length, 12u);
  const uint32_t serial = (id.bytes[7] << 16) | (id.bytes[8] << 8) | id.bytes[9];
  EXPECT_EQ(serial, plant_.ports[0].sensors[0].serial);
  sim::Reply assigned = Ask(1, Frame(1, (serial >> 8) & 0xFF, serial & 0xFF, 0xF1, {7}));
  EXPECT_EQ(assigned.length, 13u);
  EXPECT_EQ(plant_.ports[0].sensors[0].number, 7);
  sim::Reply reading = Ask(1, Frame(1, 0, 7, 0xA0, {0}));
  ASSERT_EQ(reading.length, 14u);
  EXPECT_EQ(reading.bytes[4], 12);
  // 13.5 V on a 16000 mV full scale.
  EXPECT_EQ((reading.bytes[8] << 8) | reading.bytes[9], 864);
  // Wrong port, other family's command, or after the reset: silence.
  EXPECT_EQ(Ask(2, Frame(1, 0, 7, 0xA0, {0})).length, 0u);
  EXPECT_EQ(Ask(1, Frame(1, 0x03, 0xF1, 0xFD, {0})).length, 0u);
  EXPECT_EQ(Ask(1, Frame(9, 0x1D, 0xFF, 0xFE, {0xFF})).length, 0u);
  EXPECT_EQ(Ask(1, Frame(1, 0, 7, 0xA0, {0})).length, 0u);
}

TEST_F(DefaultPlant, FaultsShapeTheReply) {
  struct Case { sim::FaultKind kind; size_t length; bool trailerGood; uint32_t delay; };
  const Case cases[] = {
      {sim::FaultKind::kNoReply, 0, false, 0},   {sim::FaultKind::kBadChecksum, 12, false, 0},
      {sim::FaultKind::kPartial, 6, false, 0},   {sim::FaultKind::kLate, 12, true, 700},
      {sim::FaultKind::kGarbage, 15, false, 0},  {sim::FaultKind::kLong, 24, false, 0},
  };
  for (const Case& c : cases) {
    plant_.ports[0].sensors[0].number = 0;
    plant_.faults[0] = {c.kind, 1, 700};
    sim::Reply r = Ask(1, Frame(1, 0, 0, 0xF0, {0}));
    EXPECT_EQ(r.length, c.length) << static_cast<int>(c.kind);
    EXPECT_EQ(r.delayMs, c.delay) << static_cast<int>(c.kind);
    if (r.length >= 3) {
      uint16_t trailer = static_cast<uint16_t>((r.bytes[r.length - 2] << 8) | r.bytes[r.length - 1]);
      // As the controller checks it: the sum of all but the last two bytes.
      EXPECT_EQ(sim::ByteSum(r.bytes, r.length - 2) == trailer, c.trailerGood) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(plant_.faults[0].kind, sim::FaultKind::kNone) << "a counted fault ends";
  }
}

TEST_F(DefaultPlant, LowVoltageSensorAnswersWhereTheReferenceFallsOnItsCell) {
  // 24 cells of 2.25 V: the top cell spans 51.75..54.0 V.
  sim::Reply none = Ask(2, Frame(2, 1009 >> 8, 1009 & 0xFF, 0xFD, {0}));
  EXPECT_EQ(none.length, 0u);
  sim::Reply top = Ask(2, Frame(2, 539 >> 8, 539 & 0xFF, 0xFD, {0}));
  ASSERT_EQ(top.length, 8u);
  EXPECT_EQ((top.bytes[4] << 8) | top.bytes[5], 540);
  Ask(2, Frame(2, 539 >> 8, 539 & 0xFF, 0xFD, {1}));  // assign: no reply, now numbered
  EXPECT_EQ(plant_.ports[1].sensors[0].number, 1);
  EXPECT_EQ(Ask(2, Frame(2, 529 >> 8, 529 & 0xFF, 0xFD, {0})).length, 0u);
}

TEST(PlantDescription, ParsesPortsAndJarOverrides) {
  const char* text =
      "# two small strings\n"
      "port 1 hv jars 4 type 12 volts 13.6 serial 0x100000\n"
      "port 2 lv jars 3 type 2 volts 2.3\n"
      "jar 1 2 volts 12.9 temp 31 admittance 1200 silent 1\n";
  sim::Plant plant;
  char error[128] = "";
  ASSERT_TRUE(sim::ParsePlantDescription(text, std::strlen(text), &plant, error, sizeof error)) << error;
  EXPECT_EQ(plant.ports[0].sensorCount, 4);
  EXPECT_EQ(plant.ports[0].sensors[1].serial, 0x100007u);
  EXPECT_DOUBLE_EQ(plant.ports[0].sensors[1].volts, 12.9);
  EXPECT_TRUE(plant.ports[0].sensors[1].silent);
  EXPECT_DOUBLE_EQ(plant.ports[1].sensors[2].volts, 2.3);
}

TEST(PlantDescription, RejectsBadInputNamingTheLine) {
  struct Case { const char* text; const char* message; };
  const Case cases[] = {
      {"port 3 hv jars 4 type 12\n", "line 1"},
      {"port 1 hv jars 99 type 12\n", "jars"},
      {"port 1 xx jars 4 type 12\n", "family"},
      {"port 1 hv jars 4 type 5\n", "type"},
      {"port 1 hv jars 4 type 12 volts\n", "key without value"},
      {"port 1 hv jars 4 type 12 volts abc\n", "volts"},
      {"\nport 1 hv jars 4 type 12\njar 1 9 volts 2\n", "line 3"},
      {"port 1 hv jars 4 type 12 colour red\n", "unknown key"},
      {"whatever\n", "expected"},
  };
  for (const Case& c : cases) {
    sim::Plant plant;
    char error[128] = "";
    EXPECT_FALSE(sim::ParsePlantDescription(c.text, std::strlen(c.text), &plant, error, sizeof error)) << c.text;
    EXPECT_NE(std::strstr(error, c.message), nullptr) << c.text << " -> " << error;
  }
}

TEST(ControlLine, VerbsChangeThePlantAndBadOnesAreRefused) {
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  char reply[8192];
  struct Case { const char* line; bool ok; };
  const Case cases[] = {
      {"set 1 5 voltage 12.1", true}, {"set 1 5 temperature 30", true},
      {"set 2 1 admittance 2500", true}, {"fault 2 late 3 800", true},
      {"short 1 on", true}, {"disconnect 2", true}, {"remove 1 40", true},
      {"silent 1 3 on", true}, {"identify random", true}, {"wiretime on 20", true},
      {"add 1", true}, {"show", true},
      {"set 1 5 voltage 99", false}, {"set 3 5 voltage 12", false}, {"set 1 0 voltage 12", false},
      {"set 1 5 colour 1", false}, {"fault 1 sparks", false}, {"short 1 maybe", false},
      {"identify sometimes", false}, {"", false}, {"frobnicate 1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::HandleControlLine(&plant, c.line, reply, sizeof reply), c.ok) << c.line << ": " << reply;
  }
  EXPECT_DOUBLE_EQ(plant.ports[0].sensors[4].volts, 12.1);
  EXPECT_DOUBLE_EQ(plant.ports[0].sensors[4].celsius, 30);
  EXPECT_EQ(plant.faults[1].kind, sim::FaultKind::kLate);
  EXPECT_EQ(plant.faults[1].remaining, 3);
  EXPECT_EQ(plant.faults[1].lateMs, 800u);
  EXPECT_TRUE(plant.ports[0].shorted);
  EXPECT_FALSE(plant.ports[1].present);
  EXPECT_TRUE(plant.ports[0].sensors[2].silent);
  EXPECT_EQ(plant.ports[0].sensorCount, 40) << "add puts the removed sensor back first";
  EXPECT_TRUE(plant.ports[0].sensors[39].installed);
}

}  // namespace
