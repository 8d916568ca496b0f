/*
 * Tests the P-Bus frame code without a serial line: the 16-bit checksum sums, the nine-byte
 * request builder, the reply checks and the order in which they report faults, the byte-by-byte
 * reply assembler and the field decoders. Reply builds a well-formed reply, so each case can
 * change one byte, or reseal a frame with another type or address, and see which error number
 * comes back. The decoder tests fill each frame byte with its own offset, so an expected value
 * names the offsets it was read from.
 */
#include "auxpoll/pbus_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A reply frame of `type` from `address` with `payload` after the header, sealed with a
// correct checksum and a last byte.
std::vector<uint8_t> Reply(uint8_t type, uint8_t address, std::vector<uint8_t> payload,
                           uint8_t last = 0xAA) {
  // The four header bytes are the start byte, the length byte filled in below, the type and the
  // address.
  std::vector<uint8_t> frame(4 + payload.size());
  frame[0] = 0x55;
  frame[2] = type;
  frame[3] = address;
  for (size_t i = 0; i < payload.size(); ++i) frame[4 + i] = payload[i];
  // Two zero bytes hold the place of the checksum pair, then the last byte follows.
  frame.push_back(0);
  frame.push_back(0);
  frame.push_back(last);
  // The length byte counts every byte but the first two: a 21-byte payload gives 4 + 21 + 3 = 28
  // bytes and a length byte of 26.
  frame[1] = static_cast<uint8_t>(frame.size() - 2);
  uint32_t sum = 0;
  // Stops three bytes short of the end, so the checksum pair and the last byte are left out here;
  // the last byte is added on its own on the next line.
  for (size_t i = 0; i + 3 < frame.size(); ++i) sum += frame[i];
  sum += last;
  // The sum goes high byte first into the pair just before the last byte.
  frame[frame.size() - 3] = static_cast<uint8_t>((sum >> 8) & 0xFF);
  frame[frame.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
  return frame;
}

TEST(PbusChecksum, KnownAnswers) {
  const uint8_t bytes[] = {0xAA, 0x07, 0x01, 0x02, 0x00, 0x00};
  // 0xAA + 0x07 + 0x01 + 0x02 = 0xB4; the zero bytes add nothing.
  EXPECT_EQ(PbusChecksum(bytes, sizeof bytes), 0xB4);
  std::vector<uint8_t> many(300, 0xFF);
  // 300 bytes of 0xFF sum to 76500, which does not fit in 16 bits, so the expected value shows the
  // sum is kept modulo 65536 (10964).
  EXPECT_EQ(PbusChecksum(many.data(), many.size()), 76500 & 0xFFFF);
  // The frame rule leaves out the checksum pair and counts the last byte.
  const uint8_t frame[] = {0x55, 0x05, 0x01, 0x02, 0x12, 0x34, 0x80};
  EXPECT_EQ(PbusFrameSum(frame, sizeof frame), 0x55 + 0x05 + 0x01 + 0x02 + 0x80);
}

TEST(PbusRequest, NineBytesWithTheSumBeforeTheEndByte) {
  Message m;
  InitMessage(&m);
  BuildPbusRequest(&m, kPbusRom, 3, 0x05, kPbusRomDriveData);
  // The request sum covers every byte but the pair, including the trailing 0x55, which is the same
  // rule the reply frames follow.
  const uint16_t sum = 0xAA + 7 + 2 + 3 + 0x05 + 128 + 0x55;
  const uint8_t want[] = {0xAA, 7, 2, 3, 0x05, 128, static_cast<uint8_t>(sum >> 8),
                          static_cast<uint8_t>(sum & 0xFF), 0x55};
  // This is an ASSERT so that memcmp never reads past a shorter request.
  ASSERT_EQ(m.txLength, sizeof want);
  EXPECT_EQ(0, std::memcmp(m.txBuffer, want, sizeof want));
  EXPECT_EQ(m.ucPbusType, kPbusRom);
}

// The checks run start first (an empty reply is a bad start), then length, then address before
// type, and the checksum only once all of those pass. Every case but the first breaks one rule, or
// breaks two where the order is what is being shown.
TEST(PbusReplyCheck, EachFaultGivesItsNumberInTheFixedOrder) {
  const std::vector<uint8_t> good = Reply(kPbusRim, 2, std::vector<uint8_t>(21, 0x11));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t type, address;
    int32_t error;
  };
  std::vector<Case> cases;
  cases.push_back({"good", good, kPbusRim, 2, kPbusOk});
  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  cases.push_back({"bad start", changed(0, 0x54), kPbusRim, 2, kPbusBadStart});
  cases.push_back({"nothing", {}, kPbusRim, 2, kPbusBadStart});
  // The length byte says one more than came: short; one less: long.
  cases.push_back({"one byte missing", changed(1, good[1] + 1), kPbusRim, 2, kPbusTooShort});
  // good[1] is 26, so the case above announces 29 bytes while 28 came, and this one announces 27.
  cases.push_back({"one byte extra", changed(1, good[1] - 1), kPbusRim, 2, kPbusTooLong});
  // Dropping the last byte leaves the length byte claiming one more byte than arrived, which is
  // the same fault as a length byte one too high.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  cases.push_back({"cut reply", cut, kPbusRim, 2, kPbusTooShort});
  // Another slot with a good checksum is still the wrong unit; the address goes first.
  cases.push_back({"other slot", Reply(kPbusRim, 3, std::vector<uint8_t>(21, 0x11)), kPbusRim, 2,
                   kPbusWrongAddress});
  cases.push_back({"other type", Reply(kPbusRom, 2, std::vector<uint8_t>(21, 0x11)), kPbusRim, 2,
                   kPbusWrongType});
  // Both address and type are wrong while the sum is good; WrongAddress shows that the address
  // check runs first.
  cases.push_back({"other type and slot", Reply(kPbusRom, 1, std::vector<uint8_t>(21, 0)), kPbusRim,
                   2, kPbusWrongAddress});
  // Byte 10 lies in the payload; changing 0x11 to 0x12 keeps the framing but moves the sum by one.
  cases.push_back({"payload flipped", changed(10, 0x12), kPbusRim, 2, kPbusBadChecksum});
  // The last byte is part of the sum, so changing it alone breaks the checksum.
  cases.push_back({"last byte flipped", changed(good.size() - 1, 0x00), kPbusRim, 2,
                   kPbusBadChecksum});
  cases.push_back({"sum flipped", changed(good.size() - 2, good[good.size() - 2] ^ 1), kPbusRim, 2,
                   kPbusBadChecksum});
  // Two bytes with a zero length byte: the start is right, so the result is a length error, not a
  // bad start.
  cases.push_back({"length byte 0", {0x55, 0x00}, kPbusRim, 2, kPbusTooShort});
  for (const Case& c : cases) {
    EXPECT_EQ(CheckPbusReply(c.bytes.data(), c.bytes.size(), c.type, c.address), c.error) << c.what;
  }
}

// The check for caller-built exchanges takes only the expected address, not the type, so an MBI
// reply passes with address 1 alone.
TEST(PbusReplyCheck, CallerBuiltExchangeChecksTheSumFromElevenBytes) {
  const std::vector<uint8_t> good = Reply(kPbusMbi, 1, std::vector<uint8_t>(8, 0x22));
  // The frame is 4 header bytes, 8 payload bytes and 3 trailing bytes.
  ASSERT_EQ(good.size(), 15u);
  EXPECT_EQ(CheckPbusMessageReply(good.data(), good.size(), 1), kPbusOk);
  EXPECT_EQ(CheckPbusMessageReply(good.data(), good.size(), 2), kPbusWrongAddress);
  std::vector<uint8_t> bad = good;
  bad[6] ^= 0x40;
  EXPECT_EQ(CheckPbusMessageReply(bad.data(), bad.size(), 1), kPbusBadChecksum);
  // The first ten bytes of a good reply are refused as too short before the sum is looked at.
  EXPECT_EQ(CheckPbusMessageReply(good.data(), 10, 1), kPbusTooShort);
  bad = good;
  bad[0] = 0;
  EXPECT_EQ(CheckPbusMessageReply(bad.data(), bad.size(), 1), kPbusBadStart);
}

// None of the three noise bytes is the start byte, so they are counted as skipped and not kept.
// Until the start and length bytes arrive, the assembler asks for two bytes.
TEST(PbusReplyAssembler, SkipsNoiseCountsDownAndCompletes) {
  const std::vector<uint8_t> frame = Reply(kPbusRom, 1, std::vector<uint8_t>(7, 0x33));
  PbusReplyAssembler assembler;
  for (uint8_t noise : {0x00, 0xFF, 0xAA}) assembler.Push(noise);
  EXPECT_EQ(assembler.skipped(), 3u);
  EXPECT_EQ(assembler.Needed(), 2u);
  assembler.Push(frame[0]);
  assembler.Push(frame[1]);
  // After the length byte, the count still needed equals the length byte: 14 bytes in all, 12
  // still to come.
  EXPECT_EQ(assembler.Needed(), frame.size() - 2);
  for (size_t i = 2; i + 1 < frame.size(); ++i) {
    EXPECT_EQ(assembler.Push(frame[i]), PbusReplyAssembler::State::kNeedMore) << i;
  }
  EXPECT_EQ(assembler.Push(frame.back()), PbusReplyAssembler::State::kComplete);
  EXPECT_EQ(assembler.Needed(), 0u);
  // have() counts the frame only, not the skipped noise.
  EXPECT_EQ(assembler.have(), frame.size());
}

// With room for 50 bytes, a length byte of 48 fills the buffer exactly (48 + 2 = 50) while 49
// would need 51. The listed lengths are refused at the length byte, and the assembler then stays
// rejected whatever follows.
TEST(PbusReplyAssembler, LengthsThatCannotBeARepliesAreRejectedAtTheLengthByte) {
  for (uint8_t length : {0, 1, 4, 49, 255}) {
    PbusReplyAssembler assembler(50);
    assembler.Push(0x55);
    EXPECT_EQ(assembler.Push(length), PbusReplyAssembler::State::kRejected) << int(length);
    EXPECT_EQ(assembler.Push(0x55), PbusReplyAssembler::State::kRejected) << "stays rejected";
  }
  PbusReplyAssembler fits(50);
  fits.Push(0x55);
  EXPECT_EQ(fits.Push(48), PbusReplyAssembler::State::kNeedMore);
}

TEST(PbusDecoders, FieldsAtTheirOffsetsHighByteFirst) {
  std::vector<uint8_t> payload(21);
  // From offset 4 on, byte k of each frame holds the value k, so 0x0708 means offsets 7 and 8 read
  // high byte first.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 4);
  const std::vector<uint8_t> rim = Reply(kPbusRim, 1, payload);
  RimReply r;
  ASSERT_TRUE(DecodeRimReply(rim.data(), rim.size(), &r));
  EXPECT_EQ(r.revision.firmware, 4);
  EXPECT_EQ(r.revision.hardware, 5);
  EXPECT_EQ(r.temperature, 0x0708);
  EXPECT_EQ(r.humidity, 0x090A);
  EXPECT_EQ(r.inputs[0], 0x0B0C);
  EXPECT_EQ(r.inputs[5], 0x1516);
  // The RIM fields sit at these offsets: revision at 4 and 5, temperature at 7-8, humidity at
  // 9-10, the inputs from 11-12 to 21-22, and AC at 23-24.
  EXPECT_EQ(r.ac, 0x1718);

  // Fifteen payload bytes give a 22-byte frame, the length that both the FCS and UGM decoders
  // need.
  const std::vector<uint8_t> fcs = Reply(kPbusFcs, 1, std::vector<uint8_t>(payload.begin(), payload.begin() + 15));
  FcsReply f;
  ASSERT_TRUE(DecodeFcsReply(fcs.data(), fcs.size(), &f));
  EXPECT_EQ(f.status, 6);
  EXPECT_EQ(f.currentA, 0x0708);
  EXPECT_EQ(f.currentB, 0x090A);
  EXPECT_EQ(f.ripple, 0x0D0E);
  EXPECT_EQ(f.busVoltage, 0x1112);

  UgmReply u;
  // The UGM decoder reads other offsets of the same 22-byte frame, from v3 at 11-12 through AC at
  // 17-18.
  ASSERT_TRUE(DecodeUgmReply(fcs.data(), fcs.size(), &u));
  EXPECT_EQ(u.v3, 0x0B0C);
  EXPECT_EQ(u.negative, 0x0D0E);
  EXPECT_EQ(u.positive, 0x0F10);
  EXPECT_EQ(u.ac, 0x1112);

  // Seven payload bytes give the 14-byte ROM frame; the relays sit at offset 6.
  const std::vector<uint8_t> rom = Reply(kPbusRom, 1, std::vector<uint8_t>(payload.begin(), payload.begin() + 7));
  RomReply o;
  ASSERT_TRUE(DecodeRomReply(rom.data(), rom.size(), &o));
  EXPECT_EQ(o.relays, 6);
  EXPECT_EQ(o.humidity, 0x090A);
}

TEST(PbusDecoders, ShortRepliesAreRefusedAndLeaveTheOutputAlone) {
  // Every byte is 0x7E and there is no start byte anywhere, so the decoders accepting the full
  // length shows that they check only the length, not the framing.
  std::vector<uint8_t> bytes(64, 0x7E);
  struct Case {
    const char* what;
    size_t needed;  // the shortest length decoded
    bool (*decode)(const uint8_t*, size_t);
  };
  // Each lambda presets one field to 1 and reports true if the decode succeeded or changed that
  // field, so false means the decode was refused and the output left untouched.
  const Case cases[] = {
      {"RIM", 28, [](const uint8_t* b, size_t n) { RimReply r{}; r.ac = 1; bool ok = DecodeRimReply(b, n, &r); return ok || r.ac != 1; }},
      {"ROM", 14, [](const uint8_t* b, size_t n) { RomReply r{}; r.relays = 1; bool ok = DecodeRomReply(b, n, &r); return ok || r.relays != 1; }},
      {"FCS", 22, [](const uint8_t* b, size_t n) { FcsReply r{}; r.status = 1; bool ok = DecodeFcsReply(b, n, &r); return ok || r.status != 1; }},
      {"UGM", 22, [](const uint8_t* b, size_t n) { UgmReply r{}; r.ac = 1; bool ok = DecodeUgmReply(b, n, &r); return ok || r.ac != 1; }},
  };
  for (const Case& c : cases) {
    // One byte below the minimum is refused, the minimum itself is accepted, and an empty reply is
    // refused.
    EXPECT_FALSE(c.decode(bytes.data(), c.needed - 1)) << c.what;
    EXPECT_TRUE(c.decode(bytes.data(), c.needed)) << c.what;
    EXPECT_FALSE(c.decode(bytes.data(), 0)) << c.what;
  }
}

}  // namespace
