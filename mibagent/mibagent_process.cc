#include "mibagent/mibagent_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/daemon/daemon_frame.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/db/volatile_memory.h"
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
// Agent turns run back to back in one frame turn. The alarm checks keep their cadence
// (one row of each table every tenth agent turn, four checks per frame turn) while an
// idle agent wakes 25 times a second instead of 1000 (on a virtual machine each wake
// costs a few hundred microseconds of scheduling); SNMP requests do not wait for a
// turn, they end the frame's wait.
constexpr uint32_t kTurnsPerWake = 40;
constexpr uint32_t kWakeMs = kTurnMs * kTurnsPerWake;
// Behind by more than this (a stopped process, a long request), the frame's schedule
// restarts from now rather than running the missed turns back to back.
constexpr uint32_t kMaxLagMs = 100;
// The wait for main's start-up: one look a second, then starting anyway.
constexpr uint32_t kReadyPollMs = 1000;

CommonNonvolatileMemory* Nvm() { return ptrCommonNonvolatileMemory; }

bool StopRequested() {
  return Cvm()->shutdownRequest == kShutdownCode ||
         Cvm()->uiControllerResetRequired == kControllerResetCode;
}

uint32_t g_shownWords[5] = {};
bool g_waitedOnce = false;

// The wait for main, one look a second (the frame's ready hook): true once main says
// the site is initialized or shuts down, after kWaitForControllerTurns looks, or on
// the shutdown or reset word.
bool Ready() {
  CommonVolatileMemory* cvm = Cvm();
  if (g_waitedOnce) {
    // A wait of many minutes: the lines come when one of the words moves, not each second.
    const uint32_t words[] = {cvm->usSiteControllerInitComplete, cvm->usStringsInitialized,
                              cvm->usRemInitialized, Nvm()->usThermalinkActivated,
                              cvm->usThermalinkInitialized};
    if (cvm->mibagentLoops == 1 || std::memcmp(words, g_shownWords, sizeof words) != 0) {
      std::memcpy(g_shownWords, words, sizeof words);
      std::printf("%s Waiting for initialization, loops %d, Init %d\n\r", kTag,
                  static_cast<int>(cvm->mibagentLoops), cvm->usSiteControllerInitComplete);
      std::printf("%s strings 0x%x, rem 0x%x, thermalink: activated 0x%x, initialized 0x%x\n\r",
                  kTag, cvm->usStringsInitialized, cvm->usRemInitialized,
                  Nvm()->usThermalinkActivated, cvm->usThermalinkInitialized);
      std::fflush(stdout);
    }
    if (cvm->mibagentLoops > static_cast<uint32_t>(kWaitForControllerTurns) || StopRequested()) {
      return true;
    }
  }
  ++cvm->mibagentLoops;
  if (cvm->usSiteControllerInitComplete == kSiteControllerInitDone ||
      cvm->shutdownRequest == kShutdownCode) {
    return true;
  }
  g_waitedOnce = true;
  return false;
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
  Cvm()->mibagentLoops = 0;  // the wait for main counts its looks from nothing
}

// After the wait for main, whatever ended it: the AgentX session and the warm start.
void Started() {
  initAgentX();
  std::printf("%s AgentX Initialized, result %d\n\r", kTag, 0);
  snmp_trap(kTrapEnterprise, kWarmStartTrap, 0);
  std::fflush(stdout);
}

// One frame turn: forty agent turns back to back, then the trap deliveries checked.
bool Turn() {
  for (uint32_t turn = 0; turn < kTurnsPerWake; ++turn) {
    if (!AgentLoopTurn(false)) return false;
  }
  CheckTrapDelivery();
  return true;
}

// Between turns the agent sleeps in select() on the sub-agent's sockets: a request is
// served the moment it arrives.
void Wait(uint32_t ms) { waitAgentX(static_cast<int>(ms)); }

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

}  // namespace

DaemonSettings MibagentSettings() {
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
  settings.crash.records = true;
  settings.crash.errorSource = "AgentX";
  settings.readyPollMs = kReadyPollMs;
  settings.turnPeriodMs = kWakeMs;
  settings.pacing = TurnPacing::kFixedRate;
  settings.maxLagMs = kMaxLagMs;
  return settings;
}

DaemonHooks MibagentHooks() {
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.detached = Detached;
  hooks.ready = Ready;
  hooks.started = Started;
  hooks.turn = Turn;
  hooks.wait = Wait;
  hooks.shutdown = Shutdown;
  return hooks;
}
