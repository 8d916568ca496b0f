/*
 * Checks the alarm mail text helpers against fixed expected strings: alarm sentences built from an
 * OID, a value and a virtual-string count, device suffixes by entity number, subject words by
 * alarm state, alarm and test bodies byte for byte, and the conversion of line ends to CR LF. Most
 * tests fill the output buffer with 0x5c past the limit they pass, then check those bytes are
 * untouched, to prove each builder stays inside its limit. The body tests share one fixture whose
 * site facts each test may blank or lengthen before building.
 */
#include "mibagent/mail/mail_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "mibagent/mail/email_message.h"

namespace {

// Copies each component into the next slot and counts it in usOIDLength, so a list of 17
// components gives a length of 17; the list must fit the OID's value array, since nothing here
// bounds the index.
OID MakeOid(std::initializer_list<uint16_t> components) {
  OID oid{};
  for (uint16_t c : components) oid.usOIDValue[oid.usOIDLength++] = c;
  return oid;
}

// 1.3.6.1.4.1.61937.1.1.1.4 (battery agent) and the other subtrees of the maker.
#define BAT 1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4
#define REM 1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 5

// Each case names the column or table shape under test; the returned count must equal the expected
// length, so a builder that writes the right text but reports a different size still fails.
TEST(AlarmSentence, SuffixByOidShapeAndColumn) {
  const struct {
    const char* name;
    const char* text;
    OID oid;
    int16_t value;
    int virtualStrings;
    const char* expected;
  } cases[] = {
      {"jar voltage: two decimals and VDC", "Jar Voltage", MakeOid({BAT, 4, 1, 7, 2, 7}), 1355, 1,
       "Jar Voltage, String 2, Jar 7, 13.55 VDC"},
      {"jar temperature", "Jar Temp", MakeOid({BAT, 4, 1, 8, 1, 3}), 25, 1,
       "Jar Temp, String 1, Jar 3,  25 C"},
      {"jar admittance percent", "Jar Admittance", MakeOid({BAT, 4, 1, 13, 1, 3}), 80, 1,
       "Jar Admittance, String 1, Jar 3,  80 %"},
      {"other jar column: blanks over the comma", "Jar Status", MakeOid({BAT, 4, 1, 15, 1, 3}), 3,
       1, "Jar Status, String 1, Jar 3  "},
      {"string voltage: one decimal", "String Voltage", MakeOid({BAT, 3, 1, 6, 3}), 5432, 1,
       "String Voltage, String 3, 543.2 VDC"},
      {"string voltage without reading", "String Voltage", MakeOid({BAT, 3, 1, 6, 3}), 32100, 1,
       "String Voltage, String 3, NA VDC"},
      {"string current: signed, three decimals", "String Current", MakeOid({BAT, 3, 1, 7, 1}),
       -1500, 1, "String Current, String 1, -1.500 Amps"},
      {"string delta: three decimals", "Jar Delta", MakeOid({BAT, 3, 1, 10, 1}), 250, 1,
       "Jar Delta, String 1, 0.250 VDC"},
      {"other string column", "String Ripple", MakeOid({BAT, 3, 1, 12, 1}), 5, 1,
       "String Ripple, String 1  "},
      {"virtual string, lettered", "VS Voltage", MakeOid({BAT, 6, 1, 6, 65}), 480, 2,
       "VS Voltage, Virtual String A, 48.0 VDC"},
      {"virtual string, numbered", "VS Voltage", MakeOid({BAT, 6, 1, 6, 2}), 480, 3,
       "VS Voltage, Virtual String 2, 48.0 VDC"},
      {"virtual jar", "VJ Voltage", MakeOid({BAT, 7, 1, 7, 2, 4}), 1234, 1,
       "VJ Voltage, Virtual String B, Jar 4, 12.34 VDC"},
      {"remote input", "Input", MakeOid({REM, 1, 1, 1, 1, 5, 112}), 1, 1, "Input, RIM 2"},
      {"remote table 1.4", "Output", MakeOid({REM, 1, 4, 1, 1, 5, 121}), 1, 1, "Output, ROM 1"},
      // The thermal objects as served: system status .1.3.2.1.1.0, group column 13
      // (thermal runaway) of group 3, temperature column 6 of group 3, probe 2.
      {"thermal status, major", "Thermalink", MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 1, 0}),
       2, 1, "Thermalink, Major Alarm(s)"},
      {"thermal status, trouble", "Thermalink",
       MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 1, 0}), 5, 1, "Thermalink, Trouble"},
      {"thermal status, normal", "Thermalink", MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 1, 0}),
       1, 1, "Thermalink"},
      {"thermal group", "Thermal Runaway",
       MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 3, 1, 13, 3}), 2, 1,
       "Thermal Runaway, Thermalink Group 3"},
      {"thermal temperature", "Temperature",
       MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 3, 2, 1, 4, 1, 6, 3, 2}), 655, 1,
       "Temperature, Thermalink Group 3, Temperature 2"},
      {"entity status of an FCS", "Com",
       MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 1, 1, 1, 1, 1, 131}), 2, 1, "Com, FCS 1"},
      {"outside the maker subtree: text only", "Other",
       MakeOid({1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1, 7, 1}), 3, 1, "Other"},
  };
  // out has exactly kMailSentenceChars bytes, so every expected sentence must fit that limit with
  // its terminator.
  for (const auto& c : cases) {
    char out[kMailSentenceChars];
    const int n = BuildAlarmSentence(out, sizeof(out), c.text, c.oid, c.value, c.virtualStrings);
    EXPECT_STREQ(out, c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(std::string(c.expected).size())) << c.name;
  }
}

// The OID carries the largest component values and the value is the lowest int16_t, giving the
// longest possible suffix, so this probes the upper bound of the output.
TEST(AlarmSentence, LongestTextAndSuffixStayInsideTheBuffer) {
  const std::string text(40, 'x');  // longer than an entry holds: cut at 32
  char out[kMailSentenceChars + 4];
  std::memset(out, 0x5c, sizeof(out));
  BuildAlarmSentence(out, kMailSentenceChars, text.c_str(), MakeOid({BAT, 7, 1, 7, 65535, 65535}),
                     -32768, 2);
  // The 40 characters come out as 32 followed by the comma that begins the suffix, so the text is
  // cut before the suffix is added.
  EXPECT_EQ(std::string(out).substr(0, 33), std::string(32, 'x') + ",");
  // Only the bytes from kMailSentenceChars onward are checked: the builder was told the buffer
  // ends there, so anything it wrote past that would change a 0x5c.
  for (size_t i = kMailSentenceChars; i < sizeof(out); ++i) EXPECT_EQ(out[i], 0x5c);
}

// Only the string table (column shape 3) and the jar table (4) yield a string number; the
// virtual-string and remote OIDs give 0 here even though their rows carry a number.
TEST(AlarmSentence, StringNumberOnlyForStringAndJarTables) {
  EXPECT_EQ(AlarmStringNumber(MakeOid({BAT, 4, 1, 7, 2, 7})), 2);
  EXPECT_EQ(AlarmStringNumber(MakeOid({BAT, 3, 1, 6, 3})), 3);
  EXPECT_EQ(AlarmStringNumber(MakeOid({BAT, 6, 1, 6, 2})), 0);
  EXPECT_EQ(AlarmStringNumber(MakeOid({REM, 1, 1, 1, 1, 5, 112})), 0);
}

// The cases sit on each edge of each range: 111 to 114, 121 to 124, 131 to 136 and 141 to 142 give
// a lettered device and its number, while 110, 115, 137, 143 and 0 give an empty string.
TEST(DeviceString, RangesOfEachKind) {
  const struct {
    int entity;
    const char* expected;
  } cases[] = {{110, ""},        {111, ", RIM 1"}, {114, ", RIM 4"}, {115, ""}, {121, ", ROM 1"},
               {124, ", ROM 4"}, {131, ", FCS 1"}, {136, ", FCS 6"}, {137, ""}, {141, ", UGM 1"},
               {142, ", UGM 2"}, {143, ""},        {0, ""}};
  for (const auto& c : cases) {
    // Starting from "junk" proves that an entity outside every range still overwrites the buffer
    // with an empty string rather than leaving it as it was.
    char out[16] = "junk";
    GetDeviceString(out, sizeof(out), c.entity);
    EXPECT_STREQ(out, c.expected) << c.entity;
  }
}

// States 1 to 7 have words; 0 and 8, one past each end, give an empty word.
TEST(AlarmSubject, WordByState) {
  const char* const words[] = {"",         "Restored",  "New HIHI",  "New HI", "New LO",
                               "New LOLO", "New Major", "New Minor", ""};
  for (int state = 0; state <= 8; ++state) EXPECT_STREQ(AlarmSubjectWord(state), words[state]);
  char subject[80];
  // State 2 gives "New HIHI", and the subject is that word, " Alarm - " and the sentence, as the
  // expected string shows.
  BuildAlarmSubject(subject, sizeof(subject), 2, "Jar Voltage, String 1, Jar 3, 16.50 VDC");
  EXPECT_STREQ(subject, "New HIHI Alarm - Jar Voltage, String 1, Jar 3, 16.50 VDC");
}

// The buffer is 8 bytes longer than the kMailBodyChars each test passes, leaving room to detect
// writes past the limit.
class MailBody : public ::testing::Test {
 protected:
  MailSiteFacts facts_{"North Site", "Basement", "String 1", "10.0.0.5"};
  char body_[kMailBodyChars + 8];
};

TEST_F(MailBody, AlarmMailByteForByte) {
  // The last two arguments come out as the r: and i: numbers of the reference tag at the end of
  // the notice line.
  BuildAlarmBody(body_, kMailBodyChars, "New HIHI Alarm - Jar Voltage", "10:11:12 3-4-2026", facts_,
                 7, 42);
  EXPECT_STREQ(body_,
               "\r\nNew HIHI Alarm - Jar Voltage \n"
               "\nAlarm Time 10:11:12 3-4-2026\n"
               "\nSite Name: North Site \n"
               "Location: Basement \n"
               "String Name: String 1 \n"
               "\nDetailed information is available at: http://10.0.0.5/ \n"
               "\nDo not reply to this email.     [ref r:7 i:42]"
               // The line's text is written with a 36-byte limit: a site name of more
               // than one character always cuts it, but never its line break.
               "\nMessage from North Site Site Contr\n"
               "Arvane Instruments, LLC.\r\n");
}

// A null site name removes both the "Site Name" line with its leading blank line and the "Message
// from" line, and a null string name removes the "String Name" line; the location then follows the
// alarm time with no blank line between.
TEST_F(MailBody, NoSiteEntityAndNoString_LeaveTheirLinesOut) {
  facts_.siteName = nullptr;
  facts_.stringName = nullptr;
  BuildAlarmBody(body_, kMailBodyChars, "Restored Alarm - X", "t", facts_, 0, 1);
  EXPECT_STREQ(body_,
               "\r\nRestored Alarm - X \n"
               "\nAlarm Time t\n"
               "Location: Basement \n"
               "\nDetailed information is available at: http://10.0.0.5/ \n"
               "\nDo not reply to this email.     [ref r:0 i:1]"
               "Arvane Instruments, LLC.\r\n");
}

// The cut line is a newline and 34 characters, 35 in all, which with its terminator fills the
// 36-byte limit the body uses for it.
TEST_F(MailBody, LongSiteName_CutsTheMessageFromLineAt35Characters) {
  facts_.siteName = "A very long site name indeed";
  BuildAlarmBody(body_, kMailBodyChars, "S", "t", facts_, 0, 1);
  const std::string body(body_);
  const std::string cut = "\nMessage from A very long site name";
  EXPECT_EQ(cut.size(), 35u);
  EXPECT_NE(body.find(cut + "\nArvane Instruments, LLC.\r\n"), std::string::npos)
      << "the cut keeps the line break: the maker line stays a line of its own";
}

// A test body writes "Test Time" for "Alarm Time" and carries neither the "String Name" line nor
// the reference tag after the notice.
TEST_F(MailBody, TestMailByteForByte) {
  BuildTestBody(body_, kMailBodyChars, "Email Test", "10:11:12 3-4-2026", facts_);
  EXPECT_STREQ(body_,
               "\r\nEmail Test \n"
               "\nTest Time 10:11:12 3-4-2026\n"
               "\nSite Name: North Site \n"
               "Location: Basement \n"
               "\nDetailed information is available at: http://10.0.0.5/ \n"
               "\nDo not reply to this email."
               // The line's text is written with a 36-byte limit: a site name of more
               // than one character always cuts it, but never its line break.
               "\nMessage from North Site Site Contr\n"
               "Arvane Instruments, LLC.\r\n");
}

// Texts of 400 characters overflow the body; the result must be exactly kMailBodyChars - 1
// characters plus the terminator, and nothing past the limit may be written.
TEST_F(MailBody, LongTexts_StayInside512Bytes) {
  const std::string longText(400, 'y');
  facts_.location = longText.c_str();
  facts_.stringName = longText.c_str();
  std::memset(body_, 0x5c, sizeof(body_));
  BuildAlarmBody(body_, kMailBodyChars, longText.c_str(), "t", facts_, 1, 2);
  EXPECT_EQ(std::strlen(body_), static_cast<size_t>(kMailBodyChars - 1));
  for (size_t i = kMailBodyChars; i < sizeof(body_); ++i) EXPECT_EQ(body_[i], 0x5c);
}

// Every bare LF and bare CR becomes CR LF, an existing CR LF stays two bytes, LF then CR counts as
// two line ends, and a lone dot is not escaped here.
TEST(SmtpLines, EveryLineEndGoesOutAsCrLfWithTheTextUnchanged) {
  const struct {
    const char* name;
    const char* text;
    const char* wire;
  } cases[] = {
      {"bare LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF kept as it is", "a\r\nb", "a\r\nb"},
      {"bare CR", "a\rb", "a\r\nb"},
      {"the body's mix", "\r\nEmail Test \n\nTest Time x\n",
       "\r\nEmail Test \r\n\r\nTest Time x\r\n"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"a dot line is left to the SMTP layer", ".\n", ".\r\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    const size_t n = ToSmtpLines(out, sizeof(out), c.text);
    EXPECT_STREQ(out, c.wire) << c.name;
    EXPECT_EQ(n, std::strlen(c.wire)) << c.name;
  }
}

// A body of kMailBodyChars - 1 bare LFs is the worst case: each doubles, giving 2 *
// (kMailBodyChars - 1) bytes plus the terminator, which fits inside the 2 * kMailBodyChars passed.
TEST(SmtpLines, FullBodyWithBareLineEnds_FitsTheWireBufferAndStopsWithinIt) {
  char body[kMailBodyChars];
  std::memset(body, '\n', sizeof(body) - 1);
  body[sizeof(body) - 1] = '\0';
  char wire[2 * kMailBodyChars + 8];
  std::memset(wire, 0x5c, sizeof(wire));
  EXPECT_EQ(ToSmtpLines(wire, 2 * kMailBodyChars, body), 2u * (kMailBodyChars - 1));
  for (size_t i = 2 * kMailBodyChars; i < sizeof(wire); ++i) EXPECT_EQ(wire[i], 0x5c);
  // No room: a line end is never cut in half.
  char small[4];
  // Four bytes hold "a", CR, LF and the terminator; "b" no longer fits, so it is dropped and the
  // count is 3.
  EXPECT_EQ(ToSmtpLines(small, sizeof(small), "a\nb"), 3u);
  EXPECT_STREQ(small, "a\r\n");
}

}  // namespace
