// The producer side of the DNP3 event queues: every alarm transition of the checks is
// translated into a DNP3 point and queued by the class the class tables give it. Only
// while the outside DNP3 process runs (its ready words set); otherwise nothing is queued.
#pragma once

#include <cstdint>

#include "common/records/oid.h"

// Analog checks pass value 0 and the previous state; discrete checks pass the discrete
// value and previous state 0. Returns the number of events queued.
int AddDNP3EventToQueue(const OID* oid, int32_t state, int16_t value, int32_t previousState);

// Tests watch the calls through a sink of their own (called before the queueing); null
// removes it. Returns the sink that was in force.
using Dnp3EventSink = void (*)(const OID* oid, int32_t state, int16_t value,
                               int32_t previousState);
Dnp3EventSink SetDnp3EventSink(Dnp3EventSink sink);
