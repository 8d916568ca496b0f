// The controller's own I/O driven against the simulated board.
#include "main/local_io.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform/board_pins.h"
#include "common/platform/platform.h"
#include "common/platform/sim_board.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/testing/property_fixture.h"
#include "common/testing/temp_site_root.h"
#include "gtest/gtest.h"

namespace {

// Each record pointer the local I/O uses is aimed at a member of this fixture, so CreateDranel and
// the per-tick and per-pass functions write into fields the tests can read directly.
class LocalIo : public site_testing::PropertyFixture {
 protected:
  void SetUp() override {
    PropertyFixture::SetUp();
    // The sensors' conversion waits are long; the bit slots keep real time.
    setenv("SITE_TIME_SCALE", "0.001", 1);
    ASSERT_TRUE(site_.Create("localio"));
    board_ = platform::SimBoard();
    ASSERT_NE(board_, nullptr);
    // The pointers must be hung before CreateDranel runs, because it fills in the defaults and
    // publishes the properties through them.
    segments_.Hang(&ptrZulBatAgentObjects, &agent_);
    segments_.Hang(&ptrZulDranelObjects, &dranel_);
    segments_.Hang(&ptrZulDranelInputObjects, inputs_);
    segments_.Hang(&ptrZulDranelOutputObjects, outputs_);
    segments_.Hang(&ptrZulPsExtensionsMibObjects, &ps_);
    segments_.Hang(&ptrZulDranelTemperatureAP, &temperature_);
    segments_.Hang(&ptrZulDranelLineVoltageAP, &lineVoltage_);
    segments_.Hang(&ptrZulDranelCurrentAP, &current_);
    segments_.Hang(&ptrZulDranelInputEtsAP, ets_);
    segments_.Hang(&ptrZulDranelInputDP, inputDp_);
    segments_.Hang(&ptrZulDranelInputEtsStatusDP, etsStatus_);
    // Every control word starts at the value the next test shows energising both relays in mode 1,
    // and this is set before CreateDranel reads it.
    for (uint32_t& control : agent_.uiZulBatOutputControl) control = 0x81000000u;
    CreateDranel();
  }
  // The time scale is a process environment variable, so it is removed here to keep it from
  // reaching tests that do not set it.
  void TearDown() override {
    platform::CloseBoardPins();
    unsetenv("SITE_TIME_SCALE");
    PropertyFixture::TearDown();
  }

  // Reads what the simulated board actually drove rather than the records; if the read fails, the
  // test is marked failed and the zeroed struct reports the relay as released.
  bool Relay(int k) {
    platform::SimBoardOutputs out = {};
    EXPECT_TRUE(platform::ReadSimBoardOutputs(&out));
    return out.relayEnergised[k];
  }

  site_testing::TempSiteRoot site_;
  platform::SimBoardState* board_ = nullptr;
  ZulBatAgentDefinations agent_{};
  ZulDranelDefs dranel_{};
  ZulDranelInputDefinations inputs_[2]{};
  ZulDranelOutputDefinations outputs_[2]{};
  ZulPsExtensionsMibDefinations ps_{};
  AnalogProperties temperature_{}, lineVoltage_{}, current_{}, ets_[2]{};
  DiscreteProperties inputDp_[2]{}, etsStatus_[2]{};
};

// The five analog properties are the temperature, line voltage, current and two sensor inputs; the
// four discrete ones are the two inputs and their two sensor statuses.
TEST_F(LocalIo, NewRecordsGetTheirDefaultsAndPublishTheirProperties) {
  EXPECT_EQ(dranel_.usZulDranelInitialized, kDranelReady);
  EXPECT_STREQ(inputs_[1].cZulDranelInputText, "Default Input 2 Name");
  EXPECT_EQ(inputs_[0].ucZulDranelInputMode, 1);
  EXPECT_EQ(inputs_[0].usZulDranelInputEts, kNoReading);
  EXPECT_STREQ(outputs_[0].cZulDranelOutputState2Text, "State 2");
  EXPECT_EQ(ps_.usZulPsMoistureSensorControl, 2);
  EXPECT_EQ(Walk(ptrAnalogPropertyTable).size(), 5u);
  EXPECT_EQ(Walk(ptrDiscretePropertyTable).size(), 4u);
  EXPECT_EQ(lineVoltage_.intHIHI, 140);
  EXPECT_EQ(ets_[1].intHI, 300);
  EXPECT_STREQ(inputDp_[0].strTrapText, "Input 1");
}

TEST_F(LocalIo, TheDefaultControlWordEnergisesBothRelaysAndARequestReleasesOne) {
  OperateTheControllerOutputs();
  EXPECT_TRUE(Relay(0));
  EXPECT_TRUE(Relay(1));
  EXPECT_EQ(outputs_[0].usZulDranelOutputMode, 1);
  EXPECT_EQ(dranel_.usZulDranelOutput, 1);

  // The request changes 0x81000000 into 0x85000000: only bit 26 differs, which is the level bit,
  // and the update counter becomes non-zero.
  outputs_[1].usZulDranelOutputRequestedState = 2;  // a committed SET
  OperateTheControllerOutputs();
  EXPECT_TRUE(Relay(0));
  EXPECT_FALSE(Relay(1));
  EXPECT_EQ(outputs_[1].usZulDranelOutputPresentState, 2);
  EXPECT_EQ(agent_.uiZulBatOutputControl[1], 0x85000000u) << "level bit follows the request";
  EXPECT_NE(agent_.usZulBatUpdateRequired, 0);
  OperateTheControllerOutputs();
  EXPECT_FALSE(Relay(1)) << "and stays";
}

TEST_F(LocalIo, AnAutomaticRelayFollowsTheAlarmClassesOfItsWord) {
  // Automatic, react to majors of class bit 1, level 1 while the alarm holds.
  agent_.uiZulBatOutputControl[0] = (1u << 28) | (1u << 26) | 0x1;
  OperateTheControllerOutputs();
  EXPECT_FALSE(Relay(0));
  EXPECT_EQ(outputs_[0].usZulDranelOutputMode, 2);
  // Class mask 0x1 of the word overlaps a major status of 0x1, so the relay is energised; 0x2
  // shares no bit with it, so the relay is released.
  volatile_.summaryMajorAlarmStatus = 0x1;
  OperateTheControllerOutputs();
  EXPECT_TRUE(Relay(0));
  volatile_.summaryMajorAlarmStatus = 0x2;  // another class
  OperateTheControllerOutputs();
  EXPECT_FALSE(Relay(0));
}

TEST_F(LocalIo, ContactInputsReadClosedAndOpen) {
  // Only input 2 is closed: input 1 reads 1 (open), input 2 reads 2, and the controller record's
  // copy of input 2 follows.
  board_->inputClosed[1] = 1;
  GetInputs();
  EXPECT_EQ(inputs_[0].usZulDranelInputState, 1);
  EXPECT_EQ(inputs_[1].usZulDranelInputState, 2);
  EXPECT_EQ(dranel_.usZulDranelInput2, 2);
}

// At 100 ms a tick, 5 samples is half a second, 30 is 3 s and 70 is 7 s; each case clears both
// flags first and runs two extra ticks so the release after the press is handled.
TEST_F(LocalIo, ButtonShortPressRestartsLongPressRestoresTheNetworkOnce) {
  struct Case {
    uint32_t samples;
    bool restart;
    bool network;
  } cases[] = {{5, false, false}, {30, true, false}, {70, true, true}};
  for (const Case& c : cases) {
    volatile_.uiControllerResetRequired = 0;
    volatile_.ucUpdateDNS = 0;
    board_->buttonSamples = c.samples;
    for (uint32_t tick = 0; tick < c.samples + 2; ++tick) HandleButton();
    EXPECT_EQ(volatile_.uiControllerResetRequired == kControllerResetCode, c.restart) << c.samples;
    EXPECT_EQ(volatile_.ucUpdateDNS != 0, c.network) << c.samples;
  }
}

// The slots keep real time: on a busy machine a call may lose all its attempts to the
// scheduler, and main calls again (up to ten times); so does this test.
int ReadMacLikeTheStart(uint8_t (&bytes)[8]) {
  for (int call = 0; call < 10; ++call) {
    if (ReadMacAddress(bytes, 8) == 0) return 0;
  }
  return -1;
}

TEST_F(LocalIo, MacMemoryIsReadAndABadSumIsRefusedAfterItsRetries) {
  uint8_t bytes[8] = {};
  ASSERT_EQ(ReadMacLikeTheStart(bytes), 0);
  // The header gives the least significant octet first, so bytes[0] matches the last octet of the
  // simulated MAC.
  EXPECT_EQ(bytes[0], platform::kSimBoardMac[5]);

  // Two disturbed reads: a later attempt succeeds, the failures are counted.
  const uint32_t before = MacChecksumFailures();
  // Both corrupt reads are used up within the retries; GE rather than EQ, since a read stretched
  // by the scheduler can add failures of its own.
  board_->macCorruptReads = 2;
  EXPECT_EQ(ReadMacLikeTheStart(bytes), 0);
  EXPECT_EQ(board_->macCorruptReads, 0u);
  EXPECT_GE(MacChecksumFailures() - before, 2u);

  // A check word no six bytes sum to: a slot misread on a busy machine cannot mend it.
  board_->macMemory[6] = board_->macMemory[7] = 0xFF;
  // A single call with no wrapper: the failure is expected, and further calls could not change it.
  EXPECT_EQ(ReadMacAddress(bytes, 8), -1);
  // With no device answering, the read fails on presence rather than on the sum.
  board_->macPresent = 0;
  EXPECT_EQ(ReadMacAddress(bytes, 8), -1);
}

TEST_F(LocalIo, ATemperatureSensorInputReportsItsReadingAndFailsAfterSixBadReads) {
  // Mode 4 makes input 1 a temperature sensor; 375 tenths is 37.5 degC, which is 600 sixteenths,
  // so the reading comes back as exactly 375.
  inputs_[0].ucZulDranelInputMode = 4;
  board_->etsPresent[0] = 1;
  board_->etsTenths[0] = 375;  // a whole number of sixteenths: no rounding
  // Enabled first so that the expectation after the reads shows a good sensor read setting it back
  // to discreteDisable.
  inputDp_[0].dvValues[1].enumDiscreteAlarmEnable = discreteEnableMajor;
  // A slot stretched by the scheduler fails a read like a noisy line; the next pass
  // reads again.
  for (int pass = 0; pass < 10 && inputs_[0].usZulDranelInputEts != 375; ++pass) {
    ReadExternalTemperatureSensors();
  }
  EXPECT_EQ(inputs_[0].usZulDranelInputEts, 375);
  EXPECT_EQ(inputs_[0].ucZulDranelInputEtsStatus, 1);
  EXPECT_EQ(inputDp_[0].dvValues[1].enumDiscreteAlarmEnable, discreteDisable);
  EXPECT_EQ(inputs_[1].usZulDranelInputEts, kNoReading) << "input 2 is a contact";

  // Six corrupt reads in a row turn the status to 2 and clear the reading; the summary then
  // carries bit 0x10.
  board_->etsCorruptReads[0] = 6;
  for (int read = 0; read < 6; ++read) ReadExternalTemperatureSensors();
  EXPECT_EQ(inputs_[0].ucZulDranelInputEtsStatus, 2);
  EXPECT_EQ(inputs_[0].usZulDranelInputEts, kNoReading);
  EXPECT_GE(inputs_[0].usZulDranelInputErrors, 6);
  GetDranelSummaryStatus();
  EXPECT_NE(dranel_.ucZulDranelSummaryAlarmStatus & 0x10, 0);

  // Going back to contact mode restores status 1 but leaves no reading.
  inputs_[0].ucZulDranelInputMode = 1;
  ReadExternalTemperatureSensors();
  EXPECT_EQ(inputs_[0].ucZulDranelInputEtsStatus, 1);
  EXPECT_EQ(inputs_[0].usZulDranelInputEts, kNoReading);
}

// The ADC pause hook records each rest it is asked for, so the test can count conversions and
// check their length.
std::vector<uint64_t> g_adcPauses;
void RecordAdcPause(uint64_t ns) { g_adcPauses.push_back(ns); }

// Between conversions the platform's rest, scaled like the site's waits (83 us on the
// board, 83 ns at this fixture's 0.001): never the board's full length in a simulation.
TEST_F(LocalIo, LineVoltageAndCurrentComeFromTheAdcAndNoTransformerIsNoValue) {
  // 118 V and 2.5 A, checked to within 2 units because the values are sampled rather than copied.
  board_->lineVoltsRms = 118;
  board_->currentTenthsRms = 25;
  platform::Platform recording = platform::CurrentPlatform();
  ASSERT_DOUBLE_EQ(recording.waitScale, 0.001);
  // A copy of the current platform with only the pause hook replaced; the asserted 0.001 scale
  // turns the board's 83 us into 83 ns.
  recording.adcPause = RecordAdcPause;
  platform::UsePlatformForTest(&recording);
  // The destructor puts the site's platform back even when an assertion leaves the test early.
  struct Selected {
    ~Selected() { platform::UsePlatformForTest(nullptr); }
  } backToTheSiteRoot;
  g_adcPauses.clear();
  GetLineVoltage();
  GetAcCurrent();
  EXPECT_NEAR(dranel_.usZulDranelLineVoltage, 118, 2);
  EXPECT_NEAR(dranel_.sZulDranelCurrent, 25, 2);
  EXPECT_EQ(g_adcPauses, std::vector<uint64_t>(600, 83)) << "one rest per conversion, 200 + 400";
  // With no transformer, the voltage is kNoValue and the pause count stays at 600.
  board_->acTransformer = 0;
  GetLineVoltage();
  EXPECT_EQ(dranel_.usZulDranelLineVoltage, kNoValue);
  EXPECT_EQ(g_adcPauses.size(), 600u) << "no sampling without a transformer";
}

TEST_F(LocalIo, BoardTemperatureIsStoredInBothRecords) {
  // A good reading goes into both the agent record and the controller record; a missing sensor
  // returns kNoValue and leaves the records as they were.
  board_->boardTemperature = 31;
  EXPECT_EQ(GetTemperature(), 31);
  EXPECT_EQ(agent_.sZulBatTemperature, 31);
  EXPECT_EQ(dranel_.sZulDranelTemperature, 31);
  board_->boardSensorPresent = 0;
  EXPECT_EQ(GetTemperature(), kNoValue);
  EXPECT_EQ(dranel_.sZulDranelTemperature, 31) << "a failed transfer keeps the last reading";
}

TEST_F(LocalIo, TheEleventhFailedTemperatureReadStopsTheErrorLog) {
  // 125 degC is above the 120 limit that the plausibility cases show; the counter is reset first
  // because it lives for the whole process, not for one test.
  board_->boardTemperature = 125;  // never plausible
  ForgetTemperatureFailuresForTest();
  for (int read = 1; read <= 10; ++read) EXPECT_EQ(GetTemperature(), kNoValue);
  testing::internal::CaptureStdout();
  GetTemperature();
  const std::string eleventh = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  GetTemperature();
  const std::string twelfth = testing::internal::GetCapturedStdout();
  EXPECT_NE(eleventh.find("Error logging stopped after 10 failures"), std::string::npos) << eleventh;
  EXPECT_EQ(twelfth.find("Failed!"), std::string::npos) << "printed only: " << twelfth;
}

// With no reset pending, the LED shows the colour asked for; with one pending, it shows 2 whatever
// is asked.
TEST_F(LocalIo, TheUsbLedShowsColourTwoWhileARestartIsPending) {
  struct Case {
    uint32_t reset;
    int asked, shown;
  } cases[] = {{0, 1, 1}, {0, 0, 0}, {kControllerResetCode, 1, 2}, {kControllerResetCode, 0, 2}};
  for (const Case& c : cases) {
    volatile_.uiControllerResetRequired = c.reset;
    UsbLed(c.asked);
    platform::SimBoardOutputs out = {};
    ASSERT_TRUE(platform::ReadSimBoardOutputs(&out));
    EXPECT_EQ(out.usbLed, c.shown) << "asked " << c.asked << " reset " << c.reset;
  }
}

// The cases show that attempt 0 refuses a zero fraction while attempt 1 accepts it, that 120
// passes and 121 fails, and that 0 degC passes beside a previous 5 but not beside 30.
TEST(BoardTemperature, PlausibilityOfAReading) {
  struct Case {
    int t, f, attempt, previous;
    bool accepted;
  } cases[] = {
      {25, 0x80, 0, 20, true},  {25, 0, 0, 20, false},  {25, 0, 1, 20, true},
      {120, 0x10, 0, 20, true}, {121, 0x10, 0, 20, false}, {0, 0, 3, 5, false},
      {0, 0x80, 0, 5, true},    {0, 0x80, 0, 30, false},   {-5, 0x80, 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptBoardTemperature(c.t, c.f, c.attempt, c.previous), c.accepted)
        << c.t << " " << c.f << " attempt " << c.attempt << " previous " << c.previous;
  }
}

}  // namespace
