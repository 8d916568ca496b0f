/*
 * Reads keyed values out of NUL-terminated setup text, one line at a time. FindSetupKey finds a
 * line by its key prefix, or stops at the '$' line that FirstSectionEnd also returns. SkipValues
 * then steps to a column by counting commas, and GetShortValue or ExtractString reads that column.
 * NextSetupLine and LineNumberOf let a caller move to the next line or report which line a
 * position is on. The functions share no state.
 */
#include "config/setup_text.h"

#include <cstring>

namespace {

// NUL counts as a line end, so column scans stop at the terminator as well as at '\n' or '\r'.
bool EndsLine(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// The largest integer part each number of places can carry in 16 bits.
constexpr int32_t kIntegerLimit[kSetupMaxDecimals + 1] = {32767, 3276, 327, 32};
// Multiplies the integer part into fixed point; each kIntegerLimit entry is 32767 divided by the
// matching entry here.
constexpr int32_t kScale[kSetupMaxDecimals + 1] = {1, 10, 100, 1000};

}  // namespace

const char* FindSetupKey(const char* from, const char* key, bool firstSectionOnly) {
  if (from == nullptr || key == nullptr || key[0] == '\0') return nullptr;
  const size_t length = std::strlen(key);
  for (const char* line = from; *line != '\0';) {
    if (firstSectionOnly && *line == '$') return nullptr;
    // Only a prefix is compared, so a key also matches a line whose key is longer, such as "#jar"
    // on "#jars,40".
    if (std::strncmp(line, key, length) == 0) return line;
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  return nullptr;
}

const char* FirstSectionEnd(const char* text) {
  if (text == nullptr) return nullptr;
  for (const char* line = text;;) {
    if (*line == '$') return line;
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) return line + std::strlen(line);
    line = end + 1;
  }
}

const char* SkipValues(const char* from, int n) {
  if (from == nullptr || n < 0) return nullptr;
  const char* p = from;
  // With n = 2 on "a,b,c", p passes both commas and the loop returns it pointing at 'c'.
  for (int reach = 0; n > 0; ++p, ++reach) {
    if (reach >= kSetupColumnReach || EndsLine(*p)) return nullptr;
    if (*p == ',') --n;
  }
  return p;
}

const char* NextSetupLine(const char* from) {
  if (from == nullptr) return nullptr;
  const char* end = std::strchr(from, '\n');
  return end == nullptr ? nullptr : end + 1;
}

int LineNumberOf(const char* text, const char* at) {
  int line = 1;
  for (const char* p = text; p < at && *p != '\0'; ++p) {
    if (*p == '\n') ++line;
  }
  return line;
}

int16_t GetShortValue(const char* column, int decimals, NumberRead* read) {
  NumberRead scratch;
  NumberRead& result = read != nullptr ? *read : scratch;
  result = NumberRead::kNotNumber;
  if (column == nullptr) {
    result = NumberRead::kEmpty;
    return kSetupNoValue;
  }
  const char* p = column;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
    while (*p == ' ') ++p;
  }
  if (*p < '0' || *p > '9') {
    // A lone '-' before a comma stays kNotNumber rather than kEmpty.
    if (!negative && (*p == ',' || *p == '$' || EndsLine(*p))) result = NumberRead::kEmpty;
    return kSetupNoValue;
  }
  // Places are checked only after a digit is seen, so a blank column reads as kEmpty whatever
  // decimals is.
  if (decimals < 0 || decimals > kSetupMaxDecimals) return kSetupNoValue;
  int32_t integer = 0;
  bool tooLarge = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    integer = integer * 10 + (*p - '0');
    if (integer > kIntegerLimit[decimals]) {
      tooLarge = true;
      integer = kIntegerLimit[decimals] + 1;  // keeps reading the digits without overflow
    }
  }
  int32_t fraction = 0;
  if (*p == '.') {
    ++p;
    // For "12.345" with 2 places, place goes 100 to 10, 1 and 0, which adds 30, 4 and 0, so the
    // value is 1234.
    int32_t place = kScale[decimals];
    for (; *p >= '0' && *p <= '9'; ++p) {
      place /= 10;
      fraction += (*p - '0') * place;  // digits beyond the places add 0
    }
  }
  // 3276.9 at 1 place passes the integer test but not 16 bits: dropped the same way.
  if (!tooLarge && integer * kScale[decimals] + fraction > 32767) tooLarge = true;
  // For "33.0" with 3 places, 33 is above the limit of 32, so the value read is 0 and the result
  // is kOverflow.
  if (tooLarge) integer = 0;
  int32_t value = integer * kScale[decimals] + fraction;
  if (negative) value = -value;
  result = tooLarge ? NumberRead::kOverflow : NumberRead::kNumber;
  return static_cast<int16_t>(value);
}

int ExtractString(const char* column, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (column == nullptr) return 0;
  const char* p = column;
  char end = ',';
  if (*p == '"') {
    end = '"';
    ++p;
  }
  // The limit is the smaller of the room in out and kSetupTextMax.
  const size_t limit = size - 1 < static_cast<size_t>(kSetupTextMax) ? size - 1 : kSetupTextMax;
  size_t length = 0;
  // A quoted value keeps any commas until the closing quote, which is not copied. A longer value
  // is cut at the limit.
  for (; *p != end && !EndsLine(*p) && length < limit; ++p) out[length++] = *p;
  out[length] = '\0';
  return static_cast<int>(length);
}
