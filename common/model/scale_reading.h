// Turning a raw count from a sensor or remote unit into engineering units, shared by
// both pollers.
#pragma once

#include <cstdint>

// (raw * fullScale) / divisor rounded half up, then offset added (subtracted from when
// `invert`); an offset of 9999 takes the plain scaled value. Once the controller is
// ready a non-zero `step` damps the move from `old`: one noisy reading then does not
// make an alarm flicker, while a jump of more than a tenth is taken at once. Returns
// the new value (0 for a divisor of 0).
int32_t ScaleReading(uint16_t raw, int32_t fullScale, int32_t divisor, int32_t offset,
                     int invert, int32_t step, int32_t old);
template <typename T>
void ScaleReading(uint16_t raw, int32_t fullScale, int32_t divisor, int32_t offset, int invert,
                  int32_t step, T* result) {
  *result = static_cast<T>(ScaleReading(raw, fullScale, divisor, offset, invert, step, *result));
}
