// The menu editor and the console input helpers, driven by scripted input. Runs in a
// private IPC namespace: a save queues its debug record there.
#include "config/config_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_test_support.h"
#include "config/console_input.h"
#include "config/passwords.h"
#include "common/db/shared_memory.h"
#include "common/records/common_records.h"

namespace {

using config_test::ConfigSite;
using config_test::NewList;

// Console streams over a script; Output() is everything printed so far.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(const std::string& script) : script_(script) {
    // The script is kept in script_, so the buffer that fmemopen reads outlives the stream. An
    // empty script opens /dev/null, so the first read meets end of file.
    in_ = script_.empty() ? fopen("/dev/null", "r")
                          : fmemopen(const_cast<char*>(script_.data()), script_.size(), "r");
    // open_memstream updates printed_ and printedSize_ on flush or close, which is why Output
    // flushes first.
    out_ = open_memstream(&printed_, &printedSize_);
    io = ConsoleStreams{in_, out_, nullptr, 0};
  }
  ~ScriptedConsole() {
    // Both streams are closed before printed_ is freed, because the memstream may still write to
    // its buffer on close.
    fclose(in_);
    fclose(out_);
    free(printed_);
  }
  std::string Output() {
    fflush(out_);
    return std::string(printed_, printedSize_);
  }

  ConsoleStreams io;

 private:
  std::string script_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  char* printed_ = nullptr;
  size_t printedSize_ = 0;
};

class ConfigMenu : public ::testing::Test {
 protected:
  static constexpr const char* kFile = "/home/admin/conf/ipv4.conf";
  static constexpr const char* kBackup = "/home/admin/conf/backup/ipv4.conf";

  // Runs the menu over the file with the script; returns what the menu printed.
  std::string Run(const std::string& script, int* result = nullptr) {
    auto list = NewList(kFile, kBackup);
    // Whatever goes to stdout during the parse and the menu is captured and thrown away; only text
    // written to the console streams is returned.
    testing::internal::CaptureStdout();
    DeconstructConfigFile(list.get(), 0);
    ScriptedConsole console(script);
    const int r = DisplayConfigFile(list.get(), console.io);
    testing::internal::GetCapturedStdout();
    if (result != nullptr) *result = r;
    return console.Output();
  }
  // The file without its revision line.
  std::string Body() {
    const std::string text = site_.Read(kFile);
    // A first line starting with "#!# Revised" is removed, so the checks compare only the key
    // lines.
    return text.rfind("#!# Revised", 0) == 0 ? text.substr(text.find('\n') + 1) : text;
  }

  ConfigSite site_;
};

TEST_F(ConfigMenu, ChangesRemovesAddsAndSaves) {
  site_.Write(kFile,
              "# site\nipv4Address 10.0.0.1\nipv4Netmask 255.255.255.0\n#dhcpClient Enable\n"
              "name a b\n");
  int result = 0;
  // Key 1 has a single value, so no value number is asked for. "dhcpclient" matches "#dhcpClient"
  // because case is ignored. After that key comes back, the menu is reparsed and "name" moves down
  // a row. 97 puts 24 into the second slot of key 1.
  const std::string printed = Run(
      "1\n10.0.0.2\n"              // the only value of key 1
      "3\n2\nc\n"                  // value 2 of key 3
      "95\n2\n"                    // remove the netmask
      "96\ndhcpclient\n"           // a commented-out key comes back
      "96\nmailTo\n2\nx@y\nz@w\n"  // a new key with two values
      "97\n1\n24\n"                // one more value on key 1
      "99\n",
      &result);
  EXPECT_EQ(result, kMenuSave);
  EXPECT_EQ(Body(),
            "# site\nipv4Address 10.0.0.2 24\n#ipv4Netmask 255.255.255.0\n dhcpClient Enable\n"
            "name a c\nmailTo x@y z@w\n");
  // The first save keeps the file as it was before editing in the .bak01 backup.
  EXPECT_EQ(site_.Read(std::string(kBackup) + ".bak01"),
            "# site\nipv4Address 10.0.0.1\nipv4Netmask 255.255.255.0\n#dhcpClient Enable\n"
            "name a b\n");
  for (const char* text :
       {"item #   Key    (presentValue1) (presentValue2)... -> newValue1 newValue2...\n\r",
        " 1 - ipv4Address (10.0.0.1)\n\r", " 3 - name (a) (b)\n\r",
        "Enter the number of the value to Change(1 or 2 or 3...): ",
        "To remove a value enter a space\n\r", "Enter New Value [2]: ",
        " 1 - ipv4Address (10.0.0.1) -> 10.0.0.2\n\r",
        " 2 - ipv4Netmask (255.255.255.0)  Marked for Removal\n\r",
        "The Key will be converted to a comment when he file is saved.\n\r",
        "Key Found in the file, Rebuilding the Menu with the key and its values\n\r",
        "Key not found, Adding key 'mailTo'\n\r",
        "Enter the number of values associated with this key (0 to 8): ",
        " 1 - ipv4Address (10.0.0.1) -> 10.0.0.2 24\n\r", " 94 - Clone a key\n\r",
        " 99 - Save Changes and Exit this Menu\n\r"}) {
    EXPECT_NE(printed.find(text), std::string::npos) << "missing: " << text;
  }
}

TEST_F(ConfigMenu, LeavingWithoutSavingTouchesNothing) {
  const std::string text = "ipv4Address 10.0.0.1\n";
  const struct {
    const char* name;
    const char* script;
  } cases[] = {{"exit item", "1\n10.9.9.9\n98\n"},
               {"input runs out", "1\n10.9.9.9\n"},
               {"items that are no choice", "0\n100\nx\n93\n98\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.Write(kFile, text);
    int result = 0;
    Run(c.script, &result);
    EXPECT_EQ(result, kMenuExit);
    EXPECT_EQ(site_.Read(kFile), text);
    // Leaving without a save writes no backup.
    EXPECT_FALSE(site_.Exists(std::string(kBackup) + ".bak01"));
  }
}

TEST_F(ConfigMenu, CloneAndValueLimits) {
  site_.Write(kFile, "nameserver 1.1.1.1\nfull 1 2 3 4 5 6 7 8\n");
  const std::string printed = Run(
      "94\n1\n8.8.8.8\n"  // clone with a new value
      "94\n1\n\n"         // clone keeping the value
      "97\n2\n"           // a ninth value is refused
      "1\n \n"            // a space removes the value
      "99\n");
  EXPECT_NE(printed.find("Too many Values for this key?\n\r"), std::string::npos);
  EXPECT_EQ(Body(), "nameserver\nfull 1 2 3 4 5 6 7 8\nnameserver 8.8.8.8\nnameserver 1.1.1.1\n");
}

TEST(ConfigMenuPasswords, PseudoFileOffersOnlySaveAndExit) {
  CommonVolatileMemory volatileRecord{};
  CommonNonvolatileMemory settings{};
  // The global shared-memory pointers are swapped to local records for the test and put back at
  // its end.
  CommonVolatileMemory* savedVolatile = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* savedSettings = ptrCommonNonvolatileMemory;
  ptrCommonVolatileMemory = &volatileRecord;
  ptrCommonNonvolatileMemory = &settings;
  std::memcpy(settings.webPassword1, "user", 4);
  // The unterminated field reads back as 31 characters, as the next check expects.
  std::memset(settings.webPassword2, 'a', sizeof(settings.webPassword2));  // unterminated

  auto list = NewList();
  ASSERT_EQ(GetPasswords(list.get()), 0);
  EXPECT_EQ(std::string(GetStringValueFromConfigList(list.get(), 0, 0)), std::string(31, 'a'));
  // 95 is not a choice for this pseudo file and consumes no further input. "2" then picks the
  // second key, whose value becomes "secret".
  ScriptedConsole console("95\n2\nsecret\n99\n");
  EXPECT_EQ(DisplayConfigFile(list.get(), console.io), kMenuSave);
  const std::string printed = console.Output();
  EXPECT_NE(printed.find("item #   Key                 (presentValue) -> newValue\n\r"),
            std::string::npos);
  EXPECT_EQ(printed.find("Remove a Key"), std::string::npos);
  EXPECT_STREQ(reinterpret_cast<const char*>(settings.webPassword1), "secret");
  EXPECT_EQ(settings.webPassword2[0], 'a');
  // The save sets the flag in the volatile record that asks for the nonvolatile data file to be
  // written.
  EXPECT_EQ(volatileRecord.writeNonvolatileDataFile, 1u);

  ptrCommonVolatileMemory = savedVolatile;
  ptrCommonNonvolatileMemory = savedSettings;
}

TEST(ConsoleInput, Integers) {
  const struct {
    const char* line;
    int value;
    bool complaint;
  } cases[] = {{"12\n", 12, false},        {"\n", kNoValue, false},
               {"1x\n", kNoValue, true}, {"-3\n", kNoValue, true},
               {"99\r\n", 99, false},      {"", kNoValue, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptedConsole console(c.line);
    EXPECT_EQ(GetInteger(console.io), c.value);
    EXPECT_EQ(console.Output().find("Input Error? - Invalid Character") != std::string::npos,
              c.complaint);
  }
  ScriptedConsole twoLines("1234567890123\n7\n");
  // Only the first nine digits are used, and the rest of that line is discarded before the next
  // read.
  EXPECT_EQ(GetInteger(twoLines.io), 123456789);
  EXPECT_EQ(GetInteger(twoLines.io), 7);  // the rest of the long line is dropped
}

TEST(ConsoleInput, StringsAndAnswers) {
  ScriptedConsole console("Hello World\nbad\x01\ny\nN\nE\nd\nx\nS\nm\n\n");
  char text[kStringInputLength + 1];
  // Passing 1 lowercases the text; the length returned is 11.
  EXPECT_EQ(GetString(console.io, text, 1), 11);
  EXPECT_STREQ(text, "hello world");
  // A control character rejects the line with a complaint and returns -1; no new line is read, so
  // the next line goes to AreYouSure.
  EXPECT_EQ(GetString(console.io, text, 0), -1);
  EXPECT_NE(console.Output().find("\aInvalid Character, Try Again: "), std::string::npos);
  EXPECT_EQ(AreYouSure(console.io), 1);
  EXPECT_EQ(AreYouSure(console.io), 0);
  EXPECT_EQ(GetEnableOrDisable(console.io, "Enable"), 1);
  EXPECT_EQ(GetEnableOrDisable(console.io, "Enable"), 0);
  // Answers are taken from the first letter in either case; "x" and an empty line give kNoAnswer.
  EXPECT_EQ(GetEnableOrDisable(console.io, "Enable"), kNoAnswer);
  EXPECT_EQ(GetSNTPOrManual(console.io, "SNTP"), 1);
  EXPECT_EQ(GetSNTPOrManual(console.io, "SNTP"), 0);
  EXPECT_EQ(GetSNTPOrManual(console.io, "SNTP"), kNoAnswer);
  EXPECT_NE(console.Output().find("Enable or Disable (Enable) [e/d <enter>]? "), std::string::npos);
  EXPECT_EQ(GetString(console.io, text, 0), -1);  // input ran out
  // Reading past the script's end sets io.ended, which the menu treats as leaving.
  EXPECT_EQ(console.io.ended, 1);
}

TEST(ConsoleInput, IPv4Addresses) {
  const struct {
    const char* text;
    int result;
    uint8_t address[4];
    const char* complaint;
  } cases[] = {
      {"192.168.1.10", 0, {192, 168, 1, 10}, nullptr},
      {"10 0 0 1", 0, {10, 0, 0, 1}, nullptr},
      {"  10.0.0.1  ", 0, {10, 0, 0, 1}, nullptr},
      {"None", 0, {0, 0, 0, 0}, nullptr},
      {"10.0.256.1", -1, {}, "Octet 3 Out of range? Try again!"},
      {"10.0.0.1000", -1, {}, "Octet 4 Out of range? Try again!"},
      {"10.0.1", -1, {}, "Format error? Try again! 2<3"},
      {"10.0.0.x", -1, {}, "Format error?"},
      {"10.0.0.1/24", -1, {}, "Format error?"},
      {"", -1, {}, "Format error? Try again! 0<3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedConsole console("");
    // The address is filled with 9s, so a wrong write shows up; it is only compared when parsing
    // succeeds.
    uint8_t address[4] = {9, 9, 9, 9};
    EXPECT_EQ(ExtractIPv4addressFromString(c.text, address, console.io.out), c.result);
    if (c.result == 0) {
      EXPECT_EQ(CompareIPs(address, c.address, 4), 0);
    }
    if (c.complaint != nullptr) {
      EXPECT_NE(console.Output().find(c.complaint), std::string::npos);
    }
  }
  const uint8_t a[4] = {1, 2, 3, 4};
  const uint8_t b[4] = {1, 2, 3, 5};
  // CompareIPs returns 0 for equal addresses and 1 when they differ.
  EXPECT_EQ(CompareIPs(a, b, 4), 1);
}

TEST(ConsoleInput, IPv6AddressesAndPrefixes) {
  const struct {
    const char* text;
    int result;
    int prefix;
  } cases[] = {{"fe80::1/64", 0, 64}, {"2001:db8::5/48", 0, 48}, {"2001:db8::5", 0, 64},
               {"2001:db8::5/", 0, 64}, {"2001:db8::5/128", 0, 64}, {"2001:db8::5/x", -1, 0},
               {"2001:db8:::5", -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t address[16] = {};
    int prefix = 0;
    EXPECT_EQ(ExtractIPv6addressFromString(c.text, address, &prefix, nullptr), c.result);
    if (c.result == 0) {
      EXPECT_EQ(prefix, c.prefix);
    }
  }
}

TEST(ConsoleInput, AddressPromptRetriesAndConfirms) {
  ScriptedConsole console("10.0.300.1\n10.0.0.7\ny\n\n10.1.1.1\nn\n");
  uint8_t address[4] = {10, 0, 0, 1};
  EXPECT_EQ(GetIPv4address(console.io, address), 1);
  const uint8_t expected[4] = {10, 0, 0, 7};
  EXPECT_EQ(CompareIPs(address, expected, 4), 0);
  EXPECT_EQ(GetIPv4address(console.io, address), 0);  // empty line keeps it
  EXPECT_EQ(GetIPv4address(console.io, address), 0);  // not confirmed
  EXPECT_EQ(CompareIPs(address, expected, 4), 0);
  const std::string printed = console.Output();
  // The prompt shows the current address in parentheses.
  EXPECT_NE(printed.find("Enter an IP Address (10.0.0.1): "), std::string::npos);
  EXPECT_NE(printed.find("Octet 3 Out of range? Try again!\n\r"), std::string::npos);
  EXPECT_NE(printed.find("Entered: 10.0.0.7  Are you sure (y/n <enter>)? "), std::string::npos);
}

}  // namespace
