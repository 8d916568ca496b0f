// The live model in the Prometheus text exposition format (version 0.0.4): site,
// controller, alarms, jars, strings, banks, thermal groups, remote units, packs, the
// processes' loop counters and the bus counters. A value the controller has no reading
// for is left out rather than exported as a number.
#pragma once

#include "web/out_buffer.h"

// Writes the whole exposition; false when it did not fit the buffer.
bool WriteMetrics(OutBuffer* out);
