// Thermal group processing on a real database (private IPC namespace, so the events
// can be read back): each condition is driven through its confirmation and its reset
// by a table of steps; faulty probes, a silent ROM and a lost FCS never trip the
// breaker falsely nor keep it from opening.
#include "cellpoll/thermal_processing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/remote_units.h"
#include "common/model/thermal_groups.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/testing/log_capture.h"
#include "common/testing/manual_clock.h"
#include "common/testing/shared_database.h"

namespace {

// SetInput writes this as the raw reading and stores kNoReading as the converted value; kOpenProbe
// is handled the same way.
constexpr int16_t kFaulted = 32766;  // a probe input reading no temperature (raw 32766)
constexpr int16_t kOpenProbe = 1001;  // the first raw reading out of range
constexpr int16_t kShorted = -1214;   // a shorted input: count 0, converted about -40.0 C
// Cycle compares dischargedAgoS with this value and then leaves the group's last-discharge stamp
// as the previous step left it.
constexpr int64_t kKeepStamp = INT64_MIN;
// Seconds in an hour, for dischargedAgoS, which counts wall-clock seconds: 72 * kHour + 10 is
// 259210 s.
constexpr int64_t kHour = 3600;

// What the plant shows before a step. A temperature is in tenths of a degree, or
// kFaulted / kOpenProbe / kShorted for a raw reading that is no temperature.
struct Plant {
  // The default plant is the quiet baseline. Ambient 25.0 and probes 26.0 and 27.0 give deltas of
  // 1.0 and 2.0, and a current of 100 stays below every threshold the cases use, so Plant{} yields
  // kQuiet.
  int16_t ambient = 250;
  int16_t probe1 = 260;
  int16_t probe2 = 270;
  // Apply writes this to the string's float current only once the string row exists.
  int16_t current = 100;
  bool probe1HiHi = false;  // the probe's temperature property in HIHI
  uint16_t romCom = kComNormal;
  uint16_t fcsCom = kComNormal;
  uint16_t control = kThermalMonitoringOn;
  uint8_t enable = 1;         // the group's enable
  uint8_t breakerOutput = 1;  // 0: no breaker output configured
  uint8_t fcsStatus = 0;      // the FCS status byte
  // The group's recharge exclusions in hours (0: none), and the last discharge so many
  // wall-clock seconds ago (negative: ahead of the clock; kKeepStamp: as it is).
  uint32_t runawayHours = 0;
  uint32_t agingHours = 0;
  int64_t dischargedAgoS = kKeepStamp;
};

// The group fields read back after each step. A relay value of 2 goes with a breaker-open event
// and lasts for the pulse; 1 is the released output.
struct Expect {
  uint16_t runaway;
  uint16_t highTemp;
  uint16_t relay;        // requested state of the breaker output
  uint16_t groupStatus;
  // These default to normal, so most steps spell out only the first four fields.
  uint16_t critical = kThermalConditionNormal;
  uint16_t aging = kThermalConditionNormal;
};

// advanceMs is added to the manual clock before the step's cycle, so a case's times accumulate. In
// the first case the trip comes 1000 ms in, and 14000 later the pulse still runs. 2000 later, 16 s
// after the trip, the pulse is over. At 26 s and 60 s the status is still held and then released.
struct Step {
  const char* what;
  uint32_t advanceMs;
  Plant plant;
  Expect expect;
  const char* events = nullptr;  // events queued by this step, "" = none, null = not checked
};

// A case's steps run in order on one database, so each step starts from the state the previous one
// left.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// The runaway plant has both the delta and the current above their limits.
// RunawayNeedsBothDeltaAndCurrent shows that current 6000, or probe 450 (delta exactly 20.0), each
// leave the group quiet.
Plant Runaway() {
  Plant p;
  p.probe1 = 500;  // 25.0 above the ambient, over the 20.0 limit
  p.current = 7000;
  return p;
}

// The plant is taken by value, so the base plant is untouched; change edits the copy that is
// returned, and a step names only what differs.
template <typename F>
Plant With(Plant p, F change) {
  change(p);
  return p;
}

// kQuiet: both conditions normal, relay released, group normal. kTripped: runaway active with
// relay 2 during the 15 s pulse. kRunawayRelayClosed: the pulse is over while the runaway status
// stays active for its 60 s hold.
const Expect kQuiet = {kThermalConditionNormal, kThermalConditionNormal, 1, kThermalStatusNormal};
const Expect kTripped = {kThermalConditionActive, kThermalConditionNormal, 2, kThermalStatusNormal};
const Expect kRunawayRelayClosed = {kThermalConditionActive, kThermalConditionNormal, 1,
                                    kThermalStatusNormal};
// A probe in HIHI is a major alarm of the group whatever the breaker does.
const Expect kHiHiAlarm = {kThermalConditionNormal, kThermalConditionNormal, 1, kThermalStatusMajor};
// Only probe1's alarm state is HIHI; every temperature stays at the baseline.
Plant HiHi() {
  Plant p;
  p.probe1HiHi = true;
  return p;
}

// Expected event texts. Group, ROM and output are all 1, as SetUp configures them.
const char* const kRunawayOpen = "System,Open Circuit Breaker - Thermal Runaway, Group 1, ROM 1, Output 1";
const char* const kHighTempOpen =
    "System,Open Circuit Breaker - High Temperature Disconnect, Group 1, ROM 1, Output 1";

// Each test gets a fresh shared database from SharedDatabaseTest, a manual millisecond clock and a
// captured log; Cycle drives the processing against them.
class ThermalProcessing : public site_testing::SharedDatabaseTest,
                          public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SharedDatabaseTest::SetUp();
    // Returns early so that no record is touched when the database failed to come up.
    if (HasFatalFailure()) return;
    // The clock starts well away from zero, so the first condition start is a nonzero timestamp.
    clock_.Set(1000000);
    // Every init stage is marked done before any group is processed.
    CommonVolatileMemory& c = *ptrCommonVolatileMemory;
    c.usThermalinkInitialized = kThermalinkInitDone;
    c.usRemInitialized = kRemInitDone;
    c.usStringsInitialized = kStringsInitDone;
    c.usSiteControllerInitComplete = kSiteControllerInitDone;
    ptrZulThermalinkSystemObjects->usZulThermalinkSystemControl = kThermalMonitoringOn;
    // Unit 111 carries the temperature inputs and 121 the breaker output that is checked; the FCS
    // records and com status of 131 are what Apply writes. A failed creation aborts the test here.
    for (int entity : {111, 121, 131}) ASSERT_NE(CreateRem(entity), kNoRow);
    ASSERT_NE(CreateThermalinkGroup(1, 1, 1), kNoValue);
    // Apply writes probe1 to input 2 and probe2 to input 3 of unit 111; input 1 is the ambient.
    ASSERT_NE(CreateTemp(1, 1, 1, 2), kNoValue);
    ASSERT_NE(CreateTemp(1, 2, 1, 3), kNoValue);
    group_ = ThermalGroupOf(1);
    group_->ucZulThermalinkGroupBreakerRomNumber = 1;
    group_->ucZulThermalinkGroupBreakerRomOutput = 1;
    // With both exclusions at 0, runaway and aging are not held off by the discharge time unless a
    // plant sets hours.
    group_->uiZulThermalinkGroupThermalRunawayTime = 0;
    group_->uiZulThermalinkGroupBatteryAgingTime = 0;
    RemoteUnitOf(111)->sZulRaUnitTemperature = 30;
    RemoteFcsOf(131)->usZulRaFcsFloatSensorStatus = 1;
    // Drains the events logged during setup, so a step's events are only its own.
    log_.Take(LogQueue::kEvent);
  }

  // Looks up the entity's row through the physical index and writes its com status. The steps use
  // 2 to make a unit silent and kComNormal for one that answers.
  static void SetComStatus(int entity, uint16_t status) {
    const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
    ptrZulEntityStatusTableObjects[row].zulEntityComStatus = status;
  }

  // A faulted or open probe keeps its raw value with kNoReading as the converted value. A shorted
  // one gets raw kShorted and -4000. A sound one gets raw 500 and tenths times ten, so 250 becomes
  // 2500.
  static void SetInput(int input, int16_t tenths) {
    ZulRaInputTableDefinations* in = RemoteInputOf(111, input);
    if (tenths == kFaulted || tenths == kOpenProbe) {
      in->zulRaInputAnalogRawValue = tenths;
      in->zulRaInputAnalogValue = static_cast<int16_t>(kNoReading);
    } else if (tenths == kShorted) {
      in->zulRaInputAnalogRawValue = kShorted;
      in->zulRaInputAnalogValue = -4000;
    } else {
      in->zulRaInputAnalogRawValue = 500;
      in->zulRaInputAnalogValue = static_cast<int16_t>(tenths * 10);
    }
  }

  // Every plant field is rewritten on every call, so each step carries its whole plant, not a
  // change. Unit 111 is always answering. probe1HiHi sets the probe's alarm state directly, and
  // the current is skipped while the string row is missing.
  void Apply(const Plant& p) {
    SetInput(1, p.ambient);
    SetInput(2, p.probe1);
    SetInput(3, p.probe2);
    SetComStatus(111, kComNormal);
    SetComStatus(121, p.romCom);
    SetComStatus(131, p.fcsCom);
    ptrZulThermalinkSystemObjects->usZulThermalinkSystemControl = p.control;
    group_->ucZulThermalinkGroupEnable = p.enable;
    group_->ucZulThermalinkGroupBreakerRomOutput = p.breakerOutput;
    group_->uiZulThermalinkGroupThermalRunawayTime = p.runawayHours;
    group_->uiZulThermalinkGroupBatteryAgingTime = p.agingHours;
    RemoteFcsOf(131)->ucZulRaFcsSensorStatus = p.fcsStatus;
    const uint16_t probe1 = ThermalTemperatureRowOf(1, 1);
    ptrZulThermalinkTemperatureAP[probe1].enumCurrentAlarmState = p.probe1HiHi ? casHIHI : casNominal;
    const uint16_t stringRow = StringRowOf(1);
    if (stringRow != kNoRow) ptrZulBatStringObjects[stringRow].sZulBatStringFloatCurrent = p.current;
  }

  // One polling cycle's worth: groups 1-6 in turn (the string is created by the first).
  void Cycle(const Plant& p) {
    Apply(p);
    if (p.dischargedAgoS != kKeepStamp) {  // once a step: the processing may re-stamp it
      // The stamp is in wall-clock seconds from time(nullptr), not the manual clock. A
      // dischargedAgoS of -240 * kHour puts it 864000 s in the future.
      group_->uiZulThermalinkGroupLastDischargeTime = static_cast<uint32_t>(time(nullptr) - p.dischargedAgoS);
    }
    // The first pass may create the string, so Apply runs again before the full pass. Group 1 is
    // thus processed twice per cycle at the same clock time, and the roll-up comes in the loop
    // over every group.
    ProcessThermalinkGroup(1);
    Apply(p);  // the string exists now: its current is the plant's
    for (int g = 1; g <= kThermalGroupLast; ++g) ProcessThermalinkGroup(g);
  }

  // Takes, and so empties, the captured event queue, joining entries with '|'. An empty queue
  // gives "".
  std::string Events() {
    std::string joined;
    for (const std::string& e : log_.Take(LogQueue::kEvent)) joined += (joined.empty() ? "" : "|") + e;
    return joined;
  }

  site_testing::ManualTickClock clock_;
  site_testing::LogCapture log_;
  ZulThermalinkGroupDefinations* group_ = nullptr;
};

// Each step advances the clock, runs one cycle and checks every group field. SCOPED_TRACE labels a
// failure with the step's index and description.
TEST_P(ThermalProcessing, FollowsTheSteps) {
  int n = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(n++) + ": " + step.what);
    clock_.Advance(step.advanceMs);
    Cycle(step.plant);
    EXPECT_EQ(group_->usZulThermalinkGroupThermalRunawayStatus, step.expect.runaway);
    EXPECT_EQ(group_->ucZulThermalinkGroupHighTempStatus, step.expect.highTemp);
    // The requested state of output 1 of the breaker ROM, unit 121.
    EXPECT_EQ(RemoteOutputOf(121, 1)->usZulRaOutputRequestedState, step.expect.relay);
    EXPECT_EQ(group_->usZulThermalinkGroupStatus, step.expect.groupStatus);
    EXPECT_EQ(group_->usZulThermalinkGroupCriticalEventStatus, step.expect.critical);
    EXPECT_EQ(group_->usZulThermalinkGroupBatteryAgingStatus, step.expect.aging);
    // Events are taken on every step, even when unchecked, so a step with null events does not
    // leave its events for the next one.
    const std::string events = Events();
    if (step.events != nullptr) {
      EXPECT_EQ(events, step.events);
    }
  }
}

// Timelines of the edge cases. HIHI exactly 120000 ms later is still quiet, and 1 ms more trips,
// so confirmation needs strictly more than kHighTempConfirmMs; aging behaves the same at
// kAgingConfirmMs. With the FCS lost 5 s after a trip the relay stays at 2, and at 11 s it is
// released. With a silent ROM the error is logged at once. Once the ROM answers, 31 s in, the
// whole 15 s pulse runs: open at 44 s, closed at 45 s.
const Case kCases[] = {
    {"RunawayOpensTheBreakerFor15s_HoldsStatus60s",
     {{"normal float", 0, Plant{}, kQuiet, ""},
      {"delta and current over their limits", 1000, Runaway(), kTripped, kRunawayOpen},
      {"14 s into the pulse", 14000, Runaway(), kTripped, ""},
      {"pulse over, condition still there: logged once", 2000, Runaway(), kRunawayRelayClosed, ""},
      {"condition gone 26 s after the start", 10000, Plant{}, kRunawayRelayClosed, ""},
      {"60 s after the start", 34000, Plant{}, kQuiet, ""},
      {"a new episode is logged again", 1000, Runaway(), kTripped, kRunawayOpen}}},
    {"RunawayNeedsBothDeltaAndCurrent",
     {{"delta only", 0, With(Runaway(), [](Plant& p) { p.current = 6000; }), kQuiet, ""},
      {"current only", 1000, With(Runaway(), [](Plant& p) { p.probe1 = 450; }), kQuiet, ""},
      {"no current reading", 1000,
       With(Runaway(), [](Plant& p) { p.current = static_cast<int16_t>(kNoReading); }),
       {1, 1, 1, kThermalStatusFault}, ""}}},
    {"FaultyProbesNeverTrip",
     {{"probe reads 32766", 0, With(Runaway(), [](Plant& p) { p.probe1 = kFaulted; }),
       {1, 1, 1, kThermalStatusWarning}, ""},
      {"probe out of range", 1000, With(Runaway(), [](Plant& p) { p.probe1 = kOpenProbe; }),
       {1, 1, 1, kThermalStatusWarning}, ""},
      {"ambient out of range: board temperature, no runaway check", 1000,
       With(Runaway(), [](Plant& p) { p.ambient = kOpenProbe; }),
       {1, 1, 1, kThermalStatusWarning}, ""},
      {"ambient shorted: failed, not a cold room", 1000, With(Runaway(), [](Plant& p) { p.ambient = kShorted; }),
       {1, 1, 1, kThermalStatusWarning}, ""},
      {"probe shorted: failed", 1000, With(Runaway(), [](Plant& p) { p.probe1 = kShorted; }),
       {1, 1, 1, kThermalStatusWarning}, ""},
      {"the same probe sound again trips", 1000, Runaway(), kTripped, kRunawayOpen}}},
    {"SilentRomLogsTheErrorAndOpensOnceItAnswers",
     {{"runaway with the ROM silent", 0, With(Runaway(), [](Plant& p) { p.romCom = 2; }),
       {2, 1, 1, kThermalStatusFault},
       "System,Error Opening Circuit Breaker - Thermal Runaway, Group 1, ROM 1, Output 1"},
      {"still silent 30 s on", 30000, With(Runaway(), [](Plant& p) { p.romCom = 2; }),
       {2, 1, 1, kThermalStatusFault}, ""},
      {"the ROM answers: a whole pulse", 1000, Runaway(), kTripped, ""},
      {"14 s after the last silent pass still open", 13000, Runaway(), kTripped, ""},
      {"15 s: closed", 1000, Runaway(), kRunawayRelayClosed, ""}}},
    {"FcsLostDuringRunaway_PulseEndsAfter10s",
     {{"tripped", 0, Runaway(), kTripped, kRunawayOpen},
      {"FCS silent 5 s on", 5000, With(Runaway(), [](Plant& p) { p.fcsCom = 2; }),
       {2, 1, 2, kThermalStatusFault}, ""},
      {"11 s on: the stale pulse ends", 6000, With(Runaway(), [](Plant& p) { p.fcsCom = 2; }),
       {2, 1, 1, kThermalStatusFault}, ""},
      {"61 s on: status back to normal", 50000, With(Runaway(), [](Plant& p) { p.fcsCom = 2; }),
       {1, 1, 1, kThermalStatusFault}, ""}}},
    {"HighTemperatureDisconnectAfterTwoMinutesOfHiHi",
     {{"HIHI starts", 0, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }), kHiHiAlarm, ""},
      {"two minutes exactly", 120000, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }),
       kHiHiAlarm, ""},
      {"just over", 1, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }),
       {1, 2, 2, kThermalStatusMajor}, kHighTempOpen},
      {"12 s into the pulse", 12000, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }),
       {1, 2, 2, kThermalStatusMajor}, ""},
      {"15 s: closed, logged once", 3000, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }),
       {1, 2, 1, kThermalStatusMajor}, ""},
      {"HIHI clears", 1000, Plant{}, kQuiet, ""}}},
    {"HiHiInterruptedRestartsTheTwoMinutes",
     {{"HIHI starts", 0, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }), kHiHiAlarm, ""},
      {"gone at 100 s", 100000, Plant{}, kQuiet, ""},
      {"back", 1000, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }), kHiHiAlarm, ""},
      {"100 s after its return", 100000, With(Plant{}, [](Plant& p) { p.probe1HiHi = true; }),
       kHiHiAlarm, ""}}},
    {"CriticalEventFollowsDeltaAndCurrentWithoutDelay",
     {{"delta 35.0, current 5500", 0,
       With(Plant{}, [](Plant& p) { p.probe1 = 600; p.current = 5500; }),
       {1, 1, 1, kThermalStatusNormal, kThermalConditionActive}, ""},
      {"current back down", 1000, With(Plant{}, [](Plant& p) { p.probe1 = 600; }),
       kQuiet, ""}}},
    {"BatteryAgingNeeds48hOfCurrentAboveTheBaselineShare",
     {{"current 400 over 350", 0, With(Plant{}, [](Plant& p) { p.current = 400; }), kQuiet, ""},
      {"48 h exactly", kAgingConfirmMs, With(Plant{}, [](Plant& p) { p.current = 400; }),
       kQuiet, ""},
      {"just over", 1, With(Plant{}, [](Plant& p) { p.current = 400; }),
       {1, 1, 1, kThermalStatusNormal, 1, kThermalConditionActive}, ""},
      {"current falls: reset at once", 1000, Plant{}, kQuiet, ""}}},
    {"HiHiUnwatchedRestartsTheTwoMinutes",
     {{"HIHI starts", 0, HiHi(), kHiHiAlarm, ""},
      {"monitoring off at 60 s", 60000, With(HiHi(), [](Plant& p) { p.control = kThermalMonitoringOff; }),
       {1, 1, 1, kThermalStatusOff}, ""},
      {"on again at 200 s: a new start, no opening", 140000, HiHi(), kHiHiAlarm, ""},
      {"group disabled", 60000, With(HiHi(), [](Plant& p) { p.enable = 2; }),
       {1, 1, 1, kThermalStatusNormal}, ""},
      {"enabled again 100 s later: a new start", 100000, HiHi(), kHiHiAlarm, ""},
      {"no breaker output for a pass", 60000, With(HiHi(), [](Plant& p) { p.breakerOutput = 0; }),
       kHiHiAlarm, ""},
      {"breaker back 100 s later: a new start", 100000, HiHi(), kHiHiAlarm, ""},
      {"two minutes after that start the breaker opens", 120001, HiHi(), {1, 2, 2, kThermalStatusMajor},
       kHighTempOpen}}},
    {"BatteryAgingNeeds48hContinuous",
     {{"current 400 over 350", 0, With(Plant{}, [](Plant& p) { p.current = 400; }), kQuiet, ""},
      {"40 h on", 40u * 3600000u, With(Plant{}, [](Plant& p) { p.current = 400; }), kQuiet, ""},
      {"ambient out of range for an hour", 3600000,
       With(Plant{}, [](Plant& p) { p.current = 400; p.ambient = kOpenProbe; }),
       {1, 1, 1, kThermalStatusWarning}, ""},
      {"back 9 h later: a new start, not 50 h", 9u * 3600000u,
       With(Plant{}, [](Plant& p) { p.current = 400; }), kQuiet, ""},
      {"monitoring off", 30u * 3600000u,
       With(Plant{}, [](Plant& p) { p.current = 400; p.control = kThermalMonitoringOff; }),
       {1, 1, 1, kThermalStatusOff}, ""},
      {"on again 30 h later: a new start", 30u * 3600000u, With(Plant{}, [](Plant& p) { p.current = 400; }),
       kQuiet, ""},
      {"48 h after that start", kAgingConfirmMs + 1, With(Plant{}, [](Plant& p) { p.current = 400; }),
       {1, 1, 1, kThermalStatusNormal, 1, kThermalConditionActive}, ""}}},
    {"DisabledMidPulseReleasesTheBreaker",
     {{"tripped", 0, Runaway(), kTripped, kRunawayOpen},
      {"group disabled 2 s on", 2000, With(Runaway(), [](Plant& p) { p.enable = 2; }),
       {1, 1, 1, kThermalStatusNormal}, ""},
      {"still disabled a minute on", 60000, With(Runaway(), [](Plant& p) { p.enable = 2; }),
       {1, 1, 1, kThermalStatusNormal}, ""}}},
    {"RomGlitchAfterThePulseDoesNotOpenAgain",
     {{"tripped", 0, Runaway(), kTripped, kRunawayOpen},
      {"pulse over at 16 s", 16000, Runaway(), kRunawayRelayClosed, ""},
      {"the ROM misses a poll", 1000, With(Runaway(), [](Plant& p) { p.romCom = 2; }),
       {2, 1, 1, kThermalStatusFault}, ""},
      {"the ROM answers: stays closed", 1000, Runaway(), kRunawayRelayClosed, ""},
      {"HIHI too, for over two minutes", 1000, With(Runaway(), [](Plant& p) { p.probe1HiHi = true; }),
       {2, 1, 1, kThermalStatusMajor}, ""},
      {"the high-temperature disconnect opens it", 120001,
       With(Runaway(), [](Plant& p) { p.probe1HiHi = true; }), {2, 2, 2, kThermalStatusMajor},
       kHighTempOpen},
      {"its pulse over", 15000, With(Runaway(), [](Plant& p) { p.probe1HiHi = true; }),
       {2, 2, 1, kThermalStatusMajor}, ""},
      {"the ROM misses a poll again", 1000,
       With(Runaway(), [](Plant& p) { p.probe1HiHi = true; p.romCom = 2; }),
       {2, 2, 1, kThermalStatusMajor}, ""},
      {"and answers: still closed", 1000, With(Runaway(), [](Plant& p) { p.probe1HiHi = true; }),
       {2, 2, 1, kThermalStatusMajor}, ""}}},
    {"RunawayWaitsOutTheRechargeTime",
     {{"71 h since discharge", 0,
       With(Runaway(), [](Plant& p) { p.runawayHours = 72; p.dischargedAgoS = 71 * kHour + 1800; }), kQuiet, ""},
      {"72 h", 1000, With(Runaway(), [](Plant& p) { p.runawayHours = 72; p.dischargedAgoS = 72 * kHour + 10; }),
       kTripped, kRunawayOpen}}},
    {"BatteryAgingWaitsOutTheRechargeTime",
     {{"47 h since discharge", 0,
       With(Plant{}, [](Plant& p) { p.current = 400; p.agingHours = 48; p.dischargedAgoS = 47 * kHour + 1800; }),
       kQuiet, ""},
      {"48 h of condition, still 47 h since discharge", kAgingConfirmMs + 1,
       With(Plant{}, [](Plant& p) { p.current = 400; p.agingHours = 48; }), kQuiet, ""},
      {"49 h since discharge: the 48 h start", 1000,
       With(Plant{}, [](Plant& p) { p.current = 400; p.agingHours = 48; p.dischargedAgoS = 49 * kHour; }),
       kQuiet, ""},
      {"48 h on", kAgingConfirmMs + 1, With(Plant{}, [](Plant& p) { p.current = 400; p.agingHours = 48; }),
       {1, 1, 1, kThermalStatusNormal, 1, kThermalConditionActive}, ""}}},
    {"ClockBehindTheDischargeStampRestartsTheCount",
     {{"stamp ten days ahead of the clock", 0,
       With(Runaway(), [](Plant& p) { p.runawayHours = 72; p.dischargedAgoS = -240 * kHour; }), kQuiet,
       "System,Time Since Discharge Restarted - Clock Behind Last Discharge, Group 1"},
      {"logged once", 1000, With(Runaway(), [](Plant& p) { p.runawayHours = 72; }), kQuiet, ""},
      {"72 h after the new stamp the runaway trips", 1000,
       With(Runaway(), [](Plant& p) { p.runawayHours = 72; p.dischargedAgoS = 72 * kHour + 10; }), kTripped,
       kRunawayOpen}}},
    {"FcsStatusBitsStandInForTheCurrent",
     {{"delta 35.0, low current, no bits", 0, With(Plant{}, [](Plant& p) { p.probe1 = 600; }), kQuiet, ""},
      {"bit 3: critical event, no runaway", 1000,
       With(Plant{}, [](Plant& p) { p.probe1 = 600; p.fcsStatus = 0x08; }),
       {1, 1, 1, kThermalStatusNormal, kThermalConditionActive}, ""},
      {"bit 2: critical event and runaway", 1000,
       With(Plant{}, [](Plant& p) { p.probe1 = 600; p.fcsStatus = 0x04; }),
       {2, 1, 2, kThermalStatusNormal, kThermalConditionActive}, kRunawayOpen}}},
    {"MonitoringOffReleasesTheBreaker",
     {{"tripped", 0, Runaway(), kTripped, kRunawayOpen},
      {"switched off", 1000, With(Runaway(), [](Plant& p) { p.control = kThermalMonitoringOff; }),
       {1, 1, 1, kThermalStatusOff}, ""}}},
};

// Each test is named after its case, so every case name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ThermalProcessing, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& tested) {
                           return std::string(tested.param.name);
                         });

// The same fixture without parameters: its test never calls GetParam and drives Cycle itself.
class ThermalRollUp : public ThermalProcessing {};

// Each cycle adds a worse condition: an open probe2 gives warning, a silent FCS gives fault, and a
// forced major runaway alarm gives major. Apply never resets that alarm state, so the last cycle
// shows that monitoring off yields off over a major group.
TEST_F(ThermalRollUp, SystemStatusFollowsTheWorstGroup_AndIsOffWhenSwitchedOff) {
  Cycle(Plant{});
  EXPECT_EQ(ptrZulThermalinkSystemObjects->usZulThermalinkSystemStatus, kThermalStatusNormal);
  Cycle(With(Plant{}, [](Plant& p) { p.probe2 = kOpenProbe; }));
  EXPECT_EQ(ptrZulThermalinkSystemObjects->usZulThermalinkSystemStatus, kThermalStatusWarning);
  Cycle(With(Plant{}, [](Plant& p) { p.fcsCom = 2; }));
  EXPECT_EQ(ptrZulThermalinkSystemObjects->usZulThermalinkSystemStatus, kThermalStatusFault);
  const uint16_t row = ThermalGroupRowOf(1);
  ptrZulThermalinkGroupThermalRunawayStatusDP[row].enumDiscreteAlarmState = dasDiscreteMajor;
  Cycle(Plant{});
  EXPECT_EQ(group_->usZulThermalinkGroupStatus, kThermalStatusMajor);
  EXPECT_EQ(ptrZulThermalinkSystemObjects->usZulThermalinkSystemStatus, kThermalStatusMajor);
  Cycle(With(Plant{}, [](Plant& p) { p.control = kThermalMonitoringOff; }));
  EXPECT_EQ(ptrZulThermalinkSystemObjects->usZulThermalinkSystemStatus, kThermalStatusOff);
}

// Analog states class as 0 in the discrete check and discrete states as 0 in the analog check;
// each class matches the header's mapping.
TEST(ThermalAlarmClass, AnalogAndDiscreteStates) {
  struct StateCase {
    int32_t state;
    int analog, discrete;
  } cases[] = {{casNominal, 0, 0}, {casHIHI, 2, 0}, {casHI, 1, 0}, {casLO, 1, 0},
               {casLOLO, 2, 0},    {dasDiscreteMajor, 0, 2},       {dasDiscreteMinor, 0, 1}};
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(CheckAnalogAlarmStatus(c.state), c.analog);
    EXPECT_EQ(CheckDiscreteAlarmStatus(c.state), c.discrete);
  }
}

}  // namespace
