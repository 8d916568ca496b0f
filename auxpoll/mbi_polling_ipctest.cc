// The MBI pass against a scripted unit: the unit answers each request from a small
// model of the packs behind it (either maker, at any device address), and can be told
// to fall silent, answer with an exception or corrupt the answer's CRC. The database's
// real segments live in a private IPC namespace.
#include "auxpoll/mbi_polling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "auxpoll/mbi_frame.h"
#include "auxpoll/pbus_frame.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_packs.h"
#include "common/model/remote_units.h"
#include "common/records/battery_records.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"
#include "common/records/remote_unit_records.h"
#include "common/testing/temp_site_root.h"
#include "common/util/ticks.h"

namespace {

// How a scripted pack misbehaves: kSilent gives no answer, kException answers with a Modbus
// exception, and kBadCrc sends a well-formed answer whose CRC does not match.
enum class Fault { kNone, kSilent, kException, kBadCrc };

// The maker picks both the register map Register answers from and the Modbus address the pack
// answers at.
struct FakePack {
  uint8_t maker;
  Fault fault;
};

// The scripted unit: packs by device address, the last request it was handed.
struct ScriptedMbi {
  // Keyed by device address 1..8.
  std::map<uint8_t, FakePack> packs;
  // These fields hold the last send-request; Answer reads them, so a get-response always answers
  // the request sent before it.
  uint8_t address = 0, function = 0;
  uint16_t first = 0, count = 0;
  // Kept in order with repeats, so a test can check that some address was ever asked.
  std::vector<uint8_t> modbusAddresses;  // every request handed over
  // Probe hands back this same message every time and sets only its error.
  Message probeReply;
} unit;

// Big-endian, as Modbus registers travel.
void Put16(std::vector<uint8_t>* v, uint16_t value) {
  v->push_back(static_cast<uint8_t>(value >> 8));
  v->push_back(static_cast<uint8_t>(value & 0xFF));
}

// Narada registers 4109..4124 answer 3300 + reg - 4108, i.e. 3301..3316, so the last of the
// sixteen gives the 3316 the first test expects of cell 16. Delta register 1 answers 16 for any
// function, while registers 2..16 answer 3200 only to a read-input request.
uint16_t Register(uint8_t maker, uint16_t reg) {
  if (maker == kPackNarada) {
    if (reg == 4095) return 5120;
    if (reg == 4096) return 10015;
    if (reg == 4103) return 8700;
    if (reg == 4108) return 16;
    if (reg >= 4109 && reg <= 4124) return static_cast<uint16_t>(3300 + reg - 4108);
    if (reg >= 4126 && reg <= 4129) return 650;
    return 0;
  }
  if (reg == 1) return 16;
  if (reg >= 1 && reg <= 16 && unit.function == kModbusReadInput) return 3200;
  if (reg == 151) return 5200;
  if (reg == 152) return 30000;
  if (reg == 155) return 64;
  return 0;
}

// The Modbus answer of the pack the last request went to, or empty when none answers.
std::vector<uint8_t> Answer() {
  for (const auto& [device, pack] : unit.packs) {
    // A Narada pack answers at its device address plus 38 (device 3 at 41), a Delta pack at the
    // device address itself; the first pack matching the requested address answers.
    const uint8_t address = static_cast<uint8_t>(device + (pack.maker == kPackNarada ? 38 : 0));
    // A silent pack is skipped, so with no other match the answer is empty.
    if (address != unit.address || pack.fault == Fault::kSilent) continue;
    std::vector<uint8_t> a = {address, unit.function};
    if (pack.fault == Fault::kException) {
      // Exception reply: the function code with its high bit set, then exception code 2.
      a[1] |= 0x80;
      a.push_back(2);
    } else if (unit.function == kModbusReportServerId) {
      a.push_back(7);
      for (uint8_t b : {1, 2, 3, 4, 5, 6, 7}) a.push_back(b);
    } else {
      a.push_back(static_cast<uint8_t>(unit.count * 2));
      for (uint16_t k = 0; k < unit.count; ++k)
        Put16(&a, Register(pack.maker, static_cast<uint16_t>(unit.first + k)));
    }
    // The CRC goes low byte first; kBadCrc flips bits of the high byte only, so the frame keeps
    // its length and only the CRC check can reject it.
    const uint16_t crc = CRC16(a.data(), a.size());
    a.push_back(static_cast<uint8_t>(crc & 0xFF));
    a.push_back(static_cast<uint8_t>((crc >> 8) ^ (pack.fault == Fault::kBadCrc ? 0x5A : 0)));
    return a;
  }
  return {};
}

void Reply(Message* m, const std::vector<uint8_t>& answer) {
  // The fields after the start byte are: length (filled below), unit type 5, and the echoed
  // address, command and data bytes. Then comes a byte that is 1 only for a get-response with
  // nothing to return, followed by the answer length and two fixed bytes.
  std::vector<uint8_t> r = {
      0x55,
      0,
      5,
      m->txBuffer[3],
      m->txBuffer[4],
      m->txBuffer[5],
      static_cast<uint8_t>(answer.empty() && m->txBuffer[4] == kMbiGetResponse ? 1 : 0),
      static_cast<uint8_t>(answer.size()),
      10,
      10};
  for (uint8_t b : answer) r.push_back(b);
  // Two checksum places, then the last byte, which the checksum counts.
  for (uint8_t b : {0, 0, 0xAA}) r.push_back(b);
  // The length is set once the payload is known: an empty answer makes a 13-byte frame, so r[1] is
  // 11.
  r[1] = static_cast<uint8_t>(r.size() - 2);
  // The checksum places are still zero here, but PbusFrameSum skips them; the sum is then written
  // high byte first.
  const uint16_t sum = PbusFrameSum(r.data(), r.size());
  r[r.size() - 3] = static_cast<uint8_t>(sum >> 8);
  r[r.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
  std::memcpy(m->rxBuffer, r.data(), r.size());
  m->actualRxLength = static_cast<uint32_t>(r.size());
  m->error = kPbusOk;
}

// Dispatches on the request's command byte (offset 4, kPbusAtCommand).
Message* Exchange(Message* m, bool) {
  const uint8_t command = m->txBuffer[4];
  if (command == kMbiSendRequest) {
    const uint8_t* modbus = &m->txBuffer[kMbiAtModbusRequest];
    unit.address = modbus[0];
    unit.function = modbus[1];
    unit.first = static_cast<uint16_t>(modbus[2] << 8 | modbus[3]);
    unit.count = static_cast<uint16_t>(modbus[4] << 8 | modbus[5]);
    unit.modbusAddresses.push_back(unit.address);
    // A send-request is only acknowledged; the pack's answer comes with the next get-response.
    Reply(m, {});
  } else if (command == kMbiGetResponse) {
    Reply(m, Answer());
  } else {
    Reply(m, {});
  }
  return m;
}

// Every probe succeeds, so the MBI is always found in its slot.
Message* Probe(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, bool, bool) {
  unit.probeReply.error = kPbusOk;
  return &unit.probeReply;
}

const MbiLink kScripted = {Exchange, Probe};

// The poller's clock, which a test may move ahead.
uint32_t g_clockMs = 1;
// g_clockMs starts at 1 and is not reset between tests; only the staleness test moves it.
uint32_t TestClock() { return g_clockMs; }

class MbiPass : public ::testing::Test {
 protected:
  // Each test gets a fresh site root and database, a blank scripted unit and a reset poller.
  // Probing on every pass keeps discovery from skipping passes.
  void SetUp() override {
    ASSERT_TRUE(site_.Create("mbi-polling"));
    ASSERT_EQ(CreateAllSharedMemory(), 0);
    unit = ScriptedMbi{};
    ResetMbiPolling();
    SetMbiLinkForTest(&kScripted);
    SetMbiProbeEveryPass(true);
  }
  // The tick source, link and probe setting are restored before the shared memory is detached, so
  // later tests start from the real defaults.
  void TearDown() override {
    SetTickSource(nullptr);
    SetMbiLinkForTest(nullptr);
    SetMbiProbeEveryPass(false);
    DetachAllSharedMemory(1);
    ASSERT_TRUE(site_.Remove());
  }
  // One MBI pass of slot 1, the step interval taken as passed; counts the com-status
  // changes of every pack.
  void Pass() {
    // Moving the unit's last poll time back 1000 ms makes the 100 ms step interval count as passed
    // without waiting. This only happens once remote unit 151 exists.
    if (ZulRaUnitTableDefinations* u = RemoteUnitOf(151)) u->uiZulRaUnitPollTimeMs -= 1000;
    MbiPoll(1);
    // A device not yet in the table reads as status 0.
    for (int d = 1; d <= 8; ++d) {
      const ZulRaDeviceTableDefinations* device = RemoteDeviceOf(151, d);
      const uint16_t status = device != nullptr ? device->usZulRaMbiDeviceComStatus : 0;
      // A failure is a 1 -> 2 change. A recovery is a 2 -> 1 change that only counts after the
      // pack has once been good, so a pack's first report is not counted.
      if (seen_[d] == 1 && status == 2) ++failures_[d];
      if (seen_[d] == 2 && status == 1 && everGood_[d]) ++recoveries_[d];
      if (status == 1) everGood_[d] = true;
      seen_[d] = status;
    }
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) Pass();
  }
  // Null when the pack has no virtual string row.
  const ZulBatVirtualStringDefinations* Pack(int device) {
    const uint16_t row = PackStringRow(1, device);
    return row == kNoRow ? nullptr : &ptrZulBatVirtualStringObjects[row];
  }
  const ZulBatJarDefinations* CellOf(int device, int cell) {
    const uint16_t row = PackCellRow(PackEntityId(1, device), cell);
    return row == kNoRow ? nullptr : &ptrZulBatBatteryObjects[row];
  }
  int VirtualStrings() const { return ptrZulBatVirtualStringIndex->intNumberOfRows; }

  site_testing::TempSiteRoot site_;
  // Indexed by device address 1..8; entry 0 is unused.
  uint16_t seen_[9] = {};
  bool everGood_[9] = {};
  int failures_[9] = {};
  int recoveries_[9] = {};
};

TEST_F(MbiPass, BothMakersAreIdentifiedAndRead) {
  unit.packs[3] = {kPackNarada, Fault::kNone};
  unit.packs[5] = {kPackDelta, Fault::kNone};
  // 400 passes leave room for discovery to try both makers at every address before the packs are
  // read.
  Passes(400);
  ASSERT_NE(RemoteDeviceOf(151, 3), nullptr);
  EXPECT_EQ(RemoteDeviceOf(151, 3)->ucZulRaMbiDeviceType, kPackNarada);
  EXPECT_EQ(RemoteDeviceOf(151, 5)->ucZulRaMbiDeviceType, kPackDelta);
  EXPECT_EQ(RemoteDeviceOf(151, 4)->ucZulRaMbiDeviceType, kPackUnknown);
  EXPECT_EQ(ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings, 3);
  // A Narada pack at device 3 answers at Modbus address 41.
  EXPECT_NE(std::find(unit.modbusAddresses.begin(), unit.modbusAddresses.end(), 41),
            unit.modbusAddresses.end());
  ASSERT_NE(Pack(3), nullptr);
  ASSERT_NE(Pack(5), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(Pack(3)->ucZulBatVirtualStringName),
               "Narada Battery Pack 3");
  EXPECT_STREQ(reinterpret_cast<const char*>(Pack(5)->ucZulBatVirtualStringName),
               "Delta Battery Pack 5");
  EXPECT_EQ(Pack(3)->usZulBatVirtualStringVoltage, 512);
  EXPECT_EQ(Pack(3)->sZulBatVirtualStringCurrent, 1500);
  EXPECT_EQ(Pack(3)->usZulBatVirtualStringStateOfCharge, 87);
  EXPECT_STREQ(Pack(3)->cZulBatVirtualStringSoftwareVersion, "V1.2");
  EXPECT_EQ(Pack(5)->usZulBatVirtualStringVoltage, 520);
  EXPECT_EQ(Pack(5)->usZulBatVirtualStringStateOfCharge, 64);
  ASSERT_NE(CellOf(3, 16), nullptr);
  EXPECT_EQ(CellOf(3, 16)->usZulBatJarVoltageHiRes, 3316);
  EXPECT_EQ(CellOf(3, 1)->sZulBatJarTemperature, 25);
  EXPECT_EQ(CellOf(5, 2)->usZulBatJarVoltage, 320);
  EXPECT_EQ(VirtualStrings(), 2);
  EXPECT_EQ(RemoteDeviceOf(151, 3)->usZulRaMbiDeviceComStatus, 1);
}

TEST_F(MbiPass, ASilentPackFailsOnceRecoversOnceAndKeepsItsString) {
  unit.packs[2] = {kPackNarada, Fault::kNone};
  unit.packs[6] = {kPackDelta, Fault::kNone};
  Passes(400);
  ASSERT_NE(Pack(2), nullptr);
  const uint16_t row = PackStringRow(1, 2);
  unit.packs[2].fault = Fault::kSilent;
  // 200 passes take the silent pack past its error run, while the other pack keeps answering.
  Passes(200);
  EXPECT_EQ(RemoteDeviceOf(151, 2)->usZulRaMbiDeviceComStatus, 2);
  EXPECT_EQ(Pack(2)->usZulBatVirtualStringSensorComStatus, 2);
  EXPECT_EQ(Pack(2)->usZulBatVirtualStringVoltage, 32100) << "no stale readings";
  EXPECT_EQ(CellOf(2, 1)->usZulBatJarVoltage, 32100);
  EXPECT_EQ(RemoteDeviceOf(151, 6)->usZulRaMbiDeviceComStatus, 1) << "the other pack goes on";
  unit.packs[2].fault = Fault::kNone;
  Passes(600);
  EXPECT_EQ(RemoteDeviceOf(151, 2)->usZulRaMbiDeviceComStatus, 1);
  EXPECT_EQ(Pack(2)->usZulBatVirtualStringVoltage, 512);
  EXPECT_EQ(failures_[2], 1);
  EXPECT_EQ(recoveries_[2], 1);
  // A recovered pack keeps its row instead of being given a new one.
  EXPECT_EQ(PackStringRow(1, 2), row);
  EXPECT_EQ(VirtualStrings(), 2) << "a pack found again is not published twice";
}

// A pack taken off the line is read in turn with the others, so its run of errors takes
// many passes: its readings go as soon as it misses an answer long after its last one,
// while a pack that misses one answer soon after its last keeps them until its failure.
TEST_F(MbiPass, AMissingPackStopsServingReadingsOnceTheyAreStale) {
  struct Case {
    const char* name;
    uint32_t silentForMs;  // clock moved once the pack is gone
    bool readingAtFirstMiss;
  } cases[] = {
      {"a recent reading is kept through one missed answer", 0, true},
      {"an old reading is not served past a missed answer", kPackReadingStaleMs, false},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case uses the fixture's own SetUp; each later case rebuilds everything. The tick
    // source is set inside the loop because TearDown clears it.
    if (!first) {
      TearDown();  // a fresh database and poller for each case
      SetUp();
    }
    first = false;
    SetTickSource(TestClock);
    unit.packs[2] = {kPackNarada, Fault::kNone};
    unit.packs[6] = {kPackDelta, Fault::kNone};
    Passes(400);
    ASSERT_EQ(Pack(2)->usZulBatVirtualStringVoltage, 512);
    unit.packs.erase(2);
    // The clock moves once, after the pack is gone, so its first miss comes either at once or well
    // past kPackReadingStaleMs after its last answer.
    g_clockMs += c.silentForMs;
    // Passes stop at the first missed answer, bounded by 400 passes.
    for (int i = 0; i < 400 && RemoteDeviceOf(151, 2)->usZulRaMbiDeviceSequentialErrors == 0; ++i) {
      Pass();
    }
    ASSERT_EQ(RemoteDeviceOf(151, 2)->usZulRaMbiDeviceSequentialErrors, 1);
    EXPECT_EQ(RemoteDeviceOf(151, 2)->usZulRaMbiDeviceComStatus, 1) << "not failed yet";
    EXPECT_EQ(Pack(2)->usZulBatVirtualStringVoltage == 512, c.readingAtFirstMiss);
    EXPECT_EQ(CellOf(2, 1)->usZulBatJarVoltage == 32100, !c.readingAtFirstMiss);
    Passes(200);
    EXPECT_EQ(RemoteDeviceOf(151, 2)->usZulRaMbiDeviceComStatus, 2);
    EXPECT_EQ(Pack(2)->usZulBatVirtualStringVoltage, 32100) << "never served once failed";
    EXPECT_EQ(Pack(6)->usZulBatVirtualStringVoltage, 520) << "the other pack is read on";
  }
}

TEST_F(MbiPass, BadAnswersAreCountedAndNeverDecoded) {
  struct Case {
    const char* name;
    Fault fault;
  } cases[] = {{"exception reply", Fault::kException}, {"corrupted CRC", Fault::kBadCrc}};
  // Both cases share one database. The second case first restores a good pack, so its error count
  // is measured from where the first case left it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit.packs[1] = {kPackNarada, Fault::kNone};
    Passes(300);
    ASSERT_EQ(RemoteDeviceOf(151, 1)->ucZulRaMbiDeviceType, kPackNarada);
    const uint32_t errors = RemoteDeviceOf(151, 1)->uiZulRaMbiDeviceErrors;
    unit.packs[1].fault = c.fault;
    Passes(300);
    EXPECT_GT(RemoteDeviceOf(151, 1)->uiZulRaMbiDeviceErrors, errors);
    EXPECT_EQ(Pack(1)->usZulBatVirtualStringVoltage, 32100);
    EXPECT_EQ(VirtualStrings(), 1);
  }
}

}  // namespace
