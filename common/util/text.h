// Small text helpers for configuration texts, names in CSV lines and hex input.
#pragma once

#include <cstddef>
#include <cstring>

// First occurrence of pattern in text, or null. The scan ends at the end of the text
// or, when stop is not 0, at the first stop character. An empty pattern finds nothing.
const char* FindSubString(const char* text, const char* pattern, char stop);
// The position after the next CR LF found before a '$', or null.
const char* NextLine(const char* text);
// Copies at most size - 1 characters and always terminates at destination[size - 1].
void CopyString(char* destination, const char* source, size_t size);
// Copies a text into a fixed record field: cut to fit, always terminated, the rest of
// the field zeroed (stored records carry no stale bytes). A null text empties it.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  const size_t length = text == nullptr ? 0 : strnlen(text, N - 1);
  if (length > 0) std::memcpy(field, text, length);
  std::memset(field + length, 0, N - length);
}
// Replaces commas among the first 32 characters by spaces. Returns 1 when it replaced
// any, else 0 for a text of at most 32 characters and -1 for a longer one.
int StripCommas(char* text);
// 1 when the first length characters are all hex digits (and length > 0), else 0.
int CheckForHex(const char* text, int length);
// Each pair of the length characters becomes one byte, high nibble first (length / 2
// bytes). Returns 0, or -1 for a non-hex character or an odd length (nothing usable
// is written then).
int ConvertASCIItoHex(const char* text, unsigned char* bytes, int length);
