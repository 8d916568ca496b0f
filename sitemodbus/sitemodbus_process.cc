/*
 * Runs the Modbus TCP server as a daemon: SitemodbusSettings and SitemodbusHooks hand a fixed-rate
 * 100 ms loop and its hooks to the common daemon frame. Once main has finished its start, Started
 * binds the shared ModBus record, clears it and marks the loop running. Each turn then checks for
 * a stop, counts the loop, opens, moves or closes the listener as the nonvolatile settings say,
 * and closes stale connections, while the server answers requests in poll() between turns. All
 * counters go to g_record, which points to a spare record before attaching and again from Shutdown
 * on. Listen failures are retried every 10 s and printed once per port and error.
 */
#include "sitemodbus/sitemodbus_process.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/daemon/daemon_frame.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/records/common_records.h"
#include "common/records/dnp3_records.h"
#include "common/util/single_instance.h"
#include "common/util/ticks.h"
#include "sitemodbus/modbus_server.h"

namespace {

constexpr const char* kTag = "sitemodbus()";
constexpr uint32_t kTurnPeriodMs = 100;
constexpr uint32_t kReadyPollMs = 200;
constexpr uint16_t kDefaultPort = 502;
constexpr uint8_t kDefaultUnitId = 1;
// A port that cannot be had (taken, or below 1024 without the right) is tried again
// this often, its failure printed once per port and reason.
constexpr uint32_t kListenRetryMs = 10000;
// A request not whole after this long (or after the idle time, when that is shorter) is
// given up with its connection.
constexpr uint32_t kFrameMs = 5000;

// The record that stands in before the database is attached (and if it never is).
ModBusSystemDefinations g_spareRecord;
// Points at the spare record until Started finds the shared one attached; the server is built with
// the same record, so its counts have a place from the first call.
ModBusSystemDefinations* g_record = &g_spareRecord;
ModbusServer g_server(&g_spareRecord);
// Kept in network byte order, as inet_pton writes it; htonl puts INADDR_ANY into that order.
uint32_t g_address = htonl(INADDR_ANY);
uint32_t g_idleMs = 60000;
// Retry state: the time of the last attempt and the error and port it last failed with, so a
// failure is reported once and retried only after kListenRetryMs.
uint32_t g_lastAttemptMs = 0;
bool g_attempted = false;
int g_lastError = 0;
uint16_t g_lastErrorPort = 0;

bool ListenAddress(const char* argument) {
  in_addr a;
  // inet_pton returns 1 only for a valid dotted address; 0 and −1 are both refused.
  if (inet_pton(AF_INET, argument, &a) != 1) {
    std::fprintf(stderr, "sitemodbus: --address wants a dotted IPv4 address, not '%s'\n", argument);
    return false;
  }
  g_address = a.s_addr;
  return true;
}

bool IdleSeconds(const char* argument) {
  char* end = nullptr;
  const long seconds = std::strtol(argument, &end, 10);
  // end == argument means no digits were read, and *end != '\0' means trailing text. The range
  // keeps 86400 × 1000 = 86,400,000 ms well inside 32 bits.
  if (end == argument || *end != '\0' || seconds < 1 || seconds > 86400) {
    std::fprintf(stderr, "sitemodbus: --idle-seconds wants 1 to 86400 seconds, not '%s'\n",
                 argument);
    return false;
  }
  g_idleMs = static_cast<uint32_t>(seconds) * 1000;
  return true;
}

const DaemonOption kOptions[] = {
    {"address", 'a', "A.B.C.D", "listen on this local IPv4 address only (default: every address)",
     ListenAddress},
    {"idle-seconds", 0, "N",
     "close a connection silent for N s (default 60), or one with a request unfinished for N s "
     "(5 at most)",
     IdleSeconds},
};

CommonVolatileMemory* Cvm() { return ptrCommonVolatileMemory; }
CommonNonvolatileMemory* Nvm() { return ptrCommonNonvolatileMemory; }

bool StopRequested() {
  // Any one of the global shutdown, the ModBus-only shutdown or a controller reset stops the loop.
  const CommonVolatileMemory* cvm = Cvm();
  return cvm->shutdownRequest == kShutdownCode || cvm->uiModBusShutdownRequest == kShutdownCode ||
         cvm->uiControllerResetRequired == kControllerResetCode;
}

void Announce() {
  std::printf("%s START Version %s, pid %d\n\r", kTag, kFirmwareVersion,
              static_cast<int>(getpid()));
}

bool Init() {
  if (!g_server.Open()) {
    std::printf("%s libmodbus could not set up its context, stopping\n\r", kTag);
    return false;
  }
  // The frame limit is the shorter of the idle time and kFrameMs: an idle time of 3 s gives 3000
  // ms, and the default 60 s gives 5000 ms.
  g_server.SetLimits({g_idleMs, g_idleMs < kFrameMs ? g_idleMs : kFrameMs});
  Debug_Init();
  return true;
}

// main clears the common records in its start sequence: the words are ours only after it.
bool Ready() { return Cvm()->mainTaskInitComplete == kMainTaskInitDone || StopRequested(); }

void Started() {
  CommonVolatileMemory* cvm = Cvm();
  // Without the segment, the spare record is kept and cleared, so the server still counts.
  if (SegmentAttached(ptrModBusSystemObjects)) g_record = ptrModBusSystemObjects;
  // The record is zeroed before the ready mark is set, since the memset would erase the mark.
  std::memset(g_record, 0, sizeof *g_record);
  g_record->uiInitialized = kModBusRecordReady;
  g_server.SetRecord(g_record);
  std::snprintf(cvm->modBusVersion, sizeof cvm->modBusVersion, "%s", kFirmwareVersion);
  // Clearing the ModBus stop word here means StopRequested in later turns reacts only to a request
  // made after the start.
  cvm->uiModBusShutdownRequest = 0;
  cvm->uiModBusTaskLoops = 0;
  cvm->uiModBusTaskInitComplete = kTaskLoopRunning;
  LogDebugf("sitemodbus,Start sitemodbus,Version %s", kFirmwareVersion);
  std::printf("%s Loop running, Modbus TCP %s\n\r", kTag,
              Nvm()->ucModBusEnable != 0 ? "enabled" : "disabled (ucModBusEnable 0)");
  std::fflush(stdout);
}

// Opens, moves or closes the listener as the settings say.
void FollowSettings() {
  const CommonNonvolatileMemory* nvm = Nvm();
  // The unit id is taken every turn, also while disabled, so a changed setting reaches the server
  // and the record within one turn.
  const uint8_t unitId = ModbusUnitIdOf(nvm->ucModBusUnitID);
  g_server.SetUnitId(unitId);
  g_record->ucUnitId = unitId;
  if (nvm->ucModBusEnable == 0) {
    if (g_server.Listening()) {
      g_server.StopListening();
      std::printf("%s Modbus TCP disabled: listener and connections closed\n\r", kTag);
    }
    // Reset so that enabling again tries to listen at once instead of waiting out the retry time.
    g_attempted = false;
    return;
  }
  const uint16_t port = ModbusPortOf(nvm->usModBusTcpPort);
  // Already listening on the wanted port means nothing to do; a changed port falls through and
  // listens anew.
  if (g_server.Listening() && g_server.Port() == port) return;
  const uint32_t now = get_ms();
  // Only a failure on this same port within kListenRetryMs holds the retry back; a new port is
  // tried at once. Unsigned subtraction keeps the elapsed time right when the millisecond counter
  // wraps.
  if (g_attempted && g_lastErrorPort == port && now - g_lastAttemptMs < kListenRetryMs) return;
  g_attempted = true;
  g_lastAttemptMs = now;
  char address[INET_ADDRSTRLEN];
  in_addr a;
  a.s_addr = g_address;
  // The address is formatted only for the messages below.
  inet_ntop(AF_INET, &a, address, sizeof address);
  const int error = g_server.Listen(g_address, port);
  // Success forgets the last failure. A failure is printed, logged and stored in cLastError only
  // when its error or port differs from the last one, so a port that stays taken prints once, not
  // every 10 s.
  if (error == 0) {
    std::printf("%s Listening on %s:%u, unit id %u\n\r", kTag, address, port, unitId);
    LogDebugf("sitemodbus,Listening on port %u", port);
    g_lastError = 0;
    g_lastErrorPort = 0;
  } else if (error != g_lastError || port != g_lastErrorPort) {
    std::printf("%s Port %s:%u could not be opened: %s; tried again every %u s\n\r", kTag, address,
                port, std::strerror(error), kListenRetryMs / 1000);
    LogDebugf("sitemodbus,Port %u could not be opened: %s", port, std::strerror(error));
    std::snprintf(g_record->cLastError, sizeof g_record->cLastError, "port %u: %s", port,
                  std::strerror(error));
    g_lastError = error;
    g_lastErrorPort = port;
  }
  std::fflush(stdout);
}

bool Turn() {
  // A stop ends the loop before the turn is counted or the settings followed.
  if (StopRequested()) return false;
  ++Cvm()->uiModBusTaskLoops;
  FollowSettings();
  // Closes connections past the idle and frame limits set in Init.
  g_server.CloseStale();
  return true;
}

// Between turns the server sleeps in poll() on its sockets: a request is answered the
// moment it is whole.
void Wait(uint32_t ms) { g_server.Serve(ms); }

int Shutdown() {
  const CommonVolatileMemory* cvm = Cvm();
  std::printf(
      "%s Shutting down, shutdownReq 0x%08X, ModBus shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kTag,
      cvm->shutdownRequest, cvm->uiModBusShutdownRequest, cvm->uiControllerResetRequired);
  // The listener and connections are closed first, then the shared client count is set to 0 to
  // match.
  g_server.StopListening();
  g_record->ucClientsNow = 0;
  // Asked to stop alone (the controller keeps running): the process monitor is to
  // stop watching a loop that ended on purpose.
  if (cvm->uiModBusShutdownRequest == kShutdownCode && cvm->shutdownRequest != kShutdownCode) {
    Cvm()->uiModBusTaskInitComplete = 0;
    Cvm()->uiModBusShutdownRequest = 0;
  }
  // The server outlives the attachment (it is closed again at exit): it counts into
  // the spare record from here on.
  g_record = &g_spareRecord;
  g_server.SetRecord(g_record);
  // The switch to the spare record above must come before this detach, or the server would keep a
  // pointer into detached memory.
  DetachAllSharedMemory(0);
  std::printf("%s Shutting down\n\r", kTag);
  std::fflush(stdout);
  return 0;
}

}  // namespace

// A zero setting means the default, port 502 or unit id 1; any other value is used as it stands.
uint16_t ModbusPortOf(uint16_t setting) { return setting == 0 ? kDefaultPort : setting; }
uint8_t ModbusUnitIdOf(uint8_t setting) { return setting == 0 ? kDefaultUnitId : setting; }

DaemonSettings SitemodbusSettings() {
  DaemonSettings settings;
  settings.name = "sitemodbus";
  settings.tag = kTag;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The Modbus TCP server of the site controller: serves the readings, states and\n"
      "alarms of the controller, its strings, jars, remote units and battery packs, and\n"
      "takes the alarm limits of strings and jars, while the controller's settings enable\n"
      "it (sitectl modbus).";
  settings.options = kOptions;
  settings.optionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  settings.port = kSitemodbusPort;
  settings.alreadyRunningLine = "sitemodbus is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "sitemodbus() Shared Memory could not be attached, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "sitemodbus.main() END  ABNORMAL TERMINATION \n\r";
  settings.crash.records = true;
  settings.crash.errorSource = "sitemodbus";
  settings.crash.settleMs = 1000;
  settings.readyPollMs = kReadyPollMs;
  settings.turnPeriodMs = kTurnPeriodMs;
  // Turns are paced at a fixed rate of kTurnPeriodMs, 100 ms.
  settings.pacing = TurnPacing::kFixedRate;
  return settings;
}

DaemonHooks SitemodbusHooks() {
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.ready = Ready;
  hooks.started = Started;
  hooks.turn = Turn;
  hooks.wait = Wait;
  hooks.shutdown = Shutdown;
  return hooks;
}
