// The MIB tree over a real database (private IPC namespace): whole-tree walks,
// GETNEXT across the gaps and table ends, values read from shared memory, and SETs
// that are checked first and stored only on commit; then the remote-unit and thermal
// tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/records/property_records.h"
#include "common/records/alarm_log_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/datafile/unit_files.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/thermal_records.h"
#include "common/model/remote_units.h"
#include "common/model/thermal_groups.h"
#include "common/util/ticks.h"
#include "common/model/virtual_strings.h"
#include "mibagent/agentx/dispatcher.h"
#include "mibagent/agentx/snmp_test_support.h"
#include "mibagent/agentx/standard_tables.h"

namespace {

using Oid = std::vector<uint32_t>;

// The three registered roots, in the order of agentXmibs. Tests build every request OID from
// these, but SlotFor matches a request against the slot OIDs, not against these vectors.
const Oid kEntity = {1, 3, 6, 1, 2, 1, 47};
const Oid kScte = {1, 3, 6, 1, 4, 1, 5591};
const Oid kZul = {1, 3, 6, 1, 4, 1, 61937};

// Appends b to a copy of a; for example Join(kZul, {1, 1, 1, 4}) gives .1.3.6.1.4.1.61937.1.1.1.4.
// Nested calls build a cell: Join(kJarEntry, {7, 2, 7}) is column 7, string 2, jar 7.
Oid Join(const Oid& a, const Oid& b) {
  Oid out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Writes each component with a leading dot, so {1, 3, 6} becomes ".1.3.6". Comparing two OIDs
// through Text makes a failing EXPECT_EQ print both OIDs readably.
std::string Text(const Oid& oid) {
  std::string text;
  for (uint32_t c : oid) text += "." + std::to_string(c);
  return text;
}

// The answer to one request. result stays -1 until ProcessRequest returns, and the other fields
// are filled only when the result is 0.
struct Reply {
  int result = -1;
  Oid oid;
  uint8_t type = 0;
  int32_t integer = 0;
  std::string bytes;
};

// The registration the master would hand the request to: the root it lies under, or
// for one just outside the entity subtree (a walk reaching it), the entity root.
const AgentXmibs_t& SlotFor(const Oid& oid) {
  // Only the first three slots are searched. The closing slot has len 0, and an empty prefix would
  // match any OID. The size check comes first, so std::equal never reads past the end of oid. An
  // OID under no root, such as .1.3.6.1.2.1.48, falls through to slot 0.
  for (int i = 0; i < 3; ++i) {
    const AgentXmibs_t& slot = agentXmibs[i];
    if (oid.size() >= slot.len && std::equal(slot.cmpid, slot.cmpid + slot.len, oid.begin())) return slot;
  }
  return agentXmibs[0];
}

// ProcessRequest leaves its answer in the global scon. Send copies it into the Reply at once,
// because the next request overwrites scon.
Reply Send(RequestKind kind, const Oid& oid, const RequestValue* value = nullptr) {
  Reply reply;
  reply.result = ProcessRequest(SlotFor(oid), kind, oid.data(), static_cast<uint32_t>(oid.size()), value);
  if (reply.result == 0) {
    // The answered OID, ResponseLength components long. For GETNEXT it is the object found, not
    // the one requested.
    reply.oid.assign(scon.objid, scon.objid + ResponseLength());
    reply.type = scon.asntyp;
    reply.integer = scon.intval;
    // outptr and strlen are copied even for an integer answer. Each test reads only the field that
    // matches the type it expects.
    reply.bytes.assign(reinterpret_cast<const char*>(scon.outptr), scon.strlen);
  }
  return reply;
}

Reply Get(const Oid& oid) { return Send(RequestKind::kGet, oid); }
Reply Next(const Oid& oid) { return Send(RequestKind::kGetNext, oid); }

// A SET as the library runs it: the check, then (when it passed) the commit.
int Set(const Oid& oid, const RequestValue& value) {
  const int check = Send(RequestKind::kSetCheck, oid, &value).result;
  if (check != 0) return check;
  return Send(RequestKind::kSetCommit, oid, &value).result;
}
// BER tag 2, INTEGER; there is no byte buffer.
RequestValue Integer(int32_t v) { return {2, v, nullptr, 0}; }
// The value points into the caller's string: it must outlive the request.
RequestValue Octets(const std::string& s) {
  // BER tag 4, OCTET STRING. A temporary argument such as Octets(std::string(33, 'x')) lives until
  // the end of the full expression, which covers a Set call written in the same statement.
  return {4, 0, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())};
}
// A literal lives for the whole run, so a value built from one may sit in a table of cases.
RequestValue Octets(const char* literal) {
  // The length comes from the literal's terminator, which is not counted; Octets("1") gives a
  // length of 1.
  return {4, 0, reinterpret_cast<const uint8_t*>(literal),
          static_cast<uint32_t>(std::char_traits<char>::length(literal))};
}

// Every object below a root, by repeated GETNEXT; fails the test on an OID that does
// not increase.
std::vector<Reply> WalkRoot(const Oid& root) {
  // GETNEXT is repeated from the root until the agent answers non-zero, which ends the registered
  // subtree. The failing reply is not kept. Vector comparison is lexicographic, which is OID
  // order: .1.3 sorts before .1.3.0 because a prefix is smaller. The guard bounds a walk that
  // never ends.
  std::vector<Reply> replies;
  Oid at = root;
  for (int guard = 0; guard < 200000; ++guard) {
    Reply reply = Next(at);
    if (reply.result != 0) return replies;
    EXPECT_LT(at, reply.oid) << "after " << Text(at);
    if (!(at < reply.oid)) return replies;
    at = reply.oid;
    replies.push_back(reply);
  }
  ADD_FAILURE() << "walk of " << Text(root) << " does not end";
  return replies;
}

class MibTreeTest : public ::testing::Test {
 protected:
  // The shared memory and test site are built once for the whole suite. Every test in it reads and
  // writes the same records, so each test puts back what it changes. {2, 40} yields the 2 × 40 jar
  // readings expected by the walk test.
  static void SetUpTestSuite() {
    ASSERT_EQ(0, CreateAllSharedMemory());
    ASSERT_EQ(0, FillSnmpTestSite({2, 40}));
  }
  static void TearDownTestSuite() { DetachAllSharedMemory(1); }

  // Finds the row for the index triple (string, jar, 0) and returns a reference into shared
  // memory. A write through it is what the agent serves on its next request.
  static ZulBatJarDefinations& JarRecord(int s, int j) {
    const int16_t indexes[3] = {static_cast<int16_t>(s), static_cast<int16_t>(j), 0};
    return ptrZulBatBatteryObjects[FindTheEntityRow(ptrZulBatBatteryIndex, indexes)];
  }
  static ZulBatStringDefinations& StringRecord(int s) {
    const int16_t indexes[3] = {static_cast<int16_t>(s), 0, 0};
    return ptrZulBatStringObjects[FindTheEntityRow(ptrZulBatStringIndex, indexes)];
  }
  // The analog property array is indexed by the string table's row, so the string-index lookup
  // also finds the string's voltage property.
  static AnalogProperties& StringVoltageProperty(int s) {
    const int16_t indexes[3] = {static_cast<int16_t>(s), 0, 0};
    return ptrZulBatStringVoltageAP[FindTheEntityRow(ptrZulBatStringIndex, indexes)];
  }
};

// The battery subtree under the third root. The string table is .3.1 and the jar table .4.1 under
// it; their cells add a column, then the string, then (for jars) the jar number.
const Oid kBat = Join(kZul, {1, 1, 1, 4});
const Oid kStringEntry = Join(kBat, {3, 1});
const Oid kJarEntry = Join(kBat, {4, 1});
// The string voltage property of string 1 as an OID index (length word first).
const Oid kStringVoltageIndex = {15, 1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 3, 1, 6, 1};

// Each walk must return something and stay under its own root. A walk that stepped into the next
// registration would fail the prefix assertion.
TEST_F(MibTreeTest, EveryRootWalksInIncreasingOrderAndEnds) {
  for (const Oid& root : {kEntity, kScte, kZul}) {
    const std::vector<Reply> replies = WalkRoot(root);
    EXPECT_FALSE(replies.empty()) << Text(root);
    for (const Reply& reply : replies) {
      ASSERT_TRUE(std::equal(root.begin(), root.end(), reply.oid.begin())) << Text(reply.oid);
    }
  }
}

// The loop keeps only column 7 cells of the form entry.7.string.jar, which are kJarEntry.size() +
// 3 components long, and stops at the first reply outside that shape. The expected order is
// string-major: jars 1 to 40 of string 1, then of string 2, 80 readings in all.
TEST_F(MibTreeTest, WalkOfTheJarVoltagesReturnsEveryJarInOrderWithItsReading) {
  std::vector<int32_t> voltages;
  Oid at = Join(kJarEntry, {7});
  for (Reply reply = Next(at); reply.result == 0 && reply.oid.size() == kJarEntry.size() + 3 &&
                               reply.oid[kJarEntry.size()] == 7;
       reply = Next(at)) {
    voltages.push_back(reply.integer);
    at = reply.oid;
  }
  std::vector<int32_t> expected;
  for (int s = 1; s <= 2; ++s) {
    for (int j = 1; j <= 40; ++j) expected.push_back(TestSiteJarVoltage(s, j));
  }
  EXPECT_EQ(expected, voltages);
}

// Each case names what GETNEXT must skip. The string table has no column 1, so its entry answers
// with column 2, row 1. Column 2 ends after string 2, so the next cell is column 3, row 1. A
// scalar named without .0 answers with its instance. Past .0, GETNEXT moves to the next scalar.
// .46 sorts before the entity root and lands on its first object.
TEST_F(MibTreeTest, GetNextMovesOnAcrossGapsAndTableEnds) {
  struct Case {
    const char* what;
    Oid request;
    Oid expected;
  };
  // The 70000 case: no row index reaches 70000, so the request sorts after every row of column 2
  // and the answer is column 3, row 1.
  const Case cases[] = {
      {"analog entry: column 1 of the first property", Join(kScte, {1, 1, 1, 1}),
       Join(Join(kScte, {1, 1, 1, 1, 1}), kStringVoltageIndex)},
      {"string table skips column 1", kStringEntry, Join(kStringEntry, {2, 1})},
      {"end of a string column: next column", Join(kStringEntry, {2, 2}), Join(kStringEntry, {3, 1})},
      {"end of the string table: the jar table", Join(kStringEntry, {37, 2}), Join(kJarEntry, {3, 1, 1})},
      {"end of the jar table: the next scalar", Join(kJarEntry, {22, 2, 40}), Join(kBat, {5, 0})},
      {"scalar without instance", Join(kBat, {1}), Join(kBat, {1, 0})},
      {"past a scalar instance", Join(kBat, {1, 0}), Join(kBat, {2, 0})},
      {"before the root starts at its first object", {1, 3, 6, 1, 2, 1, 46},
       Join(kEntity, {1, 1, 1, 1, 2, 1})},
      {"entLastChangeTime", Join(kEntity, {1, 4}), Join(kEntity, {1, 4, 1, 0})},
      {"a component beyond 16 bits continues after its prefix", Join(kStringEntry, {2, 70000}),
       Join(kStringEntry, {3, 1})},
  };
  for (const Case& c : cases) {
    const Reply reply = Next(c.request);
    EXPECT_EQ(0, reply.result) << c.what;
    EXPECT_EQ(Text(c.expected), Text(reply.oid)) << c.what;
  }
  // 2 is the noSuchName answer. Nothing in the entity subtree follows entLastChangeTime.0, and .48
  // lies past every object of the fallback entity slot.
  EXPECT_EQ(2, Next(Join(kEntity, {1, 4, 1, 0})).result) << "nothing after entLastChangeTime.0";
  EXPECT_EQ(2, Next({1, 3, 6, 1, 2, 1, 48}).result) << "after the root";
}

// GET matches exactly. Each miss differs from a served cell in one way: the jar index is missing,
// a component is added, there is no string 3, column 2 or column 23 is named, a scalar lacks .0 or
// has one component too many, a table is named instead of an object, the root itself is named, or
// the OID lies outside the tree.
TEST_F(MibTreeTest, GetAnswersOnlyTheObjectNamed) {
  EXPECT_EQ(0, Get(Join(kJarEntry, {7, 2, 7})).result);
  EXPECT_EQ(TestSiteJarVoltage(2, 7), Get(Join(kJarEntry, {7, 2, 7})).integer);
  const Oid misses[] = {
      Join(kJarEntry, {7, 2}),        Join(kJarEntry, {7, 2, 7, 1}), Join(kJarEntry, {7, 3, 1}),
      Join(kJarEntry, {2, 1, 1}),     Join(kJarEntry, {23, 1, 1}),   Join(kBat, {1}),
      Join(kBat, {1, 0, 0}),          Join(kBat, {3}),               kZul,
      {1, 3, 6, 1, 4, 1, 61937, 9},
  };
  for (const Oid& oid : misses) EXPECT_EQ(2, Get(oid).result) << Text(oid);
}

// 32100 is the value this test stores to make jar 1.5 read as having no reading. GET then answers
// 2, and GETNEXT from jar 4 jumps to jar 6. EXPECT failures do not abort, so the saved value is
// always put back.
TEST_F(MibTreeTest, NoReadingIsAbsentForGetAndSkippedByGetNext) {
  ZulBatJarDefinations& jar = JarRecord(1, 5);
  const uint16_t saved = jar.usZulBatJarVoltage;
  jar.usZulBatJarVoltage = 32100;
  EXPECT_EQ(2, Get(Join(kJarEntry, {7, 1, 5})).result);
  EXPECT_EQ(Text(Join(kJarEntry, {7, 1, 6})), Text(Next(Join(kJarEntry, {7, 1, 4})).oid));
  jar.usZulBatJarVoltage = saved;
}

// Jar 1.3's column 19 is served as the text "2.3", and columns 17 and 18 as 1 and 3. The vendor
// object is served with the object-identifier type, and its encoded bytes are compared whole, with
// the length given explicitly.
TEST_F(MibTreeTest, ServedValuesOfSpecialColumns) {
  const Reply version = Get(Join(kJarEntry, {19, 1, 3}));
  EXPECT_EQ("2.3", version.bytes);
  EXPECT_EQ(1, Get(Join(kJarEntry, {17, 1, 3})).integer);
  EXPECT_EQ(3, Get(Join(kJarEntry, {18, 1, 3})).integer);
  const Reply vendor = Get(Join(kEntity, {1, 1, 1, 1, 3, 1}));
  EXPECT_EQ(kAsnObjectId, vendor.type);
  EXPECT_EQ(std::string("\x2b\x06\x01\x04\x01\x83\xe3\x71\x01", 9), vendor.bytes);
  EXPECT_EQ("Test Site", Get(Join(kScte, {1, 11, 2, 1, 1, 1, 2, 4, 0})).bytes);
  EXPECT_EQ(1, Get(Join(kZul, {1, 2, 1, 1, 2, 0})).integer) << "productID";
  EXPECT_EQ(1, Get(Join(kScte, {1, 11, 2, 1, 1, 1, 1, 1, 1, 3, 1})).integer) << "software reset reads 1";
}

// Each SET: the refused values store nothing; the accepted one is stored and asks
// main to store the record.
TEST_F(MibTreeTest, SetsAreRangeCheckedAndStoredOnCommit) {
  // Column 4 of the analog property entry, indexed by string 1's voltage property.
  const Oid hihi = Join(Join(kScte, {1, 1, 1, 1, 4}), kStringVoltageIndex);
  AnalogProperties& property = StringVoltageProperty(1);
  const uint16_t updates = property.usUpdateRequired;
  // 32001 is refused and 32000 accepted, so 32000 is the largest value allowed. An OCTET STRING
  // for this integer column is refused too. Neither refusal changes the site's value of 650 or the
  // update word.
  EXPECT_EQ(3, Set(hihi, Integer(32001)));
  EXPECT_EQ(3, Set(hihi, Octets("1")));
  EXPECT_EQ(650, property.intHIHI);
  EXPECT_EQ(updates, property.usUpdateRequired);
  // A check with no value at all is refused with 3. A check that passes still writes nothing; only
  // the commit at the next step stores 32000 and raises the update word by one.
  EXPECT_EQ(3, Send(RequestKind::kSetCheck, hihi, nullptr).result) << "a SET without value";
  const RequestValue v32000 = Integer(32000);
  EXPECT_EQ(0, Send(RequestKind::kSetCheck, hihi, &v32000).result);
  EXPECT_EQ(650, property.intHIHI) << "the check stores nothing";
  EXPECT_EQ(0, Set(hihi, v32000));
  EXPECT_EQ(32000, property.intHIHI);
  EXPECT_EQ(updates + 1, property.usUpdateRequired);

  // Column 15 of string 2. Values 1 and -2 are refused, and 0 and -1 are accepted. The last
  // accepted value, -1, lands in the 16-bit unsigned field as 0xFFFF.
  ZulBatStringDefinations& string = StringRecord(2);
  const Oid events = Join(kStringEntry, {15, 2});
  struct Case {
    int32_t value;
    int result;
  };
  for (const Case& c : {Case{1, 3}, Case{-2, 3}, Case{0, 0}, Case{-1, 0}}) {
    EXPECT_EQ(c.result, Set(events, Integer(c.value))) << c.value;
  }
  EXPECT_EQ(0xFFFF, string.usZulBatStringDischargeEvents);
  // A read-only column answers 2, not 3. A value of the wrong type, or text longer than 32
  // characters, answers 3 and leaves "String 2" in place. Exactly 32 characters are accepted and
  // stored.
  EXPECT_EQ(2, Set(Join(kStringEntry, {6, 2}), Integer(500))) << "read-only column";
  EXPECT_EQ(3, Set(Join(kStringEntry, {5, 2}), Integer(5))) << "integer for a text";
  EXPECT_EQ(3, Set(Join(kStringEntry, {5, 2}), Octets(std::string(33, 'x'))));
  EXPECT_EQ(3, Set(Join(kStringEntry, {5, 2}), Octets(std::string(1000, 'x'))));
  EXPECT_STREQ("String 2", string.zulBatStringName);
  EXPECT_EQ(0, Set(Join(kStringEntry, {5, 2}), Octets(std::string(32, 'y'))));
  EXPECT_EQ(std::string(32, 'y'), string.zulBatStringName);

  // Both checks address the scalar .17.0. 100000 is refused and 99999 accepted; the value is
  // stored in the common nonvolatile memory, not in a battery record.
  const Oid minimumAlarmTime = Join(kBat, {17, 0});
  EXPECT_EQ(3, Set(minimumAlarmTime, Integer(100000)));
  EXPECT_EQ(0, Set(minimumAlarmTime, Integer(99999)));
  EXPECT_EQ(99999u, ptrCommonNonvolatileMemory->minimumAlarmTime);
  EXPECT_EQ(2, Set(Join(kBat, {2, 0}), Integer(3))) << "usZulBatStrings is read-only";
  EXPECT_EQ(2, Set(Join(kBat, {3}), Integer(3))) << "not an object";
}

// Mode, timeout and remaining are preset in the agent record so that the GETs have known values.
// Mode and timeout are put back at the end because the SETs change them.
TEST_F(MibTreeTest, MaintenanceModeColumnsSetWithinTheirRangesAndAreStored) {
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  agent.ucZulBatMaintenanceMode = 1;
  agent.usZulBatMaintenanceTimeoutTime = 240;
  agent.usZulBatMaintenanceRemaining = 17;
  const Oid mode = Join(kBat, {20, 0});
  const Oid timeout = Join(kBat, {21, 0});
  const Oid remaining = Join(kBat, {22, 0});
  // GETNEXT from .19, the bank table's OID, lands on the mode scalar .20.0.
  EXPECT_EQ(Text(mode), Text(Next(Join(kBat, {19})).oid)) << "after the bank table";
  EXPECT_EQ(1, Get(mode).integer);
  EXPECT_EQ(17, Get(remaining).integer);
  struct Case {
    Oid oid;
    int32_t value;
    int result;
  };
  // The cases run in order. Mode 0 and 3 are refused, as are timeout 0 and 481. Remaining is
  // read-only, so its SET answers 2. The accepted timeout 1 and mode 2 are the last writes, which
  // gives the final values checked below.
  const Case cases[] = {
      {mode, 0, 3},    {mode, 3, 3},      {timeout, 0, 3}, {timeout, 481, 3},
      {remaining, 5, 2}, {timeout, 1, 0}, {mode, 2, 0},
  };
  const uint16_t updates = agent.usZulBatUpdateRequired;
  for (const Case& c : cases) EXPECT_EQ(c.result, Set(c.oid, Integer(c.value))) << Text(c.oid) << " " << c.value;
  EXPECT_EQ(2, agent.ucZulBatMaintenanceMode);
  EXPECT_EQ(1, agent.usZulBatMaintenanceTimeoutTime);
  EXPECT_EQ(17, agent.usZulBatMaintenanceRemaining);
  // Each accepted SET raises the agent's update word once, so two accepted SETs add 2.
  EXPECT_EQ(updates + 2, agent.usZulBatUpdateRequired) << "main stores both changes";
  agent.ucZulBatMaintenanceMode = 1;
  agent.usZulBatMaintenanceTimeoutTime = 240;
}

// The timestamp is cleared first, so the refused 10001 can be shown to leave it untouched. The
// accepted 2500 stores the admittance, raises the jar's update word and fills column 12 with 8
// bytes. The first two of those bytes, read big-endian, must be at least 2024.
TEST_F(MibTreeTest, JarInitialAdmittanceSetStampsItsTime) {
  ZulBatJarDefinations& jar = JarRecord(2, 1);
  std::memset(jar.cZulBatJarInitialAdmittanceTime, 0, sizeof(jar.cZulBatJarInitialAdmittanceTime));
  EXPECT_EQ(3, Set(Join(kJarEntry, {11, 2, 1}), Integer(10001)));
  EXPECT_EQ(0, jar.cZulBatJarInitialAdmittanceTime[0]);
  const uint16_t updates = jar.usZulBatJarUpdateRequired;
  EXPECT_EQ(0, Set(Join(kJarEntry, {11, 2, 1}), Integer(2500)));
  EXPECT_EQ(2500, jar.usZulBatJarCellInitialAdmittance);
  EXPECT_EQ(updates + 1, jar.usZulBatJarUpdateRequired);
  const Reply stamp = Get(Join(kJarEntry, {12, 2, 1}));
  ASSERT_EQ(8u, stamp.bytes.size());
  EXPECT_GE((static_cast<uint8_t>(stamp.bytes[0]) << 8) | static_cast<uint8_t>(stamp.bytes[1]), 2024);
}

// Column 14 is the alias of entity row 1. A 33-character alias is refused and asks for no trap. An
// accepted alias is stored, sets pendingEntityTrap to 55, raises the row's update word and moves
// entLastChangeTime off 0. The alias is put back to the site name afterwards, and the pending trap
// is cleared so that later tests start without one.
TEST_F(MibTreeTest, EntityAliasSetAsksForTheConfigurationChangeTrap) {
  const Oid alias = Join(kEntity, {1, 1, 1, 1, 14, 1});
  EntityPhyDefinations& entity = ptrEntityPhyObjects[0];
  const uint16_t updates = entity.usEntPhysicalUpdateRequired;
  pendingEntityTrap = 0;
  EXPECT_EQ(3, Set(alias, Octets(std::string(33, 'a'))));
  EXPECT_EQ(0, pendingEntityTrap);
  EXPECT_EQ(2, Set(Join(kEntity, {1, 1, 1, 1, 2, 1}), Octets("descr"))) << "description is read-only";
  EXPECT_EQ(0, Set(alias, Octets("North Site")));
  EXPECT_STREQ("North Site", entity.entPhysicalAlias);
  EXPECT_EQ(55, pendingEntityTrap);
  EXPECT_EQ(updates + 1, entity.usEntPhysicalUpdateRequired);
  const Reply changed = Get(Join(kEntity, {1, 4, 1, 0}));
  EXPECT_EQ(static_cast<int32_t>(entLastChangeTime), changed.integer);
  EXPECT_NE(0u, entLastChangeTime);
  EXPECT_EQ(0, Set(alias, Octets("Test Site")));
  pendingEntityTrap = 0;
}

// Only 1 is accepted. The refused 2 leaves the reset word at 0, and the accepted 1 writes
// kControllerResetCode. The word is cleared again so that no later test sees a pending reset.
TEST_F(MibTreeTest, SoftwareResetAcceptsOnlyOne) {
  const Oid reset = Join(kScte, {1, 11, 2, 1, 1, 1, 1, 1, 1, 3, 1});
  EXPECT_EQ(3, Set(reset, Integer(2)));
  EXPECT_EQ(0u, ptrCommonVolatileMemory->uiControllerResetRequired);
  EXPECT_EQ(0, Set(reset, Integer(1)));
  EXPECT_EQ(kControllerResetCode, ptrCommonVolatileMemory->uiControllerResetRequired);
  ptrCommonVolatileMemory->uiControllerResetRequired = 0;
}

// GETNEXT from column 2 of the discrete entry gives two cells that differ only in their last
// component, with values 1 and 2. A SET on the column with no index answers 2.
TEST_F(MibTreeTest, DiscreteTableStepsThroughTheValuesOfOneProperty) {
  const Oid entry = Join(kScte, {1, 1, 3, 1});
  const Reply first = Next(Join(entry, {2}));
  ASSERT_EQ(0, first.result);
  const Reply second = Next(first.oid);
  ASSERT_EQ(0, second.result);
  EXPECT_EQ(1, first.integer);
  EXPECT_EQ(2, second.integer);
  EXPECT_EQ(first.oid.size(), second.oid.size());
  EXPECT_TRUE(std::equal(first.oid.begin(), first.oid.end() - 1, second.oid.begin()))
      << "both values belong to one property";
  EXPECT_EQ(2, Set(Join(entry, {3}), Integer(2))) << "a SET on a partial index is refused";
}

// The whole log is zeroed first, so only the three entries written here exist. They sit at
// positions 0, 1 and 2 with indexes 27485, 1 and 2. A walk of the value column returns 1, 2,
// 27485, which is index order and not position order. The log is zeroed again at the end.
TEST_F(MibTreeTest, AlarmLogTableServesItsEntriesInIndexOrder) {
  AlarmLog& log = *ptrAlarmLog;
  std::memset(static_cast<void*>(&log), 0, sizeof(log));
  // A wrapped ring: index 27485 sits at position 0, 1 and 2 after it.
  const uint16_t indexes[] = {27485, 1, 2};
  for (int i = 0; i < 3; ++i) {
    log.alarmLogEntry[i].usAlarmLogEntryIndex = indexes[i];
    log.alarmLogEntry[i].sAlarmLogValue = static_cast<int16_t>(100 + i);
    log.alarmLogEntry[i].alarmLogOID = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1});
  }
  log.usNumberOfEntries = 3;
  const Oid valueColumn = Join(kScte, {1, 11, 2, 1, 1, 1, 2, 3, 1, 3});
  std::vector<uint32_t> seen;
  for (Reply r = Next(valueColumn); r.result == 0 && r.oid.size() == valueColumn.size() + 1 &&
                                    std::equal(valueColumn.begin(), valueColumn.end(), r.oid.begin());
       r = Next(r.oid)) {
    seen.push_back(r.oid.back());
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 27485}), seen);
  std::memset(static_cast<void*>(&log), 0, sizeof(log));
}

// A property row's record offset is shared data another process may have damaged:
// one that leaves the segment or is not aligned for the record reaches nothing. GET
// and SET answer noSuchName, a walk steps over the row, and nothing is written.
TEST_F(MibTreeTest, PropertyRowWithADamagedOffsetIsAbsent) {
  // analogBytes and discreteBytes are the sizes of the whole property arrays, kMaxStrings records
  // each. The cases place the offset just past the end, 4 bytes into the final record's overrun, 2
  // bytes off the real offset, and at 0xFFFFFFF0. At 0xFFFFFFF0, adding any record longer than 16
  // bytes overflows 32 bits.
  AnalogProperties& analog = StringVoltageProperty(1);
  IndexRow& analogRow = ptrAnalogPropertyTable->Row(analog.usAnalogIndexRow);
  const Oid hihi = Join(Join(kScte, {1, 1, 1, 1, 4}), kStringVoltageIndex);
  const Oid analogEntry = Join(kScte, {1, 1, 1, 1});
  const uint32_t analogBytes = kMaxStrings * sizeof(AnalogProperties);

  const int16_t indexes[3] = {1, 0, 0};
  const uint16_t stringRow = FindTheEntityRow(ptrZulBatStringIndex, indexes);
  DiscreteProperties& discrete = ptrZulBatStringSensorComStatusDP[stringRow];
  IndexRow& discreteRow = ptrDiscretePropertyTable->Row(discrete.usDiscreteIndexRow);
  // The discrete cell is built as column 3 of the discrete entry, then the property OID's length,
  // then its components, then the value 1.
  Oid enable = Join(kScte, {1, 1, 3, 1, 3, discreteRow.oidIndex.usOIDLength});
  enable.insert(enable.end(), discreteRow.oidIndex.usOIDValue,
                discreteRow.oidIndex.usOIDValue + discreteRow.oidIndex.usOIDLength);
  enable.push_back(1);
  const uint32_t discreteBytes = kMaxStrings * sizeof(DiscreteProperties);

  const uint32_t analogOffset = analogRow.uiTargetMemoryOffset;
  const uint32_t discreteOffset = discreteRow.uiTargetMemoryOffset;
  // Both cells must be served before the damage, so a later 2 can come only from the offset.
  ASSERT_EQ(0, Get(hihi).result);
  ASSERT_EQ(0, Get(enable).result);
  struct Case {
    const char* what;
    uint32_t analog;
    uint32_t discrete;
  } cases[] = {
      {"past the end", analogBytes, discreteBytes},
      {"last record over the end", analogBytes - sizeof(AnalogProperties) + 4,
       discreteBytes - sizeof(DiscreteProperties) + 4},
      {"misaligned", analogOffset + 2, discreteOffset + 2},
      {"wrapping", 0xFFFFFFF0u, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies taken before each case. The byte comparisons afterwards show that neither GET, SET
    // nor GETNEXT wrote into the records.
    const AnalogProperties analogBefore = analog;
    const DiscreteProperties discreteBefore = discrete;
    analogRow.uiTargetMemoryOffset = c.analog;
    discreteRow.uiTargetMemoryOffset = c.discrete;
    EXPECT_EQ(2, Get(hihi).result);
    EXPECT_EQ(2, Set(hihi, Integer(500)));
    EXPECT_EQ(2, Get(enable).result);
    EXPECT_EQ(2, Set(enable, Integer(2)));
    const Reply next = Next(Join(analogEntry, {4}));
    EXPECT_TRUE(next.result != 0 || next.oid != hihi) << "the damaged row is stepped over";
    EXPECT_EQ(0, std::memcmp(&analog, &analogBefore, sizeof(analog)));
    EXPECT_EQ(0, std::memcmp(&discrete, &discreteBefore, sizeof(discrete)));
  }
  // The real offsets are put back, and both cells must be served again.
  analogRow.uiTargetMemoryOffset = analogOffset;
  discreteRow.uiTargetMemoryOffset = discreteOffset;
  EXPECT_EQ(0, Get(hihi).result);
  EXPECT_EQ(0, Get(enable).result);
}

}  // namespace

namespace {

// main splits string 2 while cellpoll's discovery holds sorting suspended; the end of
// the discovery sorts what main changed, so GET and GETNEXT find the new substrings.
TEST_F(MibTreeTest, SubstringsOfASplitDuringADiscoveryAreServedWhenItEnds) {
  // sortDisabled = 1 stands for a discovery in progress while string 2 is split into 2 substrings
  // of 20 jars. ResumeSorting then has to sort the new rows, or GET and GETNEXT would not find
  // them.
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
  ZulBatStringDefinations& parent = StringRecord(2);
  parent.ucZulBatStringSubStringsPerString = 2;
  parent.ucZulBatStringJarsPerSubString = 20;
  ptrCommonVolatileMemory->sortDisabled = 1;
  ASSERT_NE(CreateSplitVirtualStrings(2), kNoRow);
  ResumeSorting();  // as the discovery ends

  // Column 5 of table 6 under the battery subtree, indexed by substring numbers 201 and 202.
  // GETNEXT from the bare column reaches 201 first and then 202.
  const Oid name = Join(kBat, {6, 1, 5});
  EXPECT_EQ(Get(Join(name, {202})).bytes, "Split String 2.2");
  const Reply first = Next(name);
  EXPECT_EQ(first.oid, Join(name, {201}));
  EXPECT_EQ(first.bytes, "Split String 2.1");
  EXPECT_EQ(Next(first.oid).oid, Join(name, {202}));
  // The substring's jars: jar 1 of 202 is jar 21 of the parent.
  const Oid voltage = Join(kBat, {7, 1, 7});
  EXPECT_EQ(Get(Join(voltage, {202, 1})).integer, TestSiteJarVoltage(2, 21));

  // Substrings per string is set to 0 and the split rebuilt, so string 2 is whole again for the
  // tests that follow.
  parent.ucZulBatStringSubStringsPerString = 0;  // the split undone for the other tests
  CreateSplitVirtualStrings(2);
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsDisabled;
}

// ----- the remote-unit tables (.1.1.1.5.1) over one unit of each kind -----

const Oid kRemote = Join(kZul, {1, 1, 1, 5, 1});
// Appends table t, then 1, 1; a cell adds a column and the unit's entity number, plus an input,
// output or device number where the table has one.
Oid Entry(uint32_t table) { return Join(kRemote, {table, 1, 1}); }

class RemoteUnitTablesTest : public ::testing::Test {
 protected:
  // One string of four jars and five remote units, 111 to 151. A returned row below
  // kMaxRemoteUnits means the unit was made. The values written afterwards are the readings the
  // tests expect back.
  static void SetUpTestSuite() {
    ASSERT_EQ(0, CreateAllSharedMemory());
    ASSERT_EQ(0, FillSnmpTestSite({1, 4}));
    for (int entity : {111, 121, 131, 141, 151}) ASSERT_LT(CreateRem(entity), kMaxRemoteUnits);
    RemoteUnitOf(111)->sZulRaUnitTemperature = 245;
    RemoteInputOf(111, 3)->usZulRaInputDigitalState = 2;
    RemoteOutputOf(121, 2)->uiZulRaOutputMode = 1;
    RemoteUgmOf(141)->sZulRaUgmDifferentialVoltage = -7;
  }
  static void TearDownTestSuite() { DetachAllSharedMemory(1); }
};

// The whole third root is walked and only the remote subtree is kept. Runs of equal table numbers
// are collapsed, so each of tables 1 to 6 must appear once, in order. Unit 121 has no temperature
// written and answers 2. The input text keeps its trailing space.
TEST_F(RemoteUnitTablesTest, WalkOfEveryTableIsInOrderAndServesTheRecords) {
  std::vector<Reply> replies;
  for (const Reply& reply : WalkRoot(kZul)) {
    if (std::equal(kRemote.begin(), kRemote.end(), reply.oid.begin())) replies.push_back(reply);
  }
  ASSERT_FALSE(replies.empty()) << "the remote-unit subtree is served";
  EXPECT_EQ(Text(Join(Entry(1), {1, 111})), Text(replies.front().oid)) << "unit status first";
  std::vector<uint32_t> tables;
  for (const Reply& reply : replies) {
    const uint32_t table = reply.oid[kRemote.size()];
    if (tables.empty() || tables.back() != table) tables.push_back(table);
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6}), tables) << "every table, in order";
  EXPECT_EQ(245, Get(Join(Entry(1), {3, 111})).integer);
  EXPECT_EQ(2, Get(Join(Entry(1), {3, 121})).result) << "no temperature reading yet";
  EXPECT_EQ(2, Get(Join(Entry(2), {4, 111, 3})).integer);
  EXPECT_EQ("RIM 1, Input 6 text ", Get(Join(Entry(2), {5, 111, 6})).bytes);
  EXPECT_EQ(-7, Get(Join(Entry(4), {1, 141})).integer);
  EXPECT_EQ(1, Get(Join(Entry(5), {1, 131})).integer);
  EXPECT_EQ("Default Device Name", Get(Join(Entry(6), {3, 151, 8})).bytes);
  EXPECT_EQ(2, Get(Join(Entry(2), {1, 111, 1})).result) << "input column 1 is not served";
  EXPECT_EQ(2, Get(Join(Entry(2), {16, 111, 1})).result);
  EXPECT_EQ(2, Get(Join(Entry(6), {1, 151, 1})).result);
  EXPECT_EQ(2, Get(Join(Entry(1), {1, 112})).result) << "no such unit";
}

// Output 2 of unit 121 was put in mode 1 during suite setup. Its requested state is absent from
// GET, and GETNEXT goes from output 1 straight to output 3.
TEST_F(RemoteUnitTablesTest, RequestedStateIsServedOnlyForOutputsInMode0) {
  EXPECT_EQ(1, Get(Join(Entry(3), {7, 121, 1})).integer);
  EXPECT_EQ(2, Get(Join(Entry(3), {7, 121, 2})).result);
  EXPECT_EQ(Text(Join(Entry(3), {7, 121, 3})), Text(Next(Join(Entry(3), {7, 121, 1})).oid))
      << "GETNEXT skips the output driven by its mode";
}

// Each case: the SET's answer and whether the record's update word was raised.
TEST_F(RemoteUnitTablesTest, SetsAreRangeCheckedAndAskMainToStoreTheUnit) {
  // flag points at the update word of the record a SET should store into, or is null when the SET
  // must be refused. The pointers are taken while the array is built and refer to records in
  // shared memory.
  struct Case {
    const char* what;
    Oid oid;
    RequestValue value;
    int result;
    uint16_t* flag;
  };
  const Case cases[] = {
      {"unit control 8", Join(Entry(1), {2, 111}), Integer(8), 0,
       &RemoteUnitOf(111)->usZulRaUnitUpdateRequired},
      {"unit control 9", Join(Entry(1), {2, 111}), Integer(9), 3, nullptr},
      {"unit temperature is read-only", Join(Entry(1), {3, 111}), Integer(1), 2, nullptr},
      {"input slope denominator 0", Join(Entry(2), {11, 111, 2}), Integer(0), 3, nullptr},
      {"input slope denominator 40", Join(Entry(2), {11, 111, 2}), Integer(40), 0,
       &RemoteInputOf(111, 2)->usZulRaInputUpdateRequired},
      {"input mode 4", Join(Entry(2), {2, 111, 2}), Integer(4), 3, nullptr},
      {"input text", Join(Entry(2), {5, 111, 4}), Octets("Door contact"), 0,
       &RemoteInputOf(111, 4)->usZulRaInputUpdateRequired},
      {"input decimal places 3", Join(Entry(2), {15, 111, 4}), Integer(3), 3, nullptr},
      {"output requested state 2", Join(Entry(3), {7, 121, 3}), Integer(2), 0,
       &RemoteOutputOf(121, 3)->usZulRaOutputUpdateRequired},
      {"output requested state 3", Join(Entry(3), {7, 121, 3}), Integer(3), 3, nullptr},
      {"output mode refuses every value", Join(Entry(3), {3, 121, 1}), Integer(0), 3, nullptr},
      {"output present state is read-only", Join(Entry(3), {8, 121, 1}), Integer(1), 2, nullptr},
      {"ground monitor is read-only", Join(Entry(4), {1, 141}), Integer(0), 2, nullptr},
      {"float-current sensor is read-only", Join(Entry(5), {1, 131}), Integer(2), 2, nullptr},
      {"device name", Join(Entry(6), {3, 151, 2}), Octets("Rack 2 BMS"), 0,
       &RemoteDeviceOf(151, 2)->usZulRaDeviceUpdateRequired},
      {"device type is read-only", Join(Entry(6), {2, 151, 2}), Integer(1), 2, nullptr},
  };
  for (const Case& c : cases) {
    // before is read just ahead of each SET, so an accepted case must raise its own word by
    // exactly one.
    const uint16_t before = c.flag == nullptr ? 0 : *c.flag;
    EXPECT_EQ(c.result, Set(c.oid, c.value)) << c.what;
    if (c.flag != nullptr) {
      EXPECT_EQ(before + 1, *c.flag) << c.what;
    }
  }
  // Only the accepted values reach the records: control 8, denominator 40, the input text,
  // requested state 2 and the device name.
  EXPECT_EQ(8, RemoteUnitOf(111)->usZulRaUnitControl);
  EXPECT_EQ(40, RemoteInputOf(111, 2)->sZulRaInputAnalogSlopeDenominator);
  EXPECT_STREQ("Door contact", RemoteInputOf(111, 4)->cZulRaInputText);
  EXPECT_EQ(2, RemoteOutputOf(121, 3)->usZulRaOutputRequestedState);
  EXPECT_STREQ("Rack 2 BMS", RemoteDeviceOf(151, 2)->cZulRaDeviceName);
}

// ----- the thermal groups (.1.3.2.1): group 1 enabled with probes 1 and 2, group 3
// switched off with probe 1, and a probe 1 of group 5, which does not exist -----

const Oid kThermal = Join(kZul, {1, 3, 2, 1});
// The thermal group entry is table 3 and the probe entry table 4; probe cells are indexed by
// group, then probe.
const Oid kThermalGroupEntry = Join(kThermal, {3, 1});
const Oid kThermalTemperatureEntry = Join(kThermal, {4, 1});

class ThermalTablesTest : public ::testing::Test {
 protected:
  // The system record is marked ready with control 1 and status 5. Group 1 has enable 1 and an
  // ambient reading of 235; group 3 has enable 2 and no reading. Probes 1.1, 1.2, 3.1 and 5.1 read
  // 250 + probe number with a delta of −probe number, so probe 1.2 gives 252 and −2. Probe 5.1 is
  // added with no group 5.
  static void SetUpTestSuite() {
    ASSERT_EQ(0, CreateAllSharedMemory());
    ASSERT_EQ(0, FillSnmpTestSite({1, 4}));
    ZulThermalinkSystemDefinations& system = *ptrZulThermalinkSystemObjects;
    system.usInitialized = kThermalSystemReady;
    system.usZulThermalinkSystemControl = 1;
    system.usZulThermalinkSystemStatus = 5;
    for (int g : {1, 3}) {
      ZulThermalinkGroupDefinations& group = Group(AddRow(ptrZulThermalinkGroupIndex, g, 0));
      group.usInitialized = kThermalGroupReady;
      group.ucZulThermalinkGroupNumber = static_cast<uint8_t>(g);
      group.ucZulThermalinkGroupEnable = g == 1 ? 1 : 2;
      group.ucZulThermalinkGroupAmbientRimNumber = 1;
      group.ucZulThermalinkGroupAmbientRimInput = static_cast<uint8_t>(g);
      group.sZulThermalinkGroupAmbientTemperature = g == 1 ? 235 : kNoReading;
      group.usZulThermalinkGroupThermalRunawayStatus = 2;
      group.uiZulThermalinkGroupThermalRunawayTime = 72;
      std::strcpy(group.cZulThermalinkGroupLastDischargeTime, "2612131500");
      group.ucZulThermalinkGroupBreakerRomNumber = 1;
      group.ucZulThermalinkGroupBreakerRomOutput = 2;
    }
    const int probes[][2] = {{1, 1}, {1, 2}, {3, 1}, {5, 1}};
    for (const auto& p : probes) {
      ZulThermalinkTemperatureDefinations& t = Temperature(AddRow(ptrZulThermalinkTemperatureIndex, p[0], p[1]));
      t.usInitialized = kThermalTemperatureReady;
      t.ucZulThermalinkTemperatureGroupNumber = static_cast<uint8_t>(p[0]);
      t.ucZulThermalinkTemperatureNumber = static_cast<uint8_t>(p[1]);
      std::snprintf(t.cZulThermalinkTemperatureName, sizeof(t.cZulThermalinkTemperatureName),
                    "Group %d, Measurement %d", p[0], p[1]);
      t.ucZulThermalinkTemperatureRimNumber = 2;
      t.ucZulThermalinkTemperatureRimInput = static_cast<uint8_t>(p[1]);
      t.sZulThermalinkTemperature = static_cast<int16_t>(250 + p[1]);
      t.usZulThermalinkTemperatureSensorStatus = 1;
      t.sZulThermalinkTemperatureDelta = static_cast<int16_t>(-p[1]);
    }
  }
  static void TearDownTestSuite() { DetachAllSharedMemory(1); }

  // Adds an active row under (first, second, 0). EXPECT_NE is used because an ASSERT cannot appear
  // in a function that returns a value.
  static uint16_t AddRow(IndexColumn* table, int first, int second) {
    const int16_t indexes[3] = {static_cast<int16_t>(first), static_cast<int16_t>(second), 0};
    const uint16_t row = EntityAdd(table, indexes, active);
    EXPECT_NE(kNoRow, row);
    return row;
  }
  static ZulThermalinkGroupDefinations& Group(uint16_t row) { return ptrZulThermalinkGroupObjects[row]; }
  // Rows are found by group number, or by group and probe, not by the order in which AddRow made
  // them.
  static ZulThermalinkGroupDefinations& GroupOf(int g) {
    return Group(FindIndexedRow(ptrZulThermalinkGroupIndex, g));
  }
  static ZulThermalinkTemperatureDefinations& Temperature(uint16_t row) {
    return ptrZulThermalinkTemperatureObjects[row];
  }
  static ZulThermalinkTemperatureDefinations& TemperatureOf(int g, int m) {
    return Temperature(FindIndexedRow(ptrZulThermalinkTemperatureIndex, g, m));
  }
};

// Only the thermal part of the third root's walk is kept. It must open with the two system scalars
// and then group column 2, row 1. Columns 2 to 22 are served, 21 per group. Group 3 lacks its
// ambient cell, which gives 41. Probe rows come from column 3 and keep their last two components.
TEST_F(ThermalTablesTest, WalkServesTheScalarsTheGroupsAndTheProbesOfEnabledGroupsOnly) {
  std::vector<Oid> oids;
  for (const Reply& reply : WalkRoot(kZul)) {
    if (std::equal(kThermal.begin(), kThermal.end(), reply.oid.begin())) oids.push_back(reply.oid);
  }
  ASSERT_GE(oids.size(), 3u);
  EXPECT_EQ(Text(Join(kThermal, {1, 0})), Text(oids[0])) << "system status first";
  EXPECT_EQ(Text(Join(kThermal, {2, 0})), Text(oids[1]));
  EXPECT_EQ(Text(Join(kThermalGroupEntry, {2, 1})), Text(oids[2])) << "group column 1 is its index";
  std::vector<std::string> probeRows;
  int groupCells = 0;
  for (const Oid& oid : oids) {
    if (std::equal(kThermalGroupEntry.begin(), kThermalGroupEntry.end(), oid.begin())) ++groupCells;
    if (std::equal(kThermalTemperatureEntry.begin(), kThermalTemperatureEntry.end(), oid.begin()) &&
        oid[kThermalTemperatureEntry.size()] == 3) {
      probeRows.push_back(Text(Oid(oid.end() - 2, oid.end())));
    }
  }
  // 21 columns of two groups, less group 3's ambient temperature, which has no reading.
  EXPECT_EQ(2 * 21 - 1, groupCells);
  EXPECT_EQ((std::vector<std::string>{".1.1", ".1.2"}), probeRows)
      << "no probe of a group switched off or of a group that does not exist";

  EXPECT_EQ(5, Get(Join(kThermal, {1, 0})).integer);
  EXPECT_EQ(235, Get(Join(kThermalGroupEntry, {4, 1})).integer);
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {4, 3})).result) << "no ambient reading";
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {13, 1})).integer);
  EXPECT_EQ(72, Get(Join(kThermalGroupEntry, {10, 1})).integer);
  EXPECT_EQ("2612131500", Get(Join(kThermalGroupEntry, {20, 1})).bytes);
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {22, 1})).integer);
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {1, 1})).result);
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {23, 1})).result);
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {2, 2})).result) << "no such group";
  EXPECT_EQ("Group 1, Measurement 2", Get(Join(kThermalTemperatureEntry, {3, 1, 2})).bytes);
  EXPECT_EQ(252, Get(Join(kThermalTemperatureEntry, {6, 1, 2})).integer);
  EXPECT_EQ(-2, Get(Join(kThermalTemperatureEntry, {8, 1, 2})).integer);
  EXPECT_EQ(2, Get(Join(kThermalTemperatureEntry, {6, 3, 1})).result) << "group 3 is switched off";
  EXPECT_EQ(2, Get(Join(kThermalTemperatureEntry, {6, 5, 1})).result) << "group 5 does not exist";
  EXPECT_EQ(2, Get(Join(kThermalTemperatureEntry, {2, 1, 1})).result);

  // Enabling group 3 makes probe 3.1 served with 250 + 1. The enable value is put back to 2 for
  // later tests.
  GroupOf(3).ucZulThermalinkGroupEnable = 1;
  EXPECT_EQ(251, Get(Join(kThermalTemperatureEntry, {6, 3, 1})).integer) << "served once enabled";
  GroupOf(3).ucZulThermalinkGroupEnable = 2;
}

// With usInitialized at 0, both scalars answer 2 to GET and SET, and GETNEXT from the thermal OID
// goes to the first group cell. Restoring the ready value brings the status scalar back as the
// first object.
TEST_F(ThermalTablesTest, ScalarsAreAbsentUntilTheSystemRecordIsConfigured) {
  ptrZulThermalinkSystemObjects->usInitialized = 0;
  EXPECT_EQ(2, Get(Join(kThermal, {1, 0})).result);
  EXPECT_EQ(2, Set(Join(kThermal, {2, 0}), Integer(1)));
  EXPECT_EQ(Text(Join(kThermalGroupEntry, {2, 1})), Text(Next(kThermal).oid));
  ptrZulThermalinkSystemObjects->usInitialized = kThermalSystemReady;
  EXPECT_EQ(Text(Join(kThermal, {1, 0})), Text(Next(kThermal).oid));
}

// Each case: the SET's answer and, when accepted, the update word raised.
TEST_F(ThermalTablesTest, SetsAreRangeCheckedAndAskMainToStoreTheThermalFiles) {
  struct Case {
    const char* what;
    Oid oid;
    RequestValue value;
    int result;
    uint16_t* flag;
  };
  // The update words of the system, group 1 and probe 1.2. Each accepted case must raise exactly
  // one of them by one.
  uint16_t* system = &ptrZulThermalinkSystemObjects->usZulThermalinkUpdateRequired;
  uint16_t* group1 = &GroupOf(1).usZulThermalinkGroupUpdateRequired;
  uint16_t* probe12 = &TemperatureOf(1, 2).usZulThermalinkTemperatureUpdateRequired;
  // The ranges come from the pairs of cases: monitoring accepts 2 but not 0 or 3. Ambient RIM
  // accepts 6 but not 7. Critical temperature goes down to −400. Runaway time goes up to 1000.
  // Float baseline accepts −9999 but not 10000. Probe names hold up to 32 characters, and probe
  // RIM accepts 0. Cells of a switched-off or absent group answer 2.
  const Case cases[] = {
      {"monitoring off", Join(kThermal, {2, 0}), Integer(2), 0, system},
      {"monitoring 3", Join(kThermal, {2, 0}), Integer(3), 3, nullptr},
      {"monitoring 0", Join(kThermal, {2, 0}), Integer(0), 3, nullptr},
      {"system status is read-only", Join(kThermal, {1, 0}), Integer(1), 2, nullptr},
      {"ambient RIM 6", Join(kThermalGroupEntry, {2, 1}), Integer(6), 0, group1},
      {"ambient RIM 7", Join(kThermalGroupEntry, {2, 1}), Integer(7), 3, nullptr},
      {"ambient input 0", Join(kThermalGroupEntry, {3, 1}), Integer(0), 3, nullptr},
      {"ambient temperature is read-only", Join(kThermalGroupEntry, {4, 1}), Integer(1), 2, nullptr},
      {"critical temperature -400", Join(kThermalGroupEntry, {7, 1}), Integer(-400), 0, group1},
      {"critical temperature -401", Join(kThermalGroupEntry, {7, 1}), Integer(-401), 3, nullptr},
      {"critical current 10001", Join(kThermalGroupEntry, {8, 1}), Integer(10001), 3, nullptr},
      {"runaway time 1000", Join(kThermalGroupEntry, {10, 1}), Integer(1000), 0, group1},
      {"runaway time 1001", Join(kThermalGroupEntry, {10, 1}), Integer(1001), 3, nullptr},
      {"runaway temperature 1001", Join(kThermalGroupEntry, {11, 1}), Integer(1001), 3, nullptr},
      {"runaway status is read-only", Join(kThermalGroupEntry, {13, 1}), Integer(1), 2, nullptr},
      {"aging time -1", Join(kThermalGroupEntry, {14, 1}), Integer(-1), 3, nullptr},
      {"aging current 700", Join(kThermalGroupEntry, {16, 1}), Integer(700), 0, group1},
      {"float baseline -9999", Join(kThermalGroupEntry, {18, 1}), Integer(-9999), 0, group1},
      {"float baseline 10000", Join(kThermalGroupEntry, {18, 1}), Integer(10000), 3, nullptr},
      {"baseline time is read-only", Join(kThermalGroupEntry, {19, 1}), Octets("x"), 2, nullptr},
      {"breaker ROM is read-only", Join(kThermalGroupEntry, {21, 1}), Integer(2), 2, nullptr},
      {"group that does not exist", Join(kThermalGroupEntry, {7, 2}), Integer(100), 2, nullptr},
      {"probe name", Join(kThermalTemperatureEntry, {3, 1, 2}), Octets("Jar 12 post"), 0, probe12},
      {"probe name of 33 characters", Join(kThermalTemperatureEntry, {3, 1, 2}),
       Octets("123456789012345678901234567890123"), 3, nullptr},
      {"probe RIM 0", Join(kThermalTemperatureEntry, {4, 1, 2}), Integer(0), 0, probe12},
      {"probe input 7", Join(kThermalTemperatureEntry, {5, 1, 2}), Integer(7), 3, nullptr},
      {"probe temperature is read-only", Join(kThermalTemperatureEntry, {6, 1, 2}), Integer(1), 2, nullptr},
      {"probe of a group switched off", Join(kThermalTemperatureEntry, {4, 3, 1}), Integer(1), 2, nullptr},
  };
  for (const Case& c : cases) {
    const uint16_t before = c.flag == nullptr ? 0 : *c.flag;
    EXPECT_EQ(c.result, Set(c.oid, c.value)) << c.what;
    if (c.flag != nullptr) {
      EXPECT_EQ(before + 1, *c.flag) << c.what;
    }
  }
  // Accepted values remain in the suite's shared memory for any test run after this one. The
  // ambient input stays 1 and probe 3.1's RIM stays 2 because their SETs were refused.
  EXPECT_EQ(2, ptrZulThermalinkSystemObjects->usZulThermalinkSystemControl);
  EXPECT_EQ(6, GroupOf(1).ucZulThermalinkGroupAmbientRimNumber);
  EXPECT_EQ(1, GroupOf(1).ucZulThermalinkGroupAmbientRimInput);
  EXPECT_EQ(-400, GroupOf(1).sZulThermalinkGroupCriticalEventTemperature);
  EXPECT_EQ(1000u, GroupOf(1).uiZulThermalinkGroupThermalRunawayTime);
  EXPECT_EQ(-9999, GroupOf(1).sZulThermalinkGroupFloatBaselineCurrent);
  EXPECT_STREQ("Jar 12 post", TemperatureOf(1, 2).cZulThermalinkTemperatureName);
  EXPECT_EQ(0, TemperatureOf(1, 2).ucZulThermalinkTemperatureRimNumber);
  EXPECT_EQ(2, TemperatureOf(3, 1).ucZulThermalinkTemperatureRimNumber) << "refused";
}

// Groups and probes as the thermal model creates them: every property it publishes
// names an object the agent serves, and a deleted group leaves nothing behind.
class ThermalModelTablesTest : public ::testing::Test {
 protected:
  // Two strings of four jars; the thermal model itself creates the groups and probes of this
  // suite.
  static void SetUpTestSuite() {
    ASSERT_EQ(0, CreateAllSharedMemory());
    ASSERT_EQ(0, FillSnmpTestSite({2, 4}));
  }
  static void TearDownTestSuite() { DetachAllSharedMemory(1); }

  // The thermal property OIDs of one property table.
  static std::vector<Oid> ThermalPropertyOids(const IndexColumn* table) {
    std::vector<Oid> oids;
    // Scans rows up to the highest active row but never past the table's capacity. It keeps active
    // rows whose property OID lies strictly below the thermal subtree.
    for (uint16_t row = 0; row <= table->usHighestActiveRow && row < table->usMaximumNumberOfRows; ++row) {
      const IndexRow& r = table->Row(row);
      if (r.eRowStatus != active) continue;
      const Oid oid(r.oidIndex.usOIDValue, r.oidIndex.usOIDValue + r.oidIndex.usOIDLength);
      if (oid.size() > kThermal.size() && std::equal(kThermal.begin(), kThermal.end(), oid.begin())) {
        oids.push_back(oid);
      }
    }
    return oids;
  }
};

TEST_F(ThermalModelTablesTest, PublishedPropertiesAreServedObjectsAndADeletedGroupIsGone) {
  // A return below each maximum means group 2 and its two probes were made. The probe checked
  // below is "Group 2, Measurement 3".
  ASSERT_LT(CreateThermalinkGroup(2, 1, 1), kMaxThermalGroups);
  ASSERT_LT(CreateTemp(2, 1, 1, 2), kMaxThermalTemperatures);
  ASSERT_LT(CreateTemp(2, 3, 1, 3), kMaxThermalTemperatures);
  ZulThermalinkGroupDefinations* group = ThermalGroupOf(2);
  ASSERT_NE(nullptr, group);
  // The ambient reading and sensor status are written so that group 2's ambient cell answers a GET
  // like the other published properties.
  group->sZulThermalinkGroupAmbientTemperature = 221;  // a reading, so that it is served
  group->usZulThermalinkGroupAmbientSensorStatus = 1;

  const std::vector<Oid> analog = ThermalPropertyOids(ptrAnalogPropertyTable);
  const std::vector<Oid> discrete = ThermalPropertyOids(ptrDiscretePropertyTable);
  // Analog properties: one ambient, plus a temperature and a delta for each of two probes, 1 + 2 ×
  // 2 = 5. Discrete properties: four group states and one state for each probe, 6. Each of them
  // must answer GET with 0.
  EXPECT_EQ(1u + 2 * 2, analog.size()) << "ambient, and temperature and delta of two probes";
  EXPECT_EQ(4u + 2, discrete.size()) << "four group states and two probe states";
  for (const std::vector<Oid>* oids : {&analog, &discrete}) {
    for (const Oid& oid : *oids) EXPECT_EQ(0, Get(oid).result) << Text(oid) << " is served";
  }
  EXPECT_EQ(221, Get(Join(kThermalGroupEntry, {4, 2})).integer);
  EXPECT_EQ("Group 2, Measurement 3", Get(Join(kThermalTemperatureEntry, {3, 2, 3})).bytes);

  // After the delete, the group and its probes answer 2, no analog thermal property remains, and
  // GETNEXT from the group entry either fails or leaves the thermal subtree.
  DeleteGroup(2);
  EXPECT_EQ(2, Get(Join(kThermalGroupEntry, {2, 2})).result);
  EXPECT_EQ(2, Get(Join(kThermalTemperatureEntry, {3, 2, 1})).result);
  EXPECT_TRUE(ThermalPropertyOids(ptrAnalogPropertyTable).empty());
  const Reply next = Next(kThermalGroupEntry);
  EXPECT_TRUE(next.result != 0 || !std::equal(kThermal.begin(), kThermal.end(), next.oid.begin()))
      << "nothing of the group is left to walk: " << Text(next.oid);
}

// The bank table over a bank that main has created and estimated: every column served
// from its record, the expected load range-checked, and a stored SET raising the bank's
// update word for main to write its file.
class BankTableTest : public ::testing::Test {
 protected:
  // Bank 2 is created in a site of two strings, and its readings are written by hand. The
  // estimated run time is set to 0x10000 + 60 = 65596, and column 9 serves 60, its low 16 bits.
  static void SetUpTestSuite() {
    ASSERT_EQ(0, CreateAllSharedMemory());
    ASSERT_EQ(0, FillSnmpTestSite({2, 4}));
    ASSERT_LT(CreateBank(2), kMaxBanks);
    ZulBatBankDefinations& bank = Bank();
    bank.usZulBatBankStrings = 1;
    bank.usZulBatBankVoltage = 1008;
    bank.sZulBatBankMeasuredDischargeCurrent = 66;
    bank.usZulBatBankDischargeStatus = 2;
    bank.usZulBatBankTotalAmpHours = 66;
    bank.usZulBatBankTotalAdjustedAmpHours = 60;
    bank.uiZulBatBankEstimatedRunTime = 0x10000 + 60;
    bank.usZulBatBankAdjustedEstimatedRuntime = 54;
    bank.usZulBatBankRemainingRuntime = 30;
    bank.usZulBatBankDischargeTime = 4;
  }
  static void TearDownTestSuite() { DetachAllSharedMemory(1); }
  // Looks up bank 2's row by its bank number each time it is called.
  static ZulBatBankDefinations& Bank() {
    return ptrZulBatBankObjects[FindIndexedRow(ptrZulBatBankIndex, 2)];
  }
};
const Oid kBankEntry = Join(kBat, {19, 1});

// Column 3 is not written in setup, so its 50 is the record's value as CreateBank left it. Column
// 1 is the index and is not served. Bank 1 does not exist. GETNEXT from the entry starts at column
// 2 of bank 2.
TEST_F(BankTableTest, EveryColumnIsServedFromTheBankRecord) {
  const struct {
    uint16_t column;
    int32_t value;
  } columns[] = {{2, 1},  {3, 50}, {4, 1008}, {5, 66}, {6, 2},  {7, 66},
                 {8, 60}, {9, 60}, {10, 54},  {11, 30}, {12, 4}};
  for (const auto& c : columns) {
    const Reply reply = Get(Join(kBankEntry, {c.column, 2}));
    EXPECT_EQ(0, reply.result) << c.column;
    EXPECT_EQ(c.value, reply.integer) << c.column;
  }
  EXPECT_EQ(2, Get(Join(kBankEntry, {1, 2})).result) << "the index is not a column served";
  EXPECT_EQ(2, Get(Join(kBankEntry, {11, 1})).result) << "no bank 1";
  EXPECT_EQ(Text(Join(kBankEntry, {2, 2})), Text(Next(kBankEntry).oid));
}

TEST_F(BankTableTest, OnlyTheExpectedLoadIsSettableWithinItsRange) {
  // A reference to bank 2's update word, compared before and after each case.
  uint16_t& flag = Bank().usZulBatBankUpdateRequired;
  const struct {
    const char* what;
    uint16_t column;
    int32_t value;
    int result;
    bool stored;
  } cases[] = {
      {"expected load 10000", 3, 10000, 0, true}, {"expected load 0", 3, 0, 0, true},
      {"expected load 10001", 3, 10001, 3, false}, {"expected load -1", 3, -1, 3, false},
      {"remaining run time is read-only", 11, 5, 2, false}, {"strings are read-only", 2, 3, 2, false},
      {"estimated run time is read-only", 9, 5, 2, false},
  };
  for (const auto& c : cases) {
    const uint16_t before = flag;
    EXPECT_EQ(c.result, Set(Join(kBankEntry, {c.column, 2}), Integer(c.value))) << c.what;
    EXPECT_EQ(before + (c.stored ? 1 : 0), flag) << c.what;
  }
  EXPECT_EQ(0, Bank().usZulBatBankEstimatedLoad);
  EXPECT_EQ(30, Bank().usZulBatBankRemainingRuntime);
  // A SET on bank 3, which was never created, answers 2 without reaching any record.
  EXPECT_EQ(2, Set(Join(kBankEntry, {3, 3}), Integer(10))) << "no bank 3";
}

}  // namespace
