/*
 * Checks each packing helper against fixed byte patterns, with guard bytes around every write, and
 * round trips each value through matching pairs of orders.
 */
#include "common/util/byte_pack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Decoding reads from an odd address on purpose: the helpers must never depend on
// the alignment that a cast to a wider type would need on the ARM target.
TEST(BytePack, ReadsEachNamedOrderAtAnyAlignment) {
  // The leading 0xEE byte with alignas(4) puts b one byte past a four-byte boundary.
  alignas(4) const uint8_t raw[] = {0xEE, 0x12, 0x34, 0x56, 0x78};
  const uint8_t* b = raw + 1;
  EXPECT_EQ(CharsToInt(b), 0x1234);
  EXPECT_EQ(CharsToShortHL(b), 0x1234);
  EXPECT_EQ(CharsToIntLH(b), 0x3412);
  EXPECT_EQ(CharsToShortLH(b), 0x3412);
  EXPECT_EQ(CharsToShort(b), 0x3412);
  EXPECT_EQ(CharsToLong(b), 0x12345678u);
  EXPECT_EQ(CharsToLongLH(b), 0x78563412u);

  // HL reads 0xFFFE, which is -2; LH reads 0xFEFF, which is -257.
  const uint8_t negative[] = {0xFF, 0xFE};
  EXPECT_EQ(CharsToShortHL(negative), -2);
  EXPECT_EQ(CharsToShortLH(negative), -257);
}

struct WriteCase {
  const char* name;
  void (*write)(uint8_t*);
  // Sized for the widest write; only the first width bytes are compared.
  std::array<uint8_t, 4> expected;
  int width;
};

const WriteCase kWrites[] = {
    {"IntegerToChars LH", [](uint8_t* b) { IntegerToChars(0x1234, b); }, {0x34, 0x12}, 2},
    {"ShortToChars LH", [](uint8_t* b) { ShortToChars(-2, b); }, {0xFE, 0xFF}, 2},
    {"IntegerToCharsLH", [](uint8_t* b) { IntegerToCharsLH(0xABCD, b); }, {0xCD, 0xAB}, 2},
    {"ShortToCharsHL", [](uint8_t* b) { ShortToCharsHL(-2, b); }, {0xFF, 0xFE}, 2},
    {"IntegerToCharsHL", [](uint8_t* b) { IntegerToCharsHL(0xABCD, b); }, {0xAB, 0xCD}, 2},
    {"longToChars", [](uint8_t* b) { longToChars(0x12345678, b); }, {0x12, 0x34, 0x56, 0x78}, 4},
    {"LongToCharsLH",
     [](uint8_t* b) { LongToCharsLH(0x12345678, b); },
     {0x78, 0x56, 0x34, 0x12},
     4},
};

TEST(BytePack, WritesEachNamedOrderAndNothingMore) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.name);
    // One guard byte before the write and room for a guard after the widest four-byte write.
    uint8_t out[7];
    std::memset(out, 0xCC, sizeof out);
    c.write(out + 1);
    EXPECT_EQ(out[0], 0xCC);
    for (int i = 0; i < c.width; ++i) EXPECT_EQ(out[1 + i], c.expected[i]) << i;
    // The byte just past the width must still be 0xCC, so a helper that writes one byte too many
    // fails.
    EXPECT_EQ(out[1 + c.width], 0xCC);
  }
}

TEST(BytePack, RoundTripsThroughMatchingOrders) {
  // 0x7FFF and 0x8000 straddle the 16-bit sign boundary, and the unsigned readers must return both
  // unchanged.
  for (uint32_t v : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
    uint8_t b[2];
    IntegerToCharsHL(static_cast<uint16_t>(v), b);
    EXPECT_EQ(CharsToInt(b), v);
    IntegerToCharsLH(static_cast<uint16_t>(v), b);
    EXPECT_EQ(CharsToIntLH(b), v);
  }
  for (uint32_t v : {0u, 0x80000001u, 0xFFFFFFFFu}) {
    uint8_t b[4];
    longToChars(v, b);
    EXPECT_EQ(CharsToLong(b), v);
    LongToCharsLH(v, b);
    EXPECT_EQ(CharsToLongLH(b), v);
  }
}

}  // namespace
