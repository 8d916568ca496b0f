/*
 * Writes numeric CSV fields as text, each followed by a comma, and returns the position just past
 * that text so that calls chain into one line. Fixed splits a scaled integer into whole and
 * fraction parts. The one-decimal forms first turn the no-data markers into "NA,".
 */
#include "common/util/csv_format.h"

#include <cstdio>

namespace {

constexpr int kFieldBuffer = kMaxCsvFieldLength + 1;

// The snprintf count equals what was actually written, because every field fits in kFieldBuffer.
char* Put(char* text, int written) { return text + written; }

// The whole value as "[-]W.F," with `digits` fraction digits; 0 is written as "0,".
char* Fixed(char* text, int value, int scale, int digits) {
  if (value == 0) return Put(text, std::snprintf(text, kFieldBuffer, "0,"));
  // The sign is printed apart from the number because -5 tenths has 0 whole units, which would
  // lose it; magnitude 5 prints as "-0.5,".
  const char* sign = value < 0 ? "-" : "";
  const int magnitude = value < 0 ? -value : value;
  // %0*d pads the fraction to `digits` places: 1205 at scale 100 prints 12 and then 05.
  return Put(text, std::snprintf(text, kFieldBuffer, "%s%d.%0*d,", sign, magnitude / scale,
                                 digits, magnitude % scale));
}

bool IsNoValue(int value) { return value == kNoReading || value == kNoValue; }

}  // namespace

char* Display0DecimalPlaces(char* text, uint16_t value) {
  return Put(text, std::snprintf(text, kFieldBuffer, "%d,", value));
}

char* Display1DecimalPlace(char* text, uint16_t tenths) {
  if (IsNoValue(tenths)) return Put(text, std::snprintf(text, kFieldBuffer, "NA,"));
  return Fixed(text, tenths, 10, 1);
}

char* Display1SignedDecimalPlace(char* text, int16_t tenths) {
  if (IsNoValue(tenths)) return Put(text, std::snprintf(text, kFieldBuffer, "NA,"));
  return Fixed(text, tenths, 10, 1);
}

// The two- and three-decimal forms know no markers: 32100 prints as 321.00.
char* Display2DecimalPlaces(char* text, uint16_t hundredths) {
  return Fixed(text, hundredths, 100, 2);
}

char* Display3DecimalPlaces(char* text, uint16_t thousandths) {
  return Fixed(text, thousandths, 1000, 3);
}

char* Display3SignedDecimalPlaces(char* text, int16_t thousandths) {
  return Fixed(text, thousandths, 1000, 3);
}

char* DisplayComma(char* text) { return Put(text, std::snprintf(text, 2, ",")); }
char* DisplayNa(char* text) { return Put(text, std::snprintf(text, 4, "na,")); }
