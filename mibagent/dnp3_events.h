// DNP3 events of the alarm checks. The event queue served to the outside DNP3 process
// is not built yet: the checks already queue every transition through this call.
#ifndef MIBAGENT_DNP3_EVENTS_H_
#define MIBAGENT_DNP3_EVENTS_H_

#include <cstdint>

#include "common/records/oid.h"

// Analog checks pass value 0 and the previous state; discrete checks pass the discrete
// value and previous state 0. Returns 0.
int AddDNP3EventToQueue(const OID* oid, int32_t state, int16_t value, int32_t previousState);

// Tests watch the events through a sink of their own; null restores the default, which
// drops them. Returns the sink that was in force.
using Dnp3EventSink = void (*)(const OID* oid, int32_t state, int16_t value,
                               int32_t previousState);
Dnp3EventSink SetDnp3EventSink(Dnp3EventSink sink);

#endif  // MIBAGENT_DNP3_EVENTS_H_
