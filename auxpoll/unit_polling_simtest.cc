// The P-Bus polling of auxpoll against the simulated units over a real pseudo-terminal,
// with the database's real segments (private IPC namespace). The remote-unit model is
// stood in for by a fixture that only adds the rows a discovered unit needs.
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "auxpoll/pbus_frame.h"
#include "auxpoll/pbus_link.h"
#include "auxpoll/unit_model_hooks.h"
#include "auxpoll/unit_rows_test_support.h"
#include "auxpoll/unit_polling.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/model/entity.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/status_codes.h"
#include "common/records/thermal_records.h"
#include "common/records/catalogue.h"
#include "common/testing/temp_site_root.h"
#include "common/util/ticks.h"
#include "sim/bus.h"
#include "sim/control.h"

namespace {

// The poller's clock, moved ahead by the tests that need time to pass.
uint32_t g_clockAheadMs = 0;
uint32_t AheadClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000) + g_clockAheadMs;
}

// The 10 s wait for the strings shortened; set before the first wait reads the scale.
const bool kScaled = [] {
  setenv("SITE_TIME_SCALE", "0.001", 1);
  return true;
}();

class PollingOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ASSERT_TRUE(site_.Create("pbus-polling"));
    ASSERT_EQ(CreateAllSharedMemory(), 0);
    InitLogQueues("pbus-polling-test");
    eventQueue_ = msgget(LogQueueKey(LogQueue::kEvent), 0);
    common_ = ptrCommonVolatileMemory;
    ASSERT_NE(CreateString(1), kNoRow);
    ASSERT_NE(CreateString(2), kNoRow);
    sim::Plant plant;
    sim::DefaultPlant(&plant);
    char error[256] = "";
    ASSERT_TRUE(server_.Start(plant, 7, false, error, sizeof error)) << error;
    ASSERT_EQ(PbusUARTinit(), 0);
    // Reply waits at a tenth: an absent unit costs 50 ms instead of the board's 500,
    // still far more than the simulator takes to answer; a short turnaround.
    SetPbusWaitScale(0.1, 0.05);
    ResetPbusPolling();
    SetProbeEveryPass(true);
    RemoteUnitHooks hooks;
    hooks.create = auxpoll_testing::AddUnitRows;
    SetRemoteUnitHooks(hooks);
    RemSystemInit();
  }
  void TearDown() override {
    SetTickSource(nullptr);
    g_clockAheadMs = 0;
    SetRemoteUnitHooks(RemoteUnitHooks{});
    SetProbeEveryPass(false);
    CleanUpPbus();
    server_.Stop();
    SetPbusWaitScale(1.0);
    CloseLogQueues();
    DetachAllSharedMemory(1);
    ASSERT_TRUE(site_.Remove());
  }
  void Control(const std::string& line) {
    char reply[4096];
    bool ok = false;
    server_.WithPlant([&](sim::Plant* plant) {
      ok = sim::HandleControlLine(plant, line.c_str(), reply, sizeof reply);
    });
    ASSERT_TRUE(ok) << line << ": " << reply;
  }
  // Event records containing `text`, drained.
  int Events(const char* text) {
    LogQueueMessage message;
    int count = 0;
    while (msgrcv(eventQueue_, &message, sizeof message.msgText, 0, IPC_NOWAIT | MSG_NOERROR) >=
           0) {
      message.msgText[sizeof message.msgText - 1] = '\0';
      if (std::strstr(message.msgText, text) != nullptr) ++count;
    }
    return count;
  }
  // One polling pass; only the first one probes the empty slots (each costs a reply wait).
  void Pass() {
    common_->usStringsInitialized = kStringsInitDone;
    common_->skipRemDiscovery = passes_++ == 0 ? 0 : 1;
    ForgetPollTimesForTest();
    PBusSystemTask(common_, &remLoops_);
  }
  template <typename T>
  T* Record(T* objects, IndexColumn* table, int entity, int second = 0) {
    const uint16_t row = FindIndexedRow(table, entity, second);
    return row == kNoRow ? nullptr : &objects[row];
  }
  ZulRaUnitTableDefinations* Unit(int entity) {
    return Record(ptrZulRaUnitTableObjects, ptrZulRaUnitIndex, entity);
  }
  ZulEntityStatusTableDefinations* Status(int entity) {
    return Record(ptrZulEntityStatusTableObjects, ptrEntPhysicalTableIndex, entity);
  }

  site_testing::TempSiteRoot site_;
  sim::BusServer server_;
  CommonVolatileMemory* common_ = nullptr;
  int eventQueue_ = -1;
  uint32_t remLoops_ = 0;
  int passes_ = 0;
};

TEST_F(PollingOnPty, NothingIsPolledBeforeTheStringsAndTheHandshakeFollowsFivePasses) {
  for (int i = 0; i < 3; ++i) PBusSystemTask(common_, &remLoops_);
  uint32_t frames = 0;
  server_.WithPlant([&](sim::Plant* plant) { frames = plant->pbus.frames; });
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(common_->usRemInitialized, 0);
  for (int pass = 1; pass <= 5; ++pass) {
    Pass();
    EXPECT_EQ(common_->usRemInitialized, 0) << "pass " << pass;
  }
  Pass();
  EXPECT_EQ(common_->usRemInitialized, kRemInitDone);
}

TEST_F(PollingOnPty, DiscoveryFindsEveryDefaultUnitOnceAndFillsItsRecords) {
  Pass();
  EXPECT_EQ(Events("found"), 6)
      << "two input units, one output unit, two current units, one ground unit";
  for (int entity : {111, 112, 121, 131, 132, 141}) {
    ASSERT_NE(Unit(entity), nullptr) << entity;
    EXPECT_EQ(Status(entity)->zulEntityComStatus, 1) << entity;
  }
  EXPECT_EQ(Unit(113), nullptr);
  Pass();
  EXPECT_EQ(Events("found"), 0) << "a known unit is not found again";
  EXPECT_EQ(Unit(111)->sZulRaUnitTemperature, 25);
  EXPECT_EQ(Unit(111)->usZulRaUnitHumidity, 40);
  EXPECT_NEAR(Unit(111)->usZulRaUnitAcVoltage, 120, 1);
  EXPECT_EQ(Unit(131)->usZulRaUnitBusVoltage, 54);
  EXPECT_STREQ(
      ptrEntityPhyObjects[FindIndexedRow(ptrEntPhysicalTableIndex, 111)].entPhysicalFirmwareRev,
      "1.7");
  // 0.5 A of float charge in 0.01 A, in the unit and in its string.
  const ZulBatStringDefinations& string1 = ptrZulBatStringObjects[StringRowOf(1)];
  EXPECT_EQ(string1.sZulBatStringFloatCurrent, 50);
  EXPECT_EQ(string1.ucZulBatStringCurrentSensorDischarge, 1);
  const ZulRaUgmTableDefinations* ugm = Record(ptrZulRaUgmTableObjects, ptrZulRaUgmIndex, 141);
  EXPECT_NEAR(ugm->sZulRaUgmNegativeBatteryVoltage, -27, 1);
  EXPECT_NEAR(ugm->sZulRaUgmPositiveBatteryVoltage, 27, 1);
  EXPECT_EQ(common_->totalRemErrors, 0u);
}

TEST_F(PollingOnPty, ASilentUnitFailsAfterItsRunWithOneEventAndComesBackWithOne) {
  Pass();
  Events("");
  Control("unit rim 1 fault silent");
  for (int poll = 1; poll <= 8; ++poll) {
    ForgetPollTimesForTest();
    EXPECT_EQ(RimPoll(1), kPbusNoReply);
    EXPECT_EQ(Status(111)->zulEntityComStatus, poll >= 5 ? 2 : 1) << "poll " << poll;
    ForgetPollTimesForTest();
    EXPECT_EQ(RimPoll(2), kPbusOk) << "the other unit meanwhile";
  }
  EXPECT_EQ(Events("RIM 1 communication failed"), 1);
  Control("unit rim 1 fault none");
  ForgetPollTimesForTest();
  EXPECT_EQ(RimPoll(1), kPbusOk);
  EXPECT_EQ(Status(111)->zulEntityComStatus, 1);
  ForgetPollTimesForTest();
  EXPECT_EQ(RimPoll(1), kPbusOk);
  EXPECT_EQ(Events("RIM 1 communication restored"), 1);
  EXPECT_EQ(Unit(111)->uiZulRaUnitErrors, 8u);

  // An output unit fails on its third error in a row.
  Control("unit rom 1 fault badsum");
  for (int poll = 1; poll <= 3; ++poll) {
    ForgetPollTimesForTest();
    EXPECT_EQ(RomPoll(1), kPbusBadChecksum);
    EXPECT_EQ(Status(121)->zulEntityComStatus, poll >= 3 ? 2 : 1) << "poll " << poll;
  }
}

// A unit that stops answering serves no reading (32100) from the moment it is failed,
// or sooner, at its first missed poll once its last answer is older than the staleness
// limit; it serves readings again at its first answer.
TEST_F(PollingOnPty, AUnitThatStopsAnsweringServesNoReadingOnceFailedOrStale) {
  const int16_t none = static_cast<int16_t>(32100);
  struct Case {
    const char* name;
    const char* type;
    int slot;
    int32_t (*poll)(uint8_t);
    int entity;
    int missedBeforeClear;  // polls that keep the readings
    uint32_t aheadMs;       // clock moved after the first missed poll
    int16_t (*reading)();   // the reading that must turn to 32100
  } cases[] = {
      {"input unit failed after its run", "rim", 1, RimPoll, 111, 4, 0,
       [] {
         return static_cast<int16_t>(
             ptrZulRaUnitTableObjects[FindIndexedRow(ptrZulRaUnitIndex, 111)]
                 .sZulRaUnitTemperature);
       }},
      {"input unit's input, failed", "rim", 2, RimPoll, 112, 4, 0,
       [] {
         return ptrZulRaInputTableObjects[FindIndexedRow(ptrZulRaInputIndex, 112, 1)]
             .zulRaInputAnalogRawValue;
       }},
      {"input unit stale before its failure", "rim", 1, RimPoll, 111, 1, kUnitReadingStaleMs,
       [] {
         return ptrZulRaUnitTableObjects[FindIndexedRow(ptrZulRaUnitIndex, 111)]
             .sZulRaUnitTemperature;
       }},
      {"current unit: the string's float current", "fcs", 1, FcsPoll, 131, 2, 0,
       [] { return ptrZulBatStringObjects[StringRowOf(1)].sZulBatStringFloatCurrent; }},
      {"ground unit stale", "ugm", 1, UgmPoll, 141, 1, kUnitReadingStaleMs,
       [] {
         return ptrZulRaUgmTableObjects[FindIndexedRow(ptrZulRaUgmIndex, 141)]
             .sZulRaUgmPositiveBatteryVoltage;
       }},
  };
  SetTickSource(AheadClock);
  Pass();
  Pass();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetPollTimesForTest();
    ASSERT_EQ(c.poll(static_cast<uint8_t>(c.slot)), kPbusOk);
    const int16_t before = c.reading();
    ASSERT_NE(before, none);
    Control(std::string("unit ") + c.type + " " + std::to_string(c.slot) + " unplug");
    for (int poll = 1; poll <= c.missedBeforeClear; ++poll) {
      ForgetPollTimesForTest();
      EXPECT_NE(c.poll(static_cast<uint8_t>(c.slot)), kPbusOk);
      EXPECT_EQ(c.reading(), before) << "a young reading is kept through missed poll " << poll;
      g_clockAheadMs += c.aheadMs;
    }
    ForgetPollTimesForTest();
    EXPECT_NE(c.poll(static_cast<uint8_t>(c.slot)), kPbusOk);
    EXPECT_EQ(c.reading(), none) << "no stale reading served";
    Control(std::string("unit ") + c.type + " " + std::to_string(c.slot) + " plug");
    for (int poll = 0; poll < 3; ++poll) {
      ForgetPollTimesForTest();
      EXPECT_EQ(c.poll(static_cast<uint8_t>(c.slot)), kPbusOk);
    }
    EXPECT_NE(c.reading(), none) << "served again once it answers";
    EXPECT_EQ(Status(c.entity)->zulEntityComStatus, 1);
  }
}

// A unit plugged and unplugged faster than its run of errors never fails, yet every
// loss is an event; past a burst they are counted into one line a window.
TEST_F(PollingOnPty, AFlappingUnitIsNeverSilentAndNeverAFlood) {
  SetTickSource(AheadClock);
  Pass();
  Events("");
  const int flaps = 12;
  for (int i = 0; i < flaps; ++i) {
    Control("unit rim 1 unplug");
    ForgetPollTimesForTest();
    EXPECT_NE(RimPoll(1), kPbusOk);
    Control("unit rim 1 plug");
    ForgetPollTimesForTest();
    EXPECT_EQ(RimPoll(1), kPbusOk);
    g_clockAheadMs += 3000;
  }
  EXPECT_EQ(Events("RIM 1 communication interrupted, 1 polls missed"), kTransitionBurst);
  g_clockAheadMs += kTransitionWindowMs;
  ForgetPollTimesForTest();
  EXPECT_EQ(RimPoll(1), kPbusOk);
  EXPECT_EQ(Events("P-Bus RIM 1 communication flapped 12 times in the last 10 minutes, now normal"),
            1);
  EXPECT_EQ(Status(111)->zulEntityComStatus, 1);
}

TEST_F(PollingOnPty, RequestedRelaysReachTheUnitAndInputsCrossTheirThreshold) {
  Pass();
  ZulRaOutputTableDefinations* out2 =
      Record(ptrZulRaOutputTableObjects, ptrZulRaOutputIndex, 121, 2);
  ASSERT_NE(out2, nullptr);
  out2->usZulRaOutputRequestedState = 2;
  ForgetPollTimesForTest();
  ASSERT_EQ(RomPoll(1), kPbusOk);
  uint8_t relays = 0;
  server_.WithPlant(
      [&](sim::Plant* plant) { relays = sim::FindPbusUnit(&plant->pbus, 2, 1)->relays; });
  EXPECT_EQ(relays, 0x02);
  EXPECT_EQ(out2->usZulRaOutputPresentState, 2);
  EXPECT_STREQ(out2->cZulRaOutputPresentStateText, "Closed");

  ZulRaInputTableDefinations* in3 = Record(ptrZulRaInputTableObjects, ptrZulRaInputIndex, 111, 3);
  EXPECT_EQ(in3->usZulRaInputDigitalState, 1);
  Control("unit rim 1 set in3 24");
  ForgetPollTimesForTest();
  ASSERT_EQ(RimPoll(1), kPbusOk);
  EXPECT_EQ(in3->usZulRaInputDigitalState, 2);
  EXPECT_NEAR(in3->zulRaInputAnalogRawValue, 2400, 3);
}

TEST_F(PollingOnPty, ARippleRequestIsSentOnceAndItsMeasurementReachesTheString) {
  Pass();  // the first ripple measurement is due at start
  ForgetPollTimesForTest();
  ASSERT_EQ(FcsPoll(1), kPbusOk);
  ForgetPollTimesForTest();
  ASSERT_EQ(FcsPoll(1), kPbusOk);
  uint32_t requests = 0;
  server_.WithPlant(
      [&](sim::Plant* plant) { requests = sim::FindPbusUnit(&plant->pbus, 3, 1)->rippleRequests; });
  EXPECT_EQ(requests, 1u);
  const ZulBatStringDefinations& string1 = ptrZulBatStringObjects[StringRowOf(1)];
  // 1.2 A of ripple in 0.1 A.
  EXPECT_EQ(string1.usZulBatStringRippleCurrent, 12);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(string1.cZulBatStringRippleCurrentTime)), 8u);
}

TEST_F(PollingOnPty, ADischargeFlaggedThreeTimesSetsTheStringsDischargeAndZeroCurrent) {
  Pass();
  Control("unit fcs 2 set current -40");
  const ZulBatStringDefinations& string2 = ptrZulBatStringObjects[StringRowOf(2)];
  for (int poll = 1; poll <= 3; ++poll) {
    ForgetPollTimesForTest();
    ASSERT_EQ(FcsPoll(2), kPbusOk);
    EXPECT_EQ(string2.ucZulBatStringCurrentSensorDischarge, poll >= 3 ? 2 : 1) << "poll " << poll;
  }
  EXPECT_EQ(string2.sZulBatStringFloatCurrent, 0);
}

// With the remote-unit model behind the hooks, as in the daemon: the alarm states the
// agent gives a unit's properties roll up into its summary byte and composite status.
TEST_F(PollingOnPty, WithTheModel_AnInputInAlarmRollsUpIntoItsUnit) {
  SetRemoteUnitHooks(RemoteUnitModelHooks());
  Pass();
  ZulRaUnitTableDefinations* rim = Unit(111);
  ASSERT_NE(rim, nullptr);
  const uint16_t inputRow = FindIndexedRow(ptrZulRaInputIndex, 111, 3);
  ASSERT_NE(inputRow, kNoRow);
  DiscreteProperties& contact = ptrZulRaInputDigitalStateDP[inputRow];
  EXPECT_EQ(rim->ucZulRaSummaryAlarmStatus, 0);
  EXPECT_EQ(Status(111)->zulEntityCompositeStatus, 1);

  contact.enumDiscreteAlarmState = dasDiscreteMajor;
  ForgetPollTimesForTest();
  ASSERT_EQ(RimPoll(1), kPbusOk);
  EXPECT_EQ(rim->ucZulRaSummaryAlarmStatus, kSummaryMajorBit);
  EXPECT_EQ(Status(111)->zulEntityCompositeStatus, 2);
  PBusSystemTask(common_, &remLoops_);
  EXPECT_EQ(common_->remAlarms & kSummaryMajorBit, kSummaryMajorBit);

  contact.enumDiscreteAlarmState = dasNominal;
  ForgetPollTimesForTest();
  ASSERT_EQ(RimPoll(1), kPbusOk);
  EXPECT_EQ(rim->ucZulRaSummaryAlarmStatus, 0);
  EXPECT_EQ(Status(111)->zulEntityCompositeStatus, 1);
}

TEST_F(PollingOnPty, WithTheModel_AControllerStatusOutputFollowsTheControllerAlarm) {
  SetRemoteUnitHooks(RemoteUnitModelHooks());
  Pass();
  ZulRaOutputTableDefinations* out1 =
      Record(ptrZulRaOutputTableObjects, ptrZulRaOutputIndex, 121, 1);
  ASSERT_NE(out1, nullptr);
  out1->uiZulRaOutputMode = (1u << 30) | 0x40;  // energised on a major controller alarm
  auto relays = [&] {
    uint8_t r = 0;
    server_.WithPlant(
        [&](sim::Plant* plant) { r = sim::FindPbusUnit(&plant->pbus, 2, 1)->relays; });
    return r;
  };
  DiscreteProperties& controller = ptrZulBatControllerStatusDP[0];
  controller.enumDiscreteAlarmState = dasDiscreteMajor;
  ForgetPollTimesForTest();
  ASSERT_EQ(RomPoll(1), kPbusOk);
  EXPECT_EQ(relays() & 1, 1);
  EXPECT_EQ(out1->usZulRaOutputPresentState, 2);
  controller.enumDiscreteAlarmState = dasDiscreteMinor;
  ForgetPollTimesForTest();
  ASSERT_EQ(RomPoll(1), kPbusOk);
  EXPECT_EQ(relays() & 1, 0) << "a minor alarm is not what the mode asks for";
  EXPECT_EQ(out1->usZulRaOutputPresentState, 1);
}

// A float-current unit with no string serves the thermal group of its slot: left alone
// while that group is disabled, polled once it is enabled.
TEST_F(PollingOnPty, AFloatCurrentUnitOfADisabledThermalGroupIsNotPolled) {
  Pass();
  ASSERT_NE(FindIndexedRow(ptrZulRaFcsIndex, 132), kNoRow);
  ASSERT_EQ(EraseString(2), 0);
  const int16_t group[3] = {2, 0, 0};
  const uint16_t groupRow = EntityAdd(ptrZulThermalinkGroupIndex, group, active);
  ASSERT_LT(groupRow, kMaxThermalGroups);
  ptrZulThermalinkGroupObjects[groupRow].ucZulThermalinkGroupEnable = 2;
  auto requests = [&] {
    uint32_t n = 0;
    server_.WithPlant(
        [&](sim::Plant* plant) { n = sim::FindPbusUnit(&plant->pbus, 3, 2)->requests; });
    return n;
  };
  const uint32_t before = requests();
  ForgetPollTimesForTest();
  EXPECT_EQ(FcsPoll(2), -1);
  EXPECT_EQ(requests(), before);
  ptrZulThermalinkGroupObjects[groupRow].ucZulThermalinkGroupEnable = 1;
  ForgetPollTimesForTest();
  EXPECT_EQ(FcsPoll(2), kPbusOk);
  EXPECT_EQ(requests(), before + 1);
}

}  // namespace
