// Runs in a private IPC namespace: the link check queues a debug record.
#include "common/system/network_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform/site_root.h"
#include "common/testing/temp_site_root.h"

namespace {

// A simulated site: every program is recorded in var/log/board-commands.log.
class NetworkCommands : public ::testing::Test {
 protected:
  // The time-scale variable is set before the temporary site is created under the name netcmd, and
  // a site that cannot be made stops the test here.
  void SetUp() override {
    setenv("SITE_TIME_SCALE", "0", 1);
    ASSERT_TRUE(site_.Create("netcmd"));
  }
  // Undoes SetUp in reverse: it removes the site, drops the variable, then reloads the site root
  // so later tests do not keep the removed one.
  void TearDown() override {
    site_.Remove();
    unsetenv("SITE_TIME_SCALE");
    platform::ReloadSiteRoot();
  }

  // The recorded command lines without their time and pid.
  std::vector<std::string> Commands() const {
    std::ifstream log(site_.Path("/var/log/board-commands.log"));
    std::vector<std::string> lines;
    std::string line;
    // Each log line holds the time, the pid, then the command, and the command starts after the
    // second space, so "T 42 ifconfig eth0 up" yields "ifconfig eth0 up". A line with no space
    // keeps its whole text, because npos + 1 wraps to 0.
    while (std::getline(log, line)) {
      const size_t pid = line.find(' ');
      const size_t command = line.find(' ', pid + 1);
      lines.push_back(line.substr(command + 1));
    }
    return lines;
  }
  void WriteFile(const std::string& boardPath, const std::string& text) const {
    const std::string path = site_.Path(boardPath);
    // Parent directories are made first, cut at the last slash, since an ofstream does not create
    // them.
    ASSERT_TRUE(platform::MakeDirectories(path.substr(0, path.rfind('/')).c_str()));
    std::ofstream(path) << text;
  }

  site_testing::TempSiteRoot site_;
};

using Lines = std::vector<std::string>;

TEST_F(NetworkCommands, Ipv4SettingsBecomeTheirCommandLines) {
  // Among the refused cases are a netmask whose one bits are not contiguous, an address without a
  // netmask, a netmask alone and an octet above 255.
  const struct {
    const char* address;
    const char* gateway;
    const char* netmask;
    int result;
    Lines commands;
  } cases[] = {
      {"10.0.0.5", "10.0.0.1", "255.255.255.0", 0,
       {"ifconfig eth0 add 10.0.0.5 netmask 255.255.255.0",
        "route -A inet add default gw 10.0.0.1 eth0"}},
      {"10.0.0.5", "", "255.255.0.0", 0, {"ifconfig eth0 add 10.0.0.5 netmask 255.255.0.0"}},
      {"", "", "", 0, {}},
      {"", "10.0.0.1", "", 0, {"route -A inet add default gw 10.0.0.1 eth0"}},
      // Refused: nothing at all runs, the address is not added without its gateway.
      {"1.2.3.4; reboot", "10.0.0.1", "255.255.255.0", -1, {}},
      {"$(id)", "", "255.255.255.0", -1, {}},
      {"10.0.0.5", "10.0.0.1\nreboot", "255.255.255.0", -1, {}},
      {"10.0.0.5", "10.0.0.1", "255.0.255.0", -1, {}},
      {"10.0.0.5", "", "", -1, {}},
      {"", "", "255.255.255.0", -1, {}},
      {"10.0.0.256", "", "255.255.255.0", -1, {}},
  };
  // seen counts the log lines written before this case, so each case is compared with just the
  // lines it added, and a refused case must add none.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.gateway + " / " + c.netmask);
    EXPECT_EQ(setEth0Ipv4(c.address, c.gateway, c.netmask), c.result);
    const Lines all = Commands();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(seen), all.end()), c.commands);
    seen = all.size();
  }
}

TEST_F(NetworkCommands, Ipv6SettingsBecomeTheirCommandLines) {
  const struct {
    const char* address;
    const char* gateway;
    int result;
    Lines commands;
  } cases[] = {
      {"2001:db8::5/64", "2001:db8::1", 0,
       {"ifconfig eth0 add 2001:db8::5/64", "route -A inet6 add default gw 2001:db8::1 eth0"}},
      {"2001:db8::5", "", 0, {"ifconfig eth0 add 2001:db8::5"}},
      {"2001:db8::5 ; reboot", "", -1, {}},
      {"2001:db8::5", "2001:db8::1/64", -1, {}},
      {"2001:db8::5", "$(id)", -1, {}},
  };
  // The cursor works as in the IPv4 test; an address may carry a prefix, but a gateway with one is
  // refused.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.gateway);
    EXPECT_EQ(setEth0Ipv6(c.address, c.gateway), c.result);
    const Lines all = Commands();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(seen), all.end()), c.commands);
    seen = all.size();
  }
}

TEST_F(NetworkCommands, ZoneLinkAndMacHelper) {
  EXPECT_EQ(LinkZoneFile("/usr/share/zoneinfo/Europe/Paris"), 0);
  EXPECT_EQ(LinkZoneFile("/usr/share/zoneinfo/UTC; reboot"), -1);
  EXPECT_EQ(LinkZoneFile("../etc/shadow"), -1);
  // Printed most significant first, these bytes read 02:4B:31:12:34:56. The two refused zone files
  // add no lines, so the log holds only the first link and the MAC call.
  const uint8_t mac[6] = {0x56, 0x34, 0x12, 0x31, 0x4B, 0x02};  // least significant first
  EXPECT_EQ(SetMac(mac), 0);
  EXPECT_EQ(Commands(), (Lines{"rm -rf /etc/localtime",
                               "ln -s /usr/share/zoneinfo/Europe/Paris /etc/localtime",
                               "/home/admin/bin/configmac.sh 02:4B:31:12:34:56"}));
}

TEST_F(NetworkCommands, PulledCableIsRaisedAgain) {
  // Before any carrier file exists, the carrier reads -1 yet the link check answers 1. After a 0
  // is written, the check answers 0 and the only recorded command is ifconfig eth0 up.
  EXPECT_EQ(ReadEth0Carrier(), -1) << "no carrier file yet";
  EXPECT_EQ(CheckLink(kEth0, "test()", "test"), 1);
  WriteFile("/sys/class/net/eth0/carrier", "0\n");
  EXPECT_EQ(ReadEth0Carrier(), 0);
  EXPECT_EQ(CheckLink(kEth0, "test()", "test"), 0);
  EXPECT_EQ(Commands(), (Lines{"ifconfig eth0 up"}));
  WriteFile("/sys/class/net/eth0/carrier", "1\n");
  EXPECT_EQ(ReadEth0Carrier(), 1);
  EXPECT_EQ(CheckLink(kEth0, "test()", "test"), 1);
}

TEST_F(NetworkCommands, Eth0AddressIsWhatWasAdded) {
  // Sixteen bytes hold the longest dotted address, 15 characters, plus its terminator. eth0 has no
  // address until setEth0Ipv4 adds one.
  char text[16];
  EXPECT_EQ(ipv4_eth0(text, sizeof text), -1);
  ASSERT_EQ(setEth0Ipv4("192.168.7.20", "", "255.255.255.0"), 0);
  EXPECT_EQ(ipv4_eth0(text, sizeof text), 0);
  EXPECT_STREQ(text, "192.168.7.20");
  // Each line of the file holds an address and its netmask, so the second line becomes texts[1].
  WriteFile("/sys/class/net/eth0/ipv4", "192.168.7.20 255.255.255.0\n10.9.8.7 255.0.0.0\n");
  char texts[4][16];
  ASSERT_EQ(Eth0Ipv4Addresses(texts, 4), 2);
  EXPECT_STREQ(texts[1], "10.9.8.7");
}

}  // namespace
