/*
 * Table-driven tests of the address checks. Each entry in kCases runs through both IPv4 predicates
 * and IPv6 with and without a prefix, and must also fail the zone-file check. Separate tests cover
 * network order, prefix lengths, zone paths, PrintableCopy and null input.
 */
#include "common/util/address_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Values as they arrive from a file or the web interface: the good ones, and the
// hostile or broken ones that must never reach a command line or a system file.
struct Case {
  // The exact value passed, including embedded newlines, spaces and long runs.
  std::string text;
  bool ipv4;
  // Expected IsIpv4NetmaskText result, true only where ipv4 is also true.
  bool netmask;
  bool ipv6;        // without a prefix
  bool ipv6Prefix;  // with an optional prefix
};

const Case kCases[] = {
    // text                         ipv4   mask   ipv6   ipv6/
    {"192.168.2.200",               true,  false, false, false},
    {"0.0.0.0",                     true,  true,  false, false},
    {"255.255.255.255",             true,  true,  false, false},
    {"255.255.255.0",               true,  true,  false, false},
    {"255.255.252.0",               true,  true,  false, false},
    {"255.0.255.0",                 true,  false, false, false},
    {"255.255.255.1",               true,  false, false, false},
    {"1.2.3.4; reboot",             false, false, false, false},
    {"1.2.3.4;reboot",              false, false, false, false},
    {"$(id)",                       false, false, false, false},
    {"`id`",                        false, false, false, false},
    {"1.2.3.4\nreboot",             false, false, false, false},
    {"1.2.3.4\n",                   false, false, false, false},
    {"1.2.3.4 ",                    false, false, false, false},
    {" 1.2.3.4",                    false, false, false, false},
    {"1.2.3.4 5.6.7.8",             false, false, false, false},
    {"-1.2.3.4",                    false, false, false, false},
    {"256.1.1.1",                   false, false, false, false},
    {"1.2.3.300",                   false, false, false, false},
    {"1.2.3.1000",                  false, false, false, false},
    {"01.2.3.4",                    false, false, false, false},
    {"1.2.3",                       false, false, false, false},
    {"1.2.3.4.5",                   false, false, false, false},
    {"1..3.4",                      false, false, false, false},
    {"1.2.3.",                      false, false, false, false},
    {"0x1.2.3.4",                   false, false, false, false},
    {"",                            false, false, false, false},
    {std::string(200, '1'),         false, false, false, false},
    {"1.2.3.4" + std::string(100, ' '), false, false, false, false},
    {"2001:db8::1",                 false, false, true,  true},
    {"fe80::2",                     false, false, true,  true},
    {"::",                          false, false, true,  true},
    {"::ffff:192.168.2.1",          false, false, true,  true},
    {"2001:DB8:0:0:0:0:0:1",        false, false, true,  true},
    {"2001:db8::1/64",              false, false, false, true},
    {"2001:db8::1/0",               false, false, false, true},
    {"2001:db8::1/128",             false, false, false, true},
    {"2001:db8::1/129",             false, false, false, false},
    {"2001:db8::1/",                false, false, false, false},
    {"2001:db8::1/064",             false, false, false, false},
    {"2001:db8::1/64/64",           false, false, false, false},
    {"2001:db8::g",                 false, false, false, false},
    {"2001:db8:::1",                false, false, false, false},
    {"1:2:3:4:5:6:7:8:9",           false, false, false, false},
    {"2001:db8::1%eth0",            false, false, false, false},
    {"2001:db8::1;reboot",          false, false, false, false},
    {"2001:db8::1 $(id)",           false, false, false, false},
    {"2001:db8::1\n",               false, false, false, false},
    {"1:2:3:4:5:6:7:" + std::string(60, '0'), false, false, false, false},
};

TEST(AddressText, GoodAndHostileValues) {
  for (const Case& c : kCases) {
    // The quotes make leading or trailing spaces and line ends visible in a failure message.
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(IsIpv4Text(c.text.c_str()), c.ipv4);
    EXPECT_EQ(IsIpv4NetmaskText(c.text.c_str()), c.netmask);
    EXPECT_EQ(IsIpv6Text(c.text.c_str(), false), c.ipv6);
    EXPECT_EQ(IsIpv6Text(c.text.c_str(), true), c.ipv6Prefix);
    // No row starts with '/', so every one must fail as a zone file.
    EXPECT_FALSE(IsZoneFileText(c.text.c_str()));
  }
}

TEST(AddressText, Ipv4ParsesToNetworkOrderAndFormatsBack) {
  uint32_t address = 0;
  ASSERT_TRUE(ParseIpv4Text("10.1.2.254", &address));
  // 10, 1, 2 and 254 are 0x0A, 0x01, 0x02 and 0xFE, written most significant first in host order.
  EXPECT_EQ(address, htonl(0x0A0102FEu));
  char text[16];
  FormatIpv4(address, text, sizeof text);
  EXPECT_STREQ(text, "10.1.2.254");
  // All ones reads the same in either byte order, so no htonl is needed.
  FormatIpv4(0xFFFFFFFFu, text, sizeof text);
  EXPECT_STREQ(text, "255.255.255.255");
}

TEST(AddressText, PrefixLengthOfNetmasks) {
  // Masks are written in host order so they read as bit patterns.
  const struct {
    uint32_t hostOrder;
    int prefix;
  } cases[] = {{0, 0},           {0x80000000u, 1},  {0xFFFFFF00u, 24}, {0xFFFFFFFEu, 31},
               {0xFFFFFFFFu, 32}, {0xFF00FF00u, -1}, {0x00FFFFFFu, -1}, {0xFFFFFF01u, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostOrder);
    // Ipv4PrefixLength takes network order, hence htonl. 0x00FFFFFF has its ones at the bottom and
    // 0xFFFFFF01 a stray low one, so both give -1.
    EXPECT_EQ(Ipv4PrefixLength(htonl(c.hostOrder)), c.prefix);
  }
}

// Each bad path breaks one rule: it is relative, has a "." or ".." component, has an empty
// component, has a component starting with '-', or has a character outside the allowed set.
// "GMT-5" passes because its '-' is not the first character of the component.
TEST(AddressText, ZoneFiles) {
  const struct {
    std::string text;
    bool good;
  } cases[] = {
      {"/usr/share/zoneinfo/America/New_York", true},
      {"/usr/share/zoneinfo/Etc/GMT+5", true},
      {"/usr/share/zoneinfo/Etc/GMT-5", true},
      {"/usr/share/zoneinfo/UTC", true},
      {"usr/share/zoneinfo/UTC", false},
      {"/usr/share/zoneinfo/../../../etc/shadow", false},
      {"/usr/share/zoneinfo/./UTC", false},
      {"/usr/share//zoneinfo/UTC", false},
      {"/usr/share/zoneinfo/", false},
      {"/", false},
      {"/usr/share/zoneinfo/-rf", false},
      {"/usr/share/zoneinfo/UTC; reboot", false},
      {"/usr/share/zoneinfo/$(id)", false},
      {"/usr/share/zoneinfo/UTC\n/etc/passwd", false},
      {"/usr/share/zoneinfo/Europe/Paris\"", false},
      {"/" + std::string(98, 'a'), true},
      {"/" + std::string(99, 'a'), false},
  };
  // The last two cases straddle kZoneFileMax: 99 characters pass and 100 fail.
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(IsZoneFileText(c.text.c_str()), c.good);
  }
}

TEST(AddressText, PrintableCopyDefusesLineEndsAndEscapes) {
  char out[16];
  // The newline becomes '?', so the copy stays on one line.
  PrintableCopy("1.2.3.4\nreboot", out, sizeof out);
  EXPECT_STREQ(out, "1.2.3.4?reboot");
  // The escape byte 0x1B and the byte 0xFF lie outside 0x20 to 0x7E and become '?'.
  PrintableCopy("\x1b[2J\xff", out, sizeof out);
  EXPECT_STREQ(out, "?[2J?");
  // Twenty characters into 16 bytes: 15 are copied, then bytes 12 to 15 become "...\0", giving
  // "0123456789ab...".
  PrintableCopy("0123456789abcdefghij", out, sizeof out);
  EXPECT_STREQ(out, "0123456789ab...");
  // A null value still leaves out terminated and empty.
  PrintableCopy(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST(AddressText, NullIsRefused) {
  EXPECT_FALSE(IsIpv4Text(nullptr));
  EXPECT_FALSE(IsIpv4NetmaskText(nullptr));
  EXPECT_FALSE(IsIpv6Text(nullptr, true));
  EXPECT_FALSE(IsZoneFileText(nullptr));
}

}  // namespace
