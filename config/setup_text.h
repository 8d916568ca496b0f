// Keyed look-ups into the text of a setup file (a comma-separated export of the
// configuration spreadsheet). A key is the start of a line ("#jars,40,24"), never text
// inside a line (a description that mentions "#jars" is not the key), and its values
// are the columns after it on its line. The first section is the text before the first
// line that starts with '$'; a '$' inside a text does not end it. Every function takes
// NUL-terminated text and never reads past the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

// A setting whose value is this was not given; the setting is left as it is.
constexpr int16_t kSetupNoValue = 32766;
// A column is looked for over at most this many characters of its line.
constexpr int kSetupColumnReach = 101;
// Text values keep at most this many characters.
constexpr int kSetupTextMax = 32;
// Decimal places a number can be read with (0..3).
constexpr int kSetupMaxDecimals = 3;

// The first line from `from` (a line start) on that starts with `key`, or null. With
// firstSectionOnly the search ends at the first line that starts with '$'.
const char* FindSetupKey(const char* from, const char* key, bool firstSectionOnly);

// The start of the first line that starts with '$' (the end of the first section), or
// the terminator when there is none.
const char* FirstSectionEnd(const char* text);

// The text after the n-th comma from `from` on the same line (n = 0: `from` itself),
// looked for over kSetupColumnReach characters and never across '\n' or '\r'.
// Null when the line has no such column.
const char* SkipValues(const char* from, int n);

// Start of the line after the one `from` is on; null when that line has no line end.
// A line ends with "\r\n" or a lone "\n" (a file saved by a Unix editor).
const char* NextSetupLine(const char* from);

// 1-based number of the line `at` is on.
int LineNumberOf(const char* text, const char* at);

// How a column read as a number.
enum class NumberRead : uint8_t {
  kNumber,     // a number that fits
  kEmpty,      // nothing but spaces before the next comma or line end: not given
  kNotNumber,  // text that does not start with a digit: not given
  kOverflow,   // its integer part does not fit the decimal places asked for
};

// Reads a signed fixed-point number with `decimals` places (0..3) from a column:
// spaces, an optional '-', spaces, digits, and a fraction after a '.' (its digits
// beyond `decimals` are dropped). 12.5 with 1 place is 125, -2.25 with 2 is -225.
// An integer part too large for the places (>= 3277 for 1, >= 328 for 2, > 32 for 3,
// > 32767 for 0) is taken as 0, so 33.0 with 3 places reads 0, and `read` tells
// kOverflow. Anything not starting with a digit is kSetupNoValue, as are 4 or more
// places. `read` may be null.
int16_t GetShortValue(const char* column, int decimals, NumberRead* read = nullptr);

// Copies a text column into `out` (at most kSetupTextMax characters and the
// terminator; `size` must be at least 1): a value opening with '"' runs to the next
// '"', any other to the next comma. It never runs past its line. Returns the length.
int ExtractString(const char* column, char* out, size_t size);
