// A simulated site: the board's services played on this machine under the site root.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/backends.h"
#include "common/platform/board_pins.h"
#include "common/platform/front_panel.h"
#include "common/platform/board.h"
#include "common/platform/pio.h"
#include "common/platform/sim_board.h"
#include "common/platform/site_root.h"

namespace platform {
namespace {

constexpr const char* kCommandLog = "/var/log/board-commands.log";

// Recorded instead of run, so a site shows what the board would have done.
int RecordCommand(const char* commandLine) {
  char path[512];
  if (!SitePath(kCommandLog, path)) return -1;
  char directory[512];
  std::snprintf(directory, sizeof(directory), "%s", path);
  char* slash = std::strrchr(directory, '/');
  if (slash != nullptr) *slash = '\0';
  MakeDirectories(directory);
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  char line[1024];
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int n = std::snprintf(line, sizeof(line), "%lld.%03ld %d %s\n",
                        static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000L,
                        static_cast<int>(getpid()), commandLine);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof(line)) n = sizeof(line) - 1;
  ssize_t written = write(fd, line, static_cast<size_t>(n));
  close(fd);
  return written == n ? 0 : -1;
}

// sys/class/net/<name>/<file> under the site root.
bool InterfaceFile(const char* name, const char* file, char (&path)[512]) {
  char board[160];
  std::snprintf(board, sizeof(board), "/sys/class/net/%s/%s", name, file);
  if (!SitePath(board, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// What "ifconfig NAME add ADDRESS netmask NETMASK" does to the interface, kept where
// InterfaceIpv4 finds it.
void NoteAddedAddress(const char* const* argv) {
  int count = 0;
  while (argv[count] != nullptr) ++count;
  if (count != 6 || std::strcmp(argv[0], "ifconfig") != 0 || std::strcmp(argv[2], "add") != 0 ||
      std::strcmp(argv[4], "netmask") != 0) {
    return;
  }
  char path[512];
  if (!InterfaceFile(argv[1], "ipv4", path)) return;
  char directory[512];
  std::snprintf(directory, sizeof(directory), "%s", path);
  char* slash = std::strrchr(directory, '/');
  if (slash != nullptr) *slash = '\0';
  MakeDirectories(directory);
  FILE* file = std::fopen(path, "ae");
  if (file == nullptr) return;
  std::fprintf(file, "%s %s\n", argv[3], argv[5]);
  std::fclose(file);
}

// The same record for a program: its words joined by spaces. The callers validate
// every value they pass, so a word never holds a space and the line reads back as the
// argument list it was.
int RecordProgram(const char* const* argv) {
  char line[768];
  size_t used = 0;
  line[0] = '\0';
  for (int i = 0; argv[i] != nullptr; ++i) {
    int n = std::snprintf(line + used, sizeof(line) - used, "%s%s", i > 0 ? " " : "", argv[i]);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(line) - used) {
      errno = E2BIG;
      return -1;
    }
    used += static_cast<size_t>(n);
  }
  NoteAddedAddress(argv);
  return RecordCommand(line);
}

int FileIpv4(const char* name, uint32_t* addresses, uint32_t* netmasks, int max) {
  char path[512];
  if (!InterfaceFile(name, "ipv4", path)) return -1;
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return errno == ENOENT ? 0 : -1;
  int count = 0;
  char line[128];
  while (count < max && std::fgets(line, sizeof(line), file) != nullptr) {
    char address[64];
    char netmask[64];
    in_addr a;
    in_addr m;
    if (std::sscanf(line, "%63s %63s", address, netmask) != 2 ||
        inet_pton(AF_INET, address, &a) != 1 || inet_pton(AF_INET, netmask, &m) != 1) {
      continue;
    }
    addresses[count] = a.s_addr;
    netmasks[count] = m.s_addr;
    ++count;
  }
  std::fclose(file);
  return count;
}

// The carrier file plays the cable: a test writes "0" to pull it.
int CarrierFlags(const char* name, int* flags) {
  char path[512];
  if (!InterfaceFile(name, "carrier", path)) return -1;
  char carrier = '1';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, &carrier, 1) != 1) carrier = '1';
    close(fd);
  }
  *flags = IFF_UP | (carrier == '0' ? 0 : IFF_RUNNING);
  return 0;
}

int RecordRaise(const char* name) {
  const char* argv[] = {"ifconfig", name, "up", nullptr};
  return RecordProgram(argv);
}

// The site runner restarts every daemon when it sees this status.
int Reboot() {
  std::fflush(nullptr);
  _exit(kSimulatedRebootExitStatus);
}

// A site runs as any user: a refusal changes nothing here.
int TakeRoot() {
  int ignored = setuid(0);
  (void)ignored;
  return 0;
}

// A shared file per block, dev/mem/<base in hex>, that the simulators map too.
volatile uint32_t* MapBlock(uint32_t physicalBase, uint32_t length) {
  char directory[512];
  if (!SitePath("/dev/mem", directory)) return nullptr;
  MakeDirectories(directory);
  char path[600];
  std::snprintf(path, sizeof(path), "%s/%08X", directory, physicalBase);
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(length) && ftruncate(fd, length) != 0)) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int saved = errno;
  close(fd);
  errno = saved;
  if (block == MAP_FAILED) return nullptr;
  return static_cast<volatile uint32_t*>(block);
}

uint32_t* Word(const Hardware_Map* map, uint32_t byteOffset) {
  return const_cast<uint32_t*>(HardwareRegister(map, byteOffset));
}

// A plain file has no hardware behind the set/clear registers: keep the status
// registers as the controller would. Atomic, as other daemons share the page.
void WriteKeepingStatus(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask) {
  *HardwareRegister(map, controller + reg) = mask;
  switch (reg) {
    case kPioSODR: __atomic_fetch_or(Word(map, controller + kPioODSR), mask, __ATOMIC_SEQ_CST); break;
    case kPioCODR: __atomic_fetch_and(Word(map, controller + kPioODSR), ~mask, __ATOMIC_SEQ_CST); break;
    case kPioOER: __atomic_fetch_or(Word(map, controller + kPioOSR), mask, __ATOMIC_SEQ_CST); break;
    case kPioODR: __atomic_fetch_and(Word(map, controller + kPioOSR), ~mask, __ATOMIC_SEQ_CST); break;
    case kPioPER: __atomic_fetch_or(Word(map, controller + kPioPSR), mask, __ATOMIC_SEQ_CST); break;
    case kPioPDR: __atomic_fetch_and(Word(map, controller + kPioPSR), ~mask, __ATOMIC_SEQ_CST); break;
    default: break;
  }
  // The devices on the board's own lines follow every edge.
  if (reg == kPioSODR || reg == kPioCODR || reg == kPioOER || reg == kPioODR) {
    SimBoardObserveWrite(map, controller, reg, mask);
  }
}

// A decimal factor from the environment when it is within [low, high], else `otherwise`.
double ScaleFromEnvironment(const char* name, double low, double high, double otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr) return otherwise;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  return end != text && value >= low && value <= high ? value : otherwise;
}

}  // namespace

Platform SimulatedPlatform() {
  Platform site = {};
  site.name = "simulation";
  site.runCommand = RecordCommand;
  site.runProgram = RecordProgram;
  site.interfaceFlags = CarrierFlags;
  site.raiseInterface = RecordRaise;
  site.interfaceIpv4 = FileIpv4;
  site.reboot = Reboot;
  site.takeRootForReboot = TakeRoot;
  site.mapRegisterBlock = MapBlock;
  site.pioWrite = WriteKeepingStatus;
  site.pioOutputsChanged = SimAnnounceOutputChange;
  site.pioInputsDriven = SimAwaitInputAnswer;
  site.panelShiftOut = RecordPanel;
  site.pioSample = SimBoardSample;
  site.twoWireRead = SimBoardTwoWireRead;
  site.adcRead = SimBoardAdcRead;
  site.adcPause = [](uint64_t ns) { BusyWaitNanoseconds(ns); };
  site.watchdog = SimBoardWatchdog;
  site.serial = PseudoTerminalBackend();
  // Tests shorten the long waits. The simulated sensors answer at once unless they
  // emulate the wire, so the bus's reply limits may be shortened too, which speeds up
  // discovery, whose idle queries each wait out the full limit.
  site.waitScale = ScaleFromEnvironment("SITE_TIME_SCALE", 0, 1000, 1);
  site.busWaitScale = ScaleFromEnvironment("SITE_BUS_WAIT_SCALE", 0.05, 1, 0);
  // The limits of minutes (process monitor, maintenance mode) have a factor of their
  // own: the sensor bus keeps real time, so a clock sped up with the waits would take
  // the sensors' discovery for a stopped process.
  site.clockScale = ScaleFromEnvironment("SITE_CLOCK_SCALE", 0.001, 1000, 1);
  // The library's own state (boots counter, engine id) stays inside the site, and the
  // host's SNMP configuration is not ours.
  site.snmp = {"/var/lib/snmp", false};
  return site;
}

}  // namespace platform
