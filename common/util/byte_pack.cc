/*
 * Packs and unpacks 16- and 32-bit values one byte at a time, in both orders. The signed helpers
 * and the unsuffixed names forward to the unsigned LH or HL versions.
 */
#include "common/util/byte_pack.h"

// b[0] << 8 is computed in int, and the cast keeps the low 16 bits.
uint16_t CharsToInt(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
// The 16 bits are reinterpreted as signed, so 0xFFFE gives -2.
int16_t CharsToShortHL(const uint8_t* b) { return static_cast<int16_t>(CharsToInt(b)); }
uint16_t CharsToIntLH(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
int16_t CharsToShortLH(const uint8_t* b) { return static_cast<int16_t>(CharsToIntLH(b)); }
// The unsuffixed reader takes the low byte first.
int16_t CharsToShort(const uint8_t* b) { return CharsToShortLH(b); }

uint32_t CharsToLong(const uint8_t* b) {
  // Each byte is widened to uint32_t before shifting, so 0xFF << 24 is never done in a signed int.
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}
uint32_t CharsToLongLH(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void IntegerToCharsLH(uint16_t value, uint8_t* b) {
  b[0] = static_cast<uint8_t>(value & 0xFF);
  b[1] = static_cast<uint8_t>(value >> 8);
}
// The unsuffixed writer puts the low byte first. It matches CharsToShort but not CharsToInt, which
// reads the high byte first.
void IntegerToChars(uint16_t value, uint8_t* b) { IntegerToCharsLH(value, b); }
void ShortToChars(int16_t value, uint8_t* b) { IntegerToCharsLH(static_cast<uint16_t>(value), b); }

void IntegerToCharsHL(uint16_t value, uint8_t* b) {
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value & 0xFF);
}
void ShortToCharsHL(int16_t value, uint8_t* b) {
  IntegerToCharsHL(static_cast<uint16_t>(value), b);
}

void longToChars(uint32_t value, uint8_t* b) {
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}

void LongToCharsLH(uint32_t value, uint8_t* b) {
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[2] = static_cast<uint8_t>(value >> 16);
  b[3] = static_cast<uint8_t>(value >> 24);
}
