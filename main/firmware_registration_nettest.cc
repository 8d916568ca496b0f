// The registration datagram as a firmware server receives it: a listener on the
// loopback port that fwserv.conf names (private network namespace).
#include "common/testing/loopback.h"
#include "main/firmware_registration.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "common/platform/site_root.h"
#include "common/records/common_records.h"
#include "common/testing/temp_site_root.h"

namespace {

// The same port appears as serverPort in fwserv.conf and as the listener's port, so the
// registration's socket binds it as well; both sockets set SO_REUSEADDR.
constexpr uint16_t kPort = 30700;

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    BringUpLoopback();
    ASSERT_TRUE(root_.Create("fwserv-test"));
    // Register reads fwserv.conf from conf under the temporary site root, so that directory has to
    // exist before WriteSettings runs.
    ASSERT_TRUE(platform::MakeDirectories(root_.Path("/home/admin/conf").c_str()));
    listener_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address))
        << std::strerror(errno);
    std::memset(&cvm_, 0, sizeof cvm_);
    const uint8_t mac[6] = {0x02, 0x4B, 0x31, 0x12, 0x34, 0x56};
    std::memcpy(cvm_.mac, mac, sizeof mac);
    // The MAC and this text are the fields the first test expects to find in the datagram.
    std::strcpy(reinterpret_cast<char*>(cvm_.ipv4String), "10.20.30.40");
  }
  void TearDown() override { close(listener_); }

  void WriteSettings(const std::string& text) {
    // The ofstream is a temporary, so it closes and flushes at the end of the statement, before
    // any Register call reads the file.
    std::ofstream(root_.Path("/home/admin/conf/fwserv.conf")) << text;
  }
  // A datagram waiting at the listener, or "" after `ms`.
  std::string Receive(int ms) {
    pollfd waiting{listener_, POLLIN, 0};
    // A timeout of 0 ms checks only what is already waiting; any result other than one ready
    // descriptor yields "".
    if (poll(&waiting, 1, ms) != 1) return "";
    char buffer[256];
    const ssize_t got = recv(listener_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

  site_testing::TempSiteRoot root_;
  int listener_ = -1;
  // One record shared by every test of the fixture; SetUp zeroes it and fills it again before each
  // test.
  static CommonVolatileMemory cvm_;
};
CommonVolatileMemory Registration::cvm_;

TEST_F(Registration, TheSecondCallSendsTheSixtyBytesToTheConfiguredPort) {
  WriteSettings("notify enable\nserverIP 127.0.0.1\nserverPort 30700\n");
  FirmwareServerRegistration registration;
  // Trace: count_ 1 against the initial wait_ of 2 returns 0; the second call reaches 2 and sends.
  EXPECT_EQ(0, registration.Register(cvm_)) << "the first wait is two calls";
  EXPECT_EQ("", Receive(0));
  EXPECT_EQ(1, registration.Register(cvm_));
  std::string expected = ">";
  // Expected layout: '>', the six MAC bytes in the order stored, the comma-separated text fields
  // ending in '<', then zero bytes up to 60.
  expected += std::string("\x02\x4B\x31\x12\x34\x56", 6);
  expected += ",ZUL-Dranel-XC,10.20.30.40,1.13<";
  expected.resize(60, '\0');
  EXPECT_EQ(expected, Receive(2000));
}

TEST_F(Registration, DisabledOpensNoSocketAndSendsNothing) {
  WriteSettings("notify disable\nserverIP 127.0.0.1\nserverPort 30700\n");
  FirmwareServerRegistration registration;
  // Ten calls is more than the 3-call wait used while disabled, and every one of them returns 0.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0, registration.Register(cvm_));
  EXPECT_FALSE(registration.SocketOpen());
  EXPECT_EQ("", Receive(100));
}

TEST_F(Registration, ABadAddressSendsNothingAndOpensNoSocket) {
  // The first call uses up the initial wait; the second is due, fails the address check, and
  // returns -1 before any socket is opened.
  WriteSettings("notify enable\nserverIP 127.0.0.1;reboot\nserverPort 30700\n");
  FirmwareServerRegistration registration;
  registration.Register(cvm_);
  EXPECT_EQ(-1, registration.Register(cvm_));
  EXPECT_FALSE(registration.SocketOpen());
  EXPECT_EQ("", Receive(100));
}

}  // namespace
