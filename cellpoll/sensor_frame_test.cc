/*
 * Unit tests, written with GoogleTest, of the sensor wire format and of the discovery arithmetic.
 * Sealed appends a correct trailer to a reply body. Received then loads those bytes into a Message
 * as an exchange would leave it, with adjustedRxLength set the way FrameRequest sets it. The
 * decoders are wrapped in a table of Decoder entries that print their fields, so one pair of loops
 * checks every layout's offsets and its refusal of short replies. The last tests pin
 * StringPresentFromLowSamples, LvNumberStep and EstimateLvJarCount at the edges of their ranges.
 */
#include "cellpoll/sensor_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cellpoll/discovery.h"
#include "cellpoll/sensor_ports.h"

namespace {

// A reply of `body` followed by its correct trailer.
std::vector<uint8_t> Sealed(std::vector<uint8_t> body) {
  // The trailer goes high byte first, the order AddChecksum writes, so CheckReply accepts the
  // result.
  uint16_t sum = FrameChecksum(body.data(), body.size());
  body.push_back(static_cast<uint8_t>(sum >> 8));
  body.push_back(static_cast<uint8_t>(sum & 0xFF));
  return body;
}

Message Received(const std::vector<uint8_t>& bytes, uint32_t expected) {
  Message m;
  InitMessage(&m);
  m.expectedRxLength = expected;
  // This is the awaited length plus two trailer bytes, which is the length CheckReply compares the
  // read against.
  m.adjustedRxLength = expected + 2;
  std::memcpy(m.rxBuffer, bytes.data(), bytes.size());
  m.actualRxLength = static_cast<uint32_t>(bytes.size());
  return m;
}

TEST(FrameChecksum, KnownAnswers) {
  // The array holds one byte only because C++ has no zero-length arrays; with a count of 0, none
  // is summed.
  const uint8_t empty[1] = {0};
  EXPECT_EQ(FrameChecksum(empty, 0), 0);
  const uint8_t small[] = {0x55, 0x01, 0x02, 0x03};
  // 0x55 + 1 + 2 + 3 = 0x5B.
  EXPECT_EQ(FrameChecksum(small, sizeof small), 0x5B);
  std::vector<uint8_t> many(300, 0xFF);  // 300 * 255 = 76500 -> kept to 16 bits
  // 76500 - 65536 = 10964.
  EXPECT_EQ(FrameChecksum(many.data(), many.size()), 76500 & 0xFFFF);
}

TEST(FrameRequest, ReadMeasurementsFrameHasHeaderLengthAndBigEndianTrailer) {
  Message m;
  InitMessage(&m);
  const uint8_t data[1] = {0};
  // The request bytes are written first. FrameRequest then overwrites only bytes 0 to 4 and adds
  // the trailer, so these bytes survive.
  PutSensorRequest(&m, 1, 0, 7, kCmdReadMeasurements, data, 1);
  m.txLength = 10;
  m.expectedRxLength = 12;
  const uint8_t id[3] = {0xAB, 0xCD, 0xEF};
  ASSERT_TRUE(FrameRequest(&m, id));
  // The length byte is 7 = 10 - 3. It is followed by string 1, address 0/7, command 0xA0 and its
  // one data byte, 0.
  const uint8_t want[] = {0x55, 0xAB, 0xCD, 0xEF, 7, 1, 0, 7, 0xA0, 0};
  EXPECT_EQ(0, std::memcmp(m.txBuffer, want, sizeof want));
  const uint16_t sum = FrameChecksum(want, sizeof want);
  EXPECT_EQ(m.txBuffer[10], sum >> 8);
  EXPECT_EQ(m.txBuffer[11], sum & 0xFF);
  // 10 request bytes plus the trailer, and 12 reply bytes plus the trailer.
  EXPECT_EQ(m.adjustedTxLength, 12u);
  EXPECT_EQ(m.adjustedRxLength, 14u);
}

TEST(FrameRequest, RefusesLengthsThatCannotFormAFrame) {
  const uint8_t id[3] = {0, 0, 0};
  // 0 and 5 are shorter than the header plus one byte. 255 and 1000 are expected to leave no room
  // for the trailer in txBuffer.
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
  // Ten body bytes plus the trailer make 12 bytes, equal to the adjustedRxLength that
  // Received(..., 10) sets.
  const std::vector<uint8_t> good = Sealed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  std::vector<uint8_t> badTrailer = good;
  badTrailer.back() ^= 1;
  // Sealing the whole good reply again yields 14 bytes whose last two do match their sum, so only
  // the length check can reject it.
  std::vector<uint8_t> longValid = Sealed(std::vector<uint8_t>(good.begin(), good.end()));
  std::vector<uint8_t> longInvalid = good;
  // 13 bytes. Whichever check catches it, the expected result is error 5.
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
  // The 99, 99 trailer is wrong, but with expectedRxLength 0 CheckReply returns before summing.
  Message m = Received({1, 2, 3, 99, 99}, 0);
  CheckReply(&m);
  EXPECT_EQ(m.error, kBsOk);
}

TEST(ReplyTiming, LimitsFollowTheExchangeLengths) {
  // A 12-byte request waits 110 ms for its first byte.
  ReplyTiming t = ComputeReplyTiming(12, 14);
  EXPECT_EQ(t.firstByteMs, 110u);
  EXPECT_EQ(t.wholeReplyUs, 1000u * (5 * 14 + 110) + 10040u);
  // With no request bytes, only the 50 ms base remains.
  EXPECT_EQ(ComputeReplyTiming(0, 0).firstByteMs, 50u);
}

// Every decoder behind one signature: its fields printed, so that one table covers
// all five layouts.
struct Decoder {
  const char* name;
  uint32_t length;  // reply bytes the layout needs
  // Lambdas without captures convert to this plain function pointer, which lets the table below
  // hold them.
  bool (*decode)(const Message& message, std::string* fields);
};

template <typename... Args>
std::string Print(const char* format, Args... args) {
  // snprintf cuts output longer than 127 characters. The formats used here stay well short of
  // that.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

const Decoder kDecoders[] = {
    {"measurement", kMeasurementReplyLength,
     [](const Message& m, std::string* fields) {
       MeasurementReply r{};
       if (!DecodeMeasurementReply(m, &r)) return false;
       *fields = Print("fw %u type %u electrolyte %u temp %u jar %u string %u", r.firmwareVersion,
                       r.jarType, r.electrolyte, r.rawTemperature, r.rawJarVoltage,
                       r.rawStringVoltage);
       return true;
     }},
    {"equalize", kEqualizeReplyLength,
     [](const Message& m, std::string* fields) {
       EqualizeReply r{};
       if (!DecodeEqualizeReply(m, &r)) return false;
       *fields = Print("status %u", r.equalizationStatus);
       return true;
     }},
    {"admittance", kAdmittanceReplyLength,
     [](const Message& m, std::string* fields) {
       AdmittanceReply r{};
       if (!DecodeAdmittanceReply(m, &r)) return false;
       *fields = Print("type %u constant %u voltage %u count %u", r.jarType, r.measurementConstant,
                       r.batteryVoltageCount, r.admittanceCount);
       return true;
     }},
    {"identify", kIdentifyReplyLength,
     [](const Message& m, std::string* fields) {
       IdentifyReply r{};
       if (!DecodeIdentifyReply(m, &r)) return false;
       *fields = Print("hw %u type %u serial 0x%06X", r.hardwareVersion, r.jarType, r.serial);
       return true;
     }},
    {"lv query", kLvQueryReplyLength,
     [](const Message& m, std::string* fields) {
       LvQueryReply r{};
       if (!DecodeLvQueryReply(m, &r)) return false;
       *fields = Print("hw %u type %u potential %d", r.hardwareVersion, r.jarType, r.potential);
       return true;
     }},
};

const Decoder& DecoderNamed(const std::string& name) {
  for (const Decoder& d : kDecoders) {
    if (name == d.name) return d;
  }
  // An unknown name records a failure but still returns the first entry, so the calling loop keeps
  // running.
  ADD_FAILURE() << "no decoder " << name;
  return kDecoders[0];
}

TEST(ReplyDecoders, FieldsAtTheirOffsets) {
  struct Case {
    const char* decoder;
    std::vector<uint8_t> body;
    const char* fields;
  };
  // Measurement: byte 1, 0x21, gives fw 33, then type 12 at 4 and electrolyte 5; 0x0102 = 258,
  // 0x0304 = 772, 0x0506 = 1286. Admittance: 0x00FA = 250, 0x03E8 = 1000 and 0x0401 = 1025, a
  // count above 1024.
  const Case cases[] = {
      {"measurement", {0, 0x21, 0, 0x33, 12, 5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
       "fw 33 type 12 electrolyte 5 temp 258 jar 772 string 1286"},
      {"equalize", {3, 0x21, 1, 0x92, 2, 0, 9, 0, 0, 0, 0, 0}, "status 9"},
      {"admittance", {3, 0x21, 1, 0xC0, 2, 0, 0x00, 0xFA, 0x03, 0xE8, 0x04, 0x01},
       "type 2 constant 250 voltage 1000 count 1025"},
      {"identify", {0, 0, 0, 98, 12, 0, 0, 0x4A, 0x10, 0x01}, "hw 98 type 12 serial 0x4A1001"},
      {"lv query", {2, 0, 96, 2, 0xFF, 0xFE}, "hw 96 type 2 potential -2"},  // signed
  };
  for (const Case& c : cases) {
    const Decoder& decoder = DecoderNamed(c.decoder);
    // Sealed makes actualRxLength the layout length plus two, as after a real exchange. The
    // decoders must ignore those two trailer bytes.
    Message m = Received(Sealed(c.body), decoder.length);
    std::string fields;
    ASSERT_TRUE(decoder.decode(m, &fields)) << c.decoder;
    EXPECT_EQ(fields, c.fields) << c.decoder;
  }
}

TEST(ReplyDecoders, ShortRepliesAreRefused_AndNothingBeyondTheLayoutIsRead) {
  for (const Decoder& decoder : kDecoders) {
    Message m;
    InitMessage(&m);
    // A pattern of i * 7, kept to 8 bits, puts distinct values at nearby offsets, so a read from a
    // wrong offset shows up as a changed field.
    for (uint32_t i = 0; i < sizeof m.rxBuffer; ++i) m.rxBuffer[i] = static_cast<uint8_t>(i * 7);
    std::string fields;
    // Every length from 0 up to one short of the layout must be refused.
    for (uint32_t length = 0; length < decoder.length; ++length) {
      m.actualRxLength = length;
      EXPECT_FALSE(decoder.decode(m, &fields)) << decoder.name << " " << length;
    }
    // Bytes after the layout (the trailer, noise, a corrupt count) change nothing.
    m.actualRxLength = decoder.length;
    std::string exact;
    ASSERT_TRUE(decoder.decode(m, &exact)) << decoder.name;
    std::memset(m.rxBuffer + decoder.length, 0xA5, sizeof m.rxBuffer - decoder.length);
    // This count is far beyond rxBuffer; Holds clamps it, and the printed fields must match those
    // of the exact-length read.
    m.actualRxLength = 100000;
    ASSERT_TRUE(decoder.decode(m, &fields)) << decoder.name;
    EXPECT_EQ(fields, exact) << decoder.name;
  }
}

TEST(StringPresent, MoreThanEightLowSamplesOfElevenMeanPresent) {
  // 8 low samples is the highest count read as absent, and 9 is the lowest read as present.
  EXPECT_FALSE(StringPresentFromLowSamples(8));
  EXPECT_TRUE(StringPresentFromLowSamples(9));
  EXPECT_TRUE(StringPresentFromLowSamples(kPresentSamples));
}

TEST(LvSweep, NumberStepFromTheRiseBetweenReadings) {
  struct Case { int reading, previous, type, step; };
  // For type 2, a rise up to 45 gives step 1, 46 to 75 gives 2 and 76 gives 3; a fall or a first
  // reading gives 1. For type 12, a rise of 271 still gives 1, 272 gives 2 and 452 gives 3.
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
  // Type 2 with fixture 0: 570 is reverse polarity, with the jar count taken from jars23or24. Then
  // 569 and 281 give 12, 280 and 169 give 6, 99 gives 4 and 98 gives 1. Type 12 steps from 4 at
  // 714 down to 1 at 312. Fixture 1 gives 1 jar even at 900.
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
