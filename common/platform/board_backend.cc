// The real board.
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/backends.h"
#include "common/platform/board_pins.h"
#include "common/platform/front_panel.h"

namespace platform {
namespace {

// Returns system()'s raw status, not a decoded exit code, unlike RunProgram.
int RunCommand(const char* commandLine) { return std::system(commandLine); }

extern "C" char** environ;

// Searches PATH for argv[0] and passes the current environment. No shell is involved, so arguments
// reach the program unchanged.
int RunProgram(const char* const* argv) {
  pid_t child = 0;
  // posix_spawnp takes char* const[] for historical reasons; it does not write to it.
  int error = posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                           environ);
  if (error != 0) {
    errno = error;
    return -1;
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it. Any other failure returns -1 and the child's
  // status is lost.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // An exit code is returned as is, and death by signal 9 returns 137. A stopped or otherwise
  // ended child gives -1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A datagram socket that closes itself, for the interface ioctls.
class InterfaceSocket {
 public:
  // A failed socket() leaves fd_ at -1. Callers check fd() before any ioctl, and the destructor
  // then closes nothing.
  InterfaceSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~InterfaceSocket() {
    if (fd_ >= 0) close(fd_);
  }
  InterfaceSocket(const InterfaceSocket&) = delete;
  InterfaceSocket& operator=(const InterfaceSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The request is zeroed first, and snprintf always terminates the name, cutting it to fit
// ifr_name.
int ReadFlags(int fd, const char* name, ifreq* request) {
  *request = ifreq{};
  std::snprintf(request->ifr_name, sizeof(request->ifr_name), "%s", name);
  return ioctl(fd, SIOCGIFFLAGS, request);
}

int InterfaceFlags(const char* name, int* flags) {
  InterfaceSocket sock;
  if (sock.fd() < 0) return -1;
  ifreq request;
  if (ReadFlags(sock.fd(), name, &request) != 0) return -1;
  *flags = request.ifr_flags;
  return 0;
}

int RaiseInterface(const char* name) {
  InterfaceSocket sock;
  if (sock.fd() < 0) return -1;
  ifreq request;
  if (ReadFlags(sock.fd(), name, &request) != 0) return -1;
  // The current flags are read and only IFF_UP is OR-ed in, so SIOCSIFFLAGS leaves every other
  // flag as it was.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  return ioctl(sock.fd(), SIOCSIFFLAGS, &request);
}

int Reboot() {
  // Buffered filesystem data is flushed first. reboot returns only when the kernel refuses.
  sync();
  return reboot(RB_AUTOBOOT);
}

int TakeRoot() { return setuid(0) != 0 ? errno : 0; }

volatile uint32_t* MapBlock(uint32_t physicalBase, uint32_t length) {
  int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                     static_cast<off_t>(physicalBase));
  // close may overwrite errno, so mmap's error is kept and restored for the caller.
  int saved = errno;
  close(fd);
  errno = saved;
  if (block == MAP_FAILED) return nullptr;
  return static_cast<volatile uint32_t*>(block);
}

// The set/clear registers act on the pins; the controller keeps its status itself.
void WriteRegister(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask) {
  *HardwareRegister(map, controller + reg) = mask;
}

// The board has nothing to notify: outputs reach the pins through the registers themselves, and
// inputs are always reported as driven.
void OutputsChanged(const Hardware_Map*) {}

bool InputsDriven(const Hardware_Map*) { return true; }

int InterfaceIpv4(const char* name, uint32_t* addresses, uint32_t* netmasks, int max) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int count = 0;
  // Walks the whole getifaddrs list but stops once `max` entries are filled. Entries that are not
  // IPv4, or that belong to another interface, are skipped.
  for (const ifaddrs* a = list; a != nullptr && count < max; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if (a->ifa_name == nullptr || std::strcmp(a->ifa_name, name) != 0) continue;
    sockaddr_in address;
    // The copy into a sockaddr_in reads the address without casting the sockaddr pointer. Both
    // values stay in network byte order.
    std::memcpy(&address, a->ifa_addr, sizeof address);
    addresses[count] = address.sin_addr.s_addr;
    // Zero stands for an entry that has no netmask.
    netmasks[count] = 0;
    if (a->ifa_netmask != nullptr) {
      sockaddr_in mask;
      std::memcpy(&mask, a->ifa_netmask, sizeof mask);
      netmasks[count] = mask.sin_addr.s_addr;
    }
    ++count;
  }
  freeifaddrs(list);
  return count;
}

}  // namespace

Platform BoardPlatform() {
  Platform board = {};
  board.name = "board";
  board.runCommand = RunCommand;
  board.runProgram = RunProgram;
  board.interfaceFlags = InterfaceFlags;
  board.raiseInterface = RaiseInterface;
  board.interfaceIpv4 = InterfaceIpv4;
  board.reboot = Reboot;
  board.takeRootForReboot = TakeRoot;
  board.mapRegisterBlock = MapBlock;
  board.pioWrite = WriteRegister;
  board.pioOutputsChanged = OutputsChanged;
  board.pioInputsDriven = InputsDriven;
  board.panelShiftOut = ClockOutPanel;
  board.twoWireRead = TwoWireRead;
  board.adcRead = AdcConvert;
  // Adapts BusyWaitNanoseconds, which returns a bool, to the void pause hook.
  board.adcPause = [](uint64_t ns) { BusyWaitNanoseconds(ns); };
  board.watchdog = WatchdogWrite;
  board.serial = BoardTtyBackend();
  // A waitScale and clockScale of 1 make board.cc use real sleeps and the real clocks unscaled.
  board.waitScale = 1;
  board.busWaitScale = 0;
  board.clockScale = 1;
  board.snmp = {nullptr, true};
  return board;
}

}  // namespace platform
