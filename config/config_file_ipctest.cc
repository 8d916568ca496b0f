// Parsing, look-ups and rewrites of the key-and-value files. Runs in a private IPC
// namespace: the error and debug records go to queues that exist nowhere else.
#include "config/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "config/config_test_support.h"

namespace {

using config_test::ConfigSite;
using config_test::NewList;
using config_test::ParseText;
using config_test::RebuiltBody;

struct ExpectedKey {
  std::string key;
  std::vector<std::string> values;
};

// Turns the parsed list into ExpectedKey rows from oldValues and oldValue only, so the view shows
// what was read from the text and not any edits made through newValue; rows 0 to keys-1 are taken
// in order.
std::vector<ExpectedKey> KeysOf(const ConfigParamList& list) {
  std::vector<ExpectedKey> keys;
  for (int row = 0; row < list.keys; ++row) {
    ExpectedKey k{list.param[row].paramKey, {}};
    for (int i = 0; i < list.param[row].oldValues; ++i) {
      k.values.push_back(list.param[row].oldValue[i].stringValue);
    }
    keys.push_back(k);
  }
  return keys;
}

// Flattens the keys into one string such as "[k|a|b][auto]" so that a single EXPECT_EQ prints the
// whole list on a mismatch; a key without values shows only as "[key]".
std::string Describe(const std::vector<ExpectedKey>& keys) {
  std::string text;
  for (const auto& k : keys) {
    text += "[" + k.key;
    for (const auto& v : k.values) text += "|" + v;
    text += "]";
  }
  return text;
}

// One "keyN N" line per key, for example ManyKeys(2) is "key1 1\nkey2 2\n"; used to go past
// kConfigMaxKeys.
std::string ManyKeys(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "key" + std::to_string(i) + " " + std::to_string(i) + "\n";
  return text;
}

// Each case parses its text into a new list and compares every key with its values, covering
// quotes, line ends, the eight-value limit, the 100-character line limit and bytes that make a
// line no key.
TEST(ConfigParse, KeysAndValuesOfEachKindOfLine) {
  // 7 + 120 = 127 characters, past kConfigTextLength, so this line must not become a key.
  const std::string longLine = "mailTo " + std::string(120, 'a') + "\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<ExpectedKey> keys;
  } cases[] = {
      {"plain", "ipv4Address 192.168.1.10\n", {{"ipv4Address", {"192.168.1.10"}}}},
      {"comments and blank lines", "# top\n\n   \n  # indented\nkey v\n", {{"key", {"v"}}}},
      {"leading and repeated spaces", "   key    a   b  \n", {{"key", {"a", "b"}}}},
      {"quoted words stay one value with their quotes",
       "siteName \"North Site\" x\n",
       {{"siteName", {"\"North Site\"", "x"}}}},
      {"quote inside a value", "k a\"b c\"d e\n", {{"k", {"a\"b c\"d", "e"}}}},
      {"unclosed quote runs to the line end", "k \"a b\n", {{"k", {"\"a b"}}}},
      {"CRLF line ends", "a 1\r\nb 2\r\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"last line without line end", "a 1\nb 2", {{"a", {"1"}}, {"b", {"2"}}}},
      {"key without values", "auto\nk v\n", {{"auto", {}}, {"k", {"v"}}}},
      {"repeated keys",
       "nameserver 1.1.1.1\nnameserver 8.8.8.8\n",
       {{"nameserver", {"1.1.1.1"}}, {"nameserver", {"8.8.8.8"}}}},
      {"more than eight values keeps eight",
       "k 1 2 3 4 5 6 7 8 9 10\n",
       {{"k", {"1", "2", "3", "4", "5", "6", "7", "8"}}}},
      {"line over 100 characters is no key", longLine + "k v\n", {{"k", {"v"}}}},
      {"line of exactly 100 characters is a key",
       "k " + std::string(98, 'b') + "\n",
       {{"k", {std::string(98, 'b')}}}},
      {"line with a NUL byte is no key", std::string("bad x\0y\nk v\n", 12), {{"k", {"v"}}}},
      {"line with control bytes is no key", "bad \x01\x02\nk v\n", {{"k", {"v"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, because a parse fills the list's rows and the buffers it shares.
    auto list = NewList();
    ParseText(list.get(), c.text);
    EXPECT_EQ(Describe(KeysOf(*list)), Describe(c.keys));
  }
}

TEST(ConfigParse, HundredFirstKeyAndLaterAreNotRead) {
  auto list = NewList();
  testing::internal::CaptureStdout();
  ParseText(list.get(), ManyKeys(102));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(list->keys, kConfigMaxKeys);
  EXPECT_EQ(FindKeyInConfigList(list.get(), "key100"), 99);
  EXPECT_EQ(FindKeyInConfigList(list.get(), "key101"), -1);
  EXPECT_NE(printed.find("Too many Keys"), std::string::npos);
  EXPECT_NE(printed.find("test.conf line 101"), std::string::npos) << printed;
}

// Only all-digit values get a number: "-5" and "12a" stay text, and "007" reads 7. 4294967296 is
// 2^32, past int32_t, so it stays text, while 2147483647 (INT32_MAX) still fits.
TEST(ConfigParse, DigitsAreNumbersEverythingElseIsText) {
  auto list = NewList();
  ParseText(list.get(), "k 42 -5 007 4294967296 12a 2147483647\n");
  const struct {
    int index;
    int32_t number;
  } cases[] = {
      {0, 42},        {1, kConfigNoNumber}, {2, 7}, {3, kConfigNoNumber}, {4, kConfigNoNumber},
      {5, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetNumberValueFromConfigList(list.get(), 0, c.index), c.number);
  }
  EXPECT_STREQ(GetStringValueFromConfigList(list.get(), 0, 1), "-5");
  // Six values were read, so index 6 is absent, row 1 does not exist and index 8 is past the
  // array; each of these gives null.
  EXPECT_EQ(GetStringValueFromConfigList(list.get(), 0, 6), nullptr);
  EXPECT_EQ(GetStringValueFromConfigList(list.get(), 1, 0), nullptr);
  EXPECT_EQ(GetStringValueFromConfigList(list.get(), 0, kConfigMaxValues), nullptr);
}

// Only "enable" and "enabled" count, in any case; "yes", "Disable", a missing value and "enabled2"
// give 0.
TEST(ConfigLookup, EnabledReadsOnlyEnableWords) {
  const struct {
    const char* line;
    int enabled;
  } cases[] = {{"dhcpClient Enabled\n", 1}, {"dhcpClient ENABLE\n", 1},  {"dhcpClient enable\n", 1},
               {"dhcpClient yes\n", 0},     {"dhcpClient Disable\n", 0}, {"dhcpClient\n", 0},
               {"dhcpClient enabled2\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto list = NewList();
    ParseText(list.get(), c.line);
    EXPECT_EQ(GetEnabledFromConfigList(list.get(), 0, 0), c.enabled);
  }
}

// Look-ups are case-sensitive, so "NameServer" is a key of its own on row 3. Searching from row 1
// finds the second "nameserver" on row 2; from row 3 nothing is found.
TEST(ConfigLookup, FindsRepeatedKeysAndCopiesFirstValue) {
  auto list = NewList();
  ParseText(list.get(), "nameserver 1.1.1.1\nsearch\nnameserver 8.8.8.8\nNameServer 9.9.9.9\n");
  EXPECT_EQ(FindKeyInConfigList(list.get(), "nameserver"), 0);
  EXPECT_EQ(FindKeyInConfigListStartingWithRow(list.get(), "nameserver", 1), 2);
  EXPECT_EQ(FindKeyInConfigListStartingWithRow(list.get(), "nameserver", 3), -1);
  EXPECT_EQ(FindKeyInConfigList(list.get(), "NameServer"), 3);
  char text[16];
  EXPECT_EQ(GetConfigString(list.get(), "nameserver", text), 0);
  EXPECT_STREQ(text, "1.1.1.1");
  EXPECT_EQ(GetConfigString(list.get(), "search", text), 0);
  // A key without values copies a single space, not an empty string.
  EXPECT_STREQ(text, " ");
  EXPECT_EQ(GetConfigString(list.get(), "domain", text), -1);
  // The template passes N = 4, so the copy is cut to three characters plus the terminator ("1.1")
  // and still returns 0.
  char tiny[4];
  EXPECT_EQ(GetConfigString(list.get(), "nameserver", tiny), 0);
  EXPECT_STREQ(tiny, "1.1");
}

TEST(ConfigLookup, ReusingAnEmptyBufferFails) {
  // A new list has read nothing, so asking to parse the existing buffer again is refused.
  auto list = NewList();
  testing::internal::CaptureStdout();
  EXPECT_EQ(DeconstructConfigFile(list.get(), 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Existing File Length Error"),
            std::string::npos);
}

// Each case parses `text`, applies `edit` and compares the rebuilt text (revision
// line aside).
TEST(ConfigRewrite, KeepsWhatItDoesNotChange) {
  // The length of 20 is given so that the embedded NUL stays part of the string: 7 + 4 + 2 + 3 + 4
  // bytes.
  const std::string binary("# note\nbin \0\x01 x\nk v\n", 20);
  // A 152-character comment and a 127-character key line; neither fits a row, and both must be
  // copied back byte for byte.
  const std::string longComment = "# " + std::string(150, 'c') + "\n";
  const std::string longKey = "mailTo " + std::string(120, 'a') + "\n";
  const struct {
    const char* name;
    std::string text;
    void (*edit)(ConfigParamList*);
    std::string expected;
  } cases[] = {
      {"unchanged file byte for byte", "# c1\n\n  key   a  \"b c\"\r\n# c2\nlast 1", nullptr,
       "# c1\n\n  key   a  \"b c\"\r\n# c2\nlast 1"},
      {"binary and long lines survive", binary + longComment + longKey, nullptr,
       binary + longComment + longKey},
      {"lines past the hundredth key survive", ManyKeys(105) + "# tail\n", nullptr,
       ManyKeys(105) + "# tail\n"},
      {"changed value, comments around kept", "# head\nipv4Address 10.0.0.1\n# tail\n",
       [](ConfigParamList* l) { SetConfigValue(l, 0, 0, "10.0.0.2"); },
       "# head\nipv4Address 10.0.0.2\n# tail\n"},
      {"changed key on a CRLF line keeps CRLF", "a 1\r\nb 2\r\n",
       [](ConfigParamList* l) { SetConfigValue(l, 1, 0, "3"); }, "a 1\r\nb 3\r\n"},
      {"second value changed, others kept", "k a b c\n",
       [](ConfigParamList* l) { SetConfigValue(l, 0, 1, "\"x y\""); }, "k a \"x y\" c\n"},
      {"blank new value drops the value", "k a b c\n",
       [](ConfigParamList* l) { SetConfigValue(l, 0, 1, " "); }, "k a c\n"},
      {"value added after the last", "k a\n",
       [](ConfigParamList* l) { SetConfigValue(l, 0, 1, "b"); }, "k a b\n"},
      {"values past the eighth kept on a change", "k 1 2 3 4 5 6 7 8 9 10\n",
       [](ConfigParamList* l) { SetConfigValue(l, 0, 0, "0"); }, "k 0 2 3 4 5 6 7 8 9 10\n"},
      {"removed key becomes a comment", "a 1\nb 2\n",
       [](ConfigParamList* l) { l->param[0].markedForDeletion = 1; }, "#a 1\nb 2\n"},
      {"added key after the whole text", "a 1\n# end\n",
       [](ConfigParamList* l) {
         // AddConfigKey returns the new row (1 here, since "# end" is no key); the rebuilt text
         // puts the key after everything that was read.
         const int row = AddConfigKey(l, "b");
         SetConfigValue(l, row, 0, "2");
       },
       "a 1\n# end\nb 2\n"},
      {"added key on a line of its own", "a 1", [](ConfigParamList* l) { AddConfigKey(l, "b"); },
       "a 1\nb\n"},
      {"added key in an empty file", "",
       [](ConfigParamList* l) { SetConfigValue(l, AddConfigKey(l, "b"), 0, "2"); }, "b 2\n"},
      {"enable word", "dhcpClient Disable\n",
       [](ConfigParamList* l) { HandleEnableOrDisable(l, 0, 1); }, "dhcpClient Enable\n"},
  };
  // stdout is captured around the parse and the edit so that their messages are discarded.
  // RebuiltBody compares the text without the revision line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = NewList();
    testing::internal::CaptureStdout();
    ParseText(list.get(), c.text);
    if (c.edit != nullptr) c.edit(list.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(RebuiltBody(list.get()), c.expected);
  }
}

TEST(ConfigRewrite, RebuiltTextReadsBackWithTheNewValues) {
  auto list = NewList();
  ParseText(list.get(), "# c\nipv4Address 10.0.0.1\ndhcpClient Enable\n");
  // The comparison is with the value as read: equal text returns 0 and counts no change. A
  // differing text and the Disable word then bring the count to 2.
  EXPECT_EQ(ChangeConfigValueIfDifferent(list.get(), 0, 0, "10.0.0.1"), 0);
  EXPECT_EQ(list->cChangesMade, 0);
  EXPECT_EQ(ChangeConfigValueIfDifferent(list.get(), 0, 0, "10.0.0.9"), 1);
  EXPECT_EQ(HandleEnableOrDisable(list.get(), 1, 2), 0);
  EXPECT_EQ(list->cChangesMade, 2);
  ASSERT_EQ(BuildConfigOutput(list.get(), "now"), 0);
  const std::string out(list->outputBuffer, static_cast<size_t>(list->outputLength));
  // rfind with position 0 matches only at the start, so the revision line carrying the given time
  // must come first.
  EXPECT_EQ(out.rfind("#!# Revised now by ZUL TQ7Config\n", 0), 0u) << out;

  auto again = NewList();
  // Parsing the rebuilt output again shows that the written text reads back with the new values.
  ParseText(again.get(), out);
  char text[32];
  ASSERT_EQ(GetConfigString(again.get(), "ipv4Address", text), 0);
  EXPECT_STREQ(text, "10.0.0.9");
  ASSERT_EQ(GetConfigString(again.get(), "dhcpClient", text), 0);
  EXPECT_STREQ(text, "Disable");
}

// Each refused value returns -1 and counts no change. "k " plus 99 characters would make a
// 101-character line, while 98 characters fill exactly 100, so cChangesMade ends at 1.
TEST(ConfigRewrite, RefusesValuesThatWouldBreakTheLine) {
  auto list = NewList();
  ParseText(list.get(), "k v\n");
  testing::internal::CaptureStdout();
  const struct {
    const char* name;
    std::string value;
  } cases[] = {{"line feed", "a\nb 1"},
               {"carriage return", "a\rb"},
               {"tab", "a\tb"},
               {"unclosed quote would swallow the values after it", "\"a b"},
               {"line over 100 characters", std::string(99, 'x')},
               {"value over 100 characters", std::string(101, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetConfigValue(list.get(), 0, 0, c.value.c_str()), -1);
  }
  EXPECT_EQ(SetConfigValue(list.get(), 0, 0, std::string(98, 'x').c_str()), 0);
  // The list has one key, so row 1 is refused.
  EXPECT_EQ(SetConfigValue(list.get(), 1, 0, "x"), -1);
  // A key with a space, or one starting with "#", would not read back as the same key.
  EXPECT_EQ(AddConfigKey(list.get(), "two words"), -1);
  EXPECT_EQ(AddConfigKey(list.get(), "#hidden"), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(list->cChangesMade, 1);
}

// Runs against real files under the site root of ConfigSite; kFile and kBackupBase are board
// paths.
class ConfigFileOnDisk : public ::testing::Test {
 protected:
  static constexpr const char* kFile = "/home/admin/conf/test.conf";
  static constexpr const char* kBackupBase = "/home/admin/conf/backup/test.conf";

  // Parses the file, sets key 0's first value and rewrites it.
  int Rewrite(const char* value) {
    auto list = NewList(kFile, kBackupBase);
    testing::internal::CaptureStdout();
    DeconstructConfigFile(list.get(), 0);
    if (list->keys > 0) SetConfigValue(list.get(), 0, 0, value);
    const int result = ReconstructConfigFile(list.get());
    printed_ = testing::internal::GetCapturedStdout();
    return result;
  }
  // For example, Backup(7) is the base followed by ".bak07".
  std::string Backup(int n) const {
    char suffix[8];
    std::snprintf(suffix, sizeof(suffix), ".bak%02d", n);
    return std::string(kBackupBase) + suffix;
  }

  ConfigSite site_;
  std::string printed_;
};

// The first rewrite keeps the original text as .bak01. The second keeps the once-rewritten text,
// revision line included, as .bak02, and the file still holds a single revision line.
TEST_F(ConfigFileOnDisk, EveryRewriteKeepsTheOldFileAsTheNextBackup) {
  site_.Write(kFile, "# mine\nk 1\n");
  ASSERT_EQ(Rewrite("2"), 0);
  EXPECT_EQ(site_.Read(Backup(1)), "# mine\nk 1\n");
  EXPECT_NE(printed_.find("File update successful"), std::string::npos) << printed_;
  const std::string second = site_.Read(kFile);
  EXPECT_NE(second.find("# mine\nk 2\n"), std::string::npos) << second;

  ASSERT_EQ(Rewrite("3"), 0);
  EXPECT_EQ(site_.Read(Backup(2)), second);
  const std::string third = site_.Read(kFile);
  // The new revision line replaces the earlier one.
  EXPECT_EQ(third.find("#!# Revised"), 0u);
  EXPECT_EQ(third.find("\n#!# Revised"), std::string::npos) << third;
  EXPECT_NE(third.find("k 3\n"), std::string::npos);
  EXPECT_FALSE(site_.Exists(Backup(3)));
}

TEST_F(ConfigFileOnDisk, TakesTheFirstFreeNumberAndNoneWhenAll99AreTaken) {
  site_.Write(kFile, "k 1\n");
  for (int n = 1; n <= kConfigMaxBackups; ++n) {
    if (n != 7) site_.Write(Backup(n), "old\n");
  }
  ASSERT_EQ(Rewrite("2"), 0);
  EXPECT_EQ(site_.Read(Backup(7)), "k 1\n");

  ASSERT_EQ(Rewrite("3"), 0);
  EXPECT_NE(printed_.find("no backup taken"), std::string::npos) << printed_;
  EXPECT_NE(site_.Read(kFile).find("k 3\n"), std::string::npos);
  EXPECT_FALSE(site_.Exists(std::string(kBackupBase) + ".bak100"));
  EXPECT_EQ(site_.Read(Backup(99)), "old\n");
}

// A missing file parses to zero keys. The rewrite creates it with the added key, takes no backup
// of the absent old file, and the backup directory then exists.
TEST_F(ConfigFileOnDisk, MissingFileReadsEmptyAndIsCreatedWithoutBackup) {
  auto list = NewList(kFile, kBackupBase);
  ASSERT_EQ(DeconstructConfigFile(list.get(), 0), 0);
  EXPECT_EQ(list->keys, 0);
  SetConfigValue(list.get(), AddConfigKey(list.get(), "timezone"), 0, "UTC");
  testing::internal::CaptureStdout();
  ASSERT_EQ(ReconstructConfigFile(list.get()), 0);
  testing::internal::GetCapturedStdout();
  const std::string text = site_.Read(kFile);
  // Skips the revision line, which ends at the first line feed.
  EXPECT_EQ(text.substr(text.find('\n') + 1), "timezone UTC\n");
  EXPECT_FALSE(site_.Exists(Backup(1)));
  EXPECT_TRUE(site_.Exists("/home/admin/conf/backup"));
}

TEST_F(ConfigFileOnDisk, FileLongerThanTheBufferIsReportedAndNeverRewritten) {
  std::string text = "k 1\n";
  while (text.size() <= static_cast<size_t>(kConfigBufferSize)) text += "# filler line\n";
  text += "tail 2\n";
  site_.Write(kFile, text);
  auto list = NewList(kFile, kBackupBase);
  testing::internal::CaptureStdout();
  DeconstructConfigFile(list.get(), 0);
  const std::string readMessage = testing::internal::GetCapturedStdout();
  EXPECT_EQ(list->fileTruncated, 1);
  EXPECT_NE(readMessage.find("test.conf longer than 24000 bytes"), std::string::npos)
      << readMessage;
  EXPECT_EQ(FindKeyInConfigList(list.get(), "tail"), -1);

  SetConfigValue(list.get(), 0, 0, "2");
  testing::internal::CaptureStdout();
  // A truncated list is refused with -1: the file stays as written and no backup is made.
  EXPECT_EQ(ReconstructConfigFile(list.get()), -1);
  const std::string writeMessage = testing::internal::GetCapturedStdout();
  EXPECT_NE(writeMessage.find("not rewritten"), std::string::npos) << writeMessage;
  EXPECT_EQ(site_.Read(kFile), text);
  EXPECT_FALSE(site_.Exists(Backup(1)));
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Advances one byte past each match, so overlapping matches are counted as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(ConfigFileOnDisk, TenThousandChanges_LeaveOneRevisionLineAndASmallFile) {
  const std::string body = "# the site's address\nipv4Address 10.0.0.1\ndhcpClient disable\n";
  site_.Write(kFile, body);
  for (int i = 1; i <= 10000; ++i) {
    ASSERT_EQ(
        Rewrite(("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)).c_str()), 0)
        << "change " << i << ": " << printed_;
  }
  const std::string text = site_.Read(kFile);
  EXPECT_EQ(CountOf(text, "#!# Revised"), 1u) << text;
  EXPECT_LT(text.size(), body.size() + 100) << text;
  EXPECT_NE(text.find("# the site's address\nipv4Address 10.0.40.1\ndhcpClient disable\n"),
            std::string::npos)
      << text;
}

TEST_F(ConfigFileOnDisk, FileFullOfRevisionLines_IsStillRewritten) {
  // What an older firmware left: a note per change, up to the size of the buffer.
  std::string notes;
  const std::string note = "#!# Revised 01/02/2020 10:11:12 by ZUL TQ7Config\n";
  const std::string body = "ipv4Address 10.0.0.1\n";
  // Revision lines are repeated while the notes plus the body still fit in kConfigBufferSize, so
  // the file is read whole, not truncated.
  while (notes.size() + note.size() + body.size() <= static_cast<size_t>(kConfigBufferSize)) {
    notes += note;
  }
  site_.Write(kFile, notes + body);
  ASSERT_EQ(Rewrite("10.0.0.2"), 0) << printed_;
  const std::string text = site_.Read(kFile);
  // The rewrite keeps only one revision line, so the text shrinks and fits.
  EXPECT_EQ(CountOf(text, "#!# Revised"), 1u);
  EXPECT_NE(text.find("\nipv4Address 10.0.0.2\n"), std::string::npos) << text;
}

// One writer of its own process: sets `key` to `value` as siteconf set does.
int SetInChild(const char* file, const char* backup, const char* key, const char* value) {
  // Exit status 3 means the setup failed, 1 that the rewrite failed and 0 success. The 10000 ms
  // wait lets one child wait out the other instead of getting kConfigBusy.
  ConfigParamList* list = new ConfigParamList;
  InitConfigFile(list, file, backup, ftConfig);
  DeconstructConfigFile(list, 0);
  int row = FindKeyInConfigList(list, key);
  if (row < 0) row = AddConfigKey(list, key);
  if (row < 0 || SetConfigValue(list, row, 0, value) != 0) return 3;
  SetConfigLockWait(10000);
  return ReconstructConfigFile(list) == 0 ? 0 : 1;
}

TEST_F(ConfigFileOnDisk, TwoWritersAtOnce_BothChangesAreKeptEveryTime) {
  site_.Write(kFile, "a 0\nb 0\n");
  // In each of 100 rounds two children set "a" and "b" at the same moment; both values must be in
  // the file afterwards, so neither rewrite drops the other's change.
  for (int round = 1; round <= 100; ++round) {
    const std::string value = std::to_string(round);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    const char* keys[2] = {"a", "b"};
    for (int c = 0; c < 2; ++c) {
      children[c] = fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        // The child closes its copy of the write end first; otherwise its read would never see end
        // of file.
        close(go[1]);
        char start;
        // Each child blocks here until the parent closes the write end; both reads then return at
        // once, starting the two writers together.
        if (read(go[0], &start, 1) < 0) _exit(4);
        // Flushes stdout, then points it at /dev/null, so the children's messages stay out of the
        // test output.
        std::fflush(stdout);
        const int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        _exit(SetInChild(kFile, kBackupBase, keys[c], value.c_str()));
      }
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
    const std::string text = site_.Read(kFile);
    ASSERT_NE(text.find("\na " + value + "\n"), std::string::npos) << "round " << round << ":\n"
                                                                   << text;
    ASSERT_NE(text.find("\nb " + value + "\n"), std::string::npos) << "round " << round << ":\n"
                                                                   << text;
  }
}

TEST_F(ConfigFileOnDisk, WriterLockHeldElsewhere_TheRewriteWaitsBrieflyAndReportsBusy) {
  site_.Write(kFile, "k 1\n");
  const int held = open(site_.Path(std::string(kFile) + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // With a 50 ms wait, the rewrite gives up with kConfigBusy and leaves the file untouched.
  SetConfigLockWait(50);
  EXPECT_EQ(Rewrite("2"), kConfigBusy);
  EXPECT_EQ(site_.Read(kFile), "k 1\n");
  // Closing the descriptor releases the lock, so the next rewrite succeeds.
  close(held);
  EXPECT_EQ(Rewrite("2"), 0);
  // Restores the default wait so that later tests are not affected.
  SetConfigLockWait(kConfigLockWaitMs);
  EXPECT_NE(site_.Read(kFile).find("\nk 2\n"), std::string::npos);
}

TEST_F(ConfigFileOnDisk, TextThatWouldOutgrowTheBufferIsNotWritten) {
  std::string text = "k 1\n";
  while (text.size() < static_cast<size_t>(kConfigBufferSize) - 10) text += "# filler\n";
  site_.Write(kFile, text);
  ASSERT_EQ(Rewrite("2"), -1);  // the revision line no longer fits
  EXPECT_EQ(site_.Read(kFile), text);
  EXPECT_FALSE(site_.Exists(Backup(1)));
}

TEST_F(ConfigFileOnDisk, OpenFlagIsRaisedOnlyWhileTheFileIsOpen) {
  // A local record stands in for the shared memory pointer so that ucConfigFileOpen can be read
  // here; the saved pointer is put back at the end.
  CommonVolatileMemory volatileRecord{};
  CommonVolatileMemory* saved = ptrCommonVolatileMemory;
  ptrCommonVolatileMemory = &volatileRecord;
  site_.Write(kFile, "k 1\n");
  char path[512];
  // OpenConfigFile is given the path as mapped under the site root.
  ASSERT_TRUE(platform::SitePath(kFile, path));
  const int fd = OpenConfigFile(path, O_RDONLY);
  EXPECT_EQ(volatileRecord.ucConfigFileOpen, 1);
  CloseConfigFile(fd);
  EXPECT_EQ(volatileRecord.ucConfigFileOpen, 0);
  // A full rewrite must also leave the flag at 0.
  ASSERT_EQ(Rewrite("2"), 0);
  EXPECT_EQ(volatileRecord.ucConfigFileOpen, 0);
  ptrCommonVolatileMemory = saved;
}

TEST(ConfigFiles, ShortNamesResolveToTheTable) {
  const struct {
    const char* shortName;
    const char* file;
    const char* backup;
  } cases[] = {
      {"ipv4", "/home/admin/conf/ipv4.conf", "/home/admin/conf/backup/ipv4.conf"},
      {"ipv6", "/home/admin/conf/ipv6.conf", "/home/admin/conf/backup/ipv6conf"},
      {"resolv", "/etc/resolv.conf", "/home/admin/conf/backup/resolv.conf"},
      {"interfaces", "/etc/network/interfaces", "/home/admin/conf/backup/interfaces"},
      {"timezone", "/home/admin/conf/timezone.conf", "/home/admin/conf/backup/timezone.conf"},
      {"fwserv", "/home/admin/conf/fwserv.conf", "/home/admin/conf/backup/fwserv.conf"},
      {"mail", "/home/admin/conf/mail.conf", "/home/admin/conf/backup/mail.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortName);
    // Each short name must resolve to its file and backup base as listed. A file name such as
    // "ipv4.conf" and a null name both give null.
    const ConfigFileEntry* entry = FindConfigFile(c.shortName);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->fileName, c.file);
    EXPECT_STREQ(entry->backupName, c.backup);
  }
  EXPECT_EQ(FindConfigFile("ipv4.conf"), nullptr);
  EXPECT_EQ(FindConfigFile(nullptr), nullptr);
}

}  // namespace
