// The P-Bus link of auxpoll against the simulated remote units over a real
// pseudo-terminal: every unit type answers, each named fault of a unit reaches the
// reply checks as its error number, and relays driven over the bus reach the unit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "auxpoll/pbus_frame.h"
#include "auxpoll/pbus_link.h"
#include "common/platform/pio.h"
#include "common/testing/temp_site_root.h"
#include "sim/bus.h"
#include "sim/control.h"

namespace {

// Each test gets a temporary site root, a bus simulator running the default plant, the link opened
// on the simulator's line, and shortened waits. TearDown undoes these in reverse order and puts
// the wait scale back to 1 for later tests.
class PbusOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.Create("pbus-link"));
    sim::Plant plant;
    sim::DefaultPlant(&plant);
    char error[256] = "";
    ASSERT_TRUE(server_.Start(plant, 7, false, error, sizeof error)) << error;
    // Every step of the set-up must succeed against the simulator's terminal; an RS-485 mode it
    // lacks is not counted as a failure.
    ASSERT_EQ(PbusUARTinit(), 0);
    // Reply waits at a tenth: an absent unit costs 50 ms instead of the board's 500,
    // still far more than the simulator takes to answer; a short turnaround.
    SetPbusWaitScale(0.1, 0.05);
  }
  void TearDown() override {
    CleanUpPbus();
    server_.Stop();
    SetPbusWaitScale(1.0);
    ASSERT_TRUE(site_.Remove());
  }
  // Runs one control line on the plant under the server's WithPlant, and fails the test with the
  // line and its reply if the line is refused.
  void Control(const std::string& line) {
    char reply[4096];
    bool ok = false;
    server_.WithPlant([&](sim::Plant* plant) { ok = sim::HandleControlLine(plant, line.c_str(), reply, sizeof reply); });
    ASSERT_TRUE(ok) << line << ": " << reply;
  }
  // Makes a real exchange with errors unreported. Only the error number is kept, because the
  // message is overwritten by the next exchange.
  int32_t Poll(uint8_t type, uint8_t slot, uint8_t command = 0, uint8_t data = 0) {
    return TxToAndRxFromRemote(kPbusPort, slot, type, command, data, false, true)->error;
  }

  site_testing::TempSiteRoot site_;
  sim::BusServer server_;
};

TEST_F(PbusOnPty, EveryDefaultUnitAnswersAndAbsentSlotsStaySilent) {
  struct Case {
    uint8_t type, slot;
    int32_t error;
  };
  // An absent slot shows up as a time-out of the shortened first reply wait, not as a frame error.
  const Case cases[] = {
      {kPbusRim, 1, kPbusOk}, {kPbusRim, 2, kPbusOk}, {kPbusRim, 3, kPbusNoReply},
      {kPbusRom, 1, kPbusOk}, {kPbusRom, 2, kPbusNoReply},
      {kPbusFcs, 1, kPbusOk}, {kPbusFcs, 2, kPbusOk}, {kPbusFcs, 3, kPbusNoReply},
      {kPbusUgm, 1, kPbusOk}, {kPbusUgm, 2, kPbusNoReply},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Poll(c.type, c.slot), c.error) << PbusUnitName(c.type) << " " << int(c.slot);
  }
  // The unit is polled again because Poll keeps only the error number; this message stays valid
  // until the next exchange.
  const Message* m = TxToAndRxFromRemote(kPbusPort, 1, kPbusRim, 0, 0, false, true);
  RimReply rim;
  ASSERT_TRUE(DecodeRimReply(m->rxBuffer, m->actualRxLength, &rim));
  EXPECT_EQ(rim.revision.firmware, 17);
  // 25 degC at 330 degC per 1024 counts from -50.
  EXPECT_NEAR(rim.temperature * 330.0 / 1024 - 50, 25, 0.5);
}

TEST_F(PbusOnPty, EachUnitFaultGivesItsErrorNumberAndOthersStillAnswer) {
  struct Case {
    const char* fault;
    int32_t error;
  };
  const Case cases[] = {
      {"silent", kPbusNoReply}, {"badsum", kPbusBadChecksum}, {"short", kPbusTooShort},
      {"long", kPbusTooLong},   {"wrongslot", kPbusWrongAddress},
  };
  // Each fault affects only RIM 2: RIM 1 still answers while the fault is set, and after the fault
  // is cleared RIM 2 answers again at once.
  for (const Case& c : cases) {
    Control(std::string("unit rim 2 fault ") + c.fault);
    EXPECT_EQ(Poll(kPbusRim, 2), c.error) << c.fault;
    EXPECT_EQ(Poll(kPbusRim, 1), kPbusOk) << "the other unit, after " << c.fault;
    Control("unit rim 2 fault none");
    EXPECT_EQ(Poll(kPbusRim, 2), kPbusOk) << "after clearing " << c.fault;
  }
  // An unplugged unit answers nothing, which gives kPbusNoReply just as the silent fault does.
  Control("unit ugm 1 unplug");
  EXPECT_EQ(Poll(kPbusUgm, 1), kPbusNoReply);
  Control("unit ugm 1 plug");
  EXPECT_EQ(Poll(kPbusUgm, 1), kPbusOk);
}

TEST_F(PbusOnPty, RelaysDrivenOverTheBusReachTheUnitAndAProbeLeavesThem) {
  // Command 0x05 with the drive data should leave the relay bits at 0x05 on ROM 1, which is then
  // checked in the plant directly.
  ASSERT_EQ(Poll(kPbusRom, 1, 0x05, kPbusRomDriveData), kPbusOk);
  uint8_t relays = 0;
  server_.WithPlant([&](sim::Plant* plant) { relays = sim::FindPbusUnit(&plant->pbus, 2, 1)->relays; });
  EXPECT_EQ(relays, 0x05);
  // Command 0 with data 0 is the same exchange a presence probe makes, and the relays must survive
  // it.
  const Message* m = TxToAndRxFromRemote(kPbusPort, 1, kPbusRom, 0, 0, false, true);
  RomReply rom;
  ASSERT_TRUE(DecodeRomReply(m->rxBuffer, m->actualRxLength, &rom));
  EXPECT_EQ(rom.relays, 0x05) << "a presence probe reads the relays without driving them";
}

// Port 2 is not the P-Bus port, so nothing may reach the line.
TEST_F(PbusOnPty, AnExchangeOnAnotherPortFailsWithoutTouchingTheBus) {
  uint32_t framesBefore = 0, framesAfter = 0;
  // The plant's frame counter is read before and after; only the later poll may add to it.
  server_.WithPlant([&](sim::Plant* plant) { framesBefore = plant->pbus.frames; });
  EXPECT_EQ(TxToAndRxFromRemote(2, 1, kPbusRim, 0, 0, false, true)->error, kPbusWrongPort);
  // A frame after it shows the simulator has read everything written so far.
  EXPECT_EQ(Poll(kPbusRim, 1), kPbusOk);
  server_.WithPlant([&](sim::Plant* plant) { framesAfter = plant->pbus.frames; });
  EXPECT_EQ(framesAfter, framesBefore + 1);
}

TEST_F(PbusOnPty, TheBusLedIsActiveLowOnPc16AndPc17) {
  struct Case {
    int state;
    bool pc16High, pc17High;
  };
  const Case cases[] = {{kPbusLedBusy, false, true}, {kPbusLedError, true, false}, {kPbusLedOff, true, true}};
  for (const Case& c : cases) {
    ControlPbusLED(c.state);
    // Reads back controller C's output data status, where a high pin means an unlit LED.
    const uint32_t out = platform::PioRead(&PbusPIOmap, platform::kPioControllerC, platform::kPioODSR);
    EXPECT_EQ((out >> 16) & 1, c.pc16High ? 1u : 0u) << c.state;
    EXPECT_EQ((out >> 17) & 1, c.pc17High ? 1u : 0u) << c.state;
  }
}

}  // namespace
