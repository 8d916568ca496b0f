// The sensor link, port selection and discovery of cellpoll against the simulator over
// a real pseudo-terminal, with the database's real segments (private IPC namespace).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cellpoll/discovery.h"
#include "common/platform/pio.h"
#include "cellpoll/sensor_commands.h"
#include "cellpoll/sensor_frame.h"
#include "cellpoll/sensor_link.h"
#include "cellpoll/sensor_ports.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/status_codes.h"
#include "common/platform/site_root.h"
#include "common/testing/log_capture.h"
#include "common/testing/temp_site_root.h"
#include "sim/bus.h"
#include "sim/control.h"

namespace {

// Long waits (2 s after an unplugged port, 0.9 s per low-voltage step) shortened; set
// before the first wait reads the scale.
const bool kScaled = [] {
  setenv("SITE_TIME_SCALE", "0.01", 1);
  return true;
}();

// The reply limits as a simulated site may shorten them (the platform's lowest bus wait
// scale): a discovery's idle queries each cost the whole first-byte limit, 110 ms on the
// board, about 5 ms here. The simulator answers within a millisecond unless its thread
// is starved of the CPU; a reply later than the limit reads as none (in a low-voltage
// sweep, a skipped sensor).
constexpr double kReplyWaitScale = 0.05;

// A delay the simulator puts before a reply, `boardMs` at the board's limits, at the
// scale the tests run on.
uint32_t AtTestScale(uint32_t boardMs) { return static_cast<uint32_t>(boardMs * kReplyWaitScale); }

class SiteOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ASSERT_TRUE(site_.Create("sensor-link"));
    ASSERT_EQ(CreateAllSharedMemory(), 0);
    ASSERT_TRUE(AllSharedMemoryAttached());
    errorQueue_ = InitLogQueues("sensor-link-test");
    common_ = ptrCommonVolatileMemory;
    common_->usStringsInitialized = 0xBBBB;  // one pass per discovery, as after start
    ptrCommonNonvolatileMemory->jars23or24 = 24;
  }
  void TearDown() override {
    CleanUpBS();
    server_.Stop();
    CloseLogQueues();
    DetachAllSharedMemory(1);
    ASSERT_TRUE(site_.Remove());
  }

  // Starts the simulator with `plant` and opens the link on its pty, with the reply
  // limits shortened.
  void StartSite(const sim::Plant& plant) {
    char error[256] = "";
    ASSERT_TRUE(server_.Start(plant, 7, false, error, sizeof error)) << error;
    SetBsReplyWaitScale(kReplyWaitScale);
    ASSERT_EQ(BsUARTinit(&BsUARTmap, &PIOmap), 0);
    // Until the simulator has answered the port lines once, a reader takes the lines
    // as unplugged (no simulator): wait for that first answer, however loaded the
    // machine is.
    volatile uint32_t* answer = platform::HardwareRegister(&PIOmap, platform::kSimInputAnswer);
    for (int i = 0; i < 2000 && *answer == 0; ++i) usleep(1000);
    ASSERT_NE(*answer, 0u) << "the simulator never answered the port lines";
  }
  void StartDefaultSite() {
    sim::Plant plant;
    sim::DefaultPlant(&plant);
    StartSite(plant);
  }

  // Error-queue records containing `text`, drained.
  int ErrorRecords(const char* text) {
    LogQueueMessage message;
    int count = 0;
    while (msgrcv(errorQueue_, &message, sizeof message.msgText, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
      message.msgText[sizeof message.msgText - 1] = '\0';
      if (std::strstr(message.msgText, text) != nullptr) ++count;
    }
    return count;
  }

  ZulBatStringDefinations* StringOf(int port) {
    uint16_t row = StringRowOf(port);
    return row == kNoRow ? nullptr : &ptrZulBatStringObjects[row];
  }
  ZulBatJarDefinations* JarOf(int port, int jar) {
    const int16_t indexes[3] = {static_cast<int16_t>(port), static_cast<int16_t>(jar), 0};
    uint16_t row = FindTheEntityRow(ptrZulBatBatteryIndex, indexes);
    return row < kMaxJars ? &ptrZulBatBatteryObjects[row] : nullptr;
  }

  // Checks that jar j of the port holds the serial of the sensor the simulator numbered j,
  // for every numbered sensor, and returns how many jars were checked.
  int ExpectJarsMatchSensorNumbers(int port) {
    int checked = 0;
    std::set<int> numbers;
    server_.WithPlant([&](sim::Plant* plant) {
      const sim::Port& p = plant->ports[port - 1];
      for (int i = 0; i < p.sensorCount; ++i) {
        const sim::Sensor& s = p.sensors[i];
        if (!s.installed || s.silent) continue;
        EXPECT_GE(s.number, 1) << "sensor at " << i + 1 << " left unnumbered";
        EXPECT_LE(s.number, 40);
        EXPECT_TRUE(numbers.insert(s.number).second) << "number " << int(s.number) << " twice";
        ZulBatJarDefinations* jar = JarOf(port, s.number);
        ASSERT_NE(jar, nullptr) << "no jar " << int(s.number);
        if (p.family == sim::Family::kHighVoltage) {
          EXPECT_EQ(jar->uiZulBatBatterySensorAddress, s.serial) << "jar " << int(s.number);
        }
        EXPECT_EQ(jar->usZulBatJarSensorStatus, 1) << "jar " << int(s.number);
        ++checked;
      }
    });
    return checked;
  }

  sim::BusServer server_;
  site_testing::TempSiteRoot site_;
  int errorQueue_ = -1;
  CommonVolatileMemory* common_ = nullptr;
};

// --- the link ---------------------------------------------------------------------

TEST_F(SiteOnPty, ReplyFaultsGiveTheirErrorCodes) {
  StartDefaultSite();
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  struct Case { const char* name; const char* fault; uint32_t lateBoardMs; int32_t error; };
  const Case cases[] = {
      {"good reply", "none", 0, kBsOk},
      {"wrong checksum", "badsum", 0, kBsBadChecksum},
      {"no reply", "noreply", 0, kBsNoReply},
      {"partial reply", "partial", 0, kBsNoReply},
      {"garbage before the frame", "garbage", 0, kBsBadChecksum},
      {"two frames", "long", 0, kBsBadChecksum},
      {"reply after the limit", "late", 400, kBsNoReply},
  };
  for (const Case& c : cases) {
    std::string line = std::string("fault 1 ") + c.fault;
    if (c.lateBoardMs > 0) line += " 1 " + std::to_string(AtTestScale(c.lateBoardMs));
    server_.WithPlant([&](sim::Plant* plant) {
      char reply[256];
      ASSERT_TRUE(sim::HandleControlLine(plant, line.c_str(), reply, sizeof reply)) << reply;
      for (int i = 0; i < plant->ports[0].sensorCount; ++i) plant->ports[0].sensors[i].number = 0;
    });
    Message message;
    EXPECT_EQ(IdentifyUnaddressedSensor(1, &message), c.error) << c.name;
    EXPECT_EQ(message.errorCount, c.error == kBsOk ? 0 : 1) << c.name;
    if (c.lateBoardMs > 0) {
      // Late past the whole-reply limit at either scale, not merely past the first byte.
      const ReplyTiming timing = ComputeReplyTiming(message.adjustedTxLength, message.adjustedRxLength);
      EXPECT_GT(c.lateBoardMs * 1000ull, timing.wholeReplyUs) << c.name;
      EXPECT_GT(AtTestScale(c.lateBoardMs) * 1000.0, timing.wholeReplyUs * kReplyWaitScale) << c.name;
      // The reply does come, after the limit; the next exchange starts without it.
      struct pollfd late = {BatterySensorFd(), POLLIN, 0};
      EXPECT_EQ(poll(&late, 1, 5000), 1) << c.name << ": the late reply never came";
    }
  }
}

TEST_F(SiteOnPty, RequestWithoutReplyNeverWaits) {
  StartDefaultSite();
  ASSERT_NE(CreateString(1), kNoRow);  // a known string: selecting asks for nothing
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  server_.WithPlant([](sim::Plant* plant) { plant->ports[0].sensors[0].number = 5; });
  Message message;
  EXPECT_EQ(ResetSensorIntoBootloader(1, 5, &message), kBsOk);
  EXPECT_EQ(message.actualRxLength, 0u);
  ResetSensorsOnThisString(1, 2);  // the 0xFE frame: not awaited, clears every number
  // Nothing answers that frame, so nothing says when the simulator has taken it: look
  // until it has (on a loaded machine its thread may not have run yet).
  int number = -1;
  for (int i = 0; i < 2000 && number != 0; ++i) {
    server_.WithPlant([&number](sim::Plant* plant) { number = plant->ports[0].sensors[0].number; });
    if (number != 0) usleep(1000);
  }
  EXPECT_EQ(number, 0);
  EXPECT_EQ(common_->stringsToReset[1], 0);
  EXPECT_EQ(common_->stringsToDiscover[1], 1);
}

TEST_F(SiteOnPty, MeasurementReplyDecodesThePlantsReadings) {
  StartDefaultSite();
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  server_.WithPlant([](sim::Plant* plant) {
    plant->ports[0].sensors[2].number = 3;
    plant->ports[0].sensors[2].volts = 12.5;
  });
  Message message;
  ASSERT_EQ(ReadSensorMeasurements(1, 3, &message), kBsOk);
  MeasurementReply reply{};
  ASSERT_TRUE(DecodeMeasurementReply(message, &reply));
  EXPECT_EQ(reply.jarType, 12);
  EXPECT_EQ(reply.rawJarVoltage, 800);  // 12.5 V of 16 V full scale, 1024 counts
  EXPECT_EQ(ReadSensorMeasurements(1, 4, &message), kBsNoReply) << "nobody holds number 4";
}

// --- port selection ---------------------------------------------------------------

TEST_F(SiteOnPty, PortZeroDeselectsAndPortThreeIsRefused) {
  StartDefaultSite();
  ASSERT_EQ(SelectPort(2, 0), kPortSelected);
  EXPECT_EQ(common_->usPortSelected, 2);
  EXPECT_EQ(server_.SelectedPort(), 2);
  EXPECT_EQ(SelectPort(3, 0), kPortNotConnected);
  EXPECT_EQ(SelectPort(0, 0), kPortSelected);
  EXPECT_EQ(common_->usPortSelected, 0);
  EXPECT_EQ(common_->usPortRequested, 0);
  EXPECT_EQ(server_.SelectedPort(), 0);
}

TEST_F(SiteOnPty, EmptyPortBecomingPresentAsksForDiscovery) {
  StartDefaultSite();
  site_testing::TakeLogRecords(LogQueue::kEvent);
  EXPECT_EQ(SelectPort(1, 0), kPortSelected);
  EXPECT_EQ(common_->stringsToDiscover[1], 1);
  EXPECT_EQ(common_->stringsToDiscover[2], 0);
  EXPECT_EQ(site_testing::TakeLogRecords(LogQueue::kEvent),
            std::vector<std::string>{"tq7cellpoll, Port 1 Connected"});
}

TEST_F(SiteOnPty, DisconnectAndReconnectAreReportedOncePerTransition) {
  StartDefaultSite();
  ASSERT_NE(CreateBatteryString(1, 3, 12), kNoRow);
  ZulBatStringDefinations* string = StringOf(1);
  ASSERT_NE(string, nullptr);
  site_testing::TakeLogRecords(LogQueue::kEvent);
  server_.WithPlant([](sim::Plant* plant) { plant->ports[0].present = false; });
  EXPECT_EQ(SelectPort(1, 1), kPortNotConnected);
  EXPECT_EQ(string->usZulBatStringStatus, kStringDisconnected);
  string->usZulBatStringStatus = kStringDisconnected;
  EXPECT_EQ(SelectPort(1, 1), kPortNotConnected);
  server_.WithPlant([](sim::Plant* plant) { plant->ports[0].present = true; });
  EXPECT_EQ(SelectPort(1, 1), kPortSelected);
  EXPECT_EQ(string->usZulBatStringStatus, kStringNormal);
  // Both ways are events, each once per transition.
  const std::vector<std::string> expected = {"tq7cellpoll, Port 1 Disconnected",
                                             "tq7cellpoll, Port 1 Reconnected"};
  EXPECT_EQ(site_testing::TakeLogRecords(LogQueue::kEvent), expected);
  // A string without jars that goes away is simply empty.
  ASSERT_NE(CreateString(2), kNoRow);
  server_.WithPlant([](sim::Plant* plant) { plant->ports[1].present = false; });
  EXPECT_EQ(SelectPort(2, 0), kPortNotConnected);
  EXPECT_EQ(StringOf(2)->usZulBatStringStatus, kStringEmpty);
  EXPECT_EQ(site_testing::TakeLogRecords(LogQueue::kEvent), std::vector<std::string>{});
}

TEST_F(SiteOnPty, ShortIsReportedOnTheWayInAndRestoredOnTheWayOut) {
  StartDefaultSite();
  ASSERT_NE(CreateBatteryString(1, 3, 12), kNoRow);
  ZulBatStringDefinations* string = StringOf(1);
  ErrorRecords("");
  server_.WithPlant([](sim::Plant* plant) { plant->ports[0].shorted = true; });
  EXPECT_EQ(SelectPort(1, 1), kPortShorted);
  EXPECT_EQ(SelectPort(1, 1), kPortShorted);
  EXPECT_EQ(SelectPort(1, 1), kPortShorted);
  EXPECT_EQ(string->usZulBatStringStatus, kStringShorted);
  EXPECT_EQ(SelectPort(1, 0), kPortSelected) << "without the short test the port is usable";
  EXPECT_EQ(ErrorRecords("Short Test Failed"), 1);
  server_.WithPlant([](sim::Plant* plant) { plant->ports[0].shorted = false; });
  EXPECT_EQ(SelectPort(1, 1), kPortSelected);
  EXPECT_EQ(SelectPort(1, 1), kPortSelected);
  EXPECT_EQ(string->usZulBatStringStatus, kStringNormal);
  EXPECT_EQ(ErrorRecords("Short Test"), 1) << "one restored record, no new failure";
}

TEST_F(SiteOnPty, StringThatIsNotWiredIsRefused) {
  StartDefaultSite();
  ASSERT_NE(CreateString(1), kNoRow);
  StringOf(1)->ucZulBatStringCommunicationsOption = 2;
  EXPECT_EQ(SelectPort(1, 0), kPortNotWired);
}

// --- discovery --------------------------------------------------------------------

TEST_F(SiteOnPty, HighVoltageStringOfFortyIsNumberedBySerial) {
  StartDefaultSite();
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  EXPECT_EQ(DetermineSensorType(1), kStringTypeHighVoltage);
  ASSERT_NE(Discover(1, kStringTypeHighVoltage), kNoRow);
  EXPECT_EQ(StringOf(1)->usZulBatStringJars, 40);
  EXPECT_EQ(StringOf(1)->usZulBatStringType, kStringTypeHighVoltage);
  EXPECT_EQ(ExpectJarsMatchSensorNumbers(1), 40);

  // After a reset every sensor answers again and gets its old number back.
  std::map<uint32_t, int> before;
  server_.WithPlant([&](sim::Plant* plant) {
    for (int i = 0; i < 40; ++i) before[plant->ports[0].sensors[i].serial] = plant->ports[0].sensors[i].number;
    plant->identifyOrder = sim::IdentifyOrder::kRandom;
  });
  ResetSensorsOnThisString(1, 1);
  ASSERT_NE(HvSensorDiscovery(1), kNoRow);
  server_.WithPlant([&](sim::Plant* plant) {
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(plant->ports[0].sensors[i].number, before[plant->ports[0].sensors[i].serial]);
    }
  });
  EXPECT_EQ(ExpectJarsMatchSensorNumbers(1), 40);
}

TEST_F(SiteOnPty, HighVoltageRandomOrderWithOneSilentSensor) {
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  plant.identifyOrder = sim::IdentifyOrder::kRandom;
  plant.ports[0].sensors[16].silent = true;
  StartSite(plant);
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  ASSERT_EQ(DetermineSensorType(1), kStringTypeHighVoltage);
  ASSERT_NE(Discover(1, kStringTypeHighVoltage), kNoRow);
  EXPECT_EQ(StringOf(1)->usZulBatStringJars, 39);
  EXPECT_EQ(ExpectJarsMatchSensorNumbers(1), 39);
  for (int jar = 1; jar <= 40; ++jar) {
    ZulBatJarDefinations* record = JarOf(1, jar);
    if (record != nullptr) {
      EXPECT_NE(record->uiZulBatBatterySensorAddress, plant.ports[0].sensors[16].serial);
    }
  }
}

TEST_F(SiteOnPty, CollidingAnswersAreRetriedUntilEverySensorIsNumbered) {
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  plant.identifyOrder = sim::IdentifyOrder::kCollide;
  plant.ports[0].sensorCount = 12;
  StartSite(plant);
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  ASSERT_EQ(DetermineSensorType(1), kStringTypeHighVoltage);
  ASSERT_NE(HvSensorDiscovery(1), kNoRow);
  EXPECT_EQ(StringOf(1)->usZulBatStringJars, 12);
  EXPECT_EQ(ExpectJarsMatchSensorNumbers(1), 12);
}

TEST_F(SiteOnPty, SurplusHighVoltageSensorIsParked) {
  sim::Plant plant;
  sim::DefaultPlant(&plant);
  plant.ports[0].sensorCount = 41;
  sim::InitSensor(&plant.ports[0].sensors[40], 12, 13.5, 0x777777);
  StartSite(plant);
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  ASSERT_EQ(DetermineSensorType(1), kStringTypeHighVoltage);
  ASSERT_NE(HvSensorDiscovery(1), kNoRow);
  EXPECT_EQ(StringOf(1)->usZulBatStringJars, 40);
  server_.WithPlant([](sim::Plant* p) { EXPECT_EQ(p->ports[0].sensors[40].number, 41); });
}

TEST_F(SiteOnPty, LowVoltageStringOfTwentyFourIsNumberedByPosition) {
  StartDefaultSite();
  ASSERT_EQ(SelectPort(2, 0), kPortSelected);
  EXPECT_EQ(DetermineSensorType(2), kStringTypeLowVoltage);
  ASSERT_NE(Discover(2, kStringTypeLowVoltage), kNoRow);
  EXPECT_EQ(StringOf(2)->usZulBatStringJars, 24);
  EXPECT_EQ(ExpectJarsMatchSensorNumbers(2), 24);
  server_.WithPlant([](sim::Plant* plant) {
    for (int i = 0; i < 24; ++i) EXPECT_EQ(plant->ports[1].sensors[i].number, i + 1);
  });
}

// A setup file's 24-cell string with reversed numbering (the last cell at the string's
// top): every sensor is numbered, counting down from the configured 24, although the
// top potential (54 V) guesses only 12 cells.
TEST_F(SiteOnPty, LowVoltageReversedNumberingCountsDownFromTheConfiguredCount) {
  StartDefaultSite();
  ASSERT_EQ(SelectPort(2, 0), kPortSelected);
  const uint16_t row = CreateBatteryString(2, 24, 2);
  ASSERT_NE(row, kNoRow);
  StringOf(2)->ucZulBatStringPolarityControl = kPolarityReversed;
  ASSERT_NE(Discover(2, kStringTypeLowVoltage), kNoRow);
  EXPECT_EQ(StringOf(2)->usZulBatStringJars, 24);
  EXPECT_EQ(ExpectJarsMatchSensorNumbers(2), 24);
  server_.WithPlant([](sim::Plant* plant) {
    for (int i = 0; i < 24; ++i) EXPECT_EQ(plant->ports[1].sensors[i].number, 24 - i) << "cell " << i;
  });
}

TEST_F(SiteOnPty, FullDiscoveryAndPerPortRequest) {
  StartDefaultSite();
  Discovery();
  EXPECT_EQ(common_->discovering, 0u);
  EXPECT_EQ(common_->sortDisabled, 0);
  EXPECT_EQ(common_->reDiscoverCounter, 0);
  ASSERT_NE(StringOf(1), nullptr);
  ASSERT_NE(StringOf(2), nullptr);
  EXPECT_EQ(StringOf(1)->usZulBatStringJars, 40);
  EXPECT_EQ(StringOf(2)->usZulBatStringJars, 24);

  // A sensor added to port 1 is found on that port's request alone.
  char reply[64];
  server_.WithPlant([&](sim::Plant* plant) { sim::HandleControlLine(plant, "add 1 0x123456", reply, sizeof reply); });
  ResetSensorsOnThisString(1, 1);
  EXPECT_EQ(common_->stringsToDiscover[1], 1);
  ASSERT_EQ(SelectPort(1, 0), kPortSelected);
  DiscoverPort(1);
  EXPECT_EQ(common_->stringsToDiscover[1], 0);
  EXPECT_EQ(StringOf(1)->usZulBatStringJars, 40) << "the 41st sensor has no jar";
  server_.WithPlant([](sim::Plant* plant) { EXPECT_EQ(plant->ports[0].sensors[40].number, 41); });
}

TEST_F(SiteOnPty, DiscoveryStopsWhenAskedToLeaveAllLoops) {
  StartDefaultSite();
  common_->exitAllLoops = 1;
  Discovery();
  EXPECT_EQ(StringRowOf(1), kNoRow);
  EXPECT_EQ(common_->discovering, 0u);
}

}  // namespace
