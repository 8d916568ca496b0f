/*
 * Decides a string's aggregate admittance status after a pass.
 */
#include "common/model/string_rules.h"

#include "common/records/status_codes.h"

uint16_t AggregateAdmittanceStatus(uint16_t present, int belowThreshold, int blockThreshold) {
  if (belowThreshold > blockThreshold) return kAggregateAdmitAlarm;
  if (present != kAggregateAdmitAlarm) return kAggregateAdmitNormal;
  // With block 3, an alarm raised at 4 stays at 3 and clears at 2. With block 2, it clears again
  // at 2.
  const bool clears =
      blockThreshold >= 3 ? belowThreshold < blockThreshold : belowThreshold <= blockThreshold;
  return clears ? kAggregateAdmitNormal : kAggregateAdmitAlarm;
}
