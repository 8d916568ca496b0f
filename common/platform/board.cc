#include "common/platform/board.h"

#include <sys/mman.h>
#include <time.h>

#include <cerrno>

#include "common/platform/platform.h"

namespace platform {

int RunBoardCommand(const char* commandLine) {
  if (commandLine == nullptr) return -1;
  return CurrentPlatform().runCommand(commandLine);
}

int RunBoardProgram(const char* const* argv) {
  if (argv == nullptr || argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return CurrentPlatform().runProgram(argv);
}

int InterfaceFlags(const char* name, int* flags) {
  if (name == nullptr || flags == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return CurrentPlatform().interfaceFlags(name, flags);
}

int RaiseInterface(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return CurrentPlatform().raiseInterface(name);
}

int InterfaceIpv4Addresses(const char* name, uint32_t* addresses, uint32_t* netmasks, int max) {
  if (name == nullptr || addresses == nullptr || netmasks == nullptr || max <= 0) {
    errno = EINVAL;
    return -1;
  }
  return CurrentPlatform().interfaceIpv4(name, addresses, netmasks, max);
}

int BoardReboot() { return CurrentPlatform().reboot(); }

int TakeRootForReboot() { return CurrentPlatform().takeRootForReboot(); }

double WaitScale() { return CurrentPlatform().waitScale; }

void SleepMs(uint32_t ms) {
  double scaled = ms * WaitScale();
  struct timespec wait;
  wait.tv_sec = static_cast<time_t>(scaled / 1000);
  wait.tv_nsec = static_cast<long>((scaled - wait.tv_sec * 1000.0) * 1e6);
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

volatile uint32_t* MapRegisterBlock(uint32_t physicalBase, uint32_t length) {
  return CurrentPlatform().mapRegisterBlock(physicalBase, length);
}

void UnmapRegisterBlock(volatile uint32_t* block, uint32_t length) {
  if (block != nullptr) munmap(const_cast<uint32_t*>(block), length);
}

}  // namespace platform
