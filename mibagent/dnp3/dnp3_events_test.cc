/*
 * Tests the producer AddDNP3EventToQueue and the consumer calls GetDNP3Event, ConfirmDNP3Events
 * and UnsendAllSentEvents against DNP3 records held in the test's own memory. The fixture points
 * the shared-memory globals at those records and restores them in TearDown. It sets every class
 * table entry to class1 and marks the DNP3 task running. Queue contents are rendered as strings,
 * so each case compares the queued events in order.
 */
#include "mibagent/dnp3/dnp3_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "mibagent/dnp3/dnp3_queue.h"

namespace {

// The length counts the given components, which are stored in order from index 0.
OID MakeOid(std::initializer_list<uint16_t> components) {
  OID oid{};
  for (uint16_t c : components) oid.usOIDValue[oid.usOIDLength++] = c;
  return oid;
}
// Shared leading components of the OIDs in the cases below.
#define BAT 1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4
#define ENTITY_STATUS 1, 3, 6, 1, 4, 1, 61937, 1, 2, 1, 1, 1, 1, 1

// The queues, class tables and point map of a DNP3 process, in this process's memory.
struct Dnp3Records {
  CommonVolatileMemory cvm;
  // One queue each for class1, class2 and class3, as SetUp initialises them.
  DNP3EventQueue queue[3];
  DNP3Classes classes;
  IndexSpec spec1;
  ZulBatAgentDefinations agent;
  // Three records, matching the three current sensors AddDNP3EventToQueue reads.
  ZulBatVirtualStringDefinations vstrings[3];
};

class Dnp3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogQueueKeys(0x5a17f6, 0x5a17f7, 0x5a17f8);  // overwrites are reported: no site's keys
    r_ = std::make_unique<Dnp3Records>();
    // The whole block is zeroed, so queues and class tables start empty before their Init calls.
    std::memset(static_cast<void*>(r_.get()), 0, sizeof(Dnp3Records));
    // Saved so TearDown can put back whatever the globals held for other tests.
    saved_ = {ptrCommonVolatileMemory, ptrDNP3EventQueue1,
              ptrDNP3EventQueue2,      ptrDNP3EventQueue3,
              ptrDNP3Classes,          ptrIndexSpecGroup1,
              ptrZulBatAgentObjects,   ptrZulBatVirtualStringObjects};
    ptrCommonVolatileMemory = &r_->cvm;
    ptrDNP3EventQueue1 = &r_->queue[0];
    ptrDNP3EventQueue2 = &r_->queue[1];
    ptrDNP3EventQueue3 = &r_->queue[2];
    ptrDNP3Classes = &r_->classes;
    ptrIndexSpecGroup1 = &r_->spec1;
    ptrZulBatAgentObjects = &r_->agent;
    ptrZulBatVirtualStringObjects = r_->vstrings;
    InitDNP3EventQueue(ptrDNP3EventQueue1, class1);
    InitDNP3EventQueue(ptrDNP3EventQueue2, class2);
    InitDNP3EventQueue(ptrDNP3EventQueue3, class3);
    // Every entry starts at class1, so events go to queue[0] unless a test changes the class.
    SetClass(class1);
    r_->cvm.dnp3TaskInitComplete = kTaskLoopRunning;
    r_->agent.ucZulBatEnableVirtualStrings = 1;
    // SetUp leaves no sensor assigned; the combined test assigns one to show the other path.
    for (auto& vs : r_->vstrings) vs.ucZulBatVirtualStringCurrentSensor = 0xFF;
    IndexSpec& s = r_->spec1;
    s.ucGroup = 2;
    s.usDNP3ObjectsPerSite = 10;
    s.usDNP3ObjectsPerString = 30;
    s.usDNP3ObjectsPerJar = 20;
    // Identity maps, so string and jar indexes pass through to the expected point numbers
    // unchanged.
    for (uint16_t k = 0; k < 100; ++k)
      s.usDNP3IndexToStringIndex[k] = s.usDNP3IndexToJarIndex[k] = k;
  }
  void TearDown() override {
    ptrCommonVolatileMemory = saved_.cvm;
    ptrDNP3EventQueue1 = saved_.q1;
    ptrDNP3EventQueue2 = saved_.q2;
    ptrDNP3EventQueue3 = saved_.q3;
    ptrDNP3Classes = saved_.classes;
    ptrIndexSpecGroup1 = saved_.spec1;
    ptrZulBatAgentObjects = saved_.agent;
    ptrZulBatVirtualStringObjects = saved_.vstrings;
    SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey);
  }
  void SetClass(DNP3Class c) {
    ClassTable* first = &r_->classes.clSiteGroup1[0];
    // Treats every ClassTable from clSiteGroup1 to the end of DNP3Classes as one array, so a
    // single class covers every point.
    const size_t n =
        (sizeof(DNP3Classes) - offsetof(DNP3Classes, clSiteGroup1)) / sizeof(ClassTable);
    for (size_t i = 0; i < n; ++i) first[i].objectClass = c;
  }
  // The queue's events in order of entry, as "g<group> o<object> s<state> str<string> j<jar> vs<vs>
  // e<entity>".
  static std::string Events(const DNP3EventQueue& q) {
    std::string out;
    for (const EventQueueEntry& e : q.eqeEntry) {
      // Empty slots are skipped, so only queued events appear, in array order.
      if (e.esEventStatus == esEmpty) continue;
      if (!out.empty()) out += ", ";
      out += "g" + std::to_string(e.ucEventGroup) + " o" + std::to_string(e.usEventObjectNum) +
             " s" + std::to_string(static_cast<int>(e.asEventState));
      // Zero fields are left out, so a string point reads like "g2 o10 s2 str3" with no jar.
      if (e.usEventString != 0) out += " str" + std::to_string(e.usEventString);
      if (e.usEventJar != 0) out += " j" + std::to_string(e.usEventJar);
      if (e.usEventVirtualString != 0) out += " vs" + std::to_string(e.usEventVirtualString);
      if (e.usEventEntityId != 0) out += " e" + std::to_string(e.usEventEntityId);
    }
    return out;
  }

  struct Saved {
    CommonVolatileMemory* cvm;
    DNP3EventQueue *q1, *q2, *q3;
    DNP3Classes* classes;
    IndexSpec* spec1;
    ZulBatAgentDefinations* agent;
    ZulBatVirtualStringDefinations* vstrings;
  } saved_{};
  std::unique_ptr<Dnp3Records> r_;
};

// An empty expectation means nothing was queued: one case has a length that no point handles under
// a mapped prefix, and one OID is absent from the map.
TEST_F(Dnp3Test, AlarmTransitions_BecomeThePointsOfTheMappingTable) {
  const struct {
    const char* name;
    OID oid;
    int32_t state;
    int16_t value;
    int32_t previous;
    const char* expected;
  } cases[] = {
      {"string voltage HIHI", MakeOid({BAT, 3, 1, 6, 3}), 2, 0, 1, "g2 o10 s2 str3"},
      {"its clear: the object of the state left", MakeOid({BAT, 3, 1, 6, 3}), 1, 0, 2,
       "g2 o10 s1 str3"},
      {"HI raised", MakeOid({BAT, 3, 1, 6, 3}), 3, 0, 1, "g2 o11 s3 str3"},
      {"HI to HIHI: the HI point clears, HIHI raises", MakeOid({BAT, 3, 1, 6, 3}), 2, 0, 3,
       "g2 o11 s1 str3, g2 o10 s2 str3"},
      {"LO to LOLO", MakeOid({BAT, 3, 1, 6, 1}), 5, 0, 4, "g2 o12 s1 str1, g2 o13 s5 str1"},
      {"string current column 7", MakeOid({BAT, 3, 1, 7, 2}), 4, 0, 1, "g2 o16 s4 str2"},
      {"jar voltage LOLO", MakeOid({BAT, 4, 1, 7, 1, 3}), 5, 0, 1, "g2 o9 s5 str1 j3"},
      {"jar temperature HIHI", MakeOid({BAT, 4, 1, 8, 2, 7}), 2, 0, 1, "g2 o10 s2 str2 j7"},
      {"virtual jar", MakeOid({BAT, 7, 1, 7, 2, 4}), 2, 0, 1, "g2 o6 s2 j4 vs2"},
      {"virtual string", MakeOid({BAT, 6, 1, 6, 1}), 2, 0, 1, "g2 o10 s2 vs1"},
      {"entity status (discrete)", MakeOid({ENTITY_STATUS, 131}), 6, 2, 0, "g2 o23 s6 e131"},
      {"unhandled length under a mapped prefix", MakeOid({BAT, 3, 1, 6, 3, 9, 9}), 2, 0, 1, ""},
      {"not in the map", MakeOid({BAT, 3, 1, 5, 3}), 2, 0, 1, ""},
  };
  for (const auto& c : cases) {
    // Re-initialised per case, so the expectation lists only that call's events.
    InitDNP3EventQueue(ptrDNP3EventQueue1, class1);
    AddDNP3EventToQueue(&c.oid, c.state, c.value, c.previous);
    EXPECT_EQ(Events(r_->queue[0]), c.expected) << c.name;
  }
}

TEST_F(Dnp3Test, CombinedVirtualStrings_ReportJarsAndCurrentSensorsAsVirtualString) {
  // With virtual strings enabled as 2 and a current sensor in the second record, both the jar
  // event and the sensor event carry a virtual string number.
  r_->agent.ucZulBatEnableVirtualStrings = 2;
  r_->vstrings[1].ucZulBatVirtualStringCurrentSensor = 2;
  const OID jar = MakeOid({BAT, 4, 1, 7, 2, 5});
  AddDNP3EventToQueue(&jar, 2, 0, 1);
  const OID sensor = MakeOid({ENTITY_STATUS, 132});
  AddDNP3EventToQueue(&sensor, 6, 2, 0);
  EXPECT_EQ(Events(r_->queue[0]), "g2 o6 s2 j45 vs65, g2 o23 s6 vs66 e132");
}

TEST_F(Dnp3Test, NoDnp3ProcessOrNoClass_QueuesNothing) {
  const OID oid = MakeOid({BAT, 3, 1, 6, 3});
  // Each guard is tripped in turn: task not running, then queue not ready, then class0. Each
  // returns 0 with nothing queued.
  r_->cvm.dnp3TaskInitComplete = 0;
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 0);
  r_->cvm.dnp3TaskInitComplete = kTaskLoopRunning;
  r_->queue[0].iInitialized = 0;
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 0);
  r_->queue[0].iInitialized = kDnp3QueueReady;
  SetClass(class0);
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 0);
  EXPECT_EQ(CountQueueEntries(&r_->queue[0]), 0);
  SetClass(class2);
  // class2 routes the event to queue[1] and leaves queue[0] empty.
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 1);
  EXPECT_EQ(Events(r_->queue[1]), "g2 o10 s2 str3");
  EXPECT_EQ(CountQueueEntries(&r_->queue[0]), 0);
}

// Every alarm while no DNP3 process runs would otherwise print its own line: the
// absence is told when it begins, and its end with the number of events not queued.
TEST_F(Dnp3Test, NoDnp3Process_IsReportedOnceAndItsEndWithTheCount) {
  const OID oid = MakeOid({BAT, 3, 1, 6, 3});
  AddDNP3EventToQueue(&oid, 2, 0, 1);  // a consumer: whatever earlier tests left ends here
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  ::testing::internal::CaptureStdout();
  r_->cvm.dnp3TaskInitComplete = 0;
  // 50 calls alternating states 2 and 1 each return 0, yet produce one absence line.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(AddDNP3EventToQueue(&oid, i % 2 ? 1 : 2, 0, 1), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "DNP3 is not running"), 1) << out;

  ::testing::internal::CaptureStdout();
  r_->cvm.dnp3TaskInitComplete = kTaskLoopRunning;
  // The queue is readied before the task returns. Of the two adds that follow, only the first
  // prints the end of the absence.
  InitDNP3EventQueue(ptrDNP3EventQueue1, class1);
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 1);
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 1, 0, 2), 1);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "50 events were not queued"), 1) << out;
  EXPECT_EQ(count(out, "ready again"), 1) << out;
}

TEST_F(Dnp3Test, FullQueue_DropsNewEventsAndCountsThem) {
  const OID oid = MakeOid({BAT, 4, 1, 7, 1, 3});
  // Fills the queue exactly to its limit, each add returning 1.
  for (int i = 0; i < kDnp3QueueLimit; ++i) ASSERT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 1);
  const uint32_t dropped = Dnp3EventsDropped();
  EXPECT_EQ(AddDNP3EventToQueue(&oid, 2, 0, 1), 0);
  EXPECT_EQ(Dnp3EventsDropped(), dropped + 1);
  EXPECT_EQ(r_->queue[0].usEventsQueued, kDnp3QueueLimit);
  EXPECT_EQ(CountQueueEntries(&r_->queue[0]), kDnp3QueueLimit);
  // The slot at the limit stays empty, so the refused event was not written past the limit.
  EXPECT_EQ(r_->queue[0].eqeEntry[kDnp3QueueLimit].esEventStatus, esEmpty);
}

TEST_F(Dnp3Test, Consumer_TakesOnceConfirmsAwayAndUnsendsOnAFailedConfirmation) {
  const OID raised = MakeOid({BAT, 4, 1, 7, 1, 3});
  AddDNP3EventToQueue(&raised, 2, 0, 1);
  AddDNP3EventToQueue(&raised, 1, 0, 2);
  DNP3connectionContext link{0};
  ObjectSpec spec;
  InitObjectSpec(&spec);
  spec.ucGroup = 2;
  // String jar: site 10 + per-string 30 x string 1 + per-jar 20 x (jar 3 - 1) + object 6.
  EXPECT_EQ(GetDNP3Event(&link, 1, &spec), 10 + 30 + 40 + 6);
  // The raise carries value 1 and the following clear carries 0.
  EXPECT_EQ(spec.iValue, 1);
  // Taking an event asks the link for a confirmation.
  EXPECT_EQ(link.confirmRequested, 1);
  EXPECT_EQ(GetDNP3Event(&link, 1, &spec), 10 + 30 + 40 + 6);
  EXPECT_EQ(spec.iValue, 0);                     // the clear
  EXPECT_EQ(GetDNP3Event(&link, 1, &spec), -1);  // sent events are not taken twice
  EXPECT_EQ(CountReadyEvents(&r_->queue[0]), 0);
  // Taken events stay in the queue until confirmed, though none are ready to take again.
  EXPECT_EQ(CountQueueEntries(&r_->queue[0]), 2);

  // The master did not confirm (or the consumer died): the events go back, none lost.
  EXPECT_EQ(UnsendAllSentEvents(&r_->queue[0], class1), 2);
  // Unsending returns both events to the ready state, so the first is handed out again.
  EXPECT_EQ(GetDNP3Event(&link, 1, &spec), 86);
  // An event arriving between taking and confirming stays for the next poll.
  AddDNP3EventToQueue(&raised, 2, 0, 1);
  // Only the one event taken since unsending is confirmed. The other returned event and the new
  // one remain.
  EXPECT_EQ(ConfirmDNP3Events(1), 1);
  EXPECT_EQ(CountQueueEntries(&r_->queue[0]), 2);
  EXPECT_EQ(GetDNP3Event(&link, 1, &spec), 86);
  EXPECT_EQ(GetDNP3Event(&link, 1, &spec), 86);
  // Both remaining events were taken before this confirmation, so both are removed and the queue
  // is empty.
  EXPECT_EQ(ConfirmDNP3Events(1), 2);
  EXPECT_EQ(CountQueueEntries(&r_->queue[0]), 0);
  EXPECT_EQ(r_->queue[0].usEventsQueued, 0);
}

TEST_F(Dnp3Test, ClassesWithoutAQueue_AnswerWithoutAnEvent) {
  DNP3connectionContext link{0};
  ObjectSpec spec;
  InitObjectSpec(&spec);
  spec.ucGroup = 2;
  // class0 and classAll answer 0 and classNone 65, none of them taking an event. An empty class
  // queue answers -1.
  EXPECT_EQ(GetDNP3Event(&link, class0, &spec), 0);
  EXPECT_EQ(GetDNP3Event(&link, classAll, &spec), 0);
  EXPECT_EQ(GetDNP3Event(&link, classNone, &spec), 65);
  EXPECT_EQ(GetDNP3Event(&link, 2, &spec), -1);  // empty
}

TEST_F(Dnp3Test, Ring_WrapsAfterTheLastEntry) {
  const OID oid = MakeOid({BAT, 3, 1, 6, 1});
  DNP3connectionContext link{0};
  ObjectSpec spec;
  InitObjectSpec(&spec);
  spec.ucGroup = 2;
  for (int round = 0; round < 3; ++round) {
    // 150 events per round over three rounds, all taken and confirmed each time.
    for (int i = 0; i < 150; ++i) AddDNP3EventToQueue(&oid, 2, 0, 1);
    int taken = 0;
    while (GetDNP3Event(&link, 1, &spec) >= 0) ++taken;
    EXPECT_EQ(taken, 150) << round;
    EXPECT_EQ(ConfirmDNP3Events(1), 150) << round;
  }
  // The input position has moved 450 entries modulo the queue size, so it has wrapped.
  EXPECT_EQ(r_->queue[0].usInput, (3 * 150) % kDnp3QueueEntries);
}

// CompareOID(x, y, n) gives 1 when the first n components match. a and b agree on 4 components and
// differ at the fifth; n = 0 matches; a null OID gives 0.
TEST(CompareOid, MatchesPrefixesWithinBothLengths) {
  const OID a = MakeOid({1, 3, 6, 1, 4});
  const OID b = MakeOid({1, 3, 6, 1, 5, 9});
  OID longest{};
  longest.usOIDLength = 32;
  const struct {
    const OID* x;
    const OID* y;
    int n;
    int expected;
  } cases[] = {{&a, &b, 4, 1},     {&a, &b, 5, 0}, {&a, &b, 6, 0},
               {&a, &a, 5, 1},     {&a, &a, 0, 1}, {&longest, &longest, 3, 0},
               {&a, nullptr, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(CompareOID(c.x, c.y, c.n), c.expected) << c.n;
}

}  // namespace
