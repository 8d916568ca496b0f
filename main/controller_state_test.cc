/*
 * Drives the controller-loop step functions with hand-built inputs and zeroed shared records,
 * checking countdown timing, the setup-store hold, the loop's end condition, the initialization
 * handshake, status ranking and reset accounting.
 */
#include "main/controller_state.h"

#include <cstring>

#include "common/records/common_records.h"
#include "gtest/gtest.h"

namespace {

// Both records start all zero, so each case sets only the words it tests.
struct Records {
  CommonVolatileMemory cvm;
  CommonNonvolatileMemory nvm;
  Records() {
    std::memset(&cvm, 0, sizeof(cvm));
    std::memset(&nvm, 0, sizeof(nvm));
  }
};

TEST(RebootCountdown, TakesThreePassesAndStopsTheOthersOnTheLastTwo) {
  int countdown = kRebootCountdownStart;
  bool stop = false;
  struct Pass {
    int countdown;
    bool stop;
    bool loopGoesOn;  // with the shutdown code set whenever stop was asked
  } expected[] = {{2, false, true}, {1, true, true}, {0, true, false}};
  uint32_t shutdown = 0;
  for (const Pass& pass : expected) {
    countdown = RebootCountdownStep(countdown, true, &stop);
    if (stop) shutdown = kShutdownCode;
    EXPECT_EQ(countdown, pass.countdown);
    EXPECT_EQ(stop, pass.stop);
    EXPECT_EQ(ControllerLoopContinues(shutdown, countdown), pass.loopGoesOn);
  }
}

TEST(RebootCountdown, WithdrawnRequestStopsNothingAndStartsOver) {
  bool stop = true;
  int countdown = RebootCountdownStep(kRebootCountdownStart, true, &stop);
  ASSERT_EQ(countdown, 2);
  // A pass without the request resets the countdown to 3 and clears stop even though it came in
  // true.
  countdown = RebootCountdownStep(countdown, false, &stop);
  EXPECT_FALSE(stop);
  EXPECT_EQ(countdown, kRebootCountdownStart);
  EXPECT_TRUE(ControllerLoopContinues(0, countdown));
}

// Pass by pass: a setup file applied, its files unwritable for a while.
TEST(SetupStore, HoldsTheRestartUntilTheFilesAreWrittenThenRestarts) {
  using S = SetupStoreStep;
  struct Pass {
    const char* what;
    bool applied;
    bool unwritten;
    bool atRestart;
    S expected;
  } passes[] = {
      {"countdown running, files failing", true, true, false, S::kNothing},
      {"countdown ends, files still failing: hold", true, true, true, S::kHold},
      {"held, still failing", true, true, false, S::kNothing},
      {"held, an operator's restart ends its countdown", true, true, true, S::kRestartOnFormer},
      {"held, still failing after that", true, true, false, S::kNothing},
      {"written at last: restart", true, false, false, S::kStored},
      {"its countdown ends, files fine", true, false, true, S::kNothing},
      {"failing again at a later restart: held again", true, true, true, S::kHold},
      {"written", true, false, true, S::kStored},
  };
  // One state is carried through all passes, as the loop keeps it: kHold only when a countdown
  // ends with files failing, kRestartOnFormer when another countdown ends while held, kStored on
  // the first pass the files are written, and a fresh kHold on a later failing restart.
  SetupStore state = SetupStore::kIdle;
  for (const Pass& p : passes) {
    EXPECT_EQ(p.expected, NextSetupStoreStep(&state, p.applied, p.unwritten, p.atRestart))
        << p.what;
  }
}

TEST(SetupStore, OtherRestartsAreNeverHeld) {
  struct Case {
    const char* what;
    bool applied;
    bool unwritten;
  } cases[] = {
      {"no setup file applied, files failing", false, true},
      {"setup file applied, files written", true, false},
      {"nothing at all", false, false},
  };
  for (const Case& c : cases) {
    // Each case starts idle with atRestart true; without both an applied setup and unwritten files
    // nothing is held and the state stays idle.
    SetupStore state = SetupStore::kIdle;
    EXPECT_EQ(SetupStoreStep::kNothing, NextSetupStoreStep(&state, c.applied, c.unwritten, true))
        << c.what;
    EXPECT_EQ(SetupStore::kIdle, state) << c.what;
  }
}

TEST(ControllerLoop, EndsOnTheShutdownCodeOutsideACountdown) {
  EXPECT_FALSE(ControllerLoopContinues(kShutdownCode, kRebootCountdownStart));
  // Any value other than the shutdown code keeps the loop going.
  EXPECT_TRUE(ControllerLoopContinues(0x12345678, kRebootCountdownStart));
}

TEST(InitializationHandshake, WaitsForEveryPollerAndTheThermalSystemWhenEnabled) {
  struct Case {
    uint16_t strings, rem, thermalActivated, thermal;
    bool complete;
  } cases[] = {
      {kStringsInitDone, kRemInitDone, 0, 0, true},
      {kStringsInitDone, 0, 0, 0, false},
      {0, kRemInitDone, 0, 0, false},
      {kStringsInitDone, kRemInitDone, kThermalinkActivated, 0, false},
      {kStringsInitDone, kRemInitDone, kThermalinkActivated, kThermalinkInitDone, true},
      {kStringsInitDone, kRemInitDone, 0x1111, 0, true},
  };
  // The last case has an activation word other than kThermalinkActivated, so the thermal system is
  // not waited for; with kThermalinkActivated, completion waits for kThermalinkInitDone.
  for (const Case& c : cases) {
    Records r;
    r.cvm.usStringsInitialized = c.strings;
    r.cvm.usRemInitialized = c.rem;
    r.cvm.usThermalinkInitialized = c.thermal;
    r.nvm.usThermalinkActivated = c.thermalActivated;
    EXPECT_EQ(UpdateInitializationHandshake(&r.cvm, &r.nvm), c.complete)
        << c.strings << " " << c.rem << " " << c.thermalActivated << " " << c.thermal;
    EXPECT_EQ(r.cvm.usSiteControllerInitComplete == kSiteControllerInitDone, c.complete);
  }
}

TEST(ControllerStatus, DischargeOutranksMajorOutranksMinor) {
  struct Case {
    char discharge;
    uint32_t analogMajor, discreteMajor, analogMinor, discreteMinor;
    uint16_t status;
  } cases[] = {
      {0, 0, 0, 0, 0, 6}, {1, 3, 3, 3, 3, 1}, {0, 1, 0, 5, 0, 2},
      {0, 0, 1, 0, 0, 2}, {0, 0, 0, 1, 0, 3}, {0, 0, 0, 0, 2, 3},
  };
  // Cases set lower-ranked counts beside a higher one, e.g. discharge with all counts at 3 gives
  // 1, and analog major 1 with analog minor 5 gives 2.
  for (const Case& c : cases) {
    Records r;
    r.cvm.cDischarge = c.discharge;
    r.cvm.uiCountOfAnalogMajor = c.analogMajor;
    r.cvm.uiCountOfDiscreteMajor = c.discreteMajor;
    r.cvm.uiCountOfAnalogMinor = c.analogMinor;
    r.cvm.uiCountOfDiscreteMinor = c.discreteMinor;
    EXPECT_EQ(ComputeControllerStatus(&r.cvm), c.status);
  }
}

TEST(ResetAccounting, CountsAWatchdogResetOnlyAfterAnUnorderlyEnd) {
  Records crashed;
  crashed.nvm.uiResetSource = 1;
  AccountForReset(&crashed.nvm, &crashed.cvm);
  EXPECT_EQ(crashed.nvm.uiWatchdogResetCount, 1u);
  // Both paths raise the nonvolatile write request.
  EXPECT_NE(crashed.cvm.writeNonvolatileDataFile, 0u);

  Records orderly;
  // Source 0 counts nothing and leaves this run marked with 1.
  orderly.nvm.uiResetSource = 0;
  AccountForReset(&orderly.nvm, &orderly.cvm);
  EXPECT_EQ(orderly.nvm.uiWatchdogResetCount, 0u);
  EXPECT_EQ(orderly.nvm.uiResetSource, 1u);
  EXPECT_NE(orderly.cvm.writeNonvolatileDataFile, 0u);
}

}  // namespace
