/*
 * Checks Base64Encode and Base64Decode in both directions against known vectors. It also covers a
 * long input, malformed text, and buffers one byte too small.
 */
#include "common/util/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// RFC 4648 section 10 vectors.
const struct {
  const char* plain;
  const char* encoded;
} kVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
};

TEST(Base64, KnownAnswersBothWays) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.plain);
    const size_t length = strlen(v.plain);
    char text[64];
    ASSERT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(v.plain), length, text, sizeof text), 0);
    EXPECT_STREQ(text, v.encoded);

    uint8_t data[64];
    // The 0xCC fill shows whether the terminating zero after the decoded bytes is really written.
    std::memset(data, 0xCC, sizeof data);
    // A nonzero start value shows that the count is overwritten.
    size_t decoded = 99;
    ASSERT_EQ(Base64Decode(v.encoded, data, sizeof data, &decoded), 0);
    EXPECT_EQ(decoded, length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), decoded), v.plain);
    EXPECT_EQ(data[decoded], 0);  // the terminating zero
  }
}

TEST(Base64, LongInputHasNoLineBreaks) {
  uint8_t data[200];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 7);
  // Base64EncodedSize(200) is 67 quanta of 4 plus the terminator, 269 bytes; the text fills all of
  // it but the terminator.
  char text[Base64EncodedSize(sizeof data)];
  ASSERT_EQ(Base64Encode(data, sizeof data, text, sizeof text), 0);
  EXPECT_EQ(strlen(text), sizeof text - 1);
  EXPECT_EQ(std::strchr(text, '\n'), nullptr);

  // Base64DecodedSize(268) is 67 * 3 + 3 = 204 bytes, enough for the 200 bytes and the terminator.
  uint8_t back[Base64DecodedSize(sizeof text - 1)];
  size_t length = 0;
  ASSERT_EQ(Base64Decode(text, back, sizeof back, &length), 0);
  ASSERT_EQ(length, sizeof data);
  EXPECT_EQ(std::memcmp(back, data, length), 0);
}

TEST(Base64, MalformedTextIsAFailedDecode) {
  // Lengths that are not a multiple of 4, a character outside the alphabet, '=' before the end,
  // and "====", whose first two '=' are checked as digits and fail.
  const char* malformed[] = {"Zm9", "Zm9vY", "Zm!v", "====", "Zg==Zg==", "Zg=", "*"};
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    uint8_t data[32];
    // 77 shows that a failure resets the count to 0.
    size_t length = 77;
    EXPECT_EQ(Base64Decode(text, data, sizeof data, &length), -1);
    EXPECT_EQ(length, 0u);
  }
}

TEST(Base64, TooSmallBuffersFailWithoutWritingPastThem) {
  uint8_t guarded[8];
  std::memset(guarded, 0xCC, sizeof guarded);
  size_t length = 0;
  // "foobar" needs 6 bytes and its terminator: 6 are offered.
  EXPECT_EQ(Base64Decode("Zm9vYmFy", guarded, 6, &length), -1);
  EXPECT_EQ(guarded[6], 0xCC);
  EXPECT_EQ(guarded[7], 0xCC);

  char text[10];
  std::memset(text, '#', sizeof text);
  // Six bytes encode to 8 characters plus the terminator, so a size of 8 is refused and 9
  // succeeds.
  EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, text, 8), -1);
  EXPECT_EQ(text[8], '#');
  EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, text, 9), 0);
  EXPECT_STREQ(text, "Zm9vYmFy");
}

}  // namespace
