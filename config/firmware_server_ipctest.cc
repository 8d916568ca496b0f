// The firmware server's settings from fwserv.conf and the registration datagram's bytes.
#include "config/firmware_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config_test_support.h"

namespace {

using config_test::NewList;
using config_test::ParseText;

// Converts dotted text to the network-byte-order s_addr that settings.address holds, so both sides
// compare alike.
uint32_t Address(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

// Each case starts from good settings (enabled, 10.0.0.5:4000), as read before.
TEST(FirmwareServerSettings, GoodValuesReplaceBadOnesAreRefusedAndTheOldSettingKept) {
  // Each case gives the file text, the settings expected after applying it and the keys its
  // messages must name, in the order notify, serverIP, serverPort in which
  // ApplyFirmwareServerConfig checks them.
  struct Case {
    const char* what;
    std::string file;
    bool notify;
    const char* address;
    uint16_t port;
    std::vector<std::string> problems;  // the keys named
  } cases[] = {
      {"all three good", "notify Disable\nserverIP 192.168.1.20\nserverPort 30700\n", false,
       "192.168.1.20", 30700, {}},
      {"enabled spelled as the menu writes it", "notify enabled\n", true, "10.0.0.5", 4000, {}},
      {"missing keys keep theirs", "# nothing here\n", true, "10.0.0.5", 4000, {}},
      {"a word that is neither", "notify yes\n", true, "10.0.0.5", 4000, {"notify"}},
      {"a shell command in the address", "serverIP 1.2.3.4;reboot\n", true, "10.0.0.5", 4000,
       {"serverIP"}},
      {"address shorthand", "serverIP 10.1\n", true, "10.0.0.5", 4000, {"serverIP"}},
      {"address part above 255", "serverIP 10.0.0.256\n", true, "10.0.0.5", 4000, {"serverIP"}},
      {"address with a fifth part", "serverIP 10.0.0.1.2\n", true, "10.0.0.5", 4000, {"serverIP"}},
      {"port 0", "serverPort 0\n", true, "10.0.0.5", 4000, {"serverPort"}},
      {"port too large", "serverPort 65536\n", true, "10.0.0.5", 4000, {"serverPort"}},
      {"port with a sign", "serverPort +80\n", true, "10.0.0.5", 4000, {"serverPort"}},
      {"port of many digits", "serverPort 0000000000080\n", true, "10.0.0.5", 4000, {"serverPort"}},
      {"port with a leading zero", "serverPort 080\n", true, "10.0.0.5", 4000, {"serverPort"}},
      {"address with a leading zero (octal to some)", "serverIP 10.0.0.010\n", true, "10.0.0.5",
       4000, {"serverIP"}},
      {"a key without value", "serverPort\n", true, "10.0.0.5", 4000, {"serverPort"}},
      {"one bad, two good", "notify disable\nserverIP 999.1.1.1\nserverPort 99\n", false,
       "10.0.0.5", 99, {"serverIP"}},
      {"all three bad", "notify 1\nserverIP x\nserverPort y\n", true, "10.0.0.5", 4000,
       {"notify", "serverIP", "serverPort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = NewList(kFirmwareServerFile, kFirmwareServerBackup);
    ParseText(list.get(), c.file);
    FirmwareServerSettings settings;
    settings.notify = true;
    settings.haveAddress = true;
    settings.address = Address("10.0.0.5");
    settings.port = 4000;
    FirmwareServerProblems problems;
    ApplyFirmwareServerConfig(*list, &settings, &problems);
    EXPECT_EQ(c.notify, settings.notify);
    EXPECT_EQ(Address(c.address), settings.address);
    EXPECT_EQ(c.port, settings.port);
    // ASSERT ends the case when the count differs, before c.problems is indexed by a count it does
    // not match.
    ASSERT_EQ(static_cast<int>(c.problems.size()), problems.count);
    // Each message must name the file, the key in the form "key serverIP:" and the kept setting.
    for (int i = 0; i < problems.count; ++i) {
      const std::string text = problems.text[i];
      EXPECT_NE(std::string::npos, text.find("fwserv.conf")) << text;
      EXPECT_NE(std::string::npos, text.find("key " + c.problems[i] + ":")) << text;
      EXPECT_NE(std::string::npos, text.find("previous setting kept")) << text;
    }
  }
}

TEST(FirmwareServerSettings, AMissingFileChangesNothing) {
  // The temporary site root holds no fwserv.conf, so the read below meets a missing file.
  config_test::ConfigSite site;
  auto list = NewList();
  FirmwareServerSettings settings;
  FirmwareServerProblems problems;
  // A missing file returns 0 and leaves the defaults: notify off, no address, no messages.
  EXPECT_EQ(0, ReadFirmwareServerConfig(list.get(), &settings, &problems));
  EXPECT_FALSE(settings.notify);
  EXPECT_FALSE(settings.haveAddress);
  EXPECT_EQ(0, problems.count);
}

TEST(RegistrationDatagram, HoldsMarkerMacModelAddressAndVersionThenZeros) {
  // The MAC octets go into the expected bytes unchanged, first octet first.
  const uint8_t mac[6] = {0x02, 0x4B, 0x31, 0x0A, 0xFF, 0x07};
  struct Case {
    const char* what;
    std::string ipv4;  // the shared record's 20 bytes, as text
    std::string text;
  } cases[] = {
      {"an address", "192.168.100.200", ",ZUL-Dranel-XC,192.168.100.200,1.13<"},
      {"no address yet", "", ",ZUL-Dranel-XC,,1.13<"},
      {"a field without terminator is cut", std::string(20, '9'),
       ",ZUL-Dranel-XC," + std::string(19, '9') + ",1.13<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A 20-byte field like the shared record's; the last case fills all 20 bytes, leaving no
    // terminator, and expects the address cut at 19.
    uint8_t field[20] = {};
    std::memcpy(field, c.ipv4.data(), c.ipv4.size());
    uint8_t datagram[kRegistrationDatagramSize];
    // Filled with 0xEE so the comparison shows that every padding byte is written as zero.
    std::memset(datagram, 0xEE, sizeof datagram);
    const int length = BuildRegistrationDatagram(mac, field, sizeof field, datagram);
    std::string expected = ">";
    expected.append(reinterpret_cast<const char*>(mac), 6);
    expected += c.text;
    // The returned length counts '>', the 6 MAC bytes and the text, e.g. 7 + 36 = 43 for the first
    // case.
    EXPECT_EQ(static_cast<int>(expected.size()), length);
    // Then all 60 bytes are compared, with zeros after the text.
    expected.resize(kRegistrationDatagramSize, '\0');
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(datagram), sizeof datagram));
  }
}

}  // namespace
