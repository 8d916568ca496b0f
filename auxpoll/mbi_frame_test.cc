/*
 * Checks the MBI frame code and the pack decoders against hand-built frames. FetchedReply wraps a
 * Modbus answer in the reply frame an MBI returns to a fetch, and RegisterAnswer builds that
 * answer from register values, so each test states its input as registers and changes one thing at
 * a time. The tests cover the Modbus CRC, the send, fetch and clear request frames, the answer
 * checks and their error numbers, bounded register reads, the makers' current and temperature
 * conversions, and the Narada and Delta decoders.
 */
#include "auxpoll/mbi_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "auxpoll/bms_decode.h"
#include "auxpoll/pbus_frame.h"

namespace {

// A fetched reply around a Modbus answer, as an MBI would send it.
std::vector<uint8_t> FetchedReply(std::vector<uint8_t> answer, bool sealCrc = true, uint8_t status = 0) {
  // The Modbus CRC follows the answer low byte first; with sealCrc false it is left off, as for
  // the empty answer of a silent pack.
  if (sealCrc) {
    const uint16_t crc = CRC16(answer.data(), answer.size());
    answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
  }
  // Ten header bytes: index 6 is the status byte the silent-pack case sets, and index 7 is the
  // answer length; index 1 is a placeholder until the frame is complete.
  std::vector<uint8_t> r = {0x55, 0, 5, 1, 2, 0, status, static_cast<uint8_t>(answer.size()), 10, 10};
  for (uint8_t b : answer) r.push_back(b);
  // Two zero bytes reserve the place of the sum, then the closing byte.
  r.push_back(0);
  r.push_back(0);
  r.push_back(0xAA);
  // The frame length less two: the three-register answer below gives 10 header + 11 answer + 3
  // tail = 24 bytes, stored as 22.
  r[1] = static_cast<uint8_t>(r.size() - 2);
  // Summed only once the length byte is set, then stored high byte first in the two reserved
  // bytes.
  const uint16_t sum = PbusFrameSum(r.data(), r.size());
  r[r.size() - 3] = static_cast<uint8_t>(sum >> 8);
  r[r.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
  return r;
}

// A Modbus register answer without its CRC: address, function, byte count (two per register), then
// each register high byte first. The count is cast to one byte, so 65 registers give 130.
std::vector<uint8_t> RegisterAnswer(uint8_t address, uint8_t function, const std::vector<uint16_t>& regs) {
  std::vector<uint8_t> a = {address, function, static_cast<uint8_t>(regs.size() * 2)};
  for (uint16_t v : regs) {
    a.push_back(static_cast<uint8_t>(v >> 8));
    a.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return a;
}

TEST(ModbusCrc, KnownAnswersAndBothFormsAgree) {
  // Read 10 holding registers from 0 at address 1: the CRC on the wire is C5 CD.
  const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  EXPECT_EQ(CRC16(request, sizeof request), 0xCDC5);
  const uint8_t empty[1] = {0};
  // With no bytes the result is the CRC's start value.
  EXPECT_EQ(CRC16(empty, 0), 0xFFFF);
  uint8_t bytes[64];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  // Both CRC functions must agree on every length from 0 through 64 over a varied byte pattern;
  // the streamed n names the length that fails.
  for (size_t n = 0; n <= sizeof bytes; ++n) EXPECT_EQ(CRC16(bytes, n), GetDeltaCRC(bytes, n)) << n;
}

TEST(MbiRequests, SendFrameCarriesTheModbusRequestAndSums) {
  Message m;
  // Slot 2, Modbus address 41, read input registers from 4095 (0x0FFF) for 46 (0x2E) registers.
  BuildMbiSendRequest(&m, 2, 41, kModbusReadInput, 4095, 46, kMbiLineNarada);
  ASSERT_EQ(m.txLength, kMbiSendLength);
  // Byte 1 is the frame length less two (18 bytes, stored as 16), byte 3 the slot, byte 6 the six
  // request bytes plus two CRC bytes, and bytes 7 to 12 the Modbus request with its register
  // fields high byte first.
  const uint8_t expectedHead[] = {0xAA, 16, 5, 2, 1, 0, 8, 41, 0x04, 0x0F, 0xFF, 0x00, 0x2E};
  EXPECT_EQ(0, std::memcmp(m.txBuffer, expectedHead, sizeof expectedHead));
  // The CRC covers only the six request bytes and sits at 13 and 14 low byte first; the frame sum
  // sits at 15 and 16 high byte first, and byte 17 closes the frame.
  const uint16_t crc = CRC16(&m.txBuffer[7], 6);
  EXPECT_EQ(m.txBuffer[13], crc & 0xFF);
  EXPECT_EQ(m.txBuffer[14], crc >> 8);
  EXPECT_EQ(PbusFrameSum(m.txBuffer, 18), m.txBuffer[15] << 8 | m.txBuffer[16]);
  EXPECT_EQ(m.txBuffer[17], 0x55);
  // A send is answered only with an acknowledgement; the Modbus answer itself comes back to the
  // later fetch.
  EXPECT_EQ(m.expectedRxLength, kMbiAckReply);

  // The same message is rebuilt, so nothing of the send frame may survive in the fetch frame
  // checked below.
  BuildMbiFetch(&m, 3, kMbiLineDelta);
  const uint8_t fetch[] = {0xAA, 8, 5, 3, 2, 1};
  EXPECT_EQ(m.txLength, kMbiShortLength);
  EXPECT_EQ(0, std::memcmp(m.txBuffer, fetch, sizeof fetch));
  EXPECT_EQ(m.maxRxLength, kMbiFetchReply);
  BuildMbiClear(&m, 3, kMbiLineDelta);
  // A clear frame differs from a fetch in the command byte at index 4 and expects only an
  // acknowledgement.
  EXPECT_EQ(m.txBuffer[4], kMbiClearResponse);
  EXPECT_EQ(m.expectedRxLength, kMbiAckReply);
}

TEST(MbiAnswerChecks, EachFaultHasItsNumber) {
  const std::vector<uint8_t> good = RegisterAnswer(41, 0x04, {1, 2, 3});
  std::vector<uint8_t> badCrc = FetchedReply(good);
  std::vector<uint8_t> cut = FetchedReply(good);
  // Cut to 16 bytes: the ten header bytes and six answer bytes, short of the answer length the
  // header claims.
  cut.resize(16);
  // One bit flipped in the answer, so the CRC carried with it no longer matches.
  badCrc[kMbiReplyAtData + 6] ^= 0x01;
  // Each case gives the reply, the function and address the poller expects, whether the discovery
  // rules apply, and the error number required.
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    uint8_t function, address;
    bool discovery;
    MbiAnswerError expected;
  } cases[] = {
      {"good answer", FetchedReply(good), 0x04, 41, false, kMbiAnswerOk},
      {"pack silent", FetchedReply({}, false, 1), 0x04, 41, false, kMbiNoAnswer},
      {"exception reply", FetchedReply({41, 0x84, 0x02}), 0x04, 41, false, kMbiException},
      {"byte count above 128", FetchedReply(RegisterAnswer(41, 0x04, std::vector<uint16_t>(65, 0))), 0x04, 41,
       false, kMbiException},
      {"other function", FetchedReply(RegisterAnswer(41, 0x03, {1})), 0x04, 41, false, kMbiWrongFunction},
      {"other address", FetchedReply(RegisterAnswer(42, 0x04, {1})), 0x04, 41, false, kMbiWrongAddress},
      {"discovery takes an address above 8", FetchedReply(RegisterAnswer(42, 0x04, {1})), 0x04, 41, true,
       kMbiAnswerOk},
      {"discovery still refuses a low address", FetchedReply(RegisterAnswer(2, 0x04, {1})), 0x04, 41, true,
       kMbiWrongAddress},
      {"corrupted data", badCrc, 0x04, 41, false, kMbiBadCrc},
      {"answer cut short", cut, 0x04, 41, false, kMbiShortAnswer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckModBusResponseForErrors(c.reply.data(), c.reply.size(), c.function, c.address, c.discovery),
              c.expected)
        << c.name;
  }
}

TEST(MbiAnswerChecks, RegistersStayInsideTheAnswer) {
  // Two registers, indexed from 0 as GetRegister counts them.
  const std::vector<uint8_t> reply = FetchedReply(RegisterAnswer(1, 0x03, {0x1234, 0xABCD}));
  uint16_t value = 0;
  ASSERT_TRUE(GetRegister(reply.data(), reply.size(), 1, &value));
  EXPECT_EQ(value, 0xABCD);
  // Index 2 lies past the second register, so the read is refused.
  EXPECT_FALSE(GetRegister(reply.data(), reply.size(), 2, &value));
  // The count claims more than the reply holds.
  std::vector<uint8_t> lying = reply;
  // A byte count of 100 claims 50 registers; index 10 lies inside that claim but beyond the four
  // data bytes really present, so the read must still fail.
  lying[kMbiReplyAtByteCount] = 100;
  EXPECT_FALSE(GetRegister(lying.data(), lying.size(), 10, &value));
}

TEST(PackConversions, EdgeCasesOfBothMakers) {
  struct Case {
    const char* name;
    int16_t (*convert)(uint16_t);
    uint16_t raw;
    int16_t expected;
  } cases[] = {
      {"Narada zero current", NaradaCurrent, 10000, 0},
      {"Narada zero discharge", NaradaDischargeCurrent, 10000, 0},
      {"Narada 1.5 A", NaradaCurrent, 10015, 1500},
      {"Narada discharge rounds half up", NaradaDischargeCurrent, 10015, -2},
      {"Narada discharge below half", NaradaDischargeCurrent, 10014, -1},
      {"Narada discharging pack", NaradaDischargeCurrent, 9950, 5},
      {"Narada 25 degrees", NaradaTemperature, 650, 25},
      {"Narada -39 degrees kept", NaradaTemperature, 10, -39},
      {"Narada 125 degrees refused", NaradaTemperature, 1650, 32100},
      {"Narada -40 degrees refused", NaradaTemperature, 0, 32100},
      {"Delta zero current", DeltaCurrent, 30000, 0},
      {"Delta current too big", DeltaCurrent, 34000, 32767},
      {"Delta discharge rounds from 50", DeltaDischargeCurrent, 30150, -2},
      {"Delta discharge below 50", DeltaDischargeCurrent, 30149, -1},
      {"Delta 30 degrees", DeltaTemperature, 80, 30},
      {"Delta 125 degrees refused", DeltaTemperature, 175, 32100},
  };
  for (const Case& c : cases) EXPECT_EQ(c.convert(c.raw), c.expected) << c.name;
}

TEST(PackDecodes, NaradaRegistersLandInTheirPlaces) {
  // One value per register from kNaradaFirstRegister on, zero elsewhere; set takes the register
  // number, not the index.
  std::vector<uint16_t> regs(kNaradaRegisters, 0);
  auto set = [&](int reg, uint16_t v) { regs[reg - kNaradaFirstRegister] = v; };
  set(4095, 5120);
  set(4096, 10015);
  set(4097, 95);
  set(4102, 0x0200);
  set(4103, 8700);
  set(4108, 16);
  // Cells 1 to 16 in registers 4109 to 4124, holding 3301 to 3316.
  for (int c = 1; c <= 16; ++c) set(4108 + c, static_cast<uint16_t>(3300 + c));
  set(4126, 650);
  set(4127, 1650);
  set(4128, 700);
  set(4129, 400);
  const std::vector<uint8_t> reply = FetchedReply(RegisterAnswer(41, 0x04, regs));
  PackValues v;
  std::memset(&v, 0, sizeof v);
  ASSERT_TRUE(NaradaDecode04(reply.data(), reply.size(), &v));
  // Register 4095's 5120 gives 512, 4103's 8700 gives 87, 4097 passes through as capacity 95, and
  // bit 0x0200 in 4102 sets the device status bit.
  EXPECT_EQ(v.voltage, 512);
  EXPECT_EQ(v.current, 1500);
  EXPECT_EQ(v.dischargeCurrent, -2);
  EXPECT_EQ(v.capacity, 95);
  EXPECT_TRUE(v.deviceStatusBit);
  EXPECT_EQ(v.stateOfCharge, 87);
  EXPECT_EQ(v.stateOfHealth, kPackNoHealth);
  EXPECT_EQ(v.cellCount, 16);
  // Cell 1's 3301 gives 330 in the coarse array, while the high-resolution array keeps cell 16's
  // 3316 as it is.
  EXPECT_EQ(v.cellVoltage[0], 330);
  EXPECT_EQ(v.cellVoltageHiRes[15], 3316);
  // Registers 4126 to 4129 land in cells 1, 5, 9 and 13: 650 gives 25, 1650 is refused, 700 gives
  // 30 and 400 gives 0; every other cell holds 32100.
  const int16_t temperatures[16] = {25, 32100, 32100, 32100, 32100, 32100, 32100, 32100,
                                    30,  32100, 32100, 32100, 0,     32100, 32100, 32100};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(v.cellTemperature[c], temperatures[c]) << "cell " << c + 1;
  // One register short: nothing decoded.
  regs.pop_back();
  const std::vector<uint8_t> shortReply = FetchedReply(RegisterAnswer(41, 0x04, regs));
  EXPECT_FALSE(NaradaDecode04(shortReply.data(), shortReply.size(), &v));
}

TEST(PackDecodes, DeltaBlocks) {
  std::vector<uint16_t> info(kDeltaInfoCount, 0);
  // Register 0 is the cell count, register 8's 0x0102 reads as "V1.02", and registers 12 and 13
  // hold two characters each, high byte first.
  info[0] = 15;
  info[8] = 0x0102;
  info[12] = ('S' << 8) | 'N';
  info[13] = ('4' << 8) | '2';
  info[22] = 2021;
  info[23] = 6;
  info[24] = 15;
  PackValues v;
  std::memset(&v, 0, sizeof v);
  std::vector<uint8_t> reply = FetchedReply(RegisterAnswer(5, 0x03, info));
  ASSERT_TRUE(DeltaDecode03(reply.data(), reply.size(), &v));
  EXPECT_EQ(v.cellCount, 15);
  EXPECT_STREQ(v.software, "V1.02");
  EXPECT_STREQ(v.serial, "SN42");
  EXPECT_TRUE(v.hasManufactureDate);

  std::vector<uint16_t> d(kDeltaBlockDCount, 0);
  // Register 0's 5200 gives 520, register 1's 29850 gives -1500, registers 4 and 5 pass through as
  // charge and health, status 2 in register 13 sets the device status bit, register 14 holds the
  // alarms, and register 22's 1000 gives capacity 100.
  d[0] = 5200;
  d[1] = 29850;
  d[4] = 64;
  d[5] = 97;
  d[13] = 2;
  d[14] = 0x0008;
  d[22] = 1000;
  std::memset(&v, 0, sizeof v);
  reply = FetchedReply(RegisterAnswer(5, 0x04, d));
  ASSERT_TRUE(DeltaDecodeD(reply.data(), reply.size(), &v));
  EXPECT_EQ(v.voltage, 520);
  EXPECT_EQ(v.current, -1500);
  EXPECT_EQ(v.dischargeCurrent, 1);
  EXPECT_EQ(v.stateOfCharge, 64);
  EXPECT_EQ(v.stateOfHealth, 97);
  EXPECT_TRUE(v.hasStatus && v.deviceStatusBit);
  EXPECT_EQ(v.alarms, 8);
  EXPECT_EQ(v.capacity, 100);
  d[13] = 1;  // status 1 leaves the device status bit alone
  std::memset(&v, 0, sizeof v);
  reply = FetchedReply(RegisterAnswer(5, 0x04, d));
  ASSERT_TRUE(DeltaDecodeD(reply.data(), reply.size(), &v));
  EXPECT_FALSE(v.hasStatus);
}

}  // namespace
