/*
 * Turns alarm transitions into DNP3 events. AddDNP3EventToQueue first hands the call to an
 * optional test sink. It then checks that the queue and volatile record are attached and that the
 * DNP3 task and queue report ready. After that it finds the OID's point, classifies it into an
 * ObjectSpec, picks the queue of the resulting class and adds one or two events. While no consumer
 * is ready, the absence is printed once and the skipped calls are counted; the count is printed
 * when a ready consumer is next seen.
 */
#include "mibagent/dnp3/dnp3_events.h"

#include <cstdio>

#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/dnp3_records.h"
#include "common/util/oid_display.h"
#include "mibagent/dnp3/dnp3_points.h"
#include "mibagent/dnp3/dnp3_queue.h"

namespace {

constexpr const char* kTag = "AddDNP3EventToQueue()";
// Event type passed to AddEvent: discrete calls pass a nonzero value, analog calls pass 0.
constexpr uint8_t kAnalogEvent = 1;
constexpr uint8_t kDiscreteEvent = 2;

Dnp3EventSink g_sink = nullptr;

// Events that found no DNP3 consumer since its absence was reported; the absence is
// told once when it begins and once, with this count, when it ends.
bool g_consumerAbsent = false;
uint32_t g_eventsWithoutConsumer = 0;

void NoteConsumerAbsent(const char* why) {
  // Counts every call while absent, the first included, and stops at the 32-bit maximum. For
  // example, 50 calls report "50 events were not queued".
  if (g_eventsWithoutConsumer < 0xFFFFFFFFu) ++g_eventsWithoutConsumer;
  if (g_consumerAbsent) return;
  g_consumerAbsent = true;
  std::printf("%s %s, Abort\n\r", kTag, why);
}

// Clearing both lets a later absence be reported again from a fresh count.
void NoteConsumerPresent() {
  if (!g_consumerAbsent) return;
  std::printf("%s DNP3 queue ready again, %u events were not queued\n\r", kTag,
              g_eventsWithoutConsumer);
  g_consumerAbsent = false;
  g_eventsWithoutConsumer = 0;
}

}  // namespace

Dnp3EventSink SetDnp3EventSink(Dnp3EventSink sink) {
  Dnp3EventSink previous = g_sink;
  g_sink = sink;
  return previous;
}

int AddDNP3EventToQueue(const OID* oid, int32_t state, int16_t value, int32_t previousState) {
  // Runs before every check, so the sink sees calls with a null OID or no consumer.
  if (g_sink != nullptr) g_sink(oid, state, value, previousState);
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // A null OID returns before the absence is noted, so it is not counted.
  if (oid == nullptr) return 0;
  if (!SegmentAttached(ptrDNP3EventQueue1) || !SegmentAttached(cvm)) {
    NoteConsumerAbsent("Queue pointer is not initialized");
    return 0;
  }
  if (ptrDNP3EventQueue1->iInitialized != kDnp3QueueReady ||
      cvm->dnp3TaskInitComplete != kTaskLoopRunning) {
    NoteConsumerAbsent("DNP3 is not running or Queue is not initialized");
    return 0;
  }
  // Reached only with a ready consumer, so the end of an absence is printed even if the OID has no
  // point.
  NoteConsumerPresent();
  ObjectSpec spec;
  InitObjectSpec(&spec);
  const uint8_t type = value != 0 ? kDiscreteEvent : kAnalogEvent;
  const OIDtoObjectIDentry* row = FindDnp3Point(oid);
  if (row == nullptr) return 0;

  // Kept when the virtual string records are not attached; otherwise the three sensors are read
  // from them.
  uint8_t currentSensors[3] = {0xFF, 0xFF, 0xFF};
  if (SegmentAttached(ptrZulBatVirtualStringObjects)) {
    for (int vs = 0; vs < 3; ++vs) {
      currentSensors[vs] = ptrZulBatVirtualStringObjects[vs].ucZulBatVirtualStringCurrentSensor;
    }
  }
  const int virtualStrings = SegmentAttached(ptrZulBatAgentObjects)
                                 ? ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings
                                 : 0;
  if (ClassifyDnp3Event(oid, *row, currentSensors, virtualStrings, &spec) ==
      Dnp3EventKind::kUnhandled) {
    std::printf("%s Unhandled OID, Alm %d, OID ", kTag, static_cast<int>(state));
    DisplayOid(oid);
    std::printf("\n\r");
    return 0;
  }
  const uint8_t group = spec.ucGroup;
  // Without class tables the class is class0. A class whose queue is null or unattached ends the
  // call with 0 events.
  spec.clObjectClass =
      SegmentAttached(ptrDNP3Classes) ? GetObjectClass(ptrDNP3Classes, &spec) : class0;
  DNP3EventQueue* queue = Dnp3QueueOfClass(spec.clObjectClass);
  if (queue == nullptr || !SegmentAttached(queue)) return 0;

  auto number = [&](int32_t s) {
    return ConvertObjectNumber(group, value, s, spec.usStringObjectNum, spec.usJarObjectNum);
  };
  int queued = 0;
  auto add = [&](int32_t s, uint16_t object) {
    if (AddEvent(queue, &spec, group, s, type, object) == 0) ++queued;
  };
  // Discrete values give one event. An analog clear (alarm to state 1) uses the point of the state
  // left. An alarm to another alarm gives two events. For example, HI (3) to HIHI (2) clears
  // object 11 and raises object 10.
  if (value != 0) {
    add(state, number(state));
  } else if (previousState >= 2 && state == 1) {
    add(1, number(previousState));  // cleared: the point of the state it leaves
  } else if (state >= 3 && previousState == 1) {
    add(state, number(state));
  } else if (previousState < 2 || state == previousState) {
    add(state, number(state));
  } else {
    // From one alarm state to another: the old point clears, the new one raises.
    add(1, number(previousState));
    add(state, number(state));
  }
  DisplayEventQueue(queue);
  // 0, 1 or 2: only successful AddEvent calls are counted.
  return queued;
}
