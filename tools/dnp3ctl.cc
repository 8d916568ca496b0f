// Plays the outside DNP3 process against a running site: sets up the event queues and
// class tables as that process does at its start, shows the queues, takes events as a
// master's poll would (marking them sent), confirms or unsends them. Prints events in
// words, so operators and tests see what a DNP3 master would receive.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "common/records/dnp3_records.h"
#include "mibagent/dnp3/dnp3_queue.h"

namespace {

constexpr uint8_t kEventGroup = 2;  // the mapping table's first rows decide: every event is group 2

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: dnp3ctl init [--class N]   set up queues, class tables and point maps (every\n"
               "                                  object in class N, default 1) and mark DNP3 running\n"
               "       dnp3ctl serve [--class N]  the same, then keep the DNP3 loop counter going until\n"
               "                                  the controller stops (or SIGTERM)\n"
               "       dnp3ctl show [CLASS]       list the queues (or one) entry by entry\n"
               "       dnp3ctl take CLASS         take every ready event of the class (marked sent)\n"
               "       dnp3ctl confirm CLASS      the master confirmed: empty the sent events\n"
               "       dnp3ctl unsend CLASS       the confirmation failed: sent events back to ready\n"
               "       dnp3ctl count              ready and held events of each queue\n");
}

// Looks the segment up by name in the catalogue and attaches it by its key. A name that is found
// but fails to attach gives the same not-found message as a missing name, and *pointer is left as
// it was.
bool Attach(void** pointer, const char* name) {
  const CatalogueEntry* catalogue = nullptr;
  const int entries = SegmentCatalogue(&catalogue);
  for (int i = 0; i < entries; ++i) {
    if (std::strcmp(catalogue[i].name, name) != 0) continue;
    void* address = AttachExistingSharedMemory(catalogue[i].key);
    if (!SegmentAttached(address)) break;
    *pointer = address;
    return true;
  }
  std::fprintf(stderr, "dnp3ctl: segment %s not found (is a site running?)\n", name);
  return false;
}

// Each Attach runs before the `&& ok`, so all six segments are tried and every missing one is
// reported, not just the first.
bool AttachAll() {
  bool ok = true;
  ok = Attach(reinterpret_cast<void**>(&ptrCommonVolatileMemory), "ptrCommonVolatileMemory") && ok;
  ok = Attach(reinterpret_cast<void**>(&ptrDNP3EventQueue1), "ptrDNP3EventQueue1") && ok;
  ok = Attach(reinterpret_cast<void**>(&ptrDNP3EventQueue2), "ptrDNP3EventQueue2") && ok;
  ok = Attach(reinterpret_cast<void**>(&ptrDNP3EventQueue3), "ptrDNP3EventQueue3") && ok;
  ok = Attach(reinterpret_cast<void**>(&ptrDNP3Classes), "ptrDNP3Classes") && ok;
  ok = Attach(reinterpret_cast<void**>(&ptrIndexSpecGroup1), "ptrIndexSpecGroup1") && ok;
  return ok;
}

const char* StatusWord(EventStatus s) {
  switch (s) {
    case esEmpty: return "empty";
    case esReady: return "ready";
    case esSent: return "sent";
    default: return "?";
  }
}

const char* StateWord(int32_t state) {
  switch (state) {
    case 1: return "nominal";
    case 2: return "HIHI";
    case 3: return "HI";
    case 4: return "LO";
    case 5: return "LOLO";
    case 6: return "major";
    case 7: return "minor";
    default: return "?";
  }
}

// A location field counts as given only when it is neither 0 nor kDnp3EntryNone; PrintWhere leaves
// out any field that is not set.
bool Set(uint16_t field) { return field != 0 && field != kDnp3EntryNone; }

void PrintWhere(uint16_t string, uint16_t vstring, uint16_t jar, uint16_t entity) {
  if (Set(string)) std::printf(" string %u", string);
  if (Set(vstring)) {
    // A virtual string numbered 65 to 90 is printed as its ASCII letter, so 65 prints "virtual
    // string A"; any other number is printed as a number.
    if (vstring >= 65 && vstring <= 90) std::printf(" virtual string %c", static_cast<char>(vstring));
    else std::printf(" virtual string %u", vstring);
  }
  if (Set(jar)) std::printf(" jar %u", jar);
  if (Set(entity)) std::printf(" entity %u", entity);
}

// The header counts come from CountQueueEntries and CountReadyEvents. The listing skips empty
// slots, so entry numbers are slot positions in eqeEntry, not a running count.
void Show(int queueClass) {
  const DNP3EventQueue* q = Dnp3QueueOfClass(queueClass);
  std::printf("queue %d: %s, %d held (%d ready), next entry %u\n", queueClass,
              q->iInitialized == kDnp3QueueReady ? "initialized" : "not initialized",
              CountQueueEntries(q), CountReadyEvents(q), q->usInput);
  for (int i = 0; i < kDnp3QueueEntries; ++i) {
    const EventQueueEntry& e = q->eqeEntry[i];
    if (e.esEventStatus == esEmpty) continue;
    // Only event type 2 prints as discrete; every other type is labelled analog.
    std::printf("  entry %d: %s, class %d, group %u, %s event, object %u, state %s,", i,
                StatusWord(e.esEventStatus), static_cast<int>(e.clEventClass), e.ucEventGroup,
                e.ucEventType == 2 ? "discrete" : "analog", e.usEventObjectNum, StateWord(e.asEventState));
    PrintWhere(e.usEventString, e.usEventVirtualString, e.usEventJar, e.usEventEntityId);
    std::printf(", time %u\n", e.uiEventTime);
  }
}

// A plain point layout: 10 site points, then per string 30 string and per jar 20 jar
// points; an object number's position in the map is the object number itself.
void InitIndexSpec(IndexSpec* s, uint8_t group) {
  // Zeroing first leaves every map slot past the ten site slots and the hundred string and jar
  // slots at 0.
  std::memset(s, 0, sizeof(*s));
  s->ucGroup = group;
  s->usDNP3ObjectsPerSite = 10;
  s->usDNP3ObjectsPerString = 30;
  s->usDNP3ObjectsPerJar = 20;
  for (uint16_t k = 0; k < 10; ++k) s->usDNP3IndexToSiteIndex[k] = k;
  for (uint16_t k = 0; k < 100; ++k) {
    s->usDNP3IndexToStringIndex[k] = k;
    s->usDNP3IndexToJarIndex[k] = k;
  }
}

// Treats all ClassTables from clSiteGroup1 to the end of DNP3Classes as one array. The count is
// the bytes after that offset divided by sizeof(ClassTable), so 240 bytes of 8-byte tables give
// 30. Each table gets its own position as its offset. iInitialized is set only after every table
// is filled.
void InitClasses(DNP3Classes* c, DNP3Class objectClass) {
  ClassTable* first = &c->clSiteGroup1[0];
  const size_t tables = (sizeof(DNP3Classes) - offsetof(DNP3Classes, clSiteGroup1)) / sizeof(ClassTable);
  for (size_t i = 0; i < tables; ++i) {
    first[i].usObjectClassOffset = static_cast<uint16_t>(i);
    first[i].objectClass = objectClass;
    first[i].objectClassStatus = setable;
    first[i].objectClassAlarm = enabled;
  }
  c->iInitialized = kDnp3QueueReady;
}

// Queue 1, 2 and 3 are bound to class 1, 2 and 3. The running mark is written after the queues,
// class tables and point map are set up, so anything that reads dnp3TaskInitComplete sees finished
// tables. The function always returns 0.
int Init(DNP3Class objectClass) {
  InitDNP3EventQueue(ptrDNP3EventQueue1, class1);
  InitDNP3EventQueue(ptrDNP3EventQueue2, class2);
  InitDNP3EventQueue(ptrDNP3EventQueue3, class3);
  InitClasses(ptrDNP3Classes, objectClass);
  InitIndexSpec(ptrIndexSpecGroup1, kEventGroup);
  ptrCommonVolatileMemory->dnp3TaskInitComplete = kTaskLoopRunning;
  std::printf("dnp3ctl: queues ready, every object in class %d, DNP3 marked running\n",
              static_cast<int>(objectClass));
  return 0;
}

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Bumps dnp3TaskLoops about ten times a second, as a live DNP3 process would, until SIGTERM,
// SIGINT or the shutdown code arrives. It then clears the running mark.
int Serve(DNP3Class objectClass) {
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  Init(objectClass);
  std::fflush(stdout);
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  while (g_stop == 0 && cvm->shutdownRequest != kShutdownCode) {
    ++cvm->dnp3TaskLoops;
    usleep(100 * 1000);
  }
  cvm->dnp3TaskInitComplete = 0;
  return 0;
}

// One connection context is kept across all calls, so a confirmation request from any take shows
// in the summary. Each call gets a fresh spec for kEventGroup, and taking stops at the first
// negative answer.
int Take(int eventClass) {
  DNP3connectionContext connection{0};
  int taken = 0;
  for (;;) {
    ObjectSpec spec;
    InitObjectSpec(&spec);
    spec.ucGroup = kEventGroup;
    const int32_t index = GetDNP3Event(&connection, eventClass, &spec);
    if (index < 0) break;
    // Classes 0, 4 and 5 pass argument parsing but have no queue. Their first non-negative answer
    // is printed once and Take stops rather than looping.
    if (eventClass < 1 || eventClass > 3) {
      std::printf("class %d: answer %d, no event\n", eventClass, index);
      return 0;
    }
    std::printf("point %d value %d class %d", index, spec.iValue, static_cast<int>(spec.clObjectClass));
    PrintWhere(spec.usString, spec.usVirtualString, spec.usJar, 0);
    std::printf(" time %u\n", spec.uiEventTime);
    ++taken;
  }
  std::printf("%d event(s) taken from class %d%s\n", taken, eventClass,
              connection.confirmRequested != 0 ? ", confirmation requested" : "");
  return 0;
}

// The whole text must be a decimal number from 0 to 5. "3" gives 3, while "3x", "" and "7" give
// -1.
int ClassArgument(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= 0 && value <= 5 ? static_cast<int>(value) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments, usage goes to stderr and the exit code is 2. With --help or -h, it goes to
  // stdout and the exit code is 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    const bool help = argc >= 2;
    Usage(help ? stdout : stderr);
    return help ? 0 : 2;
  }
  const char* command = argv[1];
  int eventClass = -1;
  DNP3Class objectClass = class1;
  // "--class N" is taken only when there are exactly four arguments. With three arguments, the
  // third is the positional event class, and more than three is a usage error. "init 2" therefore
  // still sets up class 1.
  if (argc >= 3 && std::strcmp(argv[2], "--class") == 0 && argc == 4) {
    const int c = ClassArgument(argv[3]);
    if (c < 0) { Usage(stderr); return 2; }
    objectClass = static_cast<DNP3Class>(c);
  } else if (argc == 3) {
    eventClass = ClassArgument(argv[2]);
    if (eventClass < 0) { Usage(stderr); return 2; }
  } else if (argc > 3) {
    Usage(stderr);
    return 2;
  }
  // Shared memory is attached only after the arguments check out, so a usage error never touches a
  // running site.
  if (!AttachAll()) return 1;
  if (std::strcmp(command, "init") == 0) return Init(objectClass);
  if (std::strcmp(command, "serve") == 0) return Serve(objectClass);
  if (std::strcmp(command, "show") == 0) {
    for (int c = 1; c <= 3; ++c) {
      if (eventClass < 0 || eventClass == c) Show(c);
    }
    return 0;
  }
  if (std::strcmp(command, "count") == 0) {
    for (int c = 1; c <= 3; ++c) {
      const DNP3EventQueue* q = Dnp3QueueOfClass(c);
      std::printf("class %d: %d ready, %d held\n", c, CountReadyEvents(q), CountQueueEntries(q));
    }
    return 0;
  }
  // take, confirm and unsend all need the positional class; without one they end in usage and exit
  // 2.
  if (eventClass < 0) { Usage(stderr); return 2; }
  if (std::strcmp(command, "take") == 0) return Take(eventClass);
  // take has already returned by this point. For confirm and unsend, a class with no queue ends in
  // usage and exit 2.
  DNP3EventQueue* queue = Dnp3QueueOfClass(eventClass);
  if (queue == nullptr) { Usage(stderr); return 2; }
  if (std::strcmp(command, "confirm") == 0) {
    std::printf("%d event(s) confirmed in class %d\n", ConfirmDNP3Events(eventClass), eventClass);
    return 0;
  }
  if (std::strcmp(command, "unsend") == 0) {
    // Only sent events of this queue go back to ready; ready events are left as they are.
    std::printf("%d event(s) back to ready in class %d\n", UnsendAllSentEvents(queue, eventClass), eventClass);
    return 0;
  }
  Usage(stderr);
  return 2;
}
