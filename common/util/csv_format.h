// Fixed-point fields of CSV log lines. Each writes at its position and returns the
// position after what it wrote, so that a line is built by chaining calls. No field
// is longer than kMaxCsvFieldLength characters plus its terminator.
#pragma once

#include <cstdint>

#include "common/records/sentinels.h"

constexpr int kMaxCsvFieldLength = 9;  // "-3276.8," / "65535," / "-32.768,"

char* Display0DecimalPlaces(char* text, uint16_t value);        // "%d,"
// The one-decimal forms print kNoReading and kNoValue as NA.
char* Display1DecimalPlace(char* text, uint16_t tenths);        // 12.5, / NA,
char* Display1SignedDecimalPlace(char* text, int16_t tenths);   // -0.5, / NA,
char* Display2DecimalPlaces(char* text, uint16_t hundredths);   // 12.05,
char* Display3DecimalPlaces(char* text, uint16_t thousandths);  // 1.500,
char* Display3SignedDecimalPlaces(char* text, int16_t thousandths);
char* DisplayComma(char* text);
char* DisplayNa(char* text);
