/*
 * Forwards each board service to the backend that CurrentPlatform() selected, after checking the
 * arguments a backend would otherwise dereference. A failed check answers -1 with errno EINVAL,
 * except in RunBoardCommand, which returns -1 without setting errno. Waits and both controller
 * clocks are computed here from the backend's waitScale and clockScale, so a backend only supplies
 * the factors. Unmapping goes straight to munmap, whichever backend mapped the block.
 */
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

// The scaled milliseconds are split into whole seconds and the nanosecond rest: 1500 ms at factor
// 0.1 gives 150, so tv_sec 0 and tv_nsec 150000000.
void SleepMs(uint32_t ms) {
  double scaled = ms * WaitScale();
  struct timespec wait;
  wait.tv_sec = static_cast<time_t>(scaled / 1000);
  wait.tv_nsec = static_cast<long>((scaled - wait.tv_sec * 1000.0) * 1e6);
  // On EINTR nanosleep stores the unslept rest back into wait, so the loop resumes with only the
  // remainder; any other error ends the wait early.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

namespace {

double RealMonotonic() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Both controller clocks start from the real ones at the program's first reading.
struct ClockOrigin {
  double realMonotonic;
  int64_t monotonic;
  int64_t wall;
};

const ClockOrigin& Origin() {
  // A function-local static is initialised once, on the first call, so every later scaled reading
  // measures from the same instant. It records the monotonic origin as real seconds truncated and
  // the wall origin as time() at that moment.
  static const ClockOrigin origin = [] {
    const double real = RealMonotonic();
    return ClockOrigin{real, static_cast<int64_t>(real), static_cast<int64_t>(time(nullptr))};
  }();
  return origin;
}

// A backend that leaves the factor unset (a test's) keeps real time.
double ClockScale() {
  const double scale = CurrentPlatform().clockScale;
  return scale > 0 ? scale : 1;
}

int64_t ScaledSecondsSinceOrigin() {
  // Real elapsed seconds divided by the factor and truncated. At clockScale 0.01, 12.5 real
  // seconds after the origin read as 1250 controller seconds.
  return static_cast<int64_t>((RealMonotonic() - Origin().realMonotonic) / ClockScale());
}

}  // namespace

int64_t ControllerMonotonicSeconds() {
  // At factor 1 the real clock is returned directly and Origin() is never consulted, so the
  // board's readings stay exact.
  if (ClockScale() == 1) return static_cast<int64_t>(RealMonotonic());
  return Origin().monotonic + ScaledSecondsSinceOrigin();
}

int64_t ControllerWallSeconds() {
  if (ClockScale() == 1) return static_cast<int64_t>(time(nullptr));
  return Origin().wall + ScaledSecondsSinceOrigin();
}

volatile uint32_t* MapRegisterBlock(uint32_t physicalBase, uint32_t length) {
  return CurrentPlatform().mapRegisterBlock(physicalBase, length);
}

void UnmapRegisterBlock(volatile uint32_t* block, uint32_t length) {
  if (block != nullptr) munmap(const_cast<uint32_t*>(block), length);
}

}  // namespace platform
