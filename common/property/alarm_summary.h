// Folding the alarm states of single properties into string and unit summaries.
#pragma once

#include <cstdint>

#include "common/records/property_records.h"
#include "common/records/status_codes.h"

// HIHI and LOLO add `bit` to the major set and kSummaryMajorBit to the string
// summary; HI and LO the same for minor. Nominal changes nothing.
void ProcessSummaryAlarmStatusAnalog(int32_t state, uint32_t bit, WorkingAlarmStatus* summary);
void ProcessSummaryAlarmStatusDiscrete(int32_t state, uint32_t bit, WorkingAlarmStatus* summary);

// `status` with kSummaryMajorBit added for a major and kSummaryMinorBit for a minor
// alarm of the record.
uint32_t GetAnalogAlarmStatus(const AnalogProperties* record, uint32_t status);
uint32_t GetDiscreteAlarmStatus(const DiscreteProperties* record, uint32_t status);
