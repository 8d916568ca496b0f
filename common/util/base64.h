// Standard Base64 without line breaks, through OpenSSL's base64 and memory BIO chain.
// Buffers belong to the caller: nothing is allocated that it must release.
#pragma once

#include <cstddef>
#include <cstdint>

// Text bytes Base64Encode needs for length input bytes, terminator included.
constexpr size_t Base64EncodedSize(size_t length) { return (length + 2) / 3 * 4 + 1; }
// Data bytes Base64Decode needs for a text of textLength characters, terminator included.
constexpr size_t Base64DecodedSize(size_t textLength) { return textLength / 4 * 3 + 3; }

// Returns 0, or -1 when text (textSize bytes) cannot hold the result or OpenSSL fails.
int Base64Encode(const uint8_t* data, size_t length, char* text, size_t textSize);
// Decodes a zero-terminated text. Its decoded length must be floor(3 * length / 4)
// minus the trailing '=' (at most 2); anything else is malformed. On success data
// holds the bytes and one terminating zero, *decodedLength their count, and 0 is
// returned. Malformed text, or a result that does not fit dataSize, returns -1 with
// *decodedLength = 0; nothing is ever written past data[dataSize - 1].
int Base64Decode(const char* text, uint8_t* data, size_t dataSize, size_t* decodedLength);
