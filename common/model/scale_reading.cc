/*
 * Converts a raw count to a rounded, offset or inverted reading. Once the site controller has
 * finished initializing, each change is limited against the previous reading.
 */
#include "common/model/scale_reading.h"

#include <cstdlib>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"

namespace {

bool ControllerReady() {
  return SegmentAttached(ptrCommonVolatileMemory) &&
         ptrCommonVolatileMemory->usSiteControllerInitComplete == kSiteControllerInitDone;
}

}  // namespace

int32_t ScaleReading(uint16_t raw, int32_t fullScale, int32_t divisor, int32_t offset, int invert,
                     int32_t step, int32_t old) {
  if (divisor == 0) return 0;
  const int64_t product = static_cast<int64_t>(fullScale) * raw;
  int64_t v = product / divisor;
  // Rounds half up: `fullScale` 10, `raw` 3, `divisor` 4 gives 30 / 4 = 7 with remainder 2, which
  // reaches 4 / 2, so 8.
  if (product % divisor >= divisor / 2) ++v;
  if (offset == 9999) return static_cast<int32_t>(v);
  const int32_t n = static_cast<int32_t>(invert ? offset - v : v + offset);
  if (!ControllerReady() || step == 0) return n;
  if (n == old) return old;
  const int32_t difference = std::abs(n - old);
  // A change larger than a tenth of `old` is taken at once. Smaller ones move at most `step`:
  // `old` 1000, `n` 1050, `step` 20 gives 1020.
  if (difference > old / 10) return n;
  if (difference > step) return n > old ? old + step : old - step;
  return old;
}
