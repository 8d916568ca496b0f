// Alarm evaluation of mibagent: one analog and one discrete property-table row per
// call, each judged against its limits or alarming values with a deadband and a
// confirmation delay. Confirmed transitions go to the alarm log and the DNP3 events.
#ifndef MIBAGENT_ALARM_CHECK_H_
#define MIBAGENT_ALARM_CHECK_H_

#include <cstdint>

#include "common/records/index_records.h"
#include "common/records/sentinels.h"

// alarmDetectionControl values.
constexpr uint16_t kDetectionDisabled = 1;
constexpr uint16_t kDetectionEnabled = 2;
constexpr uint16_t kDetectionRegenerate = 3;

// Row cursors of the two property tables and the number of completed sweeps.
extern uint16_t analogRow;
extern uint16_t discreteRow;
extern uint32_t aloops;
extern uint32_t dloops;

// How a property record's segment is reached: attach by key (reporting the segment's
// size, 0 when unknown) and detach again. Tests hand in segments of their own.
struct PropertySegmentAccess {
  void* (*attach)(SegmentKey key, uint32_t* size);  // kSegmentFailed on failure
  int (*detach)(void* address);
};
// Null members restore the System V access. Returns the access that was in force.
PropertySegmentAccess SetPropertySegmentAccess(PropertySegmentAccess access);

// Checks the rows under the two cursors and moves them on (see the file comment).
// At the end of each sweep of a table the published alarm totals of that table are
// set from the working counters, which then start again from 0.
void CheckAllAlarms();
void CheckForAnalogAlarms(const IndexRow* row);
// `rowNumber` only appears in messages.
void CheckForDiscreteAlarms(const IndexRow* row, uint16_t rowNumber);

// True once every row of both tables has been checked in regenerate mode since the
// mode was set, so the mode may go back to enabled.
bool RegenerationComplete();

// Cursors, sweep counts and regeneration progress back to their start values.
void ResetAlarmCheckState();

#endif  // MIBAGENT_ALARM_CHECK_H_
