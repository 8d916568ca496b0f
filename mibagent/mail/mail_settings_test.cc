/*
 * Checks the parsing of mail.conf text and the reload rules of RefreshEmailSettings. For each test
 * the fixture points the log queues at other keys and restores the standard keys afterwards.
 * kGoodFile is the baseline: each bad case adds one faulty line before or after it. The reload
 * test builds a temporary site root, writes the file under it and takes a copy through four
 * states: no file, a good file, a changed file with no reload request, and a bad file.
 */
#include "mibagent/mail/mail_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/log/log_queues.h"
#include "common/testing/temp_site_root.h"

namespace {

// Failures are reported through the error queue: keys no site uses.
class MailSettings : public ::testing::Test {
 protected:
  void SetUp() override { SetLogQueueKeys(0x5a17f0, 0x5a17f1, 0x5a17f2); }
  void TearDown() override { SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey); }
};

// Holds a header with a doubled blank, a recipient key followed only by a blank and a switch in
// mixed case, so the test covers word joining, blank recipients and case-blind switches.
const char kGoodFile[] =
    "# e-mail alarms\n"
    "emailAlarms enabled\n"
    "SMTPserver mail.example.net\n"
    "SMTPport 2525\n"
    "toAddress2 ops@example.net\n"
    "toAddress4 \n"
    "fromAddress site@example.net\n"
    "toHeader Site  Operators\n"
    "authentication Enabled\n"
    "serverUserid site\n"
    "serverPassword secret\n"
    "tlsEncryption disabled\n";

// Wraps the raw call so that a test can check the return code and read the reason as a string.
int Parse(const std::string& text, EmailMessage* out, std::string* why) {
  char reason[200] = {};
  const int result = ParseEmailSettings(text.data(), text.size(), out, reason, sizeof(reason));
  *why = reason;
  return result;
}

TEST_F(MailSettings, GoodFile_FillsEveryField) {
  EmailMessage m{};
  std::string why;
  ASSERT_EQ(Parse(kGoodFile, &m, &why), 0) << why;
  EXPECT_EQ(m.emailEnable, 1);
  EXPECT_STREQ(m.serverName, "mail.example.net");
  EXPECT_EQ(m.serverPort, 2525);
  EXPECT_STREQ(m.fromAddress, "site@example.net");
  EXPECT_STREQ(m.toHeader, "Site Operators");  // words of a header, single blanks
  EXPECT_EQ(m.authEnable, 1);
  EXPECT_STREQ(m.userName, "site");
  EXPECT_STREQ(m.password, "secret");
  EXPECT_EQ(m.tlsEnable, 0);
  // Only the second recipient key is set: one recipient, the others blank.
  int recipients = 0;
  for (const char* to : m.to) recipients += MailRecipientSet(to) ? 1 : 0;
  EXPECT_EQ(recipients, 1);
  // Index 1, because the recipient keys count from 1 and the array from 0.
  EXPECT_STREQ(m.to[1], "ops@example.net");
  EXPECT_STREQ(m.ccHeader, "ops@example.net;");
  EXPECT_EQ(m.maxBodyLen, kMailBodyChars);
}

TEST_F(MailSettings, EmptyFile_IsEmailOff) {
  EmailMessage m{};
  // Set first, so the test shows that a missing switch clears the field rather than leaving the
  // old value.
  m.emailEnable = 1;
  std::string why;
  ASSERT_EQ(Parse("", &m, &why), 0) << why;
  EXPECT_EQ(m.emailEnable, 0);
  EXPECT_STREQ(m.serverName, "");
}

// Each bad file is refused with a message naming the file and the key, and the
// settings in use stay exactly as they were.
TEST_F(MailSettings, BadFile_NamesFileAndKeyAndKeepsTheSettings) {
  const std::string good = kGoodFile;
  // Most cases put the bad line before the good text, so every other key is valid and the failure
  // can name only the bad one; the last two cases are short files that enable e-mail without a
  // server or without a port.
  const struct {
    const char* name;
    std::string text;
    const char* key;
  } cases[] = {
      {"port out of range", "SMTPport 70000\n" + good, "SMTPport"},
      {"port zero", "SMTPport 0\n" + good, "SMTPport"},
      {"port not a number", "SMTPport smtp\n" + good, "SMTPport"},
      {"server name with spaces", "SMTPserver mail example net\n" + good, "SMTPserver"},
      {"quoted server name with a space", "SMTPserver \"mail example\"\n" + good, "SMTPserver"},
      {"value longer than its field", "fromAddress " + std::string(85, 'f') + "\n" + good, "fromAddress"},
      {"line longer than the parser takes", good + "toAddress3 " + std::string(120, 't') + "\n", "toAddress3"},
      {"switch neither on nor off", "tlsEncryption maybe\n" + good, "tlsEncryption"},
      {"enabled without a server", "emailAlarms enabled\nSMTPport 25\n", "SMTPserver"},
      {"enabled without a port", "emailAlarms enabled\nSMTPserver m\n", "SMTPport"},
  };
  EmailMessage before{};
  std::string why;
  ASSERT_EQ(Parse(kGoodFile, &before, &why), 0);
  for (const auto& c : cases) {
    EmailMessage m = before;
    ASSERT_EQ(Parse(c.text, &m, &why), -1) << c.name;
    EXPECT_NE(why.find("/home/admin/conf/mail.conf"), std::string::npos) << c.name << ": " << why;
    EXPECT_NE(why.find(c.key), std::string::npos) << c.name << ": " << why;
    // Comparing the whole struct byte for byte shows that a refused parse touched no field.
    EXPECT_EQ(std::memcmp(&m, &before, sizeof(m)), 0) << c.name;
  }
}

TEST_F(MailSettings, ReloadOnRequest_BadFileKeepsTheCopy) {
  site_testing::TempSiteRoot root;
  ASSERT_TRUE(root.Create("mail-settings"));
  EmailSettingsCopy copy{};
  RefreshEmailSettings(&copy);
  // The file does not exist yet under the temporary root, so the load fails.
  EXPECT_FALSE(copy.loaded);  // no file yet

  ASSERT_EQ(system(("mkdir -p " + root.Path("/home/admin/conf")).c_str()), 0);
  std::ofstream(root.Path(kMailConfFile)) << kGoodFile;
  RefreshEmailSettings(&copy);
  ASSERT_TRUE(copy.loaded);
  EXPECT_EQ(copy.settings.serverPort, 2525);

  // Without the request a changed file is not read again.
  std::ofstream(root.Path(kMailConfFile)) << kGoodFile << "SMTPport 26\n";
  // loaded is true and no request has raised the generation, so the file is not read again and the
  // port stays 2525.
  RefreshEmailSettings(&copy);
  EXPECT_EQ(copy.settings.serverPort, 2525);

  char path[256];
  std::snprintf(path, sizeof(path), "%s", root.Path(kMailConfFile).c_str());
  std::ofstream(path) << "SMTPport 99999\n" << kGoodFile;
  EmailMessage kept = copy.settings;
  // Clearing loaded makes the next refresh read the file, as a reload request would.
  copy.loaded = false;  // as after a reload request
  RefreshEmailSettings(&copy);
  EXPECT_FALSE(copy.loaded);
  // The refused file leaves the settings byte for byte as they were before.
  EXPECT_EQ(std::memcmp(&copy.settings, &kept, sizeof(kept)), 0);
}

}  // namespace
