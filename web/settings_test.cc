/*
 * Exercises the settings entry points against a small simulated plant. Each test builds request
 * fields, calls one Apply or Hand function, and checks the reply's status and message. It also
 * checks the shared-memory fields or files that the call must change or must leave alone. A
 * refusal is judged as much by what stays untouched as by its status: the alarm test compares a
 * whole property byte for byte, the mail test compares the file's text, and the IPv4 test checks
 * that no request reaches main. Tests that touch files create a TempSiteRoot and build every
 * expected path through it.
 */
#include "web/settings.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "common/model/settable_columns.h"
#include "config/setup_file.h"
#include "common/platform/site_root.h"
#include "common/testing/temp_site_root.h"
#include <fstream>
#include <sstream>
#include "web/site_fixture_test_support.h"

namespace {

// Appends each name/value pair at f.count in the order given, copying with strcpy, so every name
// and value must fit the fixed field arrays of RequestFields.
RequestFields Fields(std::initializer_list<std::pair<const char*, const char*>> list) {
  RequestFields f;
  for (const auto& [name, value] : list) {
    std::strcpy(f.field[f.count].name, name);
    std::strcpy(f.field[f.count].value, value);
    ++f.count;
  }
  return f;
}

// Worked cases: "13.6" with divisor 100 is padded to 1360. "13.625" has three decimals where 100
// allows two. "1.5" has a decimal where divisor 1 allows none. "400" with 100 would be 40000, past
// 32767, as is "9999999". A bare "13." or ".5" lacks digits on one side, and "12 V" has trailing
// text.
TEST(ParseScaled, ReadsDisplayUnitsIntoStoredIntegers) {
  const struct {
    const char* text;
    int divisor;
    bool ok;
    long value;
  } cases[] = {
      {"13.62", 100, true, 1362}, {"13.6", 100, true, 1360}, {"13", 100, true, 1300},
      {"-4.5", 10, true, -45},    {"+7", 1, true, 7},        {"0.05", 100, true, 5},
      {"13.625", 100, false, 0},  {"1.5", 1, false, 0},      {"13.", 100, false, 0},
      {".5", 10, false, 0},       {"1e3", 1, false, 0},      {"", 1, false, 0},
      {"-", 1, false, 0},         {"400", 100, false, 0},    {"12 V", 100, false, 0},
      {"9999999", 1, false, 0},
  };
  // The -1 preset is never compared for refused cases; only an accepted parse must overwrite it
  // with the expected value.
  for (const auto& c : cases) {
    long value = -1;
    EXPECT_EQ(ParseScaled(c.text, c.divisor, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// JarVoltage returns a reference into the jar voltage analog-property array at the fixture's row
// for string s, jar j. Tests therefore read the very storage the setter writes.
class SettingsTest : public SmallPlantTest {
 protected:
  AnalogProperties& JarVoltage(int s, int j) { return ptrZulBatBatteryVoltageAP[JarRow(s, j)]; }
};

// 14.2 V is stored as 1420, in hundredths of a volt. hihiOn 1 sets the HIHI enable bit, and the
// update word rises by exactly one, as one SNMP SET would raise it. Jar 4 is checked so that a
// write spilling into the neighbouring row would show.
TEST_F(SettingsTest, AJarLimitIsWrittenAsAnSnmpSetWritesItAndMainIsAskedToStoreIt) {
  AnalogProperties& p = JarVoltage(1, 3);
  const uint16_t updates = p.usUpdateRequired;
  const SettingResult r = ApplyAlarmLimits(Fields(
      {{"string", "1"}, {"jar", "3"}, {"property", "voltage"}, {"hihi", "14.2"}, {"hihiOn", "1"}}));
  EXPECT_EQ(r.status, 200) << r.message;
  EXPECT_EQ(p.intHIHI, 1420);
  EXPECT_TRUE(p.enumAnalogAlarmEnable & enableHIHI);
  EXPECT_EQ(p.usUpdateRequired, updates + 1);
  EXPECT_NE(JarVoltage(1, 4).intHIHI, 1420) << "only the jar named";
}

// The loop assumes the fixture gives string 2 four jars. Temperature 38 is stored as 38, so its
// divisor is 1, and hiOn 0 clears the HI enable bit on each jar.
TEST_F(SettingsTest, AllJarsOfAStringAtOnce) {
  const SettingResult r = ApplyAlarmLimits(Fields(
      {{"string", "2"}, {"jar", "all"}, {"property", "temperature"}, {"hi", "38"}, {"hiOn", "0"}}));
  EXPECT_EQ(r.status, 200) << r.message;
  for (int j = 1; j <= 4; ++j) {
    const AnalogProperties& p = ptrZulBatBatteryTemperatureAP[JarRow(2, j)];
    EXPECT_EQ(p.intHI, 38);
    EXPECT_FALSE(p.enumAnalogAlarmEnable & enableHI);
  }
}

// One copy of jar 3's property is taken before all cases, and every refusal must leave it
// byte-identical, even cases that name other jars or strings. The first case pairs a valid lo with
// an out-of-range hihi to show that one bad field refuses the whole request.
TEST_F(SettingsTest, ARefusedLimitWritesNothingAndSaysWhy) {
  AnalogProperties before = JarVoltage(1, 3);
  const struct {
    std::initializer_list<std::pair<const char*, const char*>> fields;
    int status;
    const char* says;
  } cases[] = {
      {{{"string", "1"}, {"jar", "3"}, {"property", "voltage"}, {"lo", "12"}, {"hihi", "400"}},
       400,
       "from -320.00 to 320.00 V"},
      {{{"string", "1"}, {"jar", "3"}, {"property", "voltage"}, {"hihi", "14.255"}},
       400,
       "hihi limit '14.255'"},
      {{{"string", "1"}, {"jar", "3"}, {"property", "voltage"}, {"hihiOn", "yes"}},
       400,
       "neither 1 (on) nor 0"},
      {{{"string", "1"}, {"jar", "9"}, {"property", "voltage"}, {"hihi", "14"}}, 404, "no jar '9'"},
      {{{"string", "7"}, {"jar", "1"}, {"property", "voltage"}, {"hihi", "14"}},
       404,
       "string '7' does not exist"},
      {{{"string", "1"}, {"jar", "1"}, {"property", "color"}},
       400,
       "no such alarm property 'color'"},
  };
  for (const auto& c : cases) {
    RequestFields f;
    for (const auto& [name, value] : c.fields) {
      std::strcpy(f.field[f.count].name, name);
      std::strcpy(f.field[f.count].value, value);
      ++f.count;
    }
    const SettingResult r = ApplyAlarmLimits(f);
    EXPECT_EQ(r.status, c.status) << r.message;
    EXPECT_NE(std::strstr(r.message, c.says), nullptr) << r.message;
    EXPECT_EQ(std::memcmp(&before, &JarVoltage(1, 3), sizeof before), 0) << r.message;
  }
}

TEST_F(SettingsTest, AnIpv4RequestIsCheckedWholeAndHandedToMainLast) {
  CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
  const struct {
    const char* address;
    const char* gateway;
    const char* netmask;
    const char* says;
  } refused[] = {
      {"10.0.0.5", "10.0.0.1", "255.0.255.0", "netmask"},
      {"10.0.0.5", "10.0.0.1", "255.255.0", "netmask '255.255.0' is not a dotted IPv4 address"},
      {"10.0.0.5", "10.9.0.1", "255.255.255.0", "gateway"},
      {"10.0.0.255", "10.0.0.1", "255.255.255.0", "address"},
  };
  for (const auto& c : refused) {
    const SettingResult r = ApplyIpv4Request(Fields(
        {{"address", c.address}, {"gateway", c.gateway}, {"netmask", c.netmask}, {"dhcp", "0"}}));
    EXPECT_EQ(r.status, 400) << c.netmask;
    EXPECT_NE(std::strstr(r.message, c.says), nullptr) << r.message;
    EXPECT_EQ(cvm.updateIpv4, 0);
    EXPECT_EQ(cvm.newIpv4IP, 0u);
  }
  const SettingResult ok = ApplyIpv4Request(Fields({{"address", "10.0.0.5"},
                                                    {"gateway", "10.0.0.1"},
                                                    {"netmask", "255.255.255.0"},
                                                    {"dhcp", "0"}}));
  EXPECT_EQ(ok.status, 200) << ok.message;
  EXPECT_EQ(cvm.updateIpv4, 85);
  EXPECT_EQ(cvm.newIpv4IP, inet_addr("10.0.0.5"));
  EXPECT_EQ(cvm.newIpv4NM, inet_addr("255.255.255.0"));
  // updateIpv4 still holds 85 from the accepted request, so a second request gets 409 and the
  // stored address stays the first one's.
  EXPECT_EQ(
      ApplyIpv4Request(Fields({{"address", "10.0.0.6"}, {"netmask", "255.255.255.0"}})).status, 409)
      << "one request at a time";
  EXPECT_EQ(cvm.newIpv4IP, inet_addr("10.0.0.5"));
}

// Exactly kLocationColumn.max characters are accepted; one more, or a tab, is refused without
// raising usZulBatUpdateRequired. The stored text is read back as 32 bytes, so the equality check
// relies on that column maximum being 32.
TEST_F(SettingsTest, SiteTextsKeepTheSetRangeAndRaiseTheirUpdateWords) {
  const std::string longest(static_cast<size_t>(kLocationColumn.max), 'x');
  const std::string tooLong = longest + "x";
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  const uint16_t updates = agent.usZulBatUpdateRequired;
  EXPECT_EQ(ApplySiteTexts(Fields({{"location", tooLong.c_str()}})).status, 400);
  EXPECT_EQ(ApplySiteTexts(Fields({{"location", "a\tb"}})).status, 400);
  EXPECT_EQ(agent.usZulBatUpdateRequired, updates);
  EXPECT_EQ(ApplySiteTexts(Fields({{"location", longest.c_str()}})).status, 200);
  EXPECT_EQ(std::string(agent.cZulBatLocation, 32), longest);
  EXPECT_EQ(agent.usZulBatUpdateRequired, updates + 1);
}

// A confirmation that differs and a 32-character password are both refused, leaving the save
// counter alone. The administrator password lands in webPassword2 while webPassword1 keeps the
// fixture's user password, and writeNonvolatileDataFile rises by one.
TEST_F(SettingsTest, APasswordGoesToItsFieldAndMainSavesTheSettings) {
  CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
  const uint32_t saves = cvm.writeNonvolatileDataFile;
  EXPECT_EQ(
      ApplyPassword(Fields({{"which", "user"}, {"password", "new-one"}, {"confirm", "other"}}))
          .status,
      400);
  EXPECT_EQ(ApplyPassword(Fields({{"which", "user"},
                                  {"password", std::string(32, 'p').c_str()},
                                  {"confirm", std::string(32, 'p').c_str()}}))
                .status,
            400);
  EXPECT_EQ(cvm.writeNonvolatileDataFile, saves);
  const SettingResult r = ApplyPassword(
      Fields({{"which", "administrator"}, {"password", "heron7"}, {"confirm", "heron7"}}));
  EXPECT_EQ(r.status, 200) << r.message;
  EXPECT_STREQ(reinterpret_cast<const char*>(ptrCommonNonvolatileMemory->webPassword2), "heron7");
  EXPECT_STREQ(reinterpret_cast<const char*>(ptrCommonNonvolatileMemory->webPassword1), "kiwi");
  EXPECT_EQ(cvm.writeNonvolatileDataFile, saves + 1);
}

// 481 minutes is refused and 30 accepted, which places the upper limit between them. "on" is
// stored as mode 2, the value WriteSettingsJson and the overview read as maintenance on.
TEST_F(SettingsTest, MaintenanceTimeoutWithinTheSetRange) {
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  EXPECT_EQ(ApplyMaintenance(Fields({{"mode", "on"}, {"timeout", "481"}})).status, 400);
  EXPECT_NE(agent.ucZulBatMaintenanceMode, 2);
  EXPECT_EQ(ApplyMaintenance(Fields({{"mode", "on"}, {"timeout", "30"}})).status, 200);
  EXPECT_EQ(agent.ucZulBatMaintenanceMode, 2);
  EXPECT_EQ(agent.usZulBatMaintenanceTimeoutTime, 30);
}

// Seeds mail.conf with a comment and three keys, and creates the backup directory the shared
// writer copies into. Each refused value rides with a valid port so that one bad field must refuse
// everything, and the file text must stay identical. The accepted request shows how page fields
// map to file keys: enabled to emailAlarms, server to SMTPserver, to to toAddress1. serverUserid
// survives, reinitializeEmailSettings goes from 0 to 1, and mail.conf.bak01 holds the previous
// file.
TEST_F(SettingsTest, MailSettingsGoThroughTheSharedWriterAndMibagentIsToldToReadThem) {
  site_testing::TempSiteRoot root;
  ASSERT_TRUE(root.Create("web-mail"));
  ASSERT_TRUE(platform::MakeDirectories(root.Path("/home/admin/conf/backup").c_str()));
  const std::string path = root.Path("/home/admin/conf/mail.conf");
  std::ofstream(path)
      << "# the site's mail\nemailAlarms disabled\nSMTPserver 10.0.0.9\nserverUserid site\n";
  auto text = [&] {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  };
  const std::string before = text();
  const struct {
    const char* field;
    const char* value;
  } refused[] = {{"to", "no-at-sign"},
                 {"to", "a@b@c"},
                 {"from", "op erator@site"},
                 {"server", "smtp;reboot"},
                 {"enabled", "maybe"}};
  for (const auto& r : refused) {
    const SettingResult result = ApplyMailSettings(Fields({{"port", "25"}, {r.field, r.value}}));
    EXPECT_EQ(result.status, 400) << r.field << " " << r.value;
    EXPECT_EQ(text(), before) << "nothing written for " << r.value;
  }
  EXPECT_EQ(ApplyMailSettings(Fields({{"port", "70000"}})).status, 400);
  EXPECT_EQ(text(), before);
  EXPECT_EQ(ptrCommonVolatileMemory->reinitializeEmailSettings, 0);
  const SettingResult ok = ApplyMailSettings(Fields(
      {{"enabled", "1"}, {"server", "smtp.site.test"}, {"port", "2525"}, {"to", "noc@site.test"}}));
  ASSERT_EQ(ok.status, 200) << ok.message;
  const std::string after = text();
  EXPECT_NE(after.find("emailAlarms enabled"), std::string::npos) << after;
  EXPECT_NE(after.find("SMTPserver smtp.site.test"), std::string::npos) << after;
  EXPECT_NE(after.find("toAddress1 noc@site.test"), std::string::npos) << after;
  EXPECT_NE(after.find("serverUserid site"), std::string::npos) << "other keys stay";
  EXPECT_EQ(ptrCommonVolatileMemory->reinitializeEmailSettings, 1);
  EXPECT_TRUE(std::ifstream(root.Path("/home/admin/conf/backup/mail.conf.bak01")).good())
      << "the old file is kept";
}

// Text the setup parser refuses gets 400 and leaves no SETUP.CSV, and one byte over
// kSetupFileMaxBytes gets 413. The sample setup from the source tree is accepted and copied byte
// for byte, and no SETUP.UPLOAD staging file is left behind.
TEST_F(SettingsTest, ASetupFileIsCheckedThenHandedToTheLoaderWhole) {
  site_testing::TempSiteRoot root;
  ASSERT_TRUE(root.Create("web-setup"));
  ASSERT_TRUE(platform::MakeDirectories(root.Path("/home/admin/data").c_str()));
  const std::string handed = root.Path("/home/admin/data/SETUP.CSV");
  const std::string notSetup = "just,some,text\n";
  const SettingResult refused = HandSetupFile(notSetup.data(), notSetup.size());
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(std::strstr(refused.message, "the setup file is refused"), nullptr) << refused.message;
  EXPECT_FALSE(std::ifstream(handed).good()) << "nothing handed over";
  const std::string tooBig(kSetupFileMaxBytes + 1, 'x');
  EXPECT_EQ(HandSetupFile(tooBig.data(), tooBig.size()).status, 413);

  std::stringstream sample;
  sample << std::ifstream(std::string(SITE_SOURCE_DIR) + "/sim/setups/default.csv").rdbuf();
  const std::string good = sample.str();
  ASSERT_FALSE(good.empty());
  const SettingResult ok = HandSetupFile(good.data(), good.size());
  EXPECT_EQ(ok.status, 200) << ok.message;
  std::stringstream copy;
  copy << std::ifstream(handed).rdbuf();
  EXPECT_EQ(copy.str(), good);
  EXPECT_FALSE(std::ifstream(root.Path("/home/admin/data/SETUP.UPLOAD")).good())
      << "no staged copy left";
}

}  // namespace
