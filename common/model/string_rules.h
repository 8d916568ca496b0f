// What a physical string and a substring share: the defaults of a new one and when
// the aggregate admittance alarm is raised and cleared.
#pragma once

#include <cstdint>

constexpr uint32_t kDefaultConnectionAdmittance = 100000;
constexpr uint32_t kDefaultBatteryDate = 946702800;  // 2000-01-01 05:00:00 UTC

// Aggregate admittance status of a string or split string (kAggregateAdmitNormal or
// kAggregateAdmitAlarm) after a pass that found `belowThreshold` jars below its
// admittance threshold. An alarm is raised above the block threshold and, for block
// thresholds of 3 or more, is only cleared below it.
uint16_t AggregateAdmittanceStatus(uint16_t present, int belowThreshold, int blockThreshold);
