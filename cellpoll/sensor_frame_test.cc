#include "cellpoll/sensor_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cellpoll/discovery.h"
#include "cellpoll/sensor_ports.h"

namespace {

// A reply of `body` followed by its correct trailer.
std::vector<uint8_t> Sealed(std::vector<uint8_t> body) {
  uint16_t sum = FrameChecksum(body.data(), body.size());
  body.push_back(static_cast<uint8_t>(sum >> 8));
  body.push_back(static_cast<uint8_t>(sum & 0xFF));
  return body;
}

Message Received(const std::vector<uint8_t>& bytes, uint32_t expected) {
  Message m;
  InitMessage(&m);
  m.expectedRxLength = expected;
  m.adjustedRxLength = expected + 2;
  std::memcpy(m.rxBuffer, bytes.data(), bytes.size());
  m.actualRxLength = static_cast<uint32_t>(bytes.size());
  return m;
}

TEST(FrameChecksum, KnownAnswers) {
  const uint8_t empty[1] = {0};
  EXPECT_EQ(FrameChecksum(empty, 0), 0);
  const uint8_t small[] = {0x55, 0x01, 0x02, 0x03};
  EXPECT_EQ(FrameChecksum(small, sizeof small), 0x5B);
  std::vector<uint8_t> many(300, 0xFF);  // 300 * 255 = 76500 -> kept to 16 bits
  EXPECT_EQ(FrameChecksum(many.data(), many.size()), 76500 & 0xFFFF);
}

TEST(FrameRequest, ReadMeasurementsFrameHasHeaderLengthAndBigEndianTrailer) {
  Message m;
  InitMessage(&m);
  const uint8_t data[1] = {0};
  PutSensorRequest(&m, 1, 0, 7, kCmdReadMeasurements, data, 1);
  m.txLength = 10;
  m.expectedRxLength = 12;
  const uint8_t id[3] = {0xAB, 0xCD, 0xEF};
  ASSERT_TRUE(FrameRequest(&m, id));
  const uint8_t want[] = {0x55, 0xAB, 0xCD, 0xEF, 7, 1, 0, 7, 0xA0, 0};
  EXPECT_EQ(0, std::memcmp(m.txBuffer, want, sizeof want));
  const uint16_t sum = FrameChecksum(want, sizeof want);
  EXPECT_EQ(m.txBuffer[10], sum >> 8);
  EXPECT_EQ(m.txBuffer[11], sum & 0xFF);
  EXPECT_EQ(m.adjustedTxLength, 12u);
  EXPECT_EQ(m.adjustedRxLength, 14u);
}

TEST(FrameRequest, RefusesLengthsThatCannotFormAFrame) {
  const uint8_t id[3] = {0, 0, 0};
  for (uint32_t length : {0u, 5u, 255u, 1000u}) {
    Message m;
    InitMessage(&m);
    m.txLength = length;
    EXPECT_FALSE(FrameRequest(&m, id)) << length;
  }
}

TEST(SensorCommands, TableMatchesTheWireLengths) {
  struct Row { uint8_t code; uint8_t tx; uint8_t reply; uint8_t awaited; };
  const Row rows[] = {
      {0xA0, 10, 12, 1}, {0xB0, 10, 12, 1}, {0xC0, 10, 12, 1}, {0x80, 10, 12, 1},
      {0x90, 14, 12, 1}, {0x91, 9, 12, 1},  {0x92, 9, 12, 1},  {0xF0, 10, 10, 1},
      {0xF1, 10, 11, 1}, {0xFD, 10, 6, 1},  {0x70, 9, 0, 0},   {0xFE, 10, 0, 0},
  };
  for (const Row& expected : rows) {
    const SensorCommandRow* row = FindSensorCommand(expected.code);
    ASSERT_NE(row, nullptr) << std::hex << int(expected.code);
    EXPECT_EQ(row->txLength, expected.tx) << row->name;
    EXPECT_EQ(row->replyLength, expected.reply) << row->name;
    EXPECT_EQ(row->replyAwaited, expected.awaited) << row->name;
  }
  EXPECT_EQ(FindSensorCommand(0x12), nullptr);
}

TEST(CheckReply, ErrorCodesForEachKindOfReply) {
  const std::vector<uint8_t> good = Sealed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  std::vector<uint8_t> badTrailer = good;
  badTrailer.back() ^= 1;
  std::vector<uint8_t> longValid = Sealed(std::vector<uint8_t>(good.begin(), good.end()));
  std::vector<uint8_t> longInvalid = good;
  longInvalid.push_back(0x42);
  struct Case { const char* name; std::vector<uint8_t> bytes; int32_t before; int32_t after; };
  const Case cases[] = {
      {"good", good, kBsOk, kBsOk},
      {"wrong trailer at the right length", badTrailer, kBsOk, kBsBadChecksum},
      {"second frame after the first", longValid, kBsOk, kBsBadChecksum},
      {"trailing noise", longInvalid, kBsOk, kBsBadChecksum},
      {"no-reply error kept", good, kBsNoReply, kBsNoReply},
      {"two bytes cannot be checked", {0, 0}, kBsOk, kBsOk},
  };
  for (const Case& c : cases) {
    Message m = Received(c.bytes, 10);
    m.error = c.before;
    CheckReply(&m);
    EXPECT_EQ(m.error, c.after) << c.name;
  }
}

TEST(CheckReply, NothingCheckedWhenNoReplyLengthIsExpected) {
  Message m = Received({1, 2, 3, 99, 99}, 0);
  CheckReply(&m);
  EXPECT_EQ(m.error, kBsOk);
}

TEST(ReplyTiming, LimitsFollowTheExchangeLengths) {
  // A 12-byte request waits 110 ms for its first byte.
  ReplyTiming t = ComputeReplyTiming(12, 14);
  EXPECT_EQ(t.firstByteMs, 110u);
  EXPECT_EQ(t.wholeReplyUs, 1000u * (5 * 14 + 110) + 10040u);
  EXPECT_EQ(ComputeReplyTiming(0, 0).firstByteMs, 50u);
}

TEST(ReplyDecoders, ShortRepliesAreRefusedAndNothingIsReadBeyondThem) {
  Message m;
  InitMessage(&m);
  std::memset(m.rxBuffer, 0xEE, sizeof m.rxBuffer);
  MeasurementReply measurement{};
  IdentifyReply identity{};
  LvQueryReply lv{};
  EqualizeReply equalize{};
  AdmittanceReply admittance{};
  for (uint32_t length : {0u, 5u, 9u, 11u}) {
    m.actualRxLength = length;
    EXPECT_FALSE(DecodeMeasurementReply(m, &measurement)) << length;
    EXPECT_FALSE(DecodeEqualizeReply(m, &equalize)) << length;
    EXPECT_FALSE(DecodeAdmittanceReply(m, &admittance)) << length;
    EXPECT_EQ(DecodeIdentifyReply(m, &identity), length >= 10) << length;
    EXPECT_EQ(DecodeLvQueryReply(m, &lv), length >= 6) << length;
  }
  m.actualRxLength = 100000;  // a corrupt count never lets a decoder run off the buffer
  EXPECT_TRUE(DecodeMeasurementReply(m, &measurement));
}

TEST(ReplyDecoders, FieldsAtTheirOffsets) {
  Message m = Received(Sealed({0, 0x21, 0, 0x33, 12, 5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), 12);
  MeasurementReply r{};
  ASSERT_TRUE(DecodeMeasurementReply(m, &r));
  EXPECT_EQ(r.firmwareVersion, 0x21);
  EXPECT_EQ(r.jarType, 12);
  EXPECT_EQ(r.electrolyte, 5);
  EXPECT_EQ(r.rawTemperature, 0x0102);
  EXPECT_EQ(r.rawJarVoltage, 0x0304);
  EXPECT_EQ(r.rawStringVoltage, 0x0506);

  Message id = Received(Sealed({0, 0, 0, 98, 12, 0, 0, 0x4A, 0x10, 0x01}), 10);
  IdentifyReply identity{};
  ASSERT_TRUE(DecodeIdentifyReply(id, &identity));
  EXPECT_EQ(identity.hardwareVersion, 98);
  EXPECT_EQ(identity.jarType, 12);
  EXPECT_EQ(identity.serial, 0x4A1001u);

  Message lv = Received(Sealed({2, 0, 96, 2, 0xFF, 0xFE}), 6);
  LvQueryReply query{};
  ASSERT_TRUE(DecodeLvQueryReply(lv, &query));
  EXPECT_EQ(query.potential, -2);  // signed
}

TEST(StringPresent, MoreThanEightLowSamplesOfElevenMeanPresent) {
  EXPECT_FALSE(StringPresentFromLowSamples(8));
  EXPECT_TRUE(StringPresentFromLowSamples(9));
  EXPECT_TRUE(StringPresentFromLowSamples(kPresentSamples));
}

TEST(LvSweep, NumberStepFromTheRiseBetweenReadings) {
  struct Case { int reading, previous, type, step; };
  const Case cases[] = {
      {500, 0, 2, 1},       // first reading
      {545, 500, 2, 1},     // 45: neighbour
      {546, 500, 2, 2},     // 46: one jar skipped
      {575, 500, 2, 2},     // 75
      {576, 500, 2, 3},     // 76: two skipped
      {400, 500, 2, 1},     // falling
      {771, 500, 12, 1},    // 271
      {772, 500, 12, 2},    // 272
      {952, 500, 12, 3},    // 452
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LvNumberStep(c.reading, c.previous, c.type), c.step)
        << c.reading << " after " << c.previous << " type " << c.type;
  }
}

TEST(LvSweep, JarCountEstimateFromTheFirstReading) {
  struct Case { int m, type, fixture, jars23or24, jars; bool reverse; };
  const Case cases[] = {
      {570, 2, 0, 24, 24, true}, {570, 2, 0, 23, 23, true}, {569, 2, 0, 24, 12, false},
      {281, 2, 0, 24, 12, false}, {280, 2, 0, 24, 6, false}, {169, 2, 0, 24, 6, false},
      {99, 2, 0, 24, 4, false},   {98, 2, 0, 24, 1, false},  {714, 12, 0, 24, 4, false},
      {713, 12, 0, 24, 3, false}, {521, 12, 0, 24, 3, false}, {313, 12, 0, 24, 2, false},
      {312, 12, 0, 24, 1, false}, {900, 2, 1, 24, 1, false},
  };
  for (const Case& c : cases) {
    LvEstimate e = EstimateLvJarCount(c.m, c.type, c.fixture, c.jars23or24);
    EXPECT_EQ(e.jars, c.jars) << "M " << c.m << " type " << c.type;
    EXPECT_EQ(e.reversePolarity, c.reverse) << "M " << c.m << " type " << c.type;
  }
}

}  // namespace
