// Byte-order packing for the bus protocols, which mix orders. Each helper names its
// order: HL = high byte first, LH = low byte first. Bytes are assembled one at a
// time, so any alignment and any host byte order give the same result.
#pragma once

#include <cstdint>

// bytes -> 16-bit value, high byte first
uint16_t CharsToInt(const uint8_t* bytes);
int16_t CharsToShortHL(const uint8_t* bytes);
// bytes -> 16-bit value, low byte first
uint16_t CharsToIntLH(const uint8_t* bytes);
int16_t CharsToShortLH(const uint8_t* bytes);
int16_t CharsToShort(const uint8_t* bytes);
// bytes -> 32-bit value, most significant byte first
uint32_t CharsToLong(const uint8_t* bytes);
// bytes -> 32-bit value, least significant byte first
uint32_t CharsToLongLH(const uint8_t* bytes);

// 16-bit value -> bytes, low byte first
void IntegerToChars(uint16_t value, uint8_t* bytes);
void ShortToChars(int16_t value, uint8_t* bytes);
void IntegerToCharsLH(uint16_t value, uint8_t* bytes);
// 16-bit value -> bytes, high byte first
void ShortToCharsHL(int16_t value, uint8_t* bytes);
void IntegerToCharsHL(uint16_t value, uint8_t* bytes);
// 32-bit value -> bytes
void longToChars(uint32_t value, uint8_t* bytes);    // most significant first
void LongToCharsLH(uint32_t value, uint8_t* bytes);  // least significant first
