/*
 * Keeps the three class queues as rings of entries whose status goes empty, ready, sent and empty
 * again, with usInput as the next slot to write. AddEvent writes at usInput under the queue's lock
 * word. GetDNP3EventFromQueue scans from the oldest pending entry for a ready one of the requested
 * group, marks it sent and turns it into a point index through the group's IndexSpec.
 * ConfirmDNP3Events empties every sent entry, and UnsendAllSentEvents puts the sent entries of a
 * class back to ready. usEventsQueued is a counter that Recount rebuilds from the statuses.
 */
#include "mibagent/dnp3/dnp3_queue.h"

#include <cstdio>

#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/platform/board.h"
#include "common/util/date_time.h"

namespace {

// Counts drops in this process only.
uint32_t g_dropped = 0;

int Next(int entry) { return entry + 1 < kDnp3QueueEntries ? entry + 1 : 0; }
// Both 0 and kDnp3EntryNone mean none: queue entries are reset to kDnp3EntryNone, while ObjectSpec
// leaves unit, string and jar at 0.
bool None(uint16_t field) { return field == 0 || field == kDnp3EntryNone; }
bool Usable(const DNP3EventQueue* q) { return q != nullptr && SegmentAttached(q); }

void Recount(DNP3EventQueue* queue) {
  // Counts ready plus sent entries, so the counter again matches the statuses.
  queue->usEventsQueued = static_cast<uint16_t>(CountQueueEntries(queue));
}

// Position of the object number in a point map, -1 when it has no point.
int PositionIn(const uint16_t* map, int count, uint16_t objectNumber) {
  // The position found is the offset k of the point inside its string or jar block.
  for (int k = 0; k < count; ++k) {
    if (map[k] == objectNumber) return k;
  }
  return -1;
}

// The point index of an entry after the layout of its point range, -1 when it has none.
int64_t PointIndex(const EventQueueEntry& e, const IndexSpec& s) {
  // Jar events look in the jar map, all others in the string map. Example with site 10, perString
  // 5, perJar 3 and k 1: string 2 gives 10 + 8*1 + 1 = 19, and jar 3 of string 2 gives 10 + 10 + 6
  // + 1 = 27.
  const bool jarEvent = !None(e.usEventJar);
  const int k = jarEvent ? PositionIn(s.usDNP3IndexToJarIndex, 100, e.usEventObjectNum)
                         : PositionIn(s.usDNP3IndexToStringIndex, 100, e.usEventObjectNum);
  if (k < 0) return -1;
  const int64_t site = s.usDNP3ObjectsPerSite, perString = s.usDNP3ObjectsPerString;
  const int64_t perJar = s.usDNP3ObjectsPerJar;
  const int64_t vs = e.usEventVirtualString, string = e.usEventString, jar = e.usEventJar;
  // Cases are checked in this order: jar in a virtual string, plain jar, virtual string, plain
  // string.
  if (jarEvent && !None(e.usEventVirtualString)) return site + perString * vs + perJar * (vs - 1) + perJar * (jar - 1) + k;
  if (jarEvent) return site + perString * string + perJar * (jar - 1) + k;
  if (!None(e.usEventVirtualString)) return site + (perString + perJar) * (vs - 1) + k;
  if (None(e.usEventString)) return -1;
  return site + (perString + perJar) * (string - 1) + k;
}

}  // namespace

void InitDNP3EventQueueEntry(EventQueueEntry* e) {
  e->esEventStatus = esEmpty;
  e->ucEventGroup = 0;
  e->clEventClass = class0;
  e->ucEventType = 0;
  e->usEventObjectNum = e->usEventUnit = e->usEventString = e->usEventVirtualString = kDnp3EntryNone;
  e->usEventEntityId = e->usEventJar = kDnp3EntryNone;
  e->uiEventTime = 0;
  // kDnp3EntryNone cast to AlarmState serves as the state's none value.
  e->asEventState = static_cast<AlarmState>(kDnp3EntryNone);
}

void InitDNP3EventQueue(DNP3EventQueue* queue, DNP3Class queueClass) {
  queue->usQueueLocked = 0;
  queue->usEventsQueued = 0;
  queue->clClass = queueClass;
  queue->usInput = queue->usOutput = queue->usSend = 0;
  queue->usEventsToSend = queue->usEventsToAck = 0;
  for (EventQueueEntry& e : queue->eqeEntry) InitDNP3EventQueueEntry(&e);
  // Written only after every entry and counter has been reset.
  queue->iInitialized = kDnp3QueueReady;
}

void LockQueue(DNP3EventQueue* queue) {
  // Waits at most kDnp3LockTries sleeps of 1 ms for the word to clear, then takes the lock
  // regardless. The word is incremented, and UnlockQueue sets it to 0 whatever it held.
  for (int tries = 0; queue->usQueueLocked != 0 && tries < kDnp3LockTries; ++tries) {
    platform::SleepMs(1);
  }
  ++queue->usQueueLocked;
}

void UnlockQueue(DNP3EventQueue* queue) { queue->usQueueLocked = 0; }

int AddEvent(DNP3EventQueue* queue, const ObjectSpec* spec, uint8_t group, int32_t state,
             uint8_t type, uint16_t objectNumber) {
  LockQueue(queue);
  int result = 0;
  // Capacity is judged from the usEventsQueued counter, not from entry statuses.
  if (queue->usEventsQueued < kDnp3QueueLimit) {
    if (queue->usInput >= kDnp3QueueEntries) queue->usInput = 0;  // damaged in shared memory
    EventQueueEntry& e = queue->eqeEntry[queue->usInput];
    // A ready or sent entry in the way is reported and then overwritten, losing that event.
    if (e.esEventStatus != esEmpty) {
      HandleError(-1, "Adding Event to Queue", "Unacknowledged Events in Queue", "AddEvent()");
    }
    e.esEventStatus = esReady;
    e.usEventUnit = spec->usUnit;
    e.usEventString = spec->usString;
    e.usEventVirtualString = spec->usVirtualString;
    e.usEventJar = spec->usJar;
    e.asEventState = static_cast<AlarmState>(state);
    e.ucEventGroup = group;
    e.ucEventType = type;
    e.clEventClass = spec->clObjectClass;
    e.uiEventTime = static_cast<uint32_t>(GetLocalPOSIXtime());
    e.usEventEntityId = spec->usEntityId;
    e.usEventObjectNum = objectNumber;
    ++queue->usEventsQueued;
    // usInput moves on only after the entry is filled.
    queue->usInput = static_cast<uint16_t>(Next(queue->usInput));
  } else {
    // A full queue drops the new event and keeps the old ones.
    ++g_dropped;
    std::printf("AddEvent() queue of class %d full (%d events), event dropped, %u dropped so far\n\r",
                static_cast<int>(queue->clClass), static_cast<int>(queue->usEventsQueued),
                static_cast<unsigned>(g_dropped));
    result = -1;
  }
  UnlockQueue(queue);
  return result;
}

uint32_t Dnp3EventsDropped() { return g_dropped; }

DNP3EventQueue* Dnp3QueueOfClass(int queueClass) {
  switch (queueClass) {
    case 1: return ptrDNP3EventQueue1;
    case 2: return ptrDNP3EventQueue2;
    case 3: return ptrDNP3EventQueue3;
    default: return nullptr;
  }
}

IndexSpec* Dnp3IndexSpecOfGroup(uint8_t group) {
  switch (group) {
    case 1:
    case 2: return ptrIndexSpecGroup1;
    case 20: return ptrIndexSpecGroup20;
    case 30: return ptrIndexSpecGroup30;
    case 110: return ptrIndexSpecGroup110;
    default: return nullptr;
  }
}

int32_t GetDNP3Event(DNP3connectionContext* connection, int eventClass, ObjectSpec* spec) {
  // A class outside 1-3 gives 65. An unattached queue or index spec, or a group without an index
  // spec, gives -1.
  if (eventClass == class0 || eventClass == classAll) return 0;
  DNP3EventQueue* queue = Dnp3QueueOfClass(eventClass);
  if (queue == nullptr) return 65;
  const IndexSpec* indexSpec = Dnp3IndexSpecOfGroup(spec->ucGroup);
  if (!Usable(queue) || indexSpec == nullptr || !SegmentAttached(indexSpec)) return -1;
  return GetDNP3EventFromQueue(connection, queue, spec, indexSpec);
}

int FindOldestQueueEntry(const DNP3EventQueue* queue) {
  // usInput is the next slot to write, so once the ring has wrapped that entry is the oldest. The
  // first entry, going round, that is neither empty nor sent is returned.
  const int input = queue->usInput < kDnp3QueueEntries ? queue->usInput : 0;
  for (int i = 0, entry = input; i < kDnp3QueueEntries; ++i, entry = Next(entry)) {
    const EventStatus status = queue->eqeEntry[entry].esEventStatus;
    if (status != esEmpty && status != esSent) return entry;
  }
  return -1;
}

int32_t GetDNP3EventFromQueue(DNP3connectionContext* connection, DNP3EventQueue* queue,
                              ObjectSpec* spec, const IndexSpec* indexSpec) {
  LockQueue(queue);
  Recount(queue);
  int32_t found = -1;
  // When oldest is -1 the loop never runs and -1 is returned.
  const int oldest = FindOldestQueueEntry(queue);
  const int input = queue->usInput < kDnp3QueueEntries ? queue->usInput : 0;
  // Only ready entries are taken: a sent one is the master's until it is confirmed
  // or unsent, so taking it again would deliver it twice.
  for (int entry = oldest, steps = 0; entry >= 0 && steps < kDnp3QueueEntries && found < 0;
       entry = Next(entry), ++steps) {
    // Coming back to usInput means every written entry has been seen; step 0 is exempt because the
    // scan may start there.
    if (steps > 0 && entry == input) break;
    EventQueueEntry& e = queue->eqeEntry[entry];
    // Entries of another group stay ready for a request of their own group.
    if (e.esEventStatus != esReady || e.ucEventGroup != spec->ucGroup) continue;
    const int64_t index = None(e.usEventUnit) ? PointIndex(e, *indexSpec) : -1;
    if (index < 0) {
      // Unit events and points without a place in the map are not served: out of the way.
      e.esEventStatus = esSent;
      continue;
    }
    // One event per call: setting found ends the loop.
    e.esEventStatus = esSent;
    spec->uiIndex = static_cast<uint32_t>(index);
    // Alarm states 2 and above report 1, lower states report 0.
    spec->iValue = e.asEventState >= 2 ? 1 : 0;
    spec->uiEventTime = e.uiEventTime;
    spec->clObjectClass = e.clEventClass;
    spec->usString = e.usEventString;
    spec->usVirtualString = e.usEventVirtualString;
    spec->usJar = e.usEventJar;
    // Marks the link as needing the master's confirmation of what was sent.
    if (connection != nullptr) connection->confirmRequested = 1;
    queue->usSend = static_cast<uint16_t>(Next(queue->usSend < kDnp3QueueEntries ? queue->usSend : 0));
    if (queue->usEventsQueued > 0) --queue->usEventsQueued;
    found = static_cast<int32_t>(index);
  }
  UnlockQueue(queue);
  return found;
}

int RemoveDNP3EventFromQueue(DNP3EventQueue* queue, int entry) {
  // Takes no lock; an index out of range or an entry already empty gives -1.
  if (entry < 0 || entry >= kDnp3QueueEntries) return -1;
  EventQueueEntry& e = queue->eqeEntry[entry];
  if (e.esEventStatus == esEmpty) return -1;
  InitDNP3EventQueueEntry(&e);
  if (queue->usEventsQueued > 0) --queue->usEventsQueued;
  return 0;
}

int ConfirmDNP3Events(int eventClass) {
  DNP3EventQueue* queue = Dnp3QueueOfClass(eventClass);
  // An unusable queue or an unknown class gives 0, the same as nothing removed.
  if (!Usable(queue)) return 0;
  LockQueue(queue);
  const int removed = RemoveAllSentEvents(queue);
  UnlockQueue(queue);
  return removed;
}

// Takes no lock itself; ConfirmDNP3Events holds it around the call.
int RemoveAllSentEvents(DNP3EventQueue* queue) {
  int removed = 0;
  for (EventQueueEntry& e : queue->eqeEntry) {
    if (e.esEventStatus != esSent) continue;
    InitDNP3EventQueueEntry(&e);
    ++removed;
  }
  Recount(queue);
  return removed;
}

int UnsendAllSentEvents(DNP3EventQueue* queue, int eventClass) {
  int unsent = 0;
  // Locks on its own, so a caller already holding the lock would first wait out every lock try.
  LockQueue(queue);
  for (EventQueueEntry& e : queue->eqeEntry) {
    // Sent entries go back to ready in place, so the next scan from the oldest entry delivers them
    // again.
    if (e.esEventStatus != esSent || e.clEventClass != eventClass) continue;
    e.esEventStatus = esReady;
    ++unsent;
  }
  Recount(queue);
  UnlockQueue(queue);
  return unsent;
}

// Both counts read the statuses without the lock.
int CountReadyEvents(const DNP3EventQueue* queue) {
  int n = 0;
  for (const EventQueueEntry& e : queue->eqeEntry) n += e.esEventStatus == esReady ? 1 : 0;
  return n;
}

int CountQueueEntries(const DNP3EventQueue* queue) {
  int n = 0;
  for (const EventQueueEntry& e : queue->eqeEntry) {
    n += e.esEventStatus == esReady || e.esEventStatus == esSent ? 1 : 0;
  }
  return n;
}

void DisplayEventQueue(const DNP3EventQueue* queue) {
  std::printf("DisplayEventQueue() class %d, queued %d, input %d, send %d, locked %d\n\r",
              static_cast<int>(queue->clClass), queue->usEventsQueued, queue->usInput, queue->usSend,
              queue->usQueueLocked);
  // Only non-empty entries are printed, each with its ring index.
  for (int i = 0; i < kDnp3QueueEntries; ++i) {
    const EventQueueEntry& e = queue->eqeEntry[i];
    if (e.esEventStatus == esEmpty) continue;
    std::printf("DisplayEventQueue() %3d status %d group %d class %d type %d object %d string %d "
                "vstring %d jar %d entity %d state %d\n\r",
                i, static_cast<int>(e.esEventStatus), e.ucEventGroup, static_cast<int>(e.clEventClass),
                e.ucEventType, e.usEventObjectNum, e.usEventString, e.usEventVirtualString, e.usEventJar,
                e.usEventEntityId, static_cast<int>(e.asEventState));
  }
}
