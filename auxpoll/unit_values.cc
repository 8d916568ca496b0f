/*
 * Converts raw remote-unit counts into record values. Smoothed readings pass the record's present
 * value to ScaleReading. Humidity, contact state, analog value and the FCS sample are computed
 * here in integer arithmetic. FcsAverageStep is the only function that carries state between
 * calls, through the FcsAverage the caller owns.
 */
#include "auxpoll/unit_values.h"

#include <cstdlib>

#include "common/model/scale_reading.h"

int32_t ScaleCount(uint16_t count, int32_t f1, int32_t f2, int32_t offset, bool invert) {
  // A zero divisor yields 0 instead of dividing.
  if (f2 == 0) return 0;
  const int64_t product = static_cast<int64_t>(count) * f1;
  // Round half up (the product is never negative: counts and the factors used are not).
  const int32_t s = static_cast<int32_t>((product * 2 + f2) / (2 * static_cast<int64_t>(f2)));
  return invert ? offset - s : offset + s;
}

int16_t UnitTemperature(uint16_t count, int16_t present) {
  return static_cast<int16_t>(ScaleReading(count, 330, 1024, -50, 0, 1, present));
}

uint16_t UnitHumidity(uint16_t count) {
  if (count == 0 || count == kAbsentCount) return kNoUnitReading;
  const int64_t h = count;
  // Each step truncates. For count 1000: 4050 - 280 - 400 = 3370, then / 100 = 33.
  const int64_t rh = (h * 405 / 100 - (h * h / 1000) * 28 / 100 - 400) / 100;
  return static_cast<uint16_t>(rh);
}

uint16_t UnitAcVoltage(uint16_t count, uint16_t present) {
  if (count == kAbsentCount) return kNoUnitReading;
  const int32_t volts = ScaleReading(count, 910, 1000, 0, 0, 1, present);
  // Readings under 15 V are reported as 0.
  return static_cast<uint16_t>(volts < 15 ? 0 : volts);
}

int16_t RimInputRaw(uint16_t count, uint16_t mode, int16_t present) {
  if (mode == 3) return static_cast<int16_t>(ScaleReading(count, 4776, 1000, 0, 0, 1, present));
  return static_cast<int16_t>(ScaleReading(count, 240, 100, -1214, 0, 1, present));
}

uint16_t RimContactState(int16_t raw, int16_t threshold, uint16_t previous) {
  // With threshold 100, raw 111 gives 2 and raw 89 gives 1. Raw 90..110 keeps the previous state,
  // so small noise cannot toggle the contact.
  if (raw > threshold + 10) return 2;
  if (raw < threshold - 10) return 1;
  return previous;
}

int16_t RimAnalogValue(int16_t raw, int16_t slopeNumerator, int16_t slopeDenominator,
                       int16_t offsetNumerator, int16_t offsetDenominator, int16_t previous) {
  if (slopeDenominator == 0 || offsetDenominator == 0) return previous;
  const int32_t scaled = static_cast<int32_t>(raw) * slopeNumerator / slopeDenominator;
  // The offset is scaled by 100: numerator 3 over denominator 2 gives 150.
  const int32_t offset = static_cast<int32_t>(offsetNumerator) * 100 / offsetDenominator;
  return static_cast<int16_t>(scaled + offset);
}

int32_t FcsSample(uint16_t countA, uint16_t countB, uint8_t polarity, uint8_t firmware) {
  const int32_t d = std::abs(static_cast<int32_t>(countA) - static_cast<int32_t>(countB));
  // Round to nearest: d = 100 gives (100000 + 2843) / 5686 = 18.
  const int32_t sample = (d * 1000 + 5686 / 2) / 5686;
  const bool negative = (polarity == 1 || firmware >= 17) ? countA >= countB : countA < countB;
  return negative ? -sample : sample;
}

int16_t FcsAverageStep(FcsAverage* state, int32_t sample, uint16_t depth) {
  // The total is a plain sum until depth samples are taken. After that, each sample replaces one
  // average's worth, so depth 10 with average 50 and sample 60 raises the total by 10 and the
  // average by 1.
  if (state->count < depth) {
    state->total += sample;
    ++state->count;
  } else {
    state->total += sample - state->average;
  }
  // A count of 0 (depth 0 on the first call) yields average 0 rather than a division by zero.
  state->average = static_cast<int16_t>(state->count == 0 ? 0 : state->total / state->count);
  return state->average;
}

UgmTrouble UgmTroubleHint(int16_t negative, int16_t positive, int32_t reference,
                          int32_t tolerance) {
  // The first matching test decides the hint. The voltages are set only when every check passes,
  // and then the hint stays 0.
  UgmTrouble t = {0, 0, 0, false};
  if (negative >= 1) {
    t.hint = 1;
  } else if (positive < 0) {
    t.hint = 2;
  } else if (std::abs(negative) <= 18) {
    t.hint = 1;
  } else if (std::abs(positive) < 19) {
    t.hint = 2;
  } else if (negative >= positive) {
    t.hint = 2;
  } else if (std::abs(reference - (positive - negative)) > tolerance) {
    t.hint = 11;
  } else {
    t.commonMode = static_cast<int16_t>((std::abs(positive) - std::abs(negative)) / 2 - 16);
    t.differential = static_cast<int16_t>((positive + negative) - 33);
    t.voltagesSet = true;
  }
  return t;
}

int16_t UgmPoleVoltage(uint16_t count, int16_t present) {
  return static_cast<int16_t>(ScaleReading(count, 2904, 1000, -1469, 0, 1, present));
}
