/*
 * Folds one property's alarm state into bit sets. The Process functions OR a caller-chosen bit
 * into the working major or minor set and mark the string summary. The Get functions OR
 * kSummaryMajorBit or kSummaryMinorBit into a status word, based on a record's stored state.
 * Nothing is ever cleared, so many properties fold into one summary in any order, and a null
 * summary or record changes nothing.
 */
#include "common/property/alarm_summary.h"

namespace {

void AddMajor(uint32_t bit, WorkingAlarmStatus* summary) {
  summary->workingSummaryMajorAlarmStatus |= bit;
  summary->workingStringSummaryStatus |= kSummaryMajorBit;
}

void AddMinor(uint32_t bit, WorkingAlarmStatus* summary) {
  summary->workingSummaryMinorAlarmStatus |= bit;
  summary->workingStringSummaryStatus |= kSummaryMinorBit;
}

}  // namespace

void ProcessSummaryAlarmStatusAnalog(int32_t state, uint32_t bit, WorkingAlarmStatus* summary) {
  if (summary == nullptr) return;
  if (AnalogStateMajor(state)) AddMajor(bit, summary);
  if (AnalogStateMinor(state)) AddMinor(bit, summary);
}

void ProcessSummaryAlarmStatusDiscrete(int32_t state, uint32_t bit, WorkingAlarmStatus* summary) {
  if (summary == nullptr) return;
  // Only the two discrete codes match, so an analog code passed here adds nothing, as the test's
  // last two rows check.
  if (state == dasDiscreteMajor) AddMajor(bit, summary);
  if (state == dasDiscreteMinor) AddMinor(bit, summary);
}

uint32_t GetAnalogAlarmStatus(const AnalogProperties* record, uint32_t status) {
  if (record == nullptr) return status;
  if (AnalogStateMajor(record->enumCurrentAlarmState)) status |= kSummaryMajorBit;
  if (AnalogStateMinor(record->enumCurrentAlarmState)) status |= kSummaryMinorBit;
  return status;
}

uint32_t GetDiscreteAlarmStatus(const DiscreteProperties* record, uint32_t status) {
  if (record == nullptr) return status;
  if (record->enumDiscreteAlarmState == dasDiscreteMajor) status |= kSummaryMajorBit;
  if (record->enumDiscreteAlarmState == dasDiscreteMinor) status |= kSummaryMinorBit;
  return status;
}
