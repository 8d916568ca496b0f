/*
 * Table-driven tests for the text helpers; buffers are pre-filled with '#' or 0xCC so each test
 * can also check that nothing is written outside the expected bytes.
 */
#include "common/util/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FindSubString, StopsAtTheEndOrAtTheStopCharacter) {
  // "#strings,2\r\n" is 12 bytes, so "#jars" starts at 12; "$" sits at 22, and "#hidden" at 25
  // after "$\r\n".
  const char* setup = "#strings,2\r\n#jars,24\r\n$\r\n#hidden,1\r\n";
  struct Case {
    const char* pattern;
    char stop;
    long offset;  // -1 = not found
  } cases[] = {
      {"#jars", '$', 12}, {"#strings", 0, 0}, {"#hidden", '$', -1},
      {"#hidden", 0, 25}, {"#none", 0, -1},   {"", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const char* found = FindSubString(setup, c.pattern, c.stop);
    // A stop of '$' ends the scan at offset 22, so "#hidden" is found only with stop 0.
    EXPECT_EQ(found == nullptr ? -1 : found - setup, c.offset);
  }
  EXPECT_EQ(FindSubString(nullptr, "x", 0), nullptr);
}

TEST(NextLine, FindsTheNextLineBeforeTheEndMarker) {
  const char* text = "a,1\r\nb,2\r\n$\r\nc";
  const char* second = NextLine(text);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, 'b');
  const char* marker = NextLine(second);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(*marker, '$');
  // From the '$' line the scan ends at once on '$', so the end marker has no next line.
  EXPECT_EQ(NextLine(marker), nullptr);
  EXPECT_EQ(NextLine("no line end"), nullptr);
  EXPECT_EQ(NextLine("lone\r"), nullptr);
}

TEST(CopyString, AlwaysTerminatesInsideTheDestination) {
  struct Case {
    const char* source;
    size_t size;
    const char* expected;
  } cases[] = {
      {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
      {"hello", 1, ""},       {nullptr, 4, ""},
  };
  for (const Case& c : cases) {
    char destination[12];
    std::memset(destination, '#', sizeof destination);
    CopyString(destination, c.source, c.size);
    EXPECT_STREQ(destination, c.expected);
    // Each size is at most 10 and destination holds 12 bytes, so destination[size] is in range and
    // must still be '#'.
    EXPECT_EQ(destination[c.size], '#') << "wrote past size " << c.size;
  }
  char untouched = '#';
  CopyString(&untouched, "x", 0);
  EXPECT_EQ(untouched, '#');
}

TEST(CopyText, FillsTheWholeFieldAndAlwaysTerminates) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"abc", "abc"}, {"abcdefg", "abcdefg"}, {"abcdefgh", "abcdefg"}, {"", ""}, {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char field[8];
    std::memset(field, '#', sizeof field);
    // field has 8 bytes, so at most 7 characters are kept: "abcdefgh" becomes "abcdefg".
    CopyText(field, c.text);
    EXPECT_STREQ(field, c.expected);
    for (size_t i = std::strlen(c.expected); i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << i;
  }
}

TEST(StripCommas, ReplacesCommasAmongTheFirst32) {
  struct Case {
    std::string text;
    int result;
    std::string after;
  } cases[] = {
      {"String 1, east", 1, "String 1  east"},
      {"no commas", 0, "no commas"},
      {std::string(32, 'a'), 0, std::string(32, 'a')},
      {std::string(33, 'a'), -1, std::string(33, 'a')},
      {std::string(32, 'a') + ",", -1, std::string(32, 'a') + ","},  // 33rd is kept
      {std::string(31, 'a') + ",b,c", 1, std::string(31, 'a') + " b,c"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[64];
    // 64 bytes keep the 33- and 35-character texts whole, so characters past the 32nd can be
    // checked.
    CopyString(text, c.text.c_str(), sizeof text);
    EXPECT_EQ(StripCommas(text), c.result);
    EXPECT_EQ(std::string(text), c.after);
  }
}

TEST(HexInput, ChecksAndConvertsPairs) {
  EXPECT_EQ(CheckForHex("00aFf9", 6), 1);
  EXPECT_EQ(CheckForHex("00g0", 4), 0);
  EXPECT_EQ(CheckForHex("", 0), 0);
  EXPECT_EQ(CheckForHex("ab", 4), 0);  // stops at the terminator

  unsigned char bytes[4] = {0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_EQ(ConvertASCIItoHex("1aF0", bytes, 4), 0);
  EXPECT_EQ(bytes[0], 0x1A);
  EXPECT_EQ(bytes[1], 0xF0);
  // bytes[2] still holding 0xCC shows that only length / 2 bytes were written.
  EXPECT_EQ(bytes[2], 0xCC);

  unsigned char untouched[2] = {0xCC, 0xCC};
  EXPECT_EQ(ConvertASCIItoHex("1x", untouched, 2), -1);
  EXPECT_EQ(ConvertASCIItoHex("123", untouched, 3), -1);
  // Both failures, a non-hex character and an odd length, leave the output untouched.
  EXPECT_EQ(untouched[0], 0xCC);
}

}  // namespace
