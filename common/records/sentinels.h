// The values that stand for "nothing here" in shared records, stored files and the
// status numbers of lookups. Every reader and writer of such a value uses these names.
#pragma once

#include <cstdint>

// A 16-bit reading (voltage, current, temperature, admittance, ...) with no valid value.
constexpr uint16_t kNoReading = 32100;

// Not found or no value: the answer of a lookup or creation that found or made nothing,
// and the no-reading value of temperatures alongside kNoReading.
constexpr uint16_t kNoValue = 32766;

// Both fit a signed 16-bit field unchanged.
static_assert(kNoReading <= INT16_MAX && kNoValue <= INT16_MAX, "signed fields hold them");
