/*
 * Tests the simulated board layer. It covers site paths placed under a temporary root, board
 * commands and programs written to a log instead of being run, interface state taken from a
 * carrier file and from recorded address adds, reboot as a process exit, register blocks shared
 * between two mappings, and PIO set/clear writes that keep their status registers. The
 * SimulatedBoard fixture creates the site root before each test and removes it afterwards.
 * SitePath results are compared against that root's paths. The single plain TEST clears SITE_ROOT
 * instead, so the board platform's paths are left unchanged.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "common/platform/board.h"
#include "common/platform/pio.h"
#include "common/platform/platform.h"
#include "common/platform/site_root.h"
#include "common/testing/temp_site_root.h"
#include "gtest/gtest.h"

namespace {

class SimulatedBoard : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body runs when the root cannot be made, so no
  // test runs against a missing root.
  void SetUp() override { ASSERT_TRUE(site_.Create("siteroot")); }
  void TearDown() override { ASSERT_TRUE(site_.Remove()); }
  site_testing::TempSiteRoot site_;
};

TEST(SitePath, BoardPathsStandAsTheyAreWithoutARoot) {
  // Clearing the variable only takes effect through the reload that follows; after it the checks
  // expect the board platform and paths left exactly as given.
  unsetenv("SITE_ROOT");
  platform::ReloadSiteRoot();
  char path[64];
  ASSERT_TRUE(platform::SitePath("/home/admin/data", path));
  EXPECT_STREQ(path, "/home/admin/data");
  EXPECT_STREQ(platform::CurrentPlatform().name, "board");
}

TEST_F(SimulatedBoard, FixedPathsAreTakenBelowTheRoot) {
  struct Case {
    const char* fixed;
    std::string expected;
  } cases[] = {
      {"/home/admin/data", site_.Path("/home/admin/data")},
      {"/dev/ttyS2", site_.Path("/dev/ttyS2")},
      {"/var/agentx/master", site_.Path("/var/agentx/master")},
  };
  // Each fixed absolute path comes back as the same path below the temporary root.
  for (const Case& c : cases) {
    char path[256];
    ASSERT_TRUE(platform::SitePath(c.fixed, path)) << c.fixed;
    EXPECT_EQ(path, c.expected);
  }
}

TEST_F(SimulatedBoard, PathThatDoesNotFitIsRefusedAndEmptied) {
  // The 8-byte buffer is prefilled with 7 characters plus the terminator, so an emptied result
  // shows that SitePath wrote to it. The 16-character path could never fit.
  char path[8] = "garbage";
  EXPECT_FALSE(platform::SitePath("/home/admin/data", path));
  EXPECT_STREQ(path, "");
}

TEST_F(SimulatedBoard, CommandsAreRecordedNotRun) {
  std::string marker = site_.Path("/ran");
  std::string command = "touch " + marker;
  // The command would create the marker if it ran; 0 with no marker means it was only recorded.
  EXPECT_EQ(platform::RunBoardCommand(command.c_str()), 0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the command must not run under simulation";
  // The first log line must contain the whole command text.
  std::ifstream log(site_.Path("/var/log/board-commands.log"));
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_NE(line.find(command), std::string::npos) << line;
}

TEST_F(SimulatedBoard, ProgramsAreRecordedWordByWordNotRun) {
  const std::string marker = site_.Path("/ran");
  const char* touch[] = {"touch", marker.c_str(), nullptr};
  EXPECT_EQ(platform::RunBoardProgram(touch), 0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the program must not run under simulation";
  const char* none[] = {nullptr};
  // A list holding only the terminator is refused with -1, and the final getline confirms it added
  // no log line.
  EXPECT_EQ(platform::RunBoardProgram(none), -1);
  std::ifstream log(site_.Path("/var/log/board-commands.log"));
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  // The words are joined with single spaces, so the recorded line holds " touch <marker>".
  EXPECT_NE(line.find(" touch " + marker), std::string::npos) << line;
  EXPECT_FALSE(std::getline(log, line)) << "an empty argument list records nothing";
}

// The carrier file is the cable; an added address is what the interface then has.
TEST_F(SimulatedBoard, InterfaceFollowsTheCarrierFileAndTheAddedAddresses) {
  // With no carrier file the interface reports up and running. Writing "0" to the file drops only
  // IFF_RUNNING. RaiseInterface still succeeds, and it is logged as "ifconfig eth0 up" (checked at
  // the end).
  int flags = 0;
  ASSERT_EQ(platform::InterfaceFlags("eth0", &flags), 0);
  EXPECT_EQ(flags & (IFF_UP | IFF_RUNNING), IFF_UP | IFF_RUNNING) << "no file: the cable is in";
  ASSERT_TRUE(platform::MakeDirectories(site_.Path("/sys/class/net/eth0").c_str()));
  std::ofstream(site_.Path("/sys/class/net/eth0/carrier")) << "0\n";
  ASSERT_EQ(platform::InterfaceFlags("eth0", &flags), 0);
  EXPECT_EQ(flags & (IFF_UP | IFF_RUNNING), IFF_UP);
  EXPECT_EQ(platform::RaiseInterface("eth0"), 0);

  uint32_t addresses[4];
  uint32_t netmasks[4];
  // There are no addresses before the add.
  EXPECT_EQ(platform::InterfaceIpv4Addresses("eth0", addresses, netmasks, 4), 0);
  const char* add[] = {"ifconfig", "eth0", "add", "10.1.2.3", "netmask", "255.255.0.0", nullptr};
  EXPECT_EQ(platform::RunBoardProgram(add), 0);
  ASSERT_EQ(platform::InterfaceIpv4Addresses("eth0", addresses, netmasks, 4), 1);
  EXPECT_EQ(addresses[0], htonl(0x0A010203u));
  EXPECT_EQ(netmasks[0], htonl(0xFFFF0000u));
  // An add on eth0 leaves every other interface without addresses.
  EXPECT_EQ(platform::InterfaceIpv4Addresses("eth1", addresses, netmasks, 4), 0);
  std::ifstream log(site_.Path("/var/log/board-commands.log"));
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" ifconfig eth0 up\n"), std::string::npos) << text;
}

TEST_F(SimulatedBoard, RebootEndsTheProcessWithTheRestartStatus) {
  // The reboot runs in a child so that ending the process does not end the test runner. _exit is
  // reached only if BoardReboot returns, and it skips the child's gtest teardown.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::BoardReboot();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::kSimulatedRebootExitStatus);
}

TEST_F(SimulatedBoard, RegisterBlockIsSharedBetweenMappings) {
  // A daemon and a simulator map the same block; what one writes the other reads.
  volatile uint32_t* daemonView = platform::MapRegisterBlock(0xFFFFF400, 512);
  // Both views map the same address and size; byte offset 0x10 is word index 4 in each view.
  volatile uint32_t* simulatorView = platform::MapRegisterBlock(0xFFFFF400, 512);
  ASSERT_NE(daemonView, nullptr);
  ASSERT_NE(simulatorView, nullptr);
  daemonView[0x10 / 4] = 0x80000000u;
  EXPECT_EQ(simulatorView[0x10 / 4], 0x80000000u);
  simulatorView[0x3C / 4] = 0x5u;
  EXPECT_EQ(daemonView[0x3C / 4], 0x5u);
  platform::UnmapRegisterBlock(daemonView, 512);
  platform::UnmapRegisterBlock(simulatorView, 512);
}

TEST_F(SimulatedBoard, PioSetAndClearWritesKeepTheStatusRegisters) {
  // A shared file has no controller behind it: the simulated writes keep what the
  // simulator reads back (which port is selected, which pins drive).
  Hardware_Map map = {-1, 0, nullptr, 0, 0, -1};
  ASSERT_EQ(platform::OpenPioPage(&map), 0);
  struct Case {
    uint32_t set, clear, status;
  } cases[] = {
      {platform::kPioSODR, platform::kPioCODR, platform::kPioODSR},
      {platform::kPioOER, platform::kPioODR, platform::kPioOSR},
      {platform::kPioPER, platform::kPioPDR, platform::kPioPSR},
  };
  const uint32_t c = platform::kPioControllerC;
  for (const Case& r : cases) {
    SCOPED_TRACE(r.status);
    // Set writes accumulate: 0x5 then 0x8 leave 0xD in the status register. A clear of 0x4 then
    // removes only bit 2, leaving 0x9.
    platform::PioWrite(&map, c, r.set, 0x5);
    platform::PioWrite(&map, c, r.set, 0x8);
    EXPECT_EQ(platform::PioRead(&map, c, r.status), 0xDu);
    platform::PioWrite(&map, c, r.clear, 0x4);
    EXPECT_EQ(platform::PioRead(&map, c, r.status), 0x9u);
  }
  // No simulator has ever answered: the inputs read as their pull-ups leave them.
  EXPECT_EQ(platform::PioReadPulledUpInputs(&map, c, 0x14000000u), 0x14000000u);
  // Unmaps the page and marks the map closed.
  platform::CloseHardwareMap(&map);
}

}  // namespace
