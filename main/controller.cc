/*
 * Runs the controller daemon through the daemon frame. RunController fills the settings and hooks;
 * RunDaemon then calls Announce, StartSequence with the database attached, Detached in the
 * detached process, LoopTurn until it returns false, and OrderlyEnd at the end, or Crashed after a
 * crash. State lives in the shared volatile and nonvolatile records that other daemons also read.
 * shutdownRequest and uiControllerResetRequired there decide whether the loop goes on and whether
 * the end is a reboot or a shutdown. A pass takes about 6 s of ticks, and pass counts time the
 * slower jobs.
 */
#include "main/controller.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/daemon/daemon_frame.h"
#include "common/util/single_instance.h"
#include "common/records/common_records.h"
#include "common/model/entity.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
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
#include "main/deferred_steps.h"
#include "main/local_io.h"
#include "main/network_startup.h"
#include "main/supervision.h"

namespace {

constexpr const char* kTag = "dranel.main()";

constexpr const char* kFactoryMac = "02:4B:31:00:00:00";
constexpr uint32_t kRbAutoboot = 0x01234567;

// Passes since start; every 6th and every 360th pass run slower jobs.
int g_passes = 0;
// Handed through RebootCountdownStep each pass and checked by ControllerLoopContinues.
int g_countdown = kRebootCountdownStart;
// Lets StartSequence try the creation again only when the first try failed.
bool g_controllerEntityCreated = false;
uint32_t g_miscDataUpdates = 0;

CommonVolatileMemory* Cvm() { return ptrCommonVolatileMemory; }
CommonNonvolatileMemory* Nvm() { return ptrCommonNonvolatileMemory; }

void RunCommand(const char* commandLine, const char* label) {
  if (platform::RunBoardCommand(commandLine) == -1) {
    HandleError(errno, "system()", label, "dranel.main()");
  }
}

// Only the exact shutdown code counts; any other value keeps the loop running.
bool ShutdownRequested() { return Cvm()->shutdownRequest == kShutdownCode; }

void StopDhcpClient() { RunCommand("dhcpcd -x", "Stop dhcpcd"); }

void DestroySharedMemory() {
  DetachAllSharedMemory(1);
}

// Free space for unprivileged users in whole MiB, clamped to 65535 for the agent field; 0 when the
// path cannot be resolved or statvfs fails. Example: 1,000,000 free 4096-byte blocks give
// 4,096,000,000 / 1,048,576 = 3906.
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
    // Directory named after the last three MAC bytes, e.g. 12 34 56 gives MA123456; the drive path
    // is cut to 64 characters to fit the buffer.
    std::snprintf(usbDirectory, sizeof(usbDirectory), "%.64s/MA%02X%02X%02X",
                  Cvm()->flashDrivePath, mac[3], mac[4], mac[5]);
    agent->usZulSCFreeThumbDriveSpace = FreeMegabytes(usbDirectory);
  } else {
    agent->usZulSCFreeThumbDriveSpace = 0;
  }
}

// Up to 10 tries of an 8-byte read. Bytes 0..5 hold the address in reverse order and bytes 6 and 7
// are printed as the checksum. On success the bytes go to ApplyMacAddress and then into mac and
// mac_str with bytes[5] first; after ten failures mac_str holds kFactoryMac.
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

// On kNoRow the flag stays false, so StartSequence can try again after the settings defaults are
// applied.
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

// A nonzero testFixture asks for factory defaults. Files are backed up and deleted, and the agent
// and nonvolatile markers are cleared so both initialisers write their defaults again. A settings
// write is then requested.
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
  // Mode 2 loads entities 65 to 67. Mode 3 loads string*100+sub, with 20 substrings for strings 1
  // and 2 and 2 for the rest, e.g. string 2 substring 15 is entity 215. Mode 1 only sets the
  // physical display to 2; any other value is reset to mode 1 and counted as an agent update.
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
    case 1:
      agent->ucZulBatEnablePhysicalStringDisplay = 2;
      break;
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
bool StartSequence() {
  // Comes before the other writes to the volatile record, clearing stale shutdown and write
  // requests, and on a first power-up the whole record.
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
  // The MAC is read and applied before the IPv6 and IPv4 interfaces come up.
  ReadMac();
  SetAlarmLed(1);
  BringUpIpv6();
  BringUpIpv4();
  LedLampTest();

  std::printf("dranel.main() Read miscData File\n\r");
  // The controller entity exists before the settings file is read; a failed read gets factory
  // settings, a second creation attempt if needed, and a fresh settings file.
  CreateControllerEntity();
  if (LoadMiscDataFile() != 0) {
    InitCommonNonvolatileMemory();
    if (!g_controllerEntityCreated) CreateControllerEntity();
    WriteMiscDataFile();
  }
  // Does nothing when the loaded settings carry a valid marker.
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
    // A string is created only when its data file loads with 0.
    if (LoadStringDataFile(string) == 0) CreateString(string);
  }
  std::printf("%s Read Virtual String Files\r\n", kTag);
  ReadVirtualStringFiles();

  ResumeSorting();  // and whatever the file reads left owed
  // The four indexes are sorted after every file read has added its rows.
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
  // Marked complete only after the detach and the eth0 check.
  cvm->mainTaskInitComplete = kMainTaskInitDone;
  MeasureFreeDriveSpace();
  SetUsbLed(1);
  ApplyTimezone();
  cvm->ulc.initialized = 0;
  InitUploadContext();
}

// 0 while the thermal system record is not attached.
int ThermalinkSystemControl() {
  const ZulThermalinkSystemDefinations* system = ptrZulThermalinkSystemObjects;
  return system != nullptr ? system->usZulThermalinkSystemControl : 0;
}

void RunTicks() {
  // At most 60 ticks of 100 ms, about 6 s; a shutdown request or a cleared keep_running ends the
  // pass early.
  for (int tick = 0; tick < 60 && !ShutdownRequested() && keep_running != 0; ++tick) {
    EveryTenthSecond();
    platform::SleepMs(100);
  }
}

void MainLoopPass() {
  CommonVolatileMemory* cvm = Cvm();
  ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  ++g_passes;
  // Rewritten every pass, so another value does not last past one pass.
  agent->ucZulBatDeviceType = 2;
  // The pass runs every 6 s: its lines say what changed, not that it ran.
  static int shownThermalink = -1;
  static int shownStatus = -1;
  // The -1 starting values make the first pass print both.
  if (ThermalinkSystemControl() != shownThermalink) {
    shownThermalink = ThermalinkSystemControl();
    std::printf("%s ThermalinkSystemControl %d\n\r", kTag, shownThermalink);
  }
  UpdateInitializationHandshake(cvm, Nvm());
  // Every 6th pass, about every 36 s.
  if (g_passes % 6 == 0) {
    MeasureFreeDriveSpace();
    RegisterWithFirmwareServer();
    CheckEth0Address();
    WriteBankFiles();
    UpdateMaintenanceMode();
  }
  // Every 360th pass, about every 36 minutes.
  if (g_passes % 360 == 0) RunCommand("/home/admin/bin/fake-hwclock.sh save", "fake-hwclock save");
  ReadControllerInputs();
  RunProcessMonitor();
  RunThermalGroupSystemTask();
  LoadSetupFile();
  CheckEth0Link();
  ApplyPendingIpv4Changes();
  ReadExternalSensors();
  EstimateBankRunTimes();
  agent->usZulBatControllerStatus = ComputeControllerStatus(cvm);
  if (agent->usZulBatControllerStatus != shownStatus) {
    shownStatus = agent->usZulBatControllerStatus;
    std::printf("%s END   ControllerStatus %d\n\r", kTag, shownStatus);
  }
  if (cvm->ucReinitializeTimezone != 0) ApplyTimezone();
  cvm->cDischarge = AnyStringDischarging() ? 1 : 0;
  if (cvm->deleteDatabase == kDeleteDatabaseCode) BackupAndDeleteAllFiles();
  if (cvm->ucUpdateDNS != 0) {
    RewriteResolverAndInterfaces();
    cvm->ucUpdateDNS = 0;
  }

  bool stopNow = false;
  bool resetRequested = cvm->uiControllerResetRequired == kControllerResetCode;
  g_countdown = RebootCountdownStep(g_countdown, resetRequested, &stopNow);
  if (resetRequested) std::printf("%s Pending reboot %d\n\r", kTag, g_countdown);
  // When the countdown ends, the shutdown code goes into the record for the other daemons, with a
  // reset source of 0 and a settings write, and the pass waits 10 s.
  if (stopNow) {
    cvm->shutdownRequest = kShutdownCode;
    Nvm()->uiResetSource = 0;
    ++cvm->writeNonvolatileDataFile;
    std::printf("%s Shutting down processes\n\r", kTag);
    std::fflush(stdout);
    platform::SleepMs(10000);
  }

  WriteChangedStringFiles();
  WriteChangedVirtualStringFiles();
  // Written when the file is missing or an update is pending; the write request is cleared after
  // the write.
  if (DoesMiscDataFileExist() == 0 || IsMiscDataUpdateRequired() > 0) {
    WriteMiscDataFile();
    cvm->writeNonvolatileDataFile = 0;
    std::printf("%s Update MiscData file, total updates %u\n\r", kTag, ++g_miscDataUpdates);
  }
  WriteControllerAndRemoteUnitFiles();
  RunTicks();
  ++cvm->mainTaskLoops;
  std::fflush(stdout);
}

// The shutdown code is set for the other daemons; then the DHCP client and log queues stop, 10 s
// pass, and sync runs. Next shared memory is removed, the web server stopped, the alarm LED turned
// off and the pins released, followed by another 10 s and sync. Root is taken for BoardReboot;
// should it return, the reboot command follows, and _exit(1) ends the process if that returns too.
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

// Log queues and shared memory go before the DHCP client stops; 1 is returned to the frame.
int Shutdown() {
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

bool LoopTurn() {
  // ControllerLoopContinues decides from the shutdown request and the countdown; false ends the
  // loop and leads to OrderlyEnd.
  if (!ControllerLoopContinues(Cvm()->shutdownRequest, g_countdown)) return false;
  MainLoopPass();
  return true;
}

int OrderlyEnd() {
  // Stopped by a signal, the controller stops as a whole: the others see the
  // shutdown code before main removes the database under them.
  if (keep_running == 0) Cvm()->shutdownRequest = kShutdownCode;
  // Nothing a SET changed may be lost to the reset or shutdown.
  FlushPendingDataFiles();
  RunCommand("/home/admin/bin/fake-hwclock.sh save", "fake-hwclock save");
  Cvm()->unmountRequest = 0;
  std::printf("%s Shutting down, shutdownReq 0x%08X, ResetReq 0x%08X\n\r", kTag,
              Cvm()->shutdownRequest, Cvm()->uiControllerResetRequired);
  // A pending reset reboots and never returns; otherwise the process shuts down.
  if (Cvm()->uiControllerResetRequired == kControllerResetCode) Reboot();
  return Shutdown();
}

// Runs in the crash reporter, the database attached again: a crash must not lose the
// count of crashes nor leave the database behind. With a reset already pending the
// reboot is under way and nothing is recorded.
void Crashed(int) {
  CommonVolatileMemory* cvm = Cvm();
  if (cvm->uiControllerResetRequired == kControllerResetCode) return;
  StopDhcpClient();
  // The crash count, a reset source of 0 and the write request are set before WriteMiscDataFile,
  // so the file gets them before the database is removed.
  ++Nvm()->uiProcessCrashes;
  Nvm()->uiResetSource = 0;
  ++cvm->writeNonvolatileDataFile;
  WriteMiscDataFile();
  cvm->shutdownRequest = kShutdownCode;
  cvm->unmountRequest = 0;
  platform::SleepMs(5000);
  DestroySharedMemory();
  std::printf("dranel.main() END  ABNORMAL TERMINATION - ActiveMemorySegments %d\n\r",
              ActiveSegments);
  std::fflush(stdout);
}

}  // namespace

// The database is attached before StartSequence, and the process detaches before Detached runs.
int RunController(int argc, char** argv) {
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
  DaemonHooks hooks;
  hooks.announce = Announce;
  hooks.init = StartSequence;
  hooks.detached = Detached;
  hooks.turn = LoopTurn;
  hooks.shutdown = OrderlyEnd;
  hooks.crashed = Crashed;
  return RunDaemon(settings, hooks, argc, argv);
}
