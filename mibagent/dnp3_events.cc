// Placeholder until the DNP3 event queue exists: events are dropped unless a test
// has installed a sink to watch them.
#include "mibagent/dnp3_events.h"

namespace {
Dnp3EventSink g_sink = nullptr;
}

Dnp3EventSink SetDnp3EventSink(Dnp3EventSink sink) {
  Dnp3EventSink previous = g_sink;
  g_sink = sink;
  return previous;
}

int AddDNP3EventToQueue(const OID* oid, int32_t state, int16_t value, int32_t previousState) {
  if (g_sink != nullptr) g_sink(oid, state, value, previousState);
  return 0;
}
