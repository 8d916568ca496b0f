// The conversions of remote-unit counts into the values the records hold, and the small
// decisions taken on them (contact hysteresis, the float-current sample and its running
// average, the ground monitor's trouble hint). Pure functions; the pollers apply them.
#pragma once

#include <cstdint>

constexpr uint16_t kNoUnitReading = 32100;  // a sensor the unit does not have
constexpr uint16_t kAbsentCount = 65535;    // humidity and AC counts of a missing sensor

// Count -> value in the step-free form of the shared scaling: round half up of
// count * f1 / f2, then offset + it (or offset - it with `invert`).
int32_t ScaleCount(uint16_t count, int32_t f1, int32_t f2, int32_t offset, bool invert = false);

// The smoothed readings: once the controller is ready a new value that lies within a
// tenth of the present one moves toward it by one unit a poll (ScaleReading's step 1),
// so one noisy reply does not swing a limit check; before that, or on a larger jump,
// the new value is taken at once. `present` is the value the record holds now.
int16_t UnitTemperature(uint16_t count, int16_t present);  // degC
uint16_t UnitHumidity(uint16_t count);                     // %RH, kNoUnitReading for 0 or 65535
uint16_t UnitAcVoltage(uint16_t count,
                       uint16_t present);  // V, 0 below 15, kNoUnitReading for 65535
int16_t RimInputRaw(uint16_t count, uint16_t mode, int16_t present);  // mode 3: the second scale
// Contact state with +-10 hysteresis around the threshold: 2 above, 1 below, else the
// state it had.
uint16_t RimContactState(int16_t raw, int16_t threshold, uint16_t previous);
// raw x slope + offset x 100, each quotient truncated toward zero; `previous` when a
// denominator is 0.
int16_t RimAnalogValue(int16_t raw, int16_t slopeNumerator, int16_t slopeDenominator,
                       int16_t offsetNumerator, int16_t offsetDenominator, int16_t previous);

// The float-current sample (0.01 A) of the two half-sensor counts: |A - B| x 1000 / 5686
// rounded, negative when A >= B for polarity 1 or firmware 17 and later, when A < B
// otherwise.
int32_t FcsSample(uint16_t countA, uint16_t countB, uint8_t polarity, uint8_t firmware);
// One step of the running average over `depth` samples. Returns the new average.
struct FcsAverage {
  uint16_t count;
  int32_t total;
  int16_t average;
};
int16_t FcsAverageStep(FcsAverage* state, int32_t sample, uint16_t depth);

// Ground-fault trouble hint from the negative and positive pole voltages, the reference
// (string) voltage and its tolerance; on hint 0 also the common-mode and differential
// voltages.
struct UgmTrouble {
  uint16_t hint;
  int16_t commonMode;
  int16_t differential;
  bool voltagesSet;  // commonMode and differential hold new values
};
UgmTrouble UgmTroubleHint(int16_t negative, int16_t positive, int32_t reference, int32_t tolerance);
int16_t UgmPoleVoltage(uint16_t count, int16_t present);  // smoothed as above
