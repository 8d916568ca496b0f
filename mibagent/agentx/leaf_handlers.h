// Typed leaf handlers: serve one stored object for the request in scon. A GET reads
// it (the no-reading sentinel makes it absent), a SET checks type, length and range
// in the validation pass and stores only in the commit pass. max == min means
// read-only, which answers a SET with noSuchName.
#pragma once

#include <cstdint>

#include "common/records/sentinels.h"

struct DateAndTime;

constexpr int32_t kNoValue32 = 0x7FFFFFF8;
constexpr uint8_t kNoValue8 = 250;

// Signed 16-bit object; the commit stores the low 16 bits.
int HandleFarInteger(void* pointer, int32_t max, int32_t min);
inline int HandleInteger(void* pointer, int32_t max, int32_t min) { return HandleFarInteger(pointer, max, min); }
inline int HandleIntegerRO(void* pointer) { return HandleFarInteger(pointer, 0, 0); }

// Signed 32-bit object; a commit also asks main to store the nonvolatile record.
int HandleFarLongInteger(void* pointer, int32_t max, int32_t min);
inline int Handle4ByteInteger(void* pointer, int32_t max, int32_t min) { return HandleFarLongInteger(pointer, max, min); }
inline int Handle4ByteIntegerRO(void* pointer) { return HandleFarLongInteger(pointer, 0, 0); }

// Unsigned 8-bit object served as an integer; a commit asks main to store the
// nonvolatile record.
int HandleIntegerFromChar(void* pointer, int32_t max, int32_t min);
inline int HandleIntegerFromCharRO(void* pointer) { return HandleIntegerFromChar(pointer, 0, 0); }

// Characters in a field of fieldBytes bytes. GET serves minLength bytes when it is
// non-zero, else up to the terminator (at most 32). SET: maxLength 0 is read-only; a
// longer value, a value shorter than minLength, or (maxValue non-zero) a first byte
// above maxValue is badValue. The stored text is always terminated inside the field.
int HandleString(void* pointer, uint32_t fieldBytes, uint16_t maxLength, uint16_t minLength,
                 uint8_t maxValue);
inline int HandleStringRO(const void* pointer, uint32_t fieldBytes) {
  return HandleString(const_cast<void*>(pointer), fieldBytes, 0, 0, 0);
}

// A time in seconds served as an 8-byte DateAndTime at midnight of its (local) day.
int HandleDateRO(uint32_t seconds);
// A calendar time (null: now) as an 8-byte DateAndTime.
int HandleHeCommonTime(const DateAndTime* calendar);
// An OID held as (length word, components), served as an OBJECT IDENTIFIER.
int OIDleafValue(const uint16_t* op);

// BER content of an OID (first byte 43 for "1.3"): returns the byte count, 0 when it
// does not fit in `size`.
uint32_t EncodeOidBytes(const uint16_t* components, uint32_t length, uint8_t* out, uint32_t size);
// The reverse; returns the number of components (at most maxComponents), 0 for bytes
// that are not an OID.
uint32_t OIDbytesToStruct(const uint8_t* bytes, uint32_t length, uint32_t* components,
                          uint32_t maxComponents);
