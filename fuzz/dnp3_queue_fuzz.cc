// The DNP3 event queues as both sides read them from shared memory, on arbitrary
// records: the queues, the class tables and the point map are filled from the input
// (the DNP3 process or a fault may leave anything there), then an event is produced
// for an OID from the input and the consumer takes, unsends and confirms every class.
// Nothing may reach outside the records, and the counts stay within the ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "mibagent/dnp3/dnp3_events.h"
#include "mibagent/dnp3/dnp3_queue.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Records {
  CommonVolatileMemory cvm;
  DNP3EventQueue queue[3];
  DNP3Classes classes;
  IndexSpec spec1;
};
Records g_records;

// Copies the next part of the input over the record (the rest stays as it was zeroed).
void Fill(void* record, size_t size, const uint8_t** data, size_t* left) {
  std::memset(record, 0, size);
  const size_t n = *left < size ? *left : size;
  std::memcpy(record, *data, n);
  *data += n;
  *left -= n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + sizeof(OID)) return 0;
  // First the OID and the transition, then the records.
  OID oid;
  std::memcpy(&oid, data + 1, sizeof(oid));
  if (oid.usOIDLength > kMaxOidComponents) oid.usOIDLength = kMaxOidComponents;
  const int32_t state = data[0] & 7;
  const int32_t previous = (data[0] >> 3) & 7;
  const int16_t value = (data[0] & 0x40) != 0 ? 2 : 0;
  data += 1 + sizeof(OID);
  size -= 1 + sizeof(OID);

  Records& r = g_records;
  for (DNP3EventQueue& q : r.queue) Fill(&q, sizeof(q), &data, &size);
  Fill(&r.classes, sizeof(r.classes), &data, &size);
  Fill(&r.spec1, sizeof(r.spec1), &data, &size);
  std::memset(&r.cvm, 0, sizeof(r.cvm));
  r.cvm.dnp3TaskInitComplete = kTaskLoopRunning;
  r.queue[0].iInitialized = kDnp3QueueReady;
  ptrCommonVolatileMemory = &r.cvm;
  ptrDNP3EventQueue1 = &r.queue[0];
  ptrDNP3EventQueue2 = &r.queue[1];
  ptrDNP3EventQueue3 = &r.queue[2];
  ptrDNP3Classes = &r.classes;
  ptrIndexSpecGroup1 = &r.spec1;

  AddDNP3EventToQueue(&oid, state, value, previous);
  DNP3connectionContext link{0};
  for (int eventClass = 0; eventClass <= 5; ++eventClass) {
    ObjectSpec spec;
    InitObjectSpec(&spec);
    spec.ucGroup = 2;
    for (int taken = 0; GetDNP3Event(&link, eventClass, &spec) >= 0 && eventClass >= 1 && eventClass <= 3;
         ++taken) {
      Check(taken < kDnp3QueueEntries);  // each take marks one ready entry sent
    }
    DNP3EventQueue* q = Dnp3QueueOfClass(eventClass);
    if (q == nullptr) continue;
    Check(CountReadyEvents(q) <= kDnp3QueueEntries);
    UnsendAllSentEvents(q, eventClass);
    ConfirmDNP3Events(eventClass);
    Check(CountQueueEntries(q) <= kDnp3QueueEntries);
    Check(q->usEventsQueued <= kDnp3QueueEntries);
    const int oldest = FindOldestQueueEntry(q);
    Check(oldest >= -1 && oldest < kDnp3QueueEntries);
  }
  return 0;
}
