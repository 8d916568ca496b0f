#include "mibagent/agent_loop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/daemon/daemon_frame.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/console_file.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/util/single_instance.h"
#include "common/util/ticks.h"
#include "mibagent/agentx/subagent.h"
#include "mibagent/agentx/traps.h"
#include "mibagent/alarm_check.h"
#include "mibagent/alarm_log.h"
#include "mibagent/agentx/notifications.h"
#include "mibagent/mail/email_alarm.h"

int32_t pendingEntityTrap = 0;
uint32_t SnmpMessageCount = 0;

namespace {

constexpr const char* kTag = "mibagent.main()";
constexpr const char* kAgentName = "zulAgent";
// The enterprise argument of snmp_trap is not used by the trap call.
constexpr int kTrapEnterprise = 0;
constexpr int kWarmStartTrap = 1;
constexpr int kEnterpriseSpecificTrap = 6;
constexpr uint32_t kTurnMs = 1;
// Turns run back to back in one wake of the loop. The alarm checks keep their cadence
// (one row of each table every tenth turn, four checks per wake) while an idle agent
// wakes 25 times a second instead of 1000 (on a virtual machine each wake costs a
// few hundred microseconds of scheduling); SNMP requests do not wait for a wake, they
// wake the loop.
constexpr uint32_t kTurnsPerWake = 40;
constexpr uint32_t kWakeMs = kTurnMs * kTurnsPerWake;
// Behind by more than this (a stopped process, a long request), the schedule restarts
// from now rather than running the missed wakes back to back.
constexpr int32_t kMaxLagMs = 100;

CommonVolatileMemory* Cvm() { return ptrCommonVolatileMemory; }
CommonNonvolatileMemory* Nvm() { return ptrCommonNonvolatileMemory; }

bool StopRequested() {
  return Cvm()->shutdownRequest == kShutdownCode ||
         Cvm()->uiControllerResetRequired == kControllerResetCode;
}

void WaitForController() {
  CommonVolatileMemory* cvm = Cvm();
  cvm->mibagentLoops = 0;
  uint32_t shown[5] = {};
  while (keep_running != 0) {
    ++cvm->mibagentLoops;
    if (cvm->usSiteControllerInitComplete == kSiteControllerInitDone ||
        cvm->shutdownRequest == kShutdownCode) {
      break;
    }
    platform::SleepMs(1000);
    // A wait of many minutes: the lines come when one of the words moves, not each second.
    const uint32_t words[] = {cvm->usSiteControllerInitComplete, cvm->usStringsInitialized,
                              cvm->usRemInitialized, Nvm()->usThermalinkActivated,
                              cvm->usThermalinkInitialized};
    if (cvm->mibagentLoops == 1 || std::memcmp(words, shown, sizeof words) != 0) {
      std::memcpy(shown, words, sizeof words);
      std::printf("%s Waiting for initialization, loops %d, Init %d\n\r", kTag,
                  static_cast<int>(cvm->mibagentLoops), cvm->usSiteControllerInitComplete);
      std::printf("%s strings 0x%x, rem 0x%x, thermalink: activated 0x%x, initialized 0x%x\n\r",
                  kTag, cvm->usStringsInitialized, cvm->usRemInitialized,
                  Nvm()->usThermalinkActivated, cvm->usThermalinkInitialized);
      std::fflush(stdout);
    }
    if (cvm->mibagentLoops > static_cast<uint32_t>(kWaitForControllerTurns) || StopRequested()) {
      break;
    }
  }
}

}  // namespace

void SnmpInit() {
  CommonVolatileMemory* cvm = Cvm();
  CommonNonvolatileMemory* nvm = Nvm();
  std::printf("SnmpInit() START\n\r");
  platform::SleepMs(100);
  cvm->mibagentInitComplete = 0;
  SnmpMessageCount = 0;
  cvm->usSiteControllerInitComplete = 0;
  pendingEntityTrap = 0;
  if (nvm->alarmDetectionControl == kDetectionEnabled) {
    nvm->alarmDetectionControl = kDetectionRegenerate;
    std::printf("AlarmDetectionControl %d\n\r", nvm->alarmDetectionControl);
    platform::SleepMs(100);
  }
  // main rewrites 55 on each of its passes once the controller is ready.
  ++cvm->usSiteControllerInitComplete;
  std::printf("SnmpInit() END\n\r");
  platform::SleepMs(100);
}

void SnmpMain() {
  CommonVolatileMemory* cvm = Cvm();
  CommonNonvolatileMemory* nvm = Nvm();
  if (cvm->mibagentInitComplete == 0) return;
  AlarmLogInitialize();
  if (cvm->usSiteControllerInitComplete != 0) {
    if (nvm->alarmDetectionControl == kDetectionRegenerate) {
      CheckAllAlarms();
      // Regeneration covers every row of both tables, not only the two under the
      // cursors, before detection goes back to plain enabled.
      if (RegenerationComplete()) {
        nvm->alarmDetectionControl = kDetectionEnabled;
        ++cvm->writeNonvolatileDataFile;
      }
    } else {
      CheckAllAlarms();
    }
  }
  if (pendingEntityTrap != 0) {
    SendConfigChangeTrap();
    pendingEntityTrap = 0;
  }
}

bool AgentLoopTurn() { return AgentLoopTurn(true); }

bool AgentLoopTurn(bool serveAgentX) {
  CommonVolatileMemory* cvm = Cvm();
  ++cvm->mibagentLoops;
  if (StopRequested()) return false;
  if (cvm->uiTestTrapState == 1) {
    snmp_trap(kTrapEnterprise, kEnterpriseSpecificTrap, 0);
    cvm->uiTestTrapState = 2;
  }
  ServeTestEmailRequest();
  if (serveAgentX) checkAgentX(0);
  if (cvm->mibagentLoops % 10 == 0) {
    SnmpMain();
    MailTurn();
  }
  return true;
}

void RunAgentLoop() {
  uint32_t nextWake = get_ticks();
  while (keep_running != 0) {
    for (uint32_t turn = 0; turn < kTurnsPerWake; ++turn) {
      if (!AgentLoopTurn(false)) return;
    }
    nextWake += kWakeMs;
    ReportLogDrops();
    KeepConsoleBelowCap();
    CheckTrapDelivery();
    // Between wakes the loop sleeps in select() on the sub-agent's sockets: a request
    // is served the moment it arrives.
    for (;;) {
      int32_t left = static_cast<int32_t>(nextWake - get_ticks());
      if (left <= 0) break;
      waitAgentX(left);
      if (keep_running == 0) return;
    }
    if (static_cast<int32_t>(get_ticks() - nextWake) > kMaxLagMs) nextWake = get_ticks();
  }
}

namespace {

void Announce() { std::printf("%s START Version %s\r\n", kTag, kFirmwareVersion); }

bool Init() {
  Debug_Init();
  std::memcpy(Cvm()->mibagentVersion, kFirmwareVersion, std::strlen(kFirmwareVersion) + 1);
  LogDebugf("AgentX,Start Dranel mibagent,Version %s", kFirmwareVersion);
  SnmpInit();
  MailInit();
  InitZulDranelMIB();
  std::printf("mibagent.main() Starting daemon\r\n");
  Cvm()->mibagentInitComplete = kTaskLoopRunning;
  LogDebug("mibagent,Initialization complete");
  return true;
}

void Detached() {
  const pid_t pid = getpid();
  Cvm()->uiSubagentPid = static_cast<uint32_t>(pid);
  char pidText[16];
  std::snprintf(pidText, sizeof(pidText), "%u", static_cast<unsigned>(pid));
  std::printf("%s pid %d, pid '%s'\n\r", kTag, static_cast<int>(pid), pidText);
}

// The agent's own loop shape: the wait for main, then 1 ms turns with the SNMP
// requests served between wakes.
void Run() {
  WaitForController();
  initAgentX();
  std::printf("%s AgentX Initialized, result %d\n\r", kTag, 0);
  snmp_trap(kTrapEnterprise, kWarmStartTrap, 0);
  std::fflush(stdout);
  RunAgentLoop();
}

int Shutdown() {
  std::printf("%s Shutting down, shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kTag,
              Cvm()->shutdownRequest, Cvm()->uiControllerResetRequired);
  endAgentX(kAgentName);
  MailStop();
  DetachAllSharedMemory(0);
  std::printf("%s Shutting down\n\r", kTag);
  std::fflush(stdout);
  return 0;
}

// Runs in the crash reporter, the database attached again.
void Crashed(int signalNumber) {
  ++Nvm()->uiProcessCrashes;
  ++Cvm()->writeNonvolatileDataFile;
  char detail[48];
  std::snprintf(detail, sizeof(detail), "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, "AgentX");
  platform::SleepMs(10000);
  DetachAllSharedMemory(0);
  std::printf("AgentX.main() END  ABNORMAL TERMINATION \n\r");
  std::fflush(stdout);
}

}  // namespace

int RunMibagent(int argc, char** argv) {
  DaemonSettings settings;
  settings.name = "mibagent";
  settings.tag = kTag;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The SNMP and alarm daemon of the site controller: checks every property against\n"
      "its alarm limits, keeps the alarm log and serves the database to the SNMP master\n"
      "agent as an AgentX sub-agent, with traps, e-mail and DNP3 events.";
  settings.port = kMibagentPort;
  settings.alreadyRunningLine = "mibagent is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "mibagent.main() Shared Memory could not be attached, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "AgentX.main() END  ABNORMAL TERMINATION \n\r";
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.detached = Detached;
  hooks.run = Run;
  hooks.shutdown = Shutdown;
  hooks.crashed = Crashed;
  return RunDaemon(settings, hooks, argc, argv);
}
