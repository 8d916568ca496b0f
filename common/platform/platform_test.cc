#include "common/platform/platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/platform/backends.h"
#include "common/platform/board_pins.h"
#include "common/platform/site_root.h"
#include "common/testing/temp_site_root.h"
#include "gtest/gtest.h"

namespace {

void SetOrUnset(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(PlatformSelection, FollowsTheSiteRootAndTakesTheScalesOnlyUnderIt) {
  struct Case {
    const char* root;
    const char* timeScale;
    const char* busScale;
    const char* clock;
    const char* name;
    double waitScale;
    double busWaitScale;
    double clockScale;
  } cases[] = {
      {nullptr, "0.01", "0.3", "0.05", "board", 1, 0, 1},
      {"", "0.01", "0.3", "0.05", "board", 1, 0, 1},
      {"/tmp/unused-site", nullptr, nullptr, nullptr, "simulation", 1, 0, 1},
      {"/tmp/unused-site", "0.01", "0.3", "0.05", "simulation", 0.01, 0.3, 0.05},
      {"/tmp/unused-site", "0", "1", "0", "simulation", 0, 1, 1},  // a stopped clock is refused
      {"/tmp/unused-site", "1001", "0.04", "1001", "simulation", 1, 0, 1},
      {"/tmp/unused-site", "fast", "2", "fast", "simulation", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.root ? c.root : "(unset)") << " "
                                      << (c.timeScale ? c.timeScale : "-") << " "
                                      << (c.busScale ? c.busScale : "-"));
    SetOrUnset("SITE_ROOT", c.root);
    SetOrUnset("SITE_TIME_SCALE", c.timeScale);
    SetOrUnset("SITE_BUS_WAIT_SCALE", c.busScale);
    SetOrUnset("SITE_CLOCK_SCALE", c.clock);
    platform::ReloadSiteRoot();
    const platform::Platform& selected = platform::CurrentPlatform();
    EXPECT_STREQ(selected.name, c.name);
    EXPECT_DOUBLE_EQ(selected.waitScale, c.waitScale);
    EXPECT_DOUBLE_EQ(selected.busWaitScale, c.busWaitScale);
    EXPECT_DOUBLE_EQ(selected.clockScale, c.clockScale);
    const bool board = std::string(c.name) == "board";
    EXPECT_EQ(selected.serial,
              board ? platform::BoardTtyBackend() : platform::PseudoTerminalBackend());
    EXPECT_EQ(selected.snmp.stateDirectory == nullptr, board);
    EXPECT_EQ(selected.snmp.readConfigFiles, board);
  }
  unsetenv("SITE_ROOT");
  unsetenv("SITE_TIME_SCALE");
  unsetenv("SITE_BUS_WAIT_SCALE");
  unsetenv("SITE_CLOCK_SCALE");
  platform::ReloadSiteRoot();
}

TEST(PlatformSelection, IsMadeOnceUntilSelectedAgain) {
  unsetenv("SITE_ROOT");
  platform::ReloadSiteRoot();
  EXPECT_STREQ(platform::CurrentPlatform().name, "board");
  // The environment changing later does not move a running program to another backend.
  setenv("SITE_ROOT", "/tmp/unused-site", 1);
  EXPECT_STREQ(platform::CurrentPlatform().name, "board");
  unsetenv("SITE_ROOT");
  platform::ReloadSiteRoot();
}

// The rest between ADC conversions is the board's 83 us scaled like the site's other
// waits, so a simulated sampling run never busy-waits the board's full length.
TEST(AdcConversionPause, IsTheBoardsRestTimesTheWaitScale) {
  struct Case {
    double waitScale;
    uint64_t ns;
  } cases[] = {
      {platform::BoardPlatform().waitScale, 83000},  // the board's, as it always was
      {1, 83000}, {0.01, 830}, {0.001, 83}, {10, 830000}, {0, 0}, {-1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::AdcConversionPauseNs(c.waitScale), c.ns) << c.waitScale;
  }
  EXPECT_NE(platform::BoardPlatform().adcPause, nullptr);
  EXPECT_NE(platform::SimulatedPlatform().adcPause, nullptr);
}

// The board's runner passes each word as it is: shell characters are plain text to the
// program, and a program that is not there cannot start.
TEST(BoardProgramRunner, WordsReachTheProgramUninterpreted) {
  const platform::Platform board = platform::BoardPlatform();
  const char* same[] = {"test", "1.2.3.4; false", "=", "1.2.3.4; false", nullptr};
  EXPECT_EQ(board.runProgram(same), 0);
  const char* expanded[] = {"test", "$(echo x)", "=", "x", nullptr};
  EXPECT_EQ(board.runProgram(expanded), 1) << "a shell would have expanded the first word";
  const char* missing[] = {"/nonexistent/program", nullptr};
  // Under qemu-arm the spawn runs as a plain fork, so a failed exec can only show as
  // the child's status 127 (what a shell reports for a program that is not there).
  const int status = board.runProgram(missing);
  EXPECT_TRUE(status == -1 || status == 127) << status;
}

// A pseudo-terminal has no RS-485 mode: the backend that plays the board's line on one
// notes the refusal as unsupported, the board's own backend as a fault.
TEST(TtySerialBackends, RefusedRs485RequestIsAFaultOnlyOnTheBoard) {
  struct Case {
    const char* name;
    const platform::SerialBackend* backend;
    bool unsupported;
  } cases[] = {
      {"board", platform::BoardTtyBackend(), false},
      {"pseudo-terminal", platform::PseudoTerminalBackend(), true},
  };
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char path[128];
  ASSERT_EQ(ptsname_r(master, path, sizeof path), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SerialLine line = platform::kClosedSerialLine;
    ASSERT_EQ(c.backend->open(&line, path), 0);
    line.backend = c.backend;
    EXPECT_EQ(platform::ConfigureRawLine(&line, 2400, 0, 4, nullptr), 0);
    const platform::LineRequest request = platform::RequestRs485(&line, 1, 1);
    EXPECT_NE(request.error, 0);
    EXPECT_EQ(request.unsupported, c.unsupported);
    platform::CloseSerialLine(&line);
    EXPECT_FALSE(platform::SerialLineOpen(&line));
  }
  close(master);
}

}  // namespace

// A tool finds the site of its own checkout: <checkout>/run/site for a binary in
// <checkout>/<build>/bin, and only when a site was run there.
TEST(CheckoutSiteRoot, IsTheRunSiteBesideTheBuildDirectoryOfTheBinary) {
  site_testing::TempSiteRoot checkout;
  ASSERT_TRUE(checkout.Create("checkout-root"));
  ASSERT_TRUE(platform::MakeDirectories(checkout.Path("/build/bin").c_str()));
  ASSERT_TRUE(platform::MakeDirectories(checkout.Path("/other/tools").c_str()));
  const std::string site = checkout.Path("/run/site");
  struct Case {
    const char* what;
    std::string executable;
    bool siteExists;
    std::string expected;  // "" when none is found
  };
  const Case cases[] = {
      {"a tool of the build", checkout.Path("/build/bin/simctl"), true, site},
      {"no site run yet", checkout.Path("/build/bin/simctl"), false, ""},
      {"not in a bin directory", checkout.Path("/other/tools/simctl"), true, ""},
      {"a bare name", "simctl", true, ""},
      {"too near the root", "/bin/simctl", true, ""},
  };
  for (const Case& c : cases) {
    if (c.siteExists) {
      ASSERT_TRUE(platform::MakeDirectories(site.c_str()));
    } else {
      rmdir(site.c_str());
      rmdir(checkout.Path("/run").c_str());
    }
    char out[512] = "stale";
    EXPECT_EQ(platform::CheckoutSiteRoot(c.executable.c_str(), out, sizeof(out)), !c.expected.empty())
        << c.what;
    EXPECT_EQ(std::string(out), c.expected) << c.what;
  }
  platform::ReloadSiteRoot();
}
