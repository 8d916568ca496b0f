/*
 * Helpers for C strings: bounded substring search, stepping over CR LF lines up to a '$' marker,
 * bounded copying, comma replacement within a 32-character name, and hex-pair decoding that checks
 * all input before writing.
 */
#include "common/util/text.h"

#include <cctype>
#include <cstring>

const char* FindSubString(const char* text, const char* pattern, char stop) {
  if (text == nullptr || pattern == nullptr || pattern[0] == '\0') return nullptr;
  const size_t length = std::strlen(pattern);
  for (const char* p = text; *p != '\0'; ++p) {
    // The stop check comes before the match, so a pattern that begins with the stop character is
    // never found.
    if (stop != '\0' && *p == stop) return nullptr;
    if (std::strncmp(p, pattern, length) == 0) return p;
  }
  return nullptr;
}

const char* NextLine(const char* text) {
  if (text == nullptr) return nullptr;
  for (const char* p = text; *p != '\0' && *p != '$'; ++p) {
    // Reading p[1] stays in bounds: when p[0] is '\r', p[1] is at worst the terminator, so a lone
    // '\r' at the end finds nothing.
    if (p[0] == '\r' && p[1] == '\n') return p + 2;
  }
  return nullptr;
}

void CopyString(char* destination, const char* source, size_t size) {
  if (destination == nullptr || size == 0) return;
  size_t i = 0;
  if (source != nullptr) {
    for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
  }
  destination[i] = '\0';
  destination[size - 1] = '\0';
}

int StripCommas(char* text) {
  if (text == nullptr) return 0;
  constexpr size_t kNameLength = 32;
  int replaced = 0;
  size_t i = 0;
  for (; i < kNameLength && text[i] != '\0'; ++i) {
    if (text[i] == ',') {
      text[i] = ' ';
      replaced = 1;
    }
  }
  if (replaced) return 1;
  // Reaching 32 with a character still after it means a longer text; exactly 32 characters give 0.
  return (i == kNameLength && text[i] != '\0') ? -1 : 0;
}

int CheckForHex(const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  for (int i = 0; i < length; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0;
  }
  return 1;
}

namespace {
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int ConvertASCIItoHex(const char* text, unsigned char* bytes, int length) {
  if (text == nullptr || bytes == nullptr || length < 0 || length % 2 != 0) return -1;
  // Checked first, so a bad character leaves the output untouched.
  if (length > 0 && CheckForHex(text, length) == 0) return -1;
  for (int i = 0; i < length; i += 2) {
    // Example: "1aF0" gives 0x1A and 0xF0. Nibble cannot return -1 here because CheckForHex has
    // already passed.
    bytes[i / 2] = static_cast<unsigned char>((Nibble(text[i]) << 4) | Nibble(text[i + 1]));
  }
  return 0;
}
