// Network settings from the files and the web interface's requests, on a simulated
// site. Runs in a private IPC namespace: refusals and changes are queued as records.
#include "config/network_config.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "common/testing/local_segments.h"
#include "config/config_test_support.h"

namespace {

// Converts dotted text to a network-order address. A text that does not parse fails the current
// test and yields 0, because the in_addr starts zeroed.
uint32_t Ip(const char* text) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
  return a.s_addr;
}

TEST(WebIpv4Request, GoodAndHostileRequests) {
  const struct {
    const char* address;
    const char* gateway;
    const char* netmask;
    int dhcp;
    bool good;
    // The four texts joined by single spaces; empty for a refused case.
    const char* written;  // address gateway netmask dhcp, as SetIPv4 gets them
  } cases[] = {
      {"10.0.0.5", "10.0.0.1", "255.255.255.0", 0, true, "10.0.0.5 10.0.0.1 255.255.255.0 disable"},
      {"10.0.0.5", "0.0.0.0", "255.255.255.0", 0, true, "10.0.0.5 0.0.0.0 255.255.255.0 disable"},
      {"172.16.9.1", "172.16.0.1", "255.255.0.0", 0, true, "172.16.9.1 172.16.0.1 255.255.0.0 disable"},
      {"10.0.0.5", "10.0.0.1", "255.255.255.0", 1, true, "0.0.0.0 0.0.0.0 255.255.255.0 enable"},
      {"0.0.0.0", "0.0.0.0", "0.0.0.0", 1, true, "0.0.0.0 0.0.0.0 0.0.0.0 enable"},
      {"10.0.0.5", "10.0.0.1", "255.255.255.0", 2, false, ""},
      {"10.0.0.5", "10.0.0.1", "255.255.255.0", -1, false, ""},
      {"10.0.0.5", "10.0.0.1", "255.0.255.0", 0, false, ""},
      {"10.0.0.5", "10.0.0.1", "255.0.255.0", 1, false, ""},
      {"10.0.0.5", "10.0.0.1", "0.0.0.0", 0, false, ""},
      {"0.0.0.0", "10.0.0.1", "255.255.255.0", 0, false, ""},
      {"255.255.255.255", "10.0.0.1", "255.255.255.0", 0, false, ""},
      {"127.0.0.1", "127.0.0.2", "255.0.0.0", 0, false, ""},
      {"224.0.0.5", "", "255.255.255.0", 0, false, ""},
      {"10.0.0.0", "10.0.0.1", "255.255.255.0", 0, false, ""},
      {"10.0.0.255", "10.0.0.1", "255.255.255.0", 0, false, ""},
      {"10.0.0.5", "10.0.1.1", "255.255.255.0", 0, false, ""},
      {"10.0.0.5", "10.0.0.5", "255.255.255.0", 0, false, ""},
      {"10.0.0.5", "10.0.0.255", "255.255.255.0", 0, false, ""},
  };
  for (const auto& c : cases) {
    // Labels every failure in the loop with the case's four inputs.
    SCOPED_TRACE(std::string(c.address) + " " + c.gateway + " " + c.netmask + " " +
                 std::to_string(c.dhcp));
    Ipv4Request request;
    char reason[96];
    // An empty gateway text stands for 0 directly, since Ip would fail the test on it.
    const uint32_t gateway = c.gateway[0] != '\0' ? Ip(c.gateway) : 0;
    const int result = ParseIpv4Request(Ip(c.address), gateway, Ip(c.netmask), c.dhcp, &request,
                                        reason, sizeof reason);
    // The reason is printed only when acceptance differs from the table.
    EXPECT_EQ(result == 0, c.good) << reason;
    if (c.good) {
      EXPECT_EQ(std::string(request.address) + " " + request.gateway + " " + request.netmask + " " +
                    request.dhcp,
                c.written);
    } else {
      // Every refusal must fill reason, not just return -1.
      EXPECT_NE(reason[0], '\0') << "a refusal says why";
    }
  }
}

// A site with the common record in local memory; commands are recorded, not run.
class NetworkSite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set for the length of each test and removed again in TearDown.
    setenv("SITE_TIME_SCALE", "0", 1);
    // The code under test reaches the common record through ptrCommonVolatileMemory, so after this
    // it reads and writes cvm_.
    segments_.Hang(&ptrCommonVolatileMemory, &cvm_);
  }
  void TearDown() override {
    unsetenv("SITE_TIME_SCALE");
  }
  // Tests compare this log with "" or an earlier copy to prove that no command was run.
  std::string Commands() const { return site_.Read("/var/log/board-commands.log"); }
  // The file without its revision line.
  std::string Body(const char* file) const {
    // A file without a newline after "#!#" makes find return npos, and npos + 1 wraps to 0, so the
    // whole text is kept. For example, "#!#r\nabc" gives "abc".
    const std::string text = site_.Read(file);
    return text.compare(0, 3, "#!#") == 0 ? text.substr(text.find('\n') + 1) : text;
  }
  // Fills the new* fields in network order, then sets updateIpv4, the flag ProcessIPv4Changes acts
  // on.
  void Request(const char* address, const char* gateway, const char* netmask, int dhcp) {
    cvm_.newIpv4IP = Ip(address);
    cvm_.newIpv4GW = Ip(gateway);
    cvm_.newIpv4NM = Ip(netmask);
    cvm_.newIpv4DHCP = static_cast<char>(dhcp);
    cvm_.updateIpv4 = kUpdateIpv4Requested;
  }

  config_test::ConfigSite site_;
  // Value-initialised, so updateIpv4 and uiControllerResetRequired start at 0; the refusal tests
  // compare against these.
  CommonVolatileMemory cvm_{};
  site_testing::LocalSegments segments_;
};

// A comment line and six keys. Later tests compare the whole file against these bytes to show it
// was not touched.
const char kIpv4Conf[] =
    "# site network\n"
    "ipv4Address 192.168.2.200\n"
    "ipv4Gateway 192.168.2.1\n"
    "ipv4Netmask 255.255.255.0\n"
    "dhcpClient disable\n"
    "PrimaryDNS 8.8.8.8\n"
    "SecondaryDNS 8.8.4.4\n";

TEST_F(NetworkSite, Ipv4FileIsReadIntoTheCommonRecord) {
  site_.Write(kIpv4ConfFile, kIpv4Conf);
  EXPECT_EQ(GetIPv4(), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4String), "192.168.2.200");
  EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4GWString), "192.168.2.1");
  EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4NMString), "255.255.255.0");
  EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4PriDNSString), "8.8.8.8");
  EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4SecDNSString), "8.8.4.4");
  EXPECT_EQ(cvm_.ipv4DHCP, 0);
  // "Enabled" with a capital E still counts as DHCP on. Keys absent from this file leave their
  // strings as they were.
  site_.Write(kIpv4ConfFile, "dhcpClient Enabled\n");
  EXPECT_EQ(GetIPv4(), 0);
  EXPECT_EQ(cvm_.ipv4DHCP, 1);
  EXPECT_EQ(cvm_.newIpv4DHCP, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4String), "192.168.2.200") << "no value: kept";
}

// Each hostile line is the whole file. Exactly one value is refused, and all five strings keep the
// first read's values.
TEST_F(NetworkSite, HostileFileValuesAreRefusedAndTheOldOnesKept) {
  site_.Write(kIpv4ConfFile, kIpv4Conf);
  ASSERT_EQ(GetIPv4(), 0);
  const std::string lines[] = {
      "ipv4Address \"1.2.3.4; reboot\"\n",
      "ipv4Address 1.2.3.4;reboot\n",
      "ipv4Address $(id)\n",
      "ipv4Address `id`\n",
      "ipv4Address 300.1.1.1\n",
      "ipv4Address " + std::string(80, '9') + "\n",
      "ipv4Gateway 1.2.3.4|reboot\n",
      "ipv4Netmask 255.0.255.0\n",
      "PrimaryDNS \"8.8.8.8\nnameserver 6.6.6.6\"\n",
      "SecondaryDNS 8.8.4.4;id\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    site_.Write(kIpv4ConfFile, line);
    EXPECT_EQ(GetIPv4(), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4String), "192.168.2.200");
    EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4GWString), "192.168.2.1");
    EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4NMString), "255.255.255.0");
    EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4PriDNSString), "8.8.8.8");
    EXPECT_STREQ(reinterpret_cast<char*>(cvm_.ipv4SecDNSString), "8.8.4.4");
  }
  site_.Write(kIpv6ConfFile, "ipv6Address 2001:db8::5/64\nipv6Gateway 2001:db8::1\n");
  EXPECT_EQ(GetIPv6(), 0);
  site_.Write(kIpv6ConfFile, "ipv6Address 2001:db8::6;reboot\nipv6Gateway $(id)\n");
  // Both IPv6 values are refused, so the count is 2 and the earlier address and gateway stay.
  EXPECT_EQ(GetIPv6(), 2);
  EXPECT_STREQ(cvm_.cIPv6String, "2001:db8::5/64");
  EXPECT_STREQ(cvm_.cIPv6GatewayString, "2001:db8::1");
  EXPECT_EQ(Commands(), "") << "reading runs nothing";
}

// The rewrite keeps the comment line and the key order and changes only the values. The old file
// goes to the .bak01 backup. The reset flag is set, and updateIpv4 stays 85.
TEST_F(NetworkSite, WebRequestRewritesIpv4ConfWithABackupAndAsksForAReset) {
  site_.Write(kIpv4ConfFile, kIpv4Conf);
  Request("10.0.0.5", "10.0.0.1", "255.255.0.0", 0);
  EXPECT_EQ(ProcessIPv4Changes(), 1);
  EXPECT_EQ(cvm_.uiControllerResetRequired, kControllerResetCode);
  EXPECT_EQ(cvm_.updateIpv4, kUpdateIpv4Requested) << "left for the web interface to see";
  EXPECT_EQ(Body(kIpv4ConfFile),
            "# site network\n"
            "ipv4Address 10.0.0.5\n"
            "ipv4Gateway 10.0.0.1\n"
            "ipv4Netmask 255.255.0.0\n"
            "dhcpClient disable\n"
            "PrimaryDNS 8.8.8.8\n"
            "SecondaryDNS 8.8.4.4\n");
  // The original had no revision line, so the backup equals kIpv4Conf byte for byte.
  EXPECT_EQ(site_.Read("/home/admin/conf/backup/ipv4.conf.bak01"), kIpv4Conf);
  EXPECT_EQ(Commands(), "") << "the new settings take effect through the reboot";

  Request("10.0.0.5", "10.0.0.1", "255.255.255.0", 1);
  EXPECT_EQ(ProcessIPv4Changes(), 1);
  EXPECT_NE(Body(kIpv4ConfFile).find("ipv4Address 0.0.0.0\nipv4Gateway 0.0.0.0\n"
                                     "ipv4Netmask 255.255.255.0\ndhcpClient enable\n"),
            std::string::npos)
      << Body(kIpv4ConfFile);
}

TEST_F(NetworkSite, RefusedWebRequestChangesNothingAndIsWithdrawn) {
  site_.Write(kIpv4ConfFile, kIpv4Conf);
  const struct {
    const char* address;
    const char* gateway;
    const char* netmask;
    int dhcp;
  } cases[] = {{"10.0.0.5", "10.0.0.1", "255.0.255.0", 0},
               {"0.0.0.0", "0.0.0.0", "255.255.255.0", 0},
               {"10.0.0.5", "10.9.0.1", "255.255.255.0", 0},
               {"10.0.0.5", "10.0.0.1", "255.255.255.0", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Request(c.address, c.gateway, c.netmask, c.dhcp);
    // Each refusal withdraws the request (updateIpv4 0), asks for no reset, and writes neither the
    // file nor a backup.
    EXPECT_EQ(ProcessIPv4Changes(), -1);
    EXPECT_EQ(cvm_.updateIpv4, 0);
    EXPECT_EQ(cvm_.uiControllerResetRequired, 0u);
    EXPECT_EQ(site_.Read(kIpv4ConfFile), kIpv4Conf);
    EXPECT_FALSE(site_.Exists("/home/admin/conf/backup/ipv4.conf.bak01"));
    EXPECT_EQ(ProcessIPv4Changes(), 0) << "nothing pending any more";
  }
  // SetIPv4 itself refuses shell characters and an embedded newline, before any write.
  EXPECT_EQ(SetIPv4("1.2.3.4; reboot", "1.2.3.1", "255.255.255.0", "disable"), -1);
  EXPECT_EQ(SetIPv4("1.2.3.4", "1.2.3.1", "255.255.255.0", "enable\nreboot"), -1);
  EXPECT_EQ(site_.Read(kIpv4ConfFile), kIpv4Conf);
}

// ipv4.conf that cannot be rewritten: the request is withdrawn (or the web page would
// wait for it, and every pass would fail again), said once, naming what failed.
TEST_F(NetworkSite, RequestThatCannotBeWrittenIsWithdrawnOnce) {
  site_.Write(kIpv4ConfFile, kIpv4Conf);
  Request("10.0.0.5", "10.0.0.1", "255.255.255.0", 0);
  // No file may grow past 64 bytes (root writes through permissions, not this).
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  // kIpv4Conf is already past 64 bytes after its third line, so the rewrite cannot fit.
  small.rlim_cur = 64;
  // Without ignoring SIGXFSZ, a write past the limit would kill the test process. Ignored, the
  // write fails with EFBIG, whose text is "File too large".
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The console into a pipe: the size limit would cut a captured file.
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  // Flushed first so that earlier buffered output does not land in the pipe.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(console[1], STDOUT_FILENO);
  const int result = ProcessIPv4Changes();
  // Flushed before restoring, so the whole report is in the pipe.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // Closing the only write end lets the read loop below see end of file.
  close(console[1]);
  // Restored before the checks read files back.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  std::string first;
  char chunk[512];
  for (ssize_t n; (n = read(console[0], chunk, sizeof chunk)) > 0;) first.append(chunk, n);
  close(console[0]);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(cvm_.updateIpv4, 0);
  EXPECT_EQ(cvm_.uiControllerResetRequired, 0u);
  EXPECT_EQ(site_.Read(kIpv4ConfFile), kIpv4Conf);
  // The report must name the withdrawal, the failed operation, and the system error text.
  EXPECT_NE(first.find("web IPv4 request withdrawn"), std::string::npos) << first;
  EXPECT_NE(first.find("File Write"), std::string::npos) << "the failing operation: " << first;
  EXPECT_NE(first.find("File too large"), std::string::npos) << first;

  testing::internal::CaptureStdout();
  // The request was withdrawn, so a second pass does nothing and prints nothing.
  EXPECT_EQ(ProcessIPv4Changes(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "reported once";
}

TEST_F(NetworkSite, ResolverIsRewrittenOnlyWhenANameServerChanged) {
  const std::string resolver = "search example\nnameserver 8.8.8.8\nnameserver 8.8.4.4\n";
  site_.Write(kResolverFile, resolver);
  // Matching servers return 0, with no rewrite, no revision line and no backup.
  EXPECT_EQ(UpdateResolveConf("8.8.8.8", "8.8.4.4"), 0);
  EXPECT_EQ(site_.Read(kResolverFile), resolver) << "unchanged: no revision line";
  EXPECT_FALSE(site_.Exists("/home/admin/conf/backup/resolv.conf.bak01"));
  EXPECT_EQ(UpdateResolveConf("$(id)", "8.8.4.4"), -1);
  // A newline inside a value would add a nameserver line, so it is refused with the file
  // untouched.
  EXPECT_EQ(UpdateResolveConf("9.9.9.9", "1.1.1.1\nnameserver 6.6.6.6"), -1);
  EXPECT_EQ(site_.Read(kResolverFile), resolver);
  // The search line is kept, and an IPv6 server is accepted as secondary.
  EXPECT_EQ(UpdateResolveConf("9.9.9.9", "2001:4860:4860::8888"), 1);
  EXPECT_EQ(Body(kResolverFile),
            "search example\nnameserver 9.9.9.9\nnameserver 2001:4860:4860::8888\n");
  site_.Write(kResolverFile, "nameserver 8.8.8.8\n");
  // With only one nameserver line, a new secondary is not written and the result is 0.
  EXPECT_EQ(UpdateResolveConf("8.8.8.8", "1.1.1.1"), 0) << "a missing second line is not added";
}

TEST_F(NetworkSite, InterfacesFileFollowsTheSettings) {
  const struct {
    std::string before;
    int dhcp;
    std::string after;  // without the revision line; "" for untouched
  } cases[] = {
      {"auto eth0\niface eth0 inet dhcp\naddress 1.1.1.1\nnetmask 255.0.0.0\ngateway 1.1.1.2\n", 0,
       "auto eth0\niface eth0 inet static\naddress 10.0.0.5\nnetmask 255.255.255.0\n"
       "gateway 10.0.0.1\n"},
      {"iface eth0 inet static\naddress 10.0.0.5\nnetmask 255.255.255.0\ngateway 10.0.0.1\n", 1,
       "iface eth0 inet dhcp\naddress 10.0.0.5\nnetmask 255.255.255.0\ngateway 10.0.0.1\n"},
      {"iface lo inet loopback\niface eth0 inet dhcp\naddress 1.1.1.1\n", 0,
       "iface lo inet loopback\niface eth0 inet dhcp\naddress 10.0.0.5\n"},
      {"iface eth0 inet static\naddress 10.0.0.5\nnetmask 255.255.255.0\ngateway 10.0.0.1\n", 0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    site_.Write(kInterfacesFile, c.before);
    const int result = UpdateInterfacesFile("10.0.0.5", "10.0.0.1", "255.255.255.0", c.dhcp);
    // An unchanged file must also gain no revision line, so it is compared whole.
    EXPECT_EQ(result, c.after.empty() ? 0 : 1);
    EXPECT_EQ(c.after.empty() ? site_.Read(kInterfacesFile) : Body(kInterfacesFile),
              c.after.empty() ? c.before : c.after);
  }
  site_.Write(kInterfacesFile, cases[0].before);
  // A newline in the address is refused and the file stays byte-identical.
  EXPECT_EQ(UpdateInterfacesFile("10.0.0.5\niface", "10.0.0.1", "255.255.255.0", 0), -1);
  EXPECT_EQ(site_.Read(kInterfacesFile), cases[0].before);
}

TEST_F(NetworkSite, TimeZoneIsLinkedOnlyFromAGoodZoneFile) {
  cvm_.ucReinitializeTimezone = 1;
  site_.Write(kTimezoneConfFile, "timezoneFile /usr/share/zoneinfo/America/Chicago\n");
  EXPECT_EQ(SetTimezone(), 0);
  EXPECT_EQ(cvm_.ucReinitializeTimezone, 0);
  const std::string linked = Commands();
  // The old link is removed and then the zone file is linked; both show in the command log.
  EXPECT_NE(linked.find(" rm -rf /etc/localtime\n"), std::string::npos) << linked;
  EXPECT_NE(linked.find(" ln -s /usr/share/zoneinfo/America/Chicago /etc/localtime\n"),
            std::string::npos)
      << linked;
  // In order: quoted shell text, command substitution, a path leaving the zone directory through
  // "..", and a missing key.
  const char* hostile[] = {"timezoneFile \"/usr/share/zoneinfo/UTC; reboot\"\n",
                           "timezoneFile $(id)\n", "timezoneFile /usr/../../etc/shadow\n",
                           "other 1\n"};
  for (const char* text : hostile) {
    SCOPED_TRACE(text);
    cvm_.ucReinitializeTimezone = 1;
    site_.Write(kTimezoneConfFile, text);
    EXPECT_EQ(SetTimezone(), -1);
    // Even a refusal clears the flag, so a bad file is reported once rather than on every pass.
    EXPECT_EQ(cvm_.ucReinitializeTimezone, 0) << "asked once, not again every pass";
    EXPECT_EQ(Commands(), linked) << "nothing more run";
  }
}

}  // namespace
