// The three DNP3 event queues in shared memory: mibagent appends (AddEvent), the
// outside DNP3 process takes events, marks them sent and, on the master's
// confirmation, empties them. An entry goes empty -> ready -> sent -> empty, or back
// to ready when a confirmation fails. The two sides exclude each other through the
// queue's lock word with a bounded wait, after which the writer proceeds anyway.
#pragma once

#include <cstdint>

#include "common/records/dnp3_records.h"
#include "mibagent/dnp3/dnp3_points.h"

constexpr int kDnp3QueueLimit = 199;  // events held; the ring runs over entries 0..199
constexpr uint16_t kDnp3EntryNone = 32766;
constexpr int kDnp3LockTries = 11;

// The DNP3 process's side of one link; only the confirmation request is ours to set.
struct DNP3connectionContext {
  int32_t confirmRequested;
};

void InitDNP3EventQueueEntry(EventQueueEntry* entry);
// What the DNP3 process does at its start: every entry empty, counters 0, the ready word.
void InitDNP3EventQueue(DNP3EventQueue* queue, DNP3Class queueClass);
void LockQueue(DNP3EventQueue* queue);
void UnlockQueue(DNP3EventQueue* queue);

// Appends one event of the recorded point (ready). 0, or -1 when dropped (the queue
// holds 199 events already); a ready or sent entry in the way is overwritten and
// reported.
int AddEvent(DNP3EventQueue* queue, const ObjectSpec* spec, uint8_t group, int32_t state,
             uint8_t type, uint16_t objectNumber);
// Events dropped on full queues since start (this process).
uint32_t Dnp3EventsDropped();

// Consumer: the queue of class 1-3, or null.
DNP3EventQueue* Dnp3QueueOfClass(int queueClass);
// The index spec of a DNP3 group (1 or 2: ptrIndexSpecGroup1, 20, 30, 110), or null.
IndexSpec* Dnp3IndexSpecOfGroup(uint8_t group);
// Point index of the next event of the class for spec->ucGroup, or -1 when none; class
// 0 and classAll give 0 without an event, another class 65.
int32_t GetDNP3Event(DNP3connectionContext* connection, int eventClass, ObjectSpec* spec);
int32_t GetDNP3EventFromQueue(DNP3connectionContext* connection, DNP3EventQueue* queue,
                              ObjectSpec* spec, const IndexSpec* indexSpec);
// The first ready entry after usInput going round the ring, or -1.
int FindOldestQueueEntry(const DNP3EventQueue* queue);
int RemoveDNP3EventFromQueue(DNP3EventQueue* queue, int entry);
// Empties every sent entry of the class's queue; returns how many.
int ConfirmDNP3Events(int eventClass);
int RemoveAllSentEvents(DNP3EventQueue* queue);
// Turns the sent entries of the class back to ready; returns how many.
int UnsendAllSentEvents(DNP3EventQueue* queue, int eventClass);
int CountReadyEvents(const DNP3EventQueue* queue);
int CountQueueEntries(const DNP3EventQueue* queue);
void DisplayEventQueue(const DNP3EventQueue* queue);
