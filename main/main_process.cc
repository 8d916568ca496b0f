#include "main/main_process.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/daemon/daemon_frame.h"
#include "common/util/single_instance.h"
#include "common/records/common_records.h"
#include "common/model/entity.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/db/volatile_memory.h"
#include "common/datafile/database_files.h"
#include "common/datafile/file_ops.h"
#include "common/datafile/update_required.h"
#include "common/log/console_debug.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/thermal_records.h"
#include "common/platform/board.h"
#include "common/platform/site_root.h"
#include "config/setup_loader.h"
#include "main/common_init.h"
#include "main/controller_state.h"
#include "main/board_set_up.h"
#include "main/data_file_steps.h"
#include "main/io_steps.h"
#include "main/local_io.h"
#include "main/network_startup.h"
#include "main/supervision.h"

namespace {

constexpr const char* kTag = "dranel.main()";

constexpr const char* kFactoryMac = "02:4B:31:00:00:00";
constexpr uint32_t kRbAutoboot = 0x01234567;

// The loop: a turn every 100 ms, a pass every kTicksPerPass turns.
constexpr uint32_t kTurnPeriodMs = 100;
constexpr int kTicksPerPass = 60;
constexpr int kPassSeconds = kTicksPerPass * static_cast<int>(kTurnPeriodMs) / 1000;  // 6

int g_passes = 0;
int g_ticks = 0;  // turns since the last pass
int g_countdown = kRebootCountdownStart;
bool g_controllerEntityCreated = false;
uint32_t g_miscDataUpdates = 0;

CommonNonvolatileMemory* Nvm() { return ptrCommonNonvolatileMemory; }

void RunCommand(const char* commandLine, const char* label) {
  if (platform::RunBoardCommand(commandLine) == -1) {
    HandleError(errno, "system()", label, "dranel.main()");
  }
}

void StopDhcpClient() { RunCommand("dhcpcd -x", "Stop dhcpcd"); }

void DestroySharedMemory() { DetachAllSharedMemory(1); }

uint16_t FreeMegabytes(const char* fixedPath) {
  char path[512];
  if (!platform::SitePath(fixedPath, path)) return 0;
  struct statvfs fs;
  if (statvfs(path, &fs) != 0) {
    HandleError(errno, "statvfs()", path, "dranel.main()");
    return 0;
  }
  unsigned long long megabytes =
      static_cast<unsigned long long>(fs.f_bsize) * fs.f_bavail / (1024ull * 1024ull);
  return megabytes > 65535 ? 65535 : static_cast<uint16_t>(megabytes);
}

void MeasureFreeDriveSpace() {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  agent->usZulSCFreeDriveSpace = FreeMegabytes("/home/admin");
  const uint8_t* mac = Cvm()->mac;
  if (Cvm()->flashDrivePath[0] != '\0') {
    char usbDirectory[128];
    std::snprintf(usbDirectory, sizeof(usbDirectory), "%.64s/MA%02X%02X%02X", Cvm()->flashDrivePath,
                  mac[3], mac[4], mac[5]);
    agent->usZulSCFreeThumbDriveSpace = FreeMegabytes(usbDirectory);
  } else {
    agent->usZulSCFreeThumbDriveSpace = 0;
  }
}

void ReadMac() {
  uint8_t bytes[8] = {};
  CommonVolatileMemory* cvm = Cvm();
  for (int attempt = 1; attempt <= 10; ++attempt) {
    if (ReadMacAddress(bytes, 8) == 0) {
      ApplyMacAddress(bytes);
      std::snprintf(reinterpret_cast<char*>(cvm->mac_str), sizeof(cvm->mac_str),
                    "%02X:%02X:%02X:%02X:%02X:%02X", bytes[5], bytes[4], bytes[3], bytes[2],
                    bytes[1], bytes[0]);
      for (int i = 0; i < 6; ++i) cvm->mac[i] = bytes[5 - i];
      return;
    }
    std::printf(
        "%s ERROR Reading Mac Address - retry %d, %02X:%02X:%02X:%02X:%02X:%02X checksum "
        "0x%02X%02X\n\r",
        kTag, attempt, bytes[5], bytes[4], bytes[3], bytes[2], bytes[1], bytes[0], bytes[7],
        bytes[6]);
  }
  LogError("dranel.main,Reading MAC Address from OneWire memory failed");
  std::snprintf(reinterpret_cast<char*>(cvm->mac_str), sizeof(cvm->mac_str), "%s", kFactoryMac);
  for (int i = 0; i < 6; ++i) cvm->mac[i] = bytes[5 - i];
}

void CreateControllerEntity() {
  int row = CreateEntity(kControllerEntity, "Site Controller");
  if (row == kNoRow) {
    std::printf("%s Controller entity creation failed\r\n", kTag);
    return;
  }
  g_controllerEntityCreated = true;
  std::printf("%s Controller entity created, row %d\r\n", kTag, row);
  InitEntityObject(row, 1, "ZUL-Dranel-XC", 3);
  InitEntityExtensionAlarms(1, row, "Dranel-XC");
}

void RestoreFactoryDefaultsIfAsked() {
  if (Nvm()->testFixture == 0) return;
  std::printf("\n\r%s Restoring Factory Defaults.\n\r", kTag);
  Nvm()->testFixture = 0;
  BackupAndDeleteAllFiles();
  ptrZulBatAgentObjects->usZulBatInitialized = 0;
  InitBatAgentObjects();
  Nvm()->initialized = 0;
  InitCommonNonvolatileMemory();
  Nvm()->testFixture = 0;
  ++Cvm()->writeNonvolatileDataFile;
  std::printf("Factory Defaults Restored\n\r\n\r");
  LogDebug("dranel.main,Default values restored");
}

void ReadVirtualStringFiles() {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  switch (agent->ucZulBatEnableVirtualStrings) {
    case 2:
      for (int entity = 65; entity <= 67; ++entity) LoadVirtualStringFile(entity);
      break;
    case 3:
      for (int string = 1; string <= kMaxStrings; ++string) {
        int substrings = string <= 2 ? 20 : 2;
        for (int sub = 1; sub <= substrings; ++sub) {
          int entity = string * 100 + sub;
          LoadVirtualStringFile(entity);
          std::printf("%s Read Virtual String File %d\r\n", kTag, entity);
        }
      }
      break;
    case 1: agent->ucZulBatEnablePhysicalStringDisplay = 2; break;
    default:
      agent->ucZulBatEnableVirtualStrings = 1;
      agent->ucZulBatEnablePhysicalStringDisplay = 2;
      ++agent->usZulBatUpdateRequired;
      break;
  }
}

void PrintStartTime(const char* what) {
  time_t now = time(nullptr);
  char text[64];
  struct tm local;
  localtime_r(&now, &local);
  strftime(text, sizeof(text), "%H:%M:%S %m-%d-%Y", &local);
  std::printf("%s %s%s\n\r", kTag, what, text);
}

void Announce() {
  std::fprintf(stderr, "\n%s START Version %s\r\n\n", kTag, kFirmwareVersion);
  std::printf("%s START Version %s\r\n", kTag, kFirmwareVersion);
  std::printf("%s pid %u\n\r", kTag, static_cast<unsigned>(getpid()));
}

// The start sequence up to the detach, the database attached by the frame.
bool Init() {
  InitCommonVolatileMemory();
  CommonVolatileMemory* cvm = Cvm();
  cvm->deleteDatabase = 0;
  cvm->usSiteControllerInitComplete = 0;
  cvm->usRemInitialized = 0;
  cvm->usStringsInitialized = 0;
  cvm->usThermalinkInitialized = 0;
  // The process monitor's grace period runs on the same clock as its limits.
  cvm->iMainStartTimeSeconds = static_cast<int32_t>(platform::ControllerMonotonicSeconds());
  std::printf("%s Shared Memory initialized\n\r", kTag);

  PublishLogQueueIdsIn(cvm);
  InitLogQueues("tq7main");
  InitHardwareBlocks();
  SetPbusLed(1);
  std::snprintf(cvm->mainVersion, sizeof(cvm->mainVersion), "%s", kFirmwareVersion);
  struct utsname system;
  if (uname(&system) == 0) {
    std::snprintf(cvm->linuxVersion, sizeof(cvm->linuxVersion), "%s", system.release);
  }
  RunCommand("/home/admin/bin/fake-hwclock.sh load", "fake-hwclock load");
  Debug_Init();
  ReadMac();
  SetAlarmLed(1);
  BringUpIpv6();
  BringUpIpv4();
  LedLampTest();

  std::printf("dranel.main() Read miscData File\n\r");
  CreateControllerEntity();
  if (LoadMiscDataFile() != 0) {
    InitCommonNonvolatileMemory();
    if (!g_controllerEntityCreated) CreateControllerEntity();
    WriteMiscDataFile();
  }
  InitCommonNonvolatileMemory();
  RestoreFactoryDefaultsIfAsked();
  AccountForReset(Nvm(), cvm);
  InitEthernetMac();

  std::printf("%s Before reading Dranel file\r\n", kTag);
  ReadControllerIoFile();
  ReadRemoteUnitFiles();
  std::printf("%s Done Read Rem Files\r\n", kTag);
  InitBatAgentObjects();
  ReadBankFiles();
  InitMaintenanceMode();

  std::printf("%s Read String Files\r\n", kTag);
  for (int string = 1; string <= kMaxStrings; ++string) {
    if (LoadStringDataFile(string) == 0) CreateString(string);
  }
  std::printf("%s Read Virtual String Files\r\n", kTag);
  ReadVirtualStringFiles();

  ResumeSorting();  // and whatever the file reads left owed
  SortUsingHash(ptrDiscretePropertyTable);
  SortUsingHash(ptrAnalogPropertyTable);
  SortUsingHash(ptrZulBatVirtualStringIndex);
  SortUsingHash(ptrZulBatVirtualBatteryIndex);

  PrintStartTime("Starting Main daemon ");
  return true;
}

// The rest of the start sequence, in the detached process.
void Detached() {
  CommonVolatileMemory* cvm = Cvm();
  std::printf("%s daemon pid %d\n\r", kTag, static_cast<int>(getpid()));
  CheckEth0Address();
  cvm->mainTaskInitComplete = kMainTaskInitDone;
  MeasureFreeDriveSpace();
  SetUsbLed(1);
  ApplyTimezone();
  cvm->ulc.initialized = 0;
  InitUploadContext();
}

int ThermalinkSystemControl() {
  const ZulThermalinkSystemDefinations* system = ptrZulThermalinkSystemObjects;
  return system != nullptr ? system->usZulThermalinkSystemControl : 0;
}

// The steps of a pass, as the table below runs them.

void MarkDeviceType() { ptrZulBatAgentObjects->ucZulBatDeviceType = 2; }

// The pass runs every 6 s: its lines say what changed, not that it ran.
int g_shownThermalink = -1;
int g_shownStatus = -1;

void ShowThermalinkControl() {
  if (ThermalinkSystemControl() != g_shownThermalink) {
    g_shownThermalink = ThermalinkSystemControl();
    std::printf("%s ThermalinkSystemControl %d\n\r", kTag, g_shownThermalink);
  }
}

void UpdateHandshake() { UpdateInitializationHandshake(Cvm(), Nvm()); }

void SaveHardwareClock() {
  RunCommand("/home/admin/bin/fake-hwclock.sh save", "fake-hwclock save");
}

void ReadSetupFile() { LoadSetupFile(); }

void UpdateControllerStatus() {
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  agent->usZulBatControllerStatus = ComputeControllerStatus(Cvm());
  if (agent->usZulBatControllerStatus != g_shownStatus) {
    g_shownStatus = agent->usZulBatControllerStatus;
    std::printf("%s END   ControllerStatus %d\n\r", kTag, g_shownStatus);
  }
}

void ApplyTimezoneIfAsked() {
  if (Cvm()->ucReinitializeTimezone != 0) ApplyTimezone();
}

void NoteDischarge() { Cvm()->cDischarge = AnyStringDischarging() ? 1 : 0; }

void DeleteDatabaseIfAsked() {
  if (Cvm()->deleteDatabase == kDeleteDatabaseCode) BackupAndDeleteAllFiles();
}

void RewriteDnsIfAsked() {
  CommonVolatileMemory* cvm = Cvm();
  if (cvm->ucUpdateDNS != 0) {
    RewriteResolverAndInterfaces();
    cvm->ucUpdateDNS = 0;
  }
}

// A setup file applied whose data files cannot be written: the restart would bring the
// former configuration back from the files, so it is held, the writes retried pass by
// pass, and the operator told once; the restart follows when they succeed.
SetupStore g_setupStore = SetupStore::kIdle;
uint32_t g_setupHeldPasses = 0;

const char* AppliedBackupName() {
  const char* backup = SetupAppliedBackup();
  const char* slash = std::strrchr(backup, '/');
  return slash != nullptr ? slash + 1 : backup;
}

void HoldRestartForSetup(const char* file, int error) {
  CommonVolatileMemory* cvm = Cvm();
  cvm->uiControllerResetRequired = 0;
  cvm->ucSetupHeld = kSetupNotStored;
  g_setupHeldPasses = 0;
  std::printf(
      "%s Setup file applied but not stored: %s cannot be written (%s); the controller keeps "
      "running on it, retries the writes and restarts once they succeed (copy in backup/%s)\n\r",
      kTag, file, std::strerror(error), AppliedBackupName());
  HandleError(error, "Setup File Store", file, kTag);
  LogEventf(
      "System,Setup file not stored: %s cannot be written (%s); running on it, restart held "
      "until its files are written",
      file, std::strerror(error));
}

void RestartOnceSetupStored() {
  CommonVolatileMemory* cvm = Cvm();
  cvm->ucSetupHeld = kSetupNotHeld;
  cvm->uiControllerResetRequired = kControllerResetCode;
  std::printf("%s Setup file stored after %u held passes: restarting\n\r", kTag, g_setupHeldPasses);
  LogEventf("System,Setup file stored after %u held passes; restarting", g_setupHeldPasses);
}

bool g_formerConfigurationSaid = false;

void RestartOnFormerConfiguration(const char* file, int error) {
  if (g_formerConfigurationSaid) return;
  g_formerConfigurationSaid = true;
  std::printf(
      "%s Stopping while the setup file is not stored: %s cannot be written (%s); the "
      "controller comes back on its former configuration; drop backup/%s again\n\r",
      kTag, file, std::strerror(error), AppliedBackupName());
  LogEventf(
      "System,Setup file not stored: stopping on the former configuration, drop backup/%s again",
      AppliedBackupName());
}

// A reset asked for is counted down pass by pass; at its end the others are told to
// stop (the shutdown word) and given 10 s.
void StepRebootCountdown() {
  CommonVolatileMemory* cvm = Cvm();
  const char* file = "";
  int error = 0;
  const bool unwritten = ConfigurationFilesUnwritten(&file, &error);
  const bool applied = SetupAppliedBackup()[0] != '\0';
  if (g_setupStore == SetupStore::kHolding) ++g_setupHeldPasses;
  if (NextSetupStoreStep(&g_setupStore, applied, unwritten, false) == SetupStoreStep::kStored) {
    RestartOnceSetupStored();
  }
  bool stopNow = false;
  bool resetRequested = cvm->uiControllerResetRequired == kControllerResetCode;
  g_countdown = RebootCountdownStep(g_countdown, resetRequested, &stopNow);
  if (resetRequested) std::printf("%s Pending reboot %d\n\r", kTag, g_countdown);
  if (!stopNow) return;
  // The countdown's last pass repeats the stop: the others are already stopping then.
  if (cvm->shutdownRequest != kShutdownCode) {
    switch (NextSetupStoreStep(&g_setupStore, applied, unwritten, true)) {
      case SetupStoreStep::kHold: HoldRestartForSetup(file, error); return;
      case SetupStoreStep::kRestartOnFormer: RestartOnFormerConfiguration(file, error); break;
      default: break;
    }
  }
  cvm->shutdownRequest = kShutdownCode;
  Nvm()->uiResetSource = 0;
  ++cvm->writeNonvolatileDataFile;
  std::printf("%s Shutting down processes\n\r", kTag);
  std::fflush(stdout);
  platform::SleepMs(10000);
}

void WriteMiscDataFileIfDue() {
  CommonVolatileMemory* cvm = Cvm();
  if (DoesMiscDataFileExist() == 0 || IsMiscDataUpdateRequired() > 0) {
    const int written = WriteMiscDataFile();
    NoteMiscDataWrite(written);
    cvm->writeNonvolatileDataFile = 0;
    if (written == 0) {
      std::printf("%s Update MiscData file, total updates %u\n\r", kTag, ++g_miscDataUpdates);
    }
  }
}

// One step of the pass: it runs on the passes where pass % everyPasses == phase (the
// passes counted from 1), in the order of the table.
struct PassStep {
  const char* name;
  void (*run)();
  int everyPasses;
  int phase;
};

// Passes for a period given in seconds (a multiple of the pass's 6 s).
constexpr int Every(int seconds) { return seconds / kPassSeconds; }

// The controller's pass, every 6 s.
const PassStep kPassSteps[] = {
    // name                         function                           every           phase
    {"device type", MarkDeviceType, Every(6), 0},
    {"thermalink control shown", ShowThermalinkControl, Every(6), 0},
    {"initialization handshake", UpdateHandshake, Every(6), 0},
    {"free drive space", MeasureFreeDriveSpace, Every(36), 0},
    {"firmware server", RegisterWithFirmwareServer, Every(36), 0},
    {"eth0 address", CheckEth0Address, Every(36), 0},
    {"bank files", WriteBankFiles, Every(36), 0},
    {"maintenance mode", UpdateMaintenanceMode, Every(36), 0},
    {"hardware clock saved", SaveHardwareClock, Every(36 * 60), 0},
    {"controller inputs", ReadControllerInputs, Every(6), 0},
    {"process monitor", RunProcessMonitor, Every(6), 0},
    {"thermal system", RunThermalGroupSystemTask, Every(6), 0},
    {"setup file", ReadSetupFile, Every(6), 0},
    {"eth0 link", CheckEth0Link, Every(6), 0},
    {"IPv4 changes", ApplyPendingIpv4Changes, Every(6), 0},
    {"external sensors", ReadExternalSensors, Every(6), 0},
    {"bank run times", EstimateBankRunTimes, Every(6), 0},
    {"controller status", UpdateControllerStatus, Every(6), 0},
    {"time zone", ApplyTimezoneIfAsked, Every(6), 0},
    {"discharge flag", NoteDischarge, Every(6), 0},
    {"database delete", DeleteDatabaseIfAsked, Every(6), 0},
    {"DNS and interfaces", RewriteDnsIfAsked, Every(6), 0},
    {"reboot countdown", StepRebootCountdown, Every(6), 0},
    {"string files", WriteChangedStringFiles, Every(6), 0},
    {"virtual string files", WriteChangedVirtualStringFiles, Every(6), 0},
    {"misc data file", WriteMiscDataFileIfDue, Every(6), 0},
    {"controller and unit files", WriteControllerAndRemoteUnitFiles, Every(6), 0},
};

// The scheduler: one pass, its steps in table order.
void RunPass() {
  ++g_passes;
  for (const PassStep& step : kPassSteps) {
    if (g_passes % step.everyPasses == step.phase) step.run();
  }
}

// The end of a pass's 60 turns, or of fewer when a shutdown cut them short.
void EndPass() {
  g_ticks = 0;
  ++Cvm()->mainTaskLoops;
  std::fflush(stdout);
}

bool ShutdownRequested() { return Cvm()->shutdownRequest == kShutdownCode; }

[[noreturn]] void Reboot() {
  Cvm()->shutdownRequest = kShutdownCode;
  std::printf("\n\r%s END  ActiveMemorySegments %d, RB_AUTOBOOT 0x%08X\n\r", kTag, ActiveSegments,
              kRbAutoboot);
  std::printf("CleanupBeforeReset() \n\r");
  StopDhcpClient();
  CloseLogQueues();
  platform::SleepMs(10000);
  sync();
  DestroySharedMemory();
  RunCommand("apachectl -k graceful-stop", "apachectl");
  SetAlarmLed(0);
  ReleaseHardwareBlocks();
  platform::SleepMs(10000);
  std::printf("%s Reboot <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n\r", kTag);
  std::fflush(stdout);
  sync();
  if (int error = platform::TakeRootForReboot(); error != 0) {
    errno = error;
    HandleErrorNoLog(error, "setuid()", " ", "dranel.main()");
  }
  platform::BoardReboot();
  RunCommand("reboot", "reboot");
  _exit(1);
}

int EndWithoutReboot() {
  CloseLogQueues();
  DestroySharedMemory();
  std::printf("\n\r%s END  ActiveMemorySegments %d\n\r", kTag, ActiveSegments);
  StopDhcpClient();
  platform::SleepMs(10000);
  sync();
  std::printf("%s Shutdown\n\r", kTag);
  std::fflush(stdout);
  return 1;
}

// One turn of the loop, every 100 ms: on the first turn of each 60 the pass (while the
// controller goes on: no shutdown word, or the one pass a reset still owes), then the
// tenth-of-a-second work. A shutdown word ends the 60 early: the next pass follows at
// once, or the loop ends.
bool Turn() {
  for (;;) {
    if (g_ticks == 0) {
      if (!ControllerLoopContinues(Cvm()->shutdownRequest, g_countdown)) return false;
      RunPass();
    }
    if (!ShutdownRequested()) break;
    EndPass();
    if (keep_running == 0) return true;  // the frame ends the loop
  }
  EveryTenthSecond();
  if (++g_ticks == kTicksPerPass) EndPass();
  return true;
}

int Shutdown() {
  // A stop signal in the middle of a pass's turns ends that pass.
  if (g_ticks != 0) EndPass();
  // Stopped by a signal, the controller stops as a whole: the others see the
  // shutdown code before main removes the database under them.
  if (keep_running == 0) Cvm()->shutdownRequest = kShutdownCode;
  // Nothing a SET changed may be lost to the reset or shutdown.
  FlushPendingDataFiles();
  // Stopped before the files of an applied setup file could be written.
  const char* file = "";
  int error = 0;
  if (SetupAppliedBackup()[0] != '\0' && ConfigurationFilesUnwritten(&file, &error)) {
    RestartOnFormerConfiguration(file, error);
  }
  RunCommand("/home/admin/bin/fake-hwclock.sh save", "fake-hwclock save");
  Cvm()->unmountRequest = 0;
  std::printf("%s Shutting down, shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kTag,
              Cvm()->shutdownRequest, Cvm()->uiControllerResetRequired);
  if (Cvm()->uiControllerResetRequired == kControllerResetCode) Reboot();
  return EndWithoutReboot();
}

// The crash clean-up's own part, after the frame has counted the crash (a crash must
// not lose the count of crashes nor leave the database behind; the frame removes it).
void Crashed(int) {
  CommonVolatileMemory* cvm = Cvm();
  StopDhcpClient();
  Nvm()->uiResetSource = 0;
  WriteMiscDataFile();
  cvm->shutdownRequest = kShutdownCode;
  cvm->unmountRequest = 0;
}

}  // namespace

DaemonSettings MainSettings() {
  DaemonSettings settings;
  settings.name = "main";
  settings.tag = kTag;
  settings.version = kFirmwareVersion;
  settings.summary =
      "The controller daemon of the site controller: creates and keeps the shared\n"
      "database and its data files, applies the configuration, supervises the other\n"
      "daemons and drives the controller's own inputs and outputs.";
  settings.port = kMainPort;
  settings.alreadyRunningLine = "dranel.main() main is already running\n\r";
  settings.attachesDatabase = true;
  settings.attachFailedLine = "dranel.main() Shared Memory could not be created, stopping\n\r";
  settings.detaches = true;
  settings.crashLine = "dranel.main() END  ABNORMAL TERMINATION\n\r";
  settings.crash.records = true;
  settings.crash.settleMs = 5000;
  settings.crash.removesDatabase = true;
  // With a reset already pending the reboot is under way and nothing is recorded.
  settings.crash.skippedDuringReset = true;
  settings.turnPeriodMs = kTurnPeriodMs;
  return settings;
}

DaemonHooks MainHooks() {
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = Init;
  hooks.detached = Detached;
  hooks.turn = Turn;
  hooks.shutdown = Shutdown;
  hooks.crashed = Crashed;
  return hooks;
}
