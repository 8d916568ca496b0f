#include "web/web_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/records/common_records.h"
#include "common/platform/platform.h"
#include "common/util/single_instance.h"
#include "common/util/ticks.h"
#include "web/http_server.h"

namespace {

constexpr const char* kName = "siteweb";
// A turn every 250 ms: the loop counter moves four times a second, far more often than
// the process monitor looks. Requests never wait for a turn: the wait between turns
// wakes on socket activity and serves it at once.
constexpr uint32_t kTurnPeriodMs = 250;

HttpSettings g_http;
bool g_portGiven = false;
// main's process monitor may look at webTaskLoops on two passes of its loop in a row
// (its first look in an even minute only records it, the next one checks it), so the
// counter moves at least twice per pass: every 50 ms on the board, as often as the
// wait factor shortens main's 100 ms pass under simulation.
uint32_t g_countSliceUs = 50000;

bool TakeAddress(const char* argument) {
  g_http.address = argument;
  return true;
}

bool TakePort(const char* argument) {
  char* end = nullptr;
  const long port = std::strtol(argument, &end, 10);
  if (end == argument || *end != '\0' || port < 0 || port > 65535) {
    std::fprintf(stderr, "siteweb: port '%s' is not a number from 0 to 65535\n", argument);
    return false;
  }
  g_http.port = static_cast<uint16_t>(port);
  g_portGiven = true;
  return true;
}

bool TakeCertificate(const char* argument) {
  g_http.certificateFile = argument;
  return true;
}

bool TakeKey(const char* argument) {
  g_http.keyFile = argument;
  return true;
}

bool TakeMetricsLogin(const char*) {
  g_http.options.metricsNeedLogin = true;
  return true;
}

const DaemonOption kOptions[] = {
    {"address", 'a', "ADDR", "listen on ADDR, IPv4 or IPv6 (default 0.0.0.0)", TakeAddress},
    {"port", 'p', "PORT", "listen on PORT (default 80, 443 with a certificate; 0: any free port)",
     TakePort},
    {"cert", 'c', "FILE", "serve HTTPS with this PEM certificate (needs --key)", TakeCertificate},
    {"key", 'k', "FILE", "the PEM private key of the certificate", TakeKey},
    {"metrics-login", 0, nullptr, "serve /metrics only to a logged-in session", TakeMetricsLogin},
};

bool StopRequested() {
  const CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
  return cvm.tq7WebShutdownRequest == kShutdownCode || cvm.shutdownRequest == kShutdownCode ||
         cvm.uiControllerResetRequired == kControllerResetCode;
}

void Announce() { std::printf("%s START Version %s\r\n", kName, kFirmwareVersion); }

bool Init() {
  if ((g_http.certificateFile == nullptr) != (g_http.keyFile == nullptr)) {
    std::fprintf(stderr, "siteweb: HTTPS needs both --cert and --key\n");
    return false;
  }
  if (!g_portGiven) g_http.port = g_http.certificateFile != nullptr ? 443 : 80;
  const double scaled = 50000.0 * platform::CurrentPlatform().waitScale;
  g_countSliceUs = scaled < 200 ? 200 : scaled > 50000 ? 50000 : static_cast<uint32_t>(scaled);
  Debug_Init();
  CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
  std::snprintf(cvm.webVersion, sizeof cvm.webVersion, "%s", kFirmwareVersion);
  // A stop request of an earlier run must not end this one at once.
  if (cvm.tq7WebShutdownRequest == kShutdownCode) cvm.tq7WebShutdownRequest = 0;
  if (!StartHttpServer(g_http)) return false;
  const bool v6 = std::strchr(g_http.address, ':') != nullptr;
  std::printf("%s listening on %s://%s%s%s:%u/\r\n", kName, HttpServerSecure() ? "https" : "http",
              v6 ? "[" : "", g_http.address, v6 ? "]" : "", HttpServerPort());
  LogDebugf("Web,Start siteweb,Version %s", kFirmwareVersion);
  return true;
}

void Started() {
  ptrCommonVolatileMemory->webTaskInitComplete = kTaskLoopRunning;
  std::fflush(stdout);
}

bool Turn() {
  ++ptrCommonVolatileMemory->webTaskLoops;
  return !StopRequested();
}

// The frame's wait between turns: requests served as they come, the loop counter
// moved every slice.
void Wait(uint32_t ms) {
  const uint64_t end = get_us() + static_cast<uint64_t>(ms) * 1000;
  for (uint64_t now = get_us(); now < end && keep_running != 0; now = get_us()) {
    const uint64_t left = end - now;
    ServeHttpUs(static_cast<uint32_t>(left < g_countSliceUs ? left : g_countSliceUs));
    ++ptrCommonVolatileMemory->webTaskLoops;
  }
}

int Shutdown() {
  const CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
  const HttpCounters& counters = HttpServerCounters();
  std::printf(
      "%s Shutting down, webShutdownReq 0x%08X, shutdownReq 0x%08X, ResetReq 0x%08X, "
      "%u requests, %u refused busy, %u too large\r\n",
      kName, cvm.tq7WebShutdownRequest, cvm.shutdownRequest, cvm.uiControllerResetRequired,
      counters.requests, counters.refusedBusy, counters.tooLarge);
  StopHttpServer();
  DetachAllSharedMemory(0);
  std::fflush(stdout);
  return 0;
}

}  // namespace

DaemonSettings WebSettings() {
  g_http.address = "0.0.0.0";
  DaemonSettings settings;
  settings.name = kName;
  settings.tag = kName;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The web user interface of the site controller: live readings, alarms, remote\n"
      "units and settings for a browser, the readings as CSV, and /metrics in the\n"
      "Prometheus text format. Users log in with the two web passwords.";
  settings.options = kOptions;
  settings.optionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  settings.port = kWebPort;
  settings.alreadyRunningLine = "siteweb is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "siteweb Shared Memory could not be attached, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "siteweb END  ABNORMAL TERMINATION \n\r";
  settings.crash.records = true;
  settings.crash.errorSource = "Web";
  settings.turnPeriodMs = kTurnPeriodMs;
  settings.pacing = TurnPacing::kFixedRate;
  return settings;
}

DaemonHooks WebHooks() {
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.started = Started;
  hooks.turn = Turn;
  hooks.wait = Wait;
  hooks.shutdown = Shutdown;
  return hooks;
}
