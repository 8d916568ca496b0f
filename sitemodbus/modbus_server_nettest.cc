// The server's connections on the loopback of a private network namespace, driven
// turn by turn from the test: what a stalled, silent, hostile or surplus client costs
// is a counted close, never another client's answer.
#include "common/testing/loopback.h"
#include "sitemodbus/modbus_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/util/ticks.h"

namespace {

// A fixed loopback port that SetUp listens on afresh for each test.
constexpr uint16_t kPort = 15020;

// MBAP + "read input register 0" (the map version).
const uint8_t kReadVersion[] = {0, 9, 0, 0, 0, 6, 1, 0x04, 0, 0, 0, 1};
// The expected reply keeps transaction id 9. Its MBAP length of 5 covers unit, function, byte
// count and one 2-byte register, then come byte count 2 and the value 0x0001, so the tests expect
// map version 1.
const uint8_t kVersionAnswer[] = {0, 9, 0, 0, 0, 5, 1, 0x04, 2, 0, 1};

// The server runs only inside Run, on the test's thread. Every accept, answer and close therefore
// happens at a known point between the test's own sends and reads.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BringUpLoopback();
    ASSERT_TRUE(server_.Open());
    server_.SetUnitId(1);
    // Idle time 400 ms and frame time 200 ms, short enough for the timeout tests to finish in
    // under a second.
    server_.SetLimits({400, 200});
    ASSERT_EQ(server_.Listen(htonl(INADDR_LOOPBACK), kPort), 0);
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
  }
  // The kernel completes the connection against the listen backlog, and the server sees it only at
  // its next Run. The fd is kept so TearDown can close it.
  int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    clients_.push_back(fd);
    return fd;
  }
  // The server's turns for about `ms`.
  void Run(uint32_t ms) {
    // Each turn is at most 5 ms of poll followed by the stale check, so a timeout is acted on
    // within about 5 ms of falling due.
    const uint32_t start = get_ms();
    while (get_ms() - start < ms) {
      server_.Serve(5);
      server_.CloseStale();
    }
  }
  // What the client has received: the bytes, or "closed".
  static std::vector<uint8_t> Received(int fd, bool* closed) {
    uint8_t in[300];
    // MSG_DONTWAIT returns at once. n == 0 is the server's close, and -1 (nothing yet) yields no
    // bytes and closed false. 300 bytes hold every reply these tests expect.
    const ssize_t n = recv(fd, in, sizeof in, MSG_DONTWAIT);
    *closed = n == 0;
    return n > 0 ? std::vector<uint8_t>(in, in + n) : std::vector<uint8_t>();
  }
  static std::vector<uint8_t> VersionAnswers(int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i)
      all.insert(all.end(), kVersionAnswer, kVersionAnswer + sizeof kVersionAnswer);
    return all;
  }

  ModBusSystemDefinations record_ = {};
  ModbusServer server_{&record_};
  std::vector<int> clients_;
};

// Nine connections: eight fill the slots and the ninth is accepted and closed. The eight are then
// answered normally, which shows the refusal left them untouched.
TEST_F(ServerTest, ClientsBeyondTheLimitAreRefusedAndCounted) {
  std::vector<int> fds;
  for (int i = 0; i <= kMaxModbusClients; ++i) fds.push_back(Connect());
  Run(50);
  EXPECT_EQ(record_.uiClientsAccepted, static_cast<uint32_t>(kMaxModbusClients));
  EXPECT_EQ(record_.uiClientsRefused, 1u);
  EXPECT_EQ(record_.ucClientsNow, kMaxModbusClients);
  bool closed = false;
  Received(fds.back(), &closed);
  EXPECT_TRUE(closed) << "the ninth connection is closed at once";
  // The eight still get answers.
  for (int i = 0; i < kMaxModbusClients; ++i) send(fds[i], kReadVersion, sizeof kReadVersion, 0);
  Run(50);
  for (int i = 0; i < kMaxModbusClients; ++i)
    EXPECT_EQ(Received(fds[i], &closed), VersionAnswers(1)) << i;
}

TEST_F(ServerTest, AHalfFrameStallsNobodyAndIsClosedAfterTheFrameTime) {
  const int stalled = Connect();
  const int other = Connect();
  // The first 5 of 12 bytes, shorter than an MBAP header, so the request stays incomplete.
  send(stalled, kReadVersion, 5, 0);
  Run(20);
  // Three requests in one segment, the third split over two sends.
  uint8_t three[3 * sizeof kReadVersion];
  for (int i = 0; i < 3; ++i)
    std::memcpy(three + i * sizeof kReadVersion, kReadVersion, sizeof kReadVersion);
  // Sends 36 − 4 = 32 bytes, which are two whole requests and 8 bytes of the third, then the last
  // 4. This covers both several frames per recv and bytes carried over to the next recv.
  send(other, three, sizeof three - 4, 0);
  Run(20);
  send(other, three + sizeof three - 4, 4, 0);
  Run(20);
  bool closed = false;
  EXPECT_EQ(Received(other, &closed), VersionAnswers(3));
  // About 300 ms more puts the stalled request well past the 200 ms frame time. The other client's
  // empty buffer keeps it under the 400 ms idle time, counted from its last bytes.
  Run(300);
  Received(stalled, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(record_.uiClientsIdleClosed, 1u);
  EXPECT_NE(std::strstr(record_.cLastError, "request cut after 5 bytes"), nullptr)
      << record_.cLastError;
}

// The first 200 ms is under the 400 ms idle time; the further 400 ms passes it.
TEST_F(ServerTest, SilentClientsAreClosedAfterTheIdleTime) {
  const int silent = Connect();
  Run(200);
  bool closed = false;
  Received(silent, &closed);
  EXPECT_FALSE(closed) << "not before its time";
  Run(400);
  Received(silent, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(record_.uiClientsIdleClosed, 1u);
  EXPECT_EQ(record_.ucClientsNow, 0);
}

// Each case is a whole 7-byte MBAP header that is already bad: protocol id 7, length 1, and length
// 256.
TEST_F(ServerTest, AFrameThatIsNotModbusClosesTheConnection) {
  const struct {
    uint8_t bytes[7];
    const char* why;
  } cases[] = {
      {{0, 1, 0, 7, 0, 6, 1}, "protocol id not 0"},
      {{0, 1, 0, 0, 0, 1, 1}, "length field outside 2..254"},
      {{0, 1, 0, 0, 1, 0, 1}, "length field outside 2..254"},
  };
  uint32_t count = 0;
  for (const auto& c : cases) {
    const int fd = Connect();
    send(fd, c.bytes, sizeof c.bytes, 0);
    Run(30);
    bool closed = false;
    Received(fd, &closed);
    EXPECT_TRUE(closed) << c.why;
    // Each case uses its own connection, so uiBadFrames rises by exactly one per case.
    EXPECT_EQ(record_.uiBadFrames, ++count);
    EXPECT_NE(std::strstr(record_.cLastError, c.why), nullptr) << record_.cLastError;
  }
}

TEST_F(ServerTest, StoppingClosesTheListenerAndEveryConnection) {
  const int fd = Connect();
  Run(20);
  server_.StopListening();
  bool closed = false;
  Received(fd, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(record_.usListeningPort, 0);
  // The same port can be bound again at once because the listener was closed and SO_REUSEADDR is
  // set.
  EXPECT_EQ(server_.Listen(htonl(INADDR_LOOPBACK), kPort), 0) << "the port is free again";
}

}  // namespace
