// Requests as bytes on the wire, answered by the server through libmodbus: a table of
// requests and the answers they must get, each exception among them.
#include "sitemodbus/request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/model_rows.h"
#include "common/records/battery_records.h"
#include "common/testing/local_database.h"
#include "sitemodbus/modbus_server.h"
#include "sitemodbus/register_map.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An ADU with transaction id 0x1234 around `pdu`, for unit `unit`.
Bytes Adu(uint8_t unit, const Bytes& pdu) {
  // The length field counts the unit id plus the PDU, hence size + 1, written high byte first.
  Bytes adu = {0x12,
               0x34,
               0x00,
               0x00,
               static_cast<uint8_t>((pdu.size() + 1) >> 8),
               static_cast<uint8_t>(pdu.size() + 1),
               unit};
  adu.insert(adu.end(), pdu.begin(), pdu.end());
  return adu;
}
// These give the high and low byte of a 16-bit value in Modbus order: Hi(1450) is 5 and Lo(1450)
// is 170.
uint8_t Hi(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t Lo(int v) { return static_cast<uint8_t>(v & 0xFF); }

TEST(CutFrame, WholeFramesAreCutByTheLengthField) {
  const Bytes read = Adu(1, {0x04, 0x00, 0x00, 0x00, 0x01});
  size_t length = 0;
  const char* why = "";
  // Every prefix of the 12-byte ADU, from empty through 11 bytes, must wait for more.
  for (size_t have = 0; have < read.size(); ++have) {
    EXPECT_EQ(CutFrame(read.data(), have, &length, &why), FrameStatus::kIncomplete) << have;
  }
  // A second frame short by three bytes follows the first; only the first, 12 bytes long, is cut.
  Bytes two = read;
  two.insert(two.end(), read.begin(), read.end() - 3);
  ASSERT_EQ(CutFrame(two.data(), two.size(), &length, &why), FrameStatus::kComplete);
  EXPECT_EQ(length, read.size());

  // The bad headers are protocol id 1, then length fields 1, 0, 255 and 65535 on either side of
  // the accepted 2..254.
  const struct {
    Bytes header;
    const char* why;
  } bad[] = {
      {{0, 1, 0, 1, 0, 6}, "protocol id not 0"},
      {{0, 1, 0, 0, 0, 1}, "length field outside 2..254"},
      {{0, 1, 0, 0, 0, 0}, "length field outside 2..254"},
      {{0, 1, 0, 0, 0, 255}, "length field outside 2..254"},
      {{0, 1, 0, 0, 0xFF, 0xFF}, "length field outside 2..254"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(CutFrame(b.header.data(), b.header.size(), &length, &why), FrameStatus::kBad);
    EXPECT_STREQ(why, b.why);
  }
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server writes answers to fds_[0]; the test reads them from fds_[1].
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    ASSERT_TRUE(server_.Open());
    server_.SetUnitId(7);
    // Jar 2 of string 1 is put in alarm state LO, so its alarm bit is set and its major bit is
    // not.
    ASSERT_NE(CreateBatteryString(1, 2, 2), kNoRow);
    ptrZulBatBatteryObjects[JarRowOf(1, 1)].usZulBatJarVoltage = 1310;
    ptrZulBatBatteryObjects[JarRowOf(1, 2)].usZulBatJarVoltage = 1290;
    ptrZulBatBatteryVoltageAP[JarRowOf(1, 2)].enumCurrentAlarmState = casLO;
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  Bytes Answer(const Bytes& adu) {
    EXPECT_EQ(server_.Answer(fds_[0], adu.data(), adu.size()), 0);
    uint8_t in[300];
    // MSG_DONTWAIT makes a request that produced no answer return empty instead of blocking; 300
    // bytes exceed the largest ADU of 260.
    const ssize_t n = recv(fds_[1], in, sizeof in, MSG_DONTWAIT);
    return n <= 0 ? Bytes() : Bytes(in, in + n);
  }
  AnalogProperties& Voltage(int jar) { return ptrZulBatBatteryVoltageAP[JarRowOf(1, jar)]; }

  site_testing::LocalDatabase db_;
  // record_ is declared before server_ because members are built in declaration order and the
  // server keeps record_'s address. The record starts zeroed, so the counts checked at the end
  // begin at 0.
  ModBusSystemDefinations record_ = {};
  ModbusServer server_{&record_};
  int fds_[2] = {-1, -1};
};

TEST_F(RequestTest, EachRequestGetsItsAnswer) {
  // These are item 0 of jars 1 and 2 of string 1, 20 addresses apart.
  const int jar1 = 11020, jar2 = 11040;
  const struct Case {
    const char* what;
    Bytes request;  // unit id and PDU
    Bytes answer;   // unit id and PDU of the answer
  } cases[] = {
      {"map version", {7, 0x04, 0, 0, 0, 1}, {7, 0x04, 2, 0, kRegisterMapVersion}},
      {"jar voltage", {7, 0x04, Hi(jar2), Lo(jar2), 0, 1}, {7, 0x04, 2, Hi(1290), Lo(1290)}},
      {"unit id 0 is answered",
       {0, 0x04, Hi(jar1), Lo(jar1), 0, 1},
       {0, 0x04, 2, Hi(1310), Lo(1310)}},
      {"unit id 255 is answered", {255, 0x04, 0, 0, 0, 1}, {255, 0x04, 2, 0, kRegisterMapVersion}},
      {"alarm bits of jar 2", {7, 0x02, Hi(jar2), Lo(jar2), 0, 4}, {7, 0x02, 1, 0x01}},
      {"limits of jar 1",
       {7, 0x03, Hi(jar1), Lo(jar1), 0, 2},
       {7, 0x03, 4, Hi(1000), Lo(1000), Hi(1100), Lo(1100)}},
      {"write HI",
       {7, 0x06, Hi(jar1 + 2), Lo(jar1 + 2), Hi(1450), Lo(1450)},
       {7, 0x06, Hi(jar1 + 2), Lo(jar1 + 2), Hi(1450), Lo(1450)}},
      {"write LOLO and LO",
       {7, 0x10, Hi(jar2), Lo(jar2), 0, 2, 4, Hi(1010), Lo(1010), Hi(1120), Lo(1120)},
       {7, 0x10, Hi(jar2), Lo(jar2), 0, 2}},
      // Exceptions.
      {"read coils: illegal function", {7, 0x01, 0, 0, 0, 1}, {7, 0x81, 0x01}},
      {"write coil: illegal function", {7, 0x05, 0, 0, 0xFF, 0}, {7, 0x85, 0x01}},
      {"device id: illegal function", {7, 0x2B, 0x0E, 1, 0}, {7, 0xAB, 0x01}},
      {"outside the map", {7, 0x04, 0x01, 0xF4, 0, 1}, {7, 0x84, 0x02}},
      {"reserved items read as no reading",
       {7, 0x04, 0, 9, 0, 2},
       {7, 0x04, 4, 0, 0, Hi(kModbusNoReading), Lo(kModbusNoReading)}},
      {"a read running past the last jar of a string",
       {7, 0x04, Hi(11800), Lo(11800), 0, 21},
       {7, 0x84, 0x02}},
      {"holding registers of a block without any", {7, 0x03, 0, 0, 0, 1}, {7, 0x83, 0x02}},
      {"a read past the address space", {7, 0x04, 0xFF, 0xFF, 0, 2}, {7, 0x84, 0x02}},
      {"126 registers", {7, 0x04, 0, 0, 0, 126}, {7, 0x84, 0x03}},
      {"no register", {7, 0x04, 0, 0, 0, 0}, {7, 0x84, 0x03}},
      {"2001 bits", {7, 0x02, 0, 0, Hi(2001), Lo(2001)}, {7, 0x82, 0x03}},
      {"a read with a byte too many", {7, 0x04, 0, 0, 0, 1, 0}, {7, 0x84, 0x03}},
      {"write to an input register's address", {7, 0x06, 0, 0, 0, 1}, {7, 0x86, 0x02}},
      {"write to a jar that does not exist",
       {7, 0x06, Hi(11060), Lo(11060), 0, 1},
       {7, 0x86, 0x02}},
      {"limit out of range",
       {7, 0x06, Hi(jar1 + 3), Lo(jar1 + 3), Hi(32001), Lo(32001)},
       {7, 0x86, 0x03}},
      {"enable out of range", {7, 0x06, Hi(jar1 + 5), Lo(jar1 + 5), 0, 16}, {7, 0x86, 0x03}},
      {"one bad value of two: nothing stored",
       {7, 0x10, Hi(jar1), Lo(jar1), 0, 2, 4, Hi(900), Lo(900), Hi(33000), Lo(33000)},
       {7, 0x90, 0x03}},
      {"byte count not twice the count",
       {7, 0x10, Hi(jar1), Lo(jar1), 0, 2, 3, 0, 1, 0},
       {7, 0x90, 0x03}},
      {"byte count beyond the frame",
       {7, 0x10, Hi(jar1), Lo(jar1), 0, 2, 4, 0, 1},
       {7, 0x90, 0x03}},
      {"another unit id", {9, 0x04, 0, 0, 0, 1}, {9, 0x84, 0x0B}},
  };
  for (const Case& c : cases) {
    if (c.answer.empty()) continue;
    // The first byte of each case is the unit id. Adu puts transaction id 0x1234 on both request
    // and expected answer, so the answer must echo it.
    const Bytes request = Adu(c.request[0], Bytes(c.request.begin() + 1, c.request.end()));
    const Bytes expected = Adu(c.answer[0], Bytes(c.answer.begin() + 1, c.answer.end()));
    EXPECT_EQ(Answer(request), expected) << c.what;
  }
  EXPECT_EQ(Voltage(1).intHI, 1450);
  EXPECT_EQ(Voltage(2).intLOLO, 1010);
  EXPECT_EQ(Voltage(2).intLO, 1120);
  EXPECT_EQ(Voltage(1).intLOLO, 1000) << "the refused pair stored nothing";
  EXPECT_EQ(record_.uiWrites, 3u);
  // Nineteen of the cases above are exception answers.
  EXPECT_EQ(record_.uiExceptions, 19u);
  // The last case, another unit id, is refused before the address and count are parsed, so both
  // stay 0 in the message.
  EXPECT_STREQ(record_.cLastError, "client: exception 0B to function 04 at 0, count 0");
}

TEST_F(RequestTest, AnAnswerTheClientDoesNotTakeFails) {
  // Closing the peer leaves the server nothing to send to; a fresh unconnected socket takes its
  // place only so that TearDown closes a valid descriptor.
  close(fds_[1]);
  fds_[1] = socket(AF_UNIX, SOCK_STREAM, 0);
  const Bytes request = Adu(7, {0x04, 0, 0, 0, 1});
  EXPECT_EQ(server_.Answer(fds_[0], request.data(), request.size()), -1);
  EXPECT_EQ(record_.uiSendFailures, 1u);
}

}  // namespace
