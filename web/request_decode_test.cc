/*
 * Checks the two body decoders and the output buffer against tables of cases. Each decoder row
 * gives a body, the status it must return and, optionally, one field whose decoded value is then
 * read back through Get. The form and JSON tables cover escapes, empty and valueless fields,
 * duplicates and each size limit. The OutBuffer tests cover JSON and label escaping, refusal at
 * the buffer's end with canary bytes behind it, and fixed-point formatting of scaled readings.
 */
#include "web/request_decode.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "web/out_buffer.h"

namespace {

struct DecodeCase {
  const char* body;
  DecodeStatus status;
  const char* name;   // a field to look at, or null
  const char* value;  // its expected value (null: absent)
};

TEST(DecodeForm, DecodesEscapesAndRefusesWhatDoesNotFit) {
  // One byte past the value limit: kMaxFieldValue counts the terminator, so kMaxFieldValue 'x'
  // bytes need one byte more than a field holds and must give kValueTooLong rather than a cut
  // value.
  const std::string longValue = "v=" + std::string(kMaxFieldValue, 'x');
  // The same for names: kMaxFieldName 'n' bytes leave no room for the terminator.
  const std::string longName = std::string(kMaxFieldName, 'n') + "=1";
  std::string many;
  // i runs from 0 to kMaxRequestFields inclusive, so the body carries kMaxRequestFields + 1
  // distinct names, one more than the table holds, and ends with a trailing '&'.
  for (int i = 0; i <= kMaxRequestFields; ++i) many += "f" + std::to_string(i) + "=1&";
  const DecodeCase cases[] = {
      {"password=kiwi", DecodeStatus::kOk, "password", "kiwi"},
      {"a=1&b=two+words&c=%2F%26%3d", DecodeStatus::kOk, "c", "/&="},
      {"a=1&b=two+words", DecodeStatus::kOk, "b", "two words"},
      {"a=1&&b=2&", DecodeStatus::kOk, "b", "2"},
      {"flag", DecodeStatus::kOk, "flag", ""},
      {"a=%4", DecodeStatus::kBadEscape, nullptr, nullptr},
      {"a=%zz", DecodeStatus::kBadEscape, nullptr, nullptr},
      {"a=%00", DecodeStatus::kBadEscape, nullptr, nullptr},
      {"a=1&a=2", DecodeStatus::kDuplicateName, nullptr, nullptr},
      {longValue.c_str(), DecodeStatus::kValueTooLong, nullptr, nullptr},
      {longName.c_str(), DecodeStatus::kNameTooLong, nullptr, nullptr},
      {many.c_str(), DecodeStatus::kTooManyFields, nullptr, nullptr},
  };
  for (const DecodeCase& c : cases) {
    RequestFields fields;
    EXPECT_EQ(DecodeForm(c.body, std::strlen(c.body), &fields), c.status) << c.body;
    // Error rows carry a null name, so only their status is checked; ASSERT ends the test when a
    // field is missing instead of handing null to EXPECT_STREQ.
    if (c.name != nullptr) {
      ASSERT_NE(fields.Get(c.name), nullptr) << c.body;
      EXPECT_STREQ(fields.Get(c.name), c.value) << c.body;
    }
  }
}

TEST(DecodeForm, StopsAtTheGivenLengthNotAtATerminator) {
  // Not terminated: with length 3 only "a=1" is inside the body, so any reading past the given
  // length would find b.
  const char body[] = {'a', '=', '1', '&', 'b', '=', '2'};
  RequestFields fields;
  ASSERT_EQ(DecodeForm(body, 3, &fields), DecodeStatus::kOk);
  EXPECT_EQ(fields.count, 1);
  EXPECT_EQ(fields.Get("b"), nullptr);
}

TEST(DecodeJsonObject, TakesFlatObjectsOnly) {
  const DecodeCase cases[] = {
      {"{\"password\":\"otter\"}", DecodeStatus::kOk, "password", "otter"},
      {" { \"n\" : 12 , \"on\":true, \"x\":null } ", DecodeStatus::kOk, "n", "12"},
      {"{\"on\":false}", DecodeStatus::kOk, "on", "false"},
      {"{\"x\":null}", DecodeStatus::kOk, "x", ""},
      {"{\"t\":\"a\\\"b\\\\c\\u00e9\"}", DecodeStatus::kOk, "t", "a\"b\\c\xc3\xa9"},
      {"{}", DecodeStatus::kOk, nullptr, nullptr},
      {"{\"a\":{\"b\":1}}", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":[1]}", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":1,}", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":1} x", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":\"\\u0000\"}", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":\"\\ud800\"}", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":\"unterminated}", DecodeStatus::kBadJson, nullptr, nullptr},
      {"{\"a\":1,\"a\":2}", DecodeStatus::kDuplicateName, nullptr, nullptr},
      {"[1,2]", DecodeStatus::kBadJson, nullptr, nullptr},
  };
  for (const DecodeCase& c : cases) {
    RequestFields fields;
    EXPECT_EQ(DecodeJsonObject(c.body, std::strlen(c.body), &fields), c.status) << c.body;
    if (c.name != nullptr) {
      ASSERT_NE(fields.Get(c.name), nullptr) << c.body;
      EXPECT_STREQ(fields.Get(c.name), c.value) << c.body;
    }
  }
}

TEST(OutBuffer, EscapesJsonAndLabelTextsAndNeverWritesPastTheEnd) {
  char data[128];
  OutBuffer out(data, sizeof data);
  out.AppendJsonString("a\"b\\c\n\x01\xff\xc3\xa9");
  EXPECT_STREQ(out.data(), "\"a\\\"b\\\\c\\u000a\\u0001?\xc3\xa9\"");
  out.Clear();
  // Quotes, backslashes and the newline are escaped for the label, and the tab together with the
  // incomplete trailing \xc3 byte leave a single '?' at the end.
  out.AppendLabelValue("String 1, \"Jar\" 2\\\n\t\xc3");
  EXPECT_STREQ(out.data(), "String 1, \\\"Jar\\\" 2\\\\\\n?");

  // Four canary bytes lie past the 8 bytes handed to OutBuffer, so any write beyond its stated
  // size shows up in them.
  char small[8 + 4];
  std::memset(small, '#', sizeof small);
  OutBuffer tight(small, 8);
  tight.Append("1234");
  tight.Appendf("%s", "5678");  // needs 9 bytes with the terminator
  EXPECT_TRUE(tight.overflowed());
  // The append that does not fit leaves the earlier text whole and terminated: no part of "5678"
  // appears.
  EXPECT_STREQ(tight.data(), "1234");
  EXPECT_EQ(std::string(small + 8, 4), "####") << "canary bytes after the buffer";
}

TEST(OutBuffer, WritesNumbersAndScaledReadingsAsTheFormatWould) {
  const struct {
    long value;
    int divisor;
    const char* text;
  } cases[] = {{0, 1, "0"},
               {-5, 1, "-5"},
               {32100, 1, "32100"},
               {13620, 1000, "13.620"},
               {5, 100, "0.05"},
               {-45, 10, "-4.5"},
               {-1, 1000, "-0.001"},
               {1400, 100, "14.00"},
               {-32768, 10, "-3276.8"},
               {2147483647L, 1, "2147483647"}};
  for (const auto& c : cases) {
    char data[32];
    OutBuffer out(data, sizeof data);
    // The divisor sets the decimal places: 13620 over 1000 prints 13.620 with its trailing zero
    // kept, and -1 over 1000 keeps its sign as -0.001 although the whole part is zero.
    out.AppendScaled(c.value, c.divisor);
    EXPECT_STREQ(out.data(), c.text) << c.value << " / " << c.divisor;
  }
}

}  // namespace
