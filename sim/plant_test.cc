/*
 * Tests for the simulated plant: request framing, the default strings, identify/assign/measure
 * exchanges, injected faults, low-voltage reference addressing, plant-description parsing, control
 * lines and the P-Bus units. Frame and PbusRequest build checksummed requests the way the
 * controller sends them, and AnswerFrame or AnswerPbusFrame turns each one into a reply whose
 * bytes are checked. The DefaultPlant fixture rebuilds the default plant before each test, so no
 * test sees state left by another.
 */
#include "sim/plant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/control.h"

namespace {

// Layout: 0x55, three zero bytes, a length byte at index 4, string, two address bytes, command,
// then data, closed by the big-endian ByteSum of everything before it. With one data byte there
// are 10 bytes before the trailer, so the length byte is 7 and the frame is 12 bytes.
std::vector<uint8_t> Frame(uint8_t string, uint8_t high, uint8_t low, uint8_t command,
                           std::vector<uint8_t> data) {
  std::vector<uint8_t> f = {0x55, 0, 0, 0, 0, string, high, low, command};
  f.insert(f.end(), data.begin(), data.end());
  // The length must be written before summing, because the trailer covers the length byte too.
  f[4] = static_cast<uint8_t>(f.size() - 3);
  uint16_t sum = sim::ByteSum(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

// The stream holds three junk bytes, then the good frame with a trailer bit flipped, then a header
// claiming 200 bytes (over kMaxFrame), then the good frame. Only the last of these may come out,
// and at least three rejections are required.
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
  // A fixed seed keeps any random choice AnswerFrame makes the same on every run.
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

// Identify (0xF0) at address 0 gets a 12-byte reply carrying the 24-bit serial in bytes 7..9, from
// the sensor at position 1. Assign (0xF1) is addressed by the serial's low 16 bits and gives that
// sensor number 7. Measure (0xA0) is then addressed by that number.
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
  // 0xFD is the command the low-voltage string answers in the test below, so the high-voltage
  // string on port 1 stays silent.
  EXPECT_EQ(Ask(1, Frame(1, 0x03, 0xF1, 0xFD, {0})).length, 0u);
  // This frame is the reset the test comment refers to, and it gets no reply itself.
  EXPECT_EQ(Ask(1, Frame(9, 0x1D, 0xFF, 0xFE, {0xFF})).length, 0u);
  // After the reset the sensor no longer holds number 7, so a measure at 7 goes unanswered.
  EXPECT_EQ(Ask(1, Frame(1, 0, 7, 0xA0, {0})).length, 0u);
}

// Each fault is set to last one reply with a 700 ms delay. The identify reply's length, delay and
// trailer then show how that fault reshaped it. Only kLate keeps both the full 12 bytes and a good
// trailer.
TEST_F(DefaultPlant, FaultsShapeTheReply) {
  struct Case { sim::FaultKind kind; size_t length; bool trailerGood; uint32_t delay; };
  const Case cases[] = {
      {sim::FaultKind::kNoReply, 0, false, 0},   {sim::FaultKind::kBadChecksum, 12, false, 0},
      {sim::FaultKind::kPartial, 6, false, 0},   {sim::FaultKind::kLate, 12, true, 700},
      {sim::FaultKind::kGarbage, 15, false, 0},  {sim::FaultKind::kLong, 24, false, 0},
  };
  for (const Case& c : cases) {
    // The loop returns the first sensor to unaddressed, so every case starts from the same sensor
    // state.
    plant_.ports[0].sensors[0].number = 0;
    plant_.faults[0] = {c.kind, 1, 700};
    sim::Reply r = Ask(1, Frame(1, 0, 0, 0xF0, {0}));
    EXPECT_EQ(r.length, c.length) << static_cast<int>(c.kind);
    EXPECT_EQ(r.delayMs, c.delay) << static_cast<int>(c.kind);
    // Shorter replies cannot hold a two-byte trailer.
    if (r.length >= 3) {
      uint16_t trailer = static_cast<uint16_t>((r.bytes[r.length - 2] << 8) | r.bytes[r.length - 1]);
      // As the controller checks it: the sum of all but the last two bytes.
      EXPECT_EQ(sim::ByteSum(r.bytes, r.length - 2) == trailer, c.trailerGood) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(plant_.faults[0].kind, sim::FaultKind::kNone) << "a counted fault ends";
  }
}

// Taken as tenths of a volt, 1009 is 100.9 V, above the whole string, and 539 is 53.9 V, inside
// the top cell, which is sensors[0], the positive end. Data 0 asks and data 1 assigns number 1.
// After that, 529 (52.9 V, still in the top cell) gets silence.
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

// The port line sets every jar, and the jar line overrides only port 1 position 2, which is
// sensors[1]. The second jar's serial comes out as 0x100007 rather than the 0x100000 given on the
// port line.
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

// All cases run in order on one plant, so the checks after the loop see their combined effect. For
// example, "remove 1 40" followed by "add 1" leaves 40 sensors with position 40 installed.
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

namespace {

// A P-Bus request as the controller would send it: start, length, type, slot, command,
// data, the sum of the other bytes, end byte.
std::vector<uint8_t> PbusRequest(uint8_t type, uint8_t slot, uint8_t command, uint8_t data) {
  // The sum covers every byte except the two it occupies, the end byte included. For type 3, slot
  // 1, command 0 and data 0 it is 0xAA+7+3+1+0x55 = 266 = 0x010A, so f[6] is 0x01 and f[7] is
  // 0x0A.
  std::vector<uint8_t> f = {0xAA, 7, type, slot, command, data, 0, 0, 0x55};
  uint16_t sum = 0;
  for (size_t i : {0, 1, 2, 3, 4, 5, 8}) sum = static_cast<uint16_t>(sum + f[i]);
  f[6] = static_cast<uint8_t>(sum >> 8);
  f[7] = static_cast<uint8_t>(sum);
  return f;
}

sim::PbusReply Answer(sim::PbusUnits* bus, const std::vector<uint8_t>& request) {
  sim::PbusReply reply;
  sim::AnswerPbusFrame(bus, request.data(), request.size(), &reply);
  return reply;
}

// Installed units must answer with a fixed length per type, and empty slots must stay silent.
// Every reply starts with 0x55, carries its length minus 2, and echoes type and slot, followed by
// sum, sum, end byte.
TEST(PbusUnits, DefaultUnitsAnswerWithTheirLayoutAndAbsentSlotsStaySilent) {
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  struct Case {
    uint8_t type, slot;
    size_t length;  // 0 = silent
  };
  const Case cases[] = {{1, 1, 28}, {1, 2, 28}, {1, 3, 0}, {2, 1, 14}, {2, 2, 0},
                        {3, 1, 22}, {3, 2, 22}, {3, 3, 0}, {4, 1, 22}, {4, 2, 0}, {5, 1, 0}};
  for (const Case& c : cases) {
    const sim::PbusReply reply = Answer(&plant.pbus, PbusRequest(c.type, c.slot, 0, 0));
    ASSERT_EQ(reply.length, c.length) << int(c.type) << "/" << int(c.slot);
    if (c.length == 0) continue;
    EXPECT_EQ(reply.bytes[0], 0x55);
    EXPECT_EQ(reply.bytes[1] + 2u, c.length);
    EXPECT_EQ(reply.bytes[2], c.type);
    EXPECT_EQ(reply.bytes[3], c.slot);
    uint16_t sum = 0;
    // As in the request, the reply sum skips only the two sum bytes and includes the final byte.
    for (size_t i = 0; i + 3 < reply.length; ++i) sum = static_cast<uint16_t>(sum + reply.bytes[i]);
    sum = static_cast<uint16_t>(sum + reply.bytes[reply.length - 1]);
    EXPECT_EQ(sum, (reply.bytes[reply.length - 3] << 8) | reply.bytes[reply.length - 2]);
  }
}

// Ripple in bytes 13..14 stays 0 until command 16 measures it: 2.0 A is 20 tenths × 1.105, about
// 22.1, which gives 22. Plain requests then keep returning that value. Channels A (bytes 7..8) and
// B (9..10) carry the current, and 0.5 A gives B − A = 50 × 5.686, about 284.3, which gives 284.
TEST(PbusUnits, CurrentUnitMeasuresRippleOnlyWhenAskedAndFlagsDischarge) {
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  sim::PbusUnit* fcs = sim::FindPbusUnit(&plant.pbus, 3, 1);
  fcs->rippleAmps = 2.0;
  auto ripple = [](const sim::PbusReply& r) { return (r.bytes[13] << 8) | r.bytes[14]; };
  EXPECT_EQ(ripple(Answer(&plant.pbus, PbusRequest(3, 1, 0, 0))), 0);
  EXPECT_EQ(ripple(Answer(&plant.pbus, PbusRequest(3, 1, 16, 0))), 22);  // 20 x 1.105
  EXPECT_EQ(ripple(Answer(&plant.pbus, PbusRequest(3, 1, 0, 0))), 22) << "held until the next one";
  // 0.5 A charging: B above A by 50 x 5.686 counts; discharging sets the status bit.
  sim::PbusReply r = Answer(&plant.pbus, PbusRequest(3, 1, 0, 0));
  EXPECT_EQ(r.bytes[6], 0x01);
  EXPECT_EQ(((r.bytes[9] << 8) | r.bytes[10]) - ((r.bytes[7] << 8) | r.bytes[8]), 284);
  fcs->amps = -40;
  r = Answer(&plant.pbus, PbusRequest(3, 1, 0, 0));
  // The discharge flag adds 0x04 to the 0x01 seen while charging, and A now exceeds B.
  EXPECT_EQ(r.bytes[6], 0x05);
  EXPECT_GT((r.bytes[7] << 8) | r.bytes[8], (r.bytes[9] << 8) | r.bytes[10]);
}

TEST(PbusUnits, PlantLinesAndControlVerbsSetUnitsAndRefuseNonsense) {
  const char text[] = "port 1 hv jars 2 type 12\nunit rim 3 in2 12.5 temp 30\nunit rom 4\n";
  sim::Plant plant;
  char error[128] = "";
  ASSERT_TRUE(sim::ParsePlantDescription(text, sizeof text - 1, &plant, error, sizeof error)) << error;
  EXPECT_TRUE(sim::FindPbusUnit(&plant.pbus, 1, 3)->installed);
  EXPECT_DOUBLE_EQ(sim::FindPbusUnit(&plant.pbus, 1, 3)->inputs[1], 12.5);
  EXPECT_TRUE(sim::FindPbusUnit(&plant.pbus, 2, 4)->installed);
  EXPECT_FALSE(sim::FindPbusUnit(&plant.pbus, 1, 1)->installed) << "a plant file lists its units";
  for (const char* bad : {"unit rim 5\n", "unit ugm 3\n", "unit xyz 1\n", "unit rom 1 in1 3\n",
                          "unit fcs 1 current\n", "unit fcs 1 current 9999\n"}) {
    EXPECT_FALSE(sim::ParsePlantDescription(bad, std::strlen(bad), &plant, error, sizeof error)) << bad;
    EXPECT_NE(std::strstr(error, "line 1"), nullptr) << bad;
  }

  // The plant is rebuilt from the defaults before the control verbs are tried.
  sim::DefaultPlant(&plant);
  char reply[4096];
  struct Case {
    const char* line;
    bool ok;
  };
  const Case cases[] = {
      {"unit rim 1 set in3 24", true},  {"unit fcs 2 set current -35.5", true},
      {"unit rom 1 fault badsum 2", true}, {"unit ugm 1 unplug", true},
      {"unit rim 4 plug", true},        {"unit rim 5 plug", false},
      {"unit rim 1 set relays 3", false}, {"unit rom 1 fault melt", false},
      {"unit fcs 1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::HandleControlLine(&plant, c.line, reply, sizeof reply), c.ok) << c.line << ": " << reply;
  }
  EXPECT_DOUBLE_EQ(sim::FindPbusUnit(&plant.pbus, 1, 1)->inputs[2], 24);
  EXPECT_DOUBLE_EQ(sim::FindPbusUnit(&plant.pbus, 3, 2)->amps, -35.5);
  EXPECT_FALSE(sim::FindPbusUnit(&plant.pbus, 4, 1)->installed);
  EXPECT_TRUE(sim::FindPbusUnit(&plant.pbus, 1, 4)->installed);
  // Two bad sums, then good replies again.
  std::vector<size_t> lengths;
  // "badsum 2" on rom 1 should spoil exactly two replies. Each entry records 1 when the reply's
  // sum checks and 0 when it does not.
  for (int i = 0; i < 3; ++i) {
    sim::PbusReply r = Answer(&plant.pbus, PbusRequest(2, 1, 0, 0));
    uint16_t sum = 0;
    for (size_t k = 0; k + 3 < r.length; ++k) sum = static_cast<uint16_t>(sum + r.bytes[k]);
    sum = static_cast<uint16_t>(sum + r.bytes[r.length - 1]);
    lengths.push_back(sum == ((r.bytes[r.length - 3] << 8) | r.bytes[r.length - 2]) ? 1 : 0);
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{0, 0, 1}));
  // "ugm 1 unplug" removed type 4 slot 1, and the listing must report it as unplugged.
  ASSERT_TRUE(sim::HandleControlLine(&plant, "show units", reply, sizeof reply));
  EXPECT_NE(std::strstr(reply, "ugm 1 unplugged"), nullptr) << reply;
}

}  // namespace
