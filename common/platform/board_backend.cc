// The real board.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/platform/backends.h"

namespace platform {
namespace {

int RunCommand(const char* commandLine) { return std::system(commandLine); }

int Reboot() {
  sync();
  return reboot(RB_AUTOBOOT);
}

int TakeRoot() { return setuid(0) != 0 ? errno : 0; }

volatile uint32_t* MapBlock(uint32_t physicalBase, uint32_t length) {
  int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                     static_cast<off_t>(physicalBase));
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

void OutputsChanged(const Hardware_Map*) {}

bool InputsDriven(const Hardware_Map*) { return true; }

}  // namespace

Platform BoardPlatform() {
  Platform board = {};
  board.name = "board";
  board.runCommand = RunCommand;
  board.reboot = Reboot;
  board.takeRootForReboot = TakeRoot;
  board.mapRegisterBlock = MapBlock;
  board.pioWrite = WriteRegister;
  board.pioOutputsChanged = OutputsChanged;
  board.pioInputsDriven = InputsDriven;
  board.serial = BoardTtyBackend();
  board.waitScale = 1;
  board.busWaitScale = 0;
  board.clockScale = 1;
  board.snmp = {nullptr, true};
  return board;
}

}  // namespace platform
