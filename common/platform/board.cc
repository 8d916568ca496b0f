#include "common/platform/board.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/site_root.h"

namespace platform {
namespace {

constexpr const char* kCommandLog = "/var/log/board-commands.log";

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

}  // namespace

int RunBoardCommand(const char* commandLine) {
  if (commandLine == nullptr) return -1;
  if (IsSimulated()) return RecordCommand(commandLine);
  return std::system(commandLine);
}

int BoardReboot() {
  if (IsSimulated()) {
    std::fflush(nullptr);
    _exit(kSimulatedRebootExitStatus);
  }
  sync();
  return reboot(RB_AUTOBOOT);
}

double WaitScale() {
  static double scale = -1;
  if (scale < 0) {
    scale = 1;
    const char* text = IsSimulated() ? std::getenv("SITE_TIME_SCALE") : nullptr;
    if (text != nullptr) {
      char* end = nullptr;
      double value = std::strtod(text, &end);
      if (end != text && value >= 0 && value <= 1000) scale = value;
    }
  }
  return scale;
}

void SleepMs(uint32_t ms) {
  double scaled = ms * WaitScale();
  struct timespec wait;
  wait.tv_sec = static_cast<time_t>(scaled / 1000);
  wait.tv_nsec = static_cast<long>((scaled - wait.tv_sec * 1000.0) * 1e6);
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

volatile uint32_t* MapRegisterBlock(uint32_t physicalBase, uint32_t length) {
  int fd;
  off_t offset = 0;
  if (IsSimulated()) {
    char directory[512];
    if (!SitePath("/dev/mem", directory)) return nullptr;
    MakeDirectories(directory);
    char path[600];
    std::snprintf(path, sizeof(path), "%s/%08X", directory, physicalBase);
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 ||
        (st.st_size < static_cast<off_t>(length) && ftruncate(fd, length) != 0)) {
      int saved = errno;
      close(fd);
      errno = saved;
      return nullptr;
    }
  } else {
    fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) return nullptr;
    offset = static_cast<off_t>(physicalBase);
  }
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  int saved = errno;
  close(fd);
  errno = saved;
  if (block == MAP_FAILED) return nullptr;
  return static_cast<volatile uint32_t*>(block);
}

void UnmapRegisterBlock(volatile uint32_t* block, uint32_t length) {
  if (block != nullptr) munmap(const_cast<uint32_t*>(block), length);
}

}  // namespace platform
