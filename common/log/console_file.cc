#include "common/log/console_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

off_t ConfiguredCap() {
  const char* text = std::getenv("CONSOLE_LOG_CAP_KB");
  if (text == nullptr || *text == '\0') return kConsoleCapBytes;
  char* end = nullptr;
  const long kib = std::strtol(text, &end, 10);
  if (*end != '\0' || kib <= 0) return kConsoleCapBytes;
  return static_cast<off_t>(kib) * 1024;
}

}  // namespace

ConsoleRotation RotateConsoleFile(off_t capBytes) {
  // What is still in stdio's buffer counts too, and lands in the file it was printed for.
  std::fflush(stdout);
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode) || out.st_size < capBytes) {
    return ConsoleRotation::kNotNeeded;
  }
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/fd/1", path, sizeof(path) - 1);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof(path)) - 3) return ConsoleRotation::kFailed;
  path[length] = '\0';
  // The name must still be this file: one removed or moved by someone else is left to them.
  struct stat named;
  if (stat(path, &named) != 0 || !SameFile(named, out)) return ConsoleRotation::kFailed;

  std::fflush(stderr);
  char kept[PATH_MAX + 2];
  std::snprintf(kept, sizeof(kept), "%s.1", path);
  if (rename(path, kept) != 0) return ConsoleRotation::kFailed;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, out.st_mode & 0777);
  if (fd < 0) return ConsoleRotation::kFailed;  // lines go on into <name>.1

  struct stat err;
  const bool errorShares = fstat(STDERR_FILENO, &err) == 0 && SameFile(err, out);
  dup2(fd, STDOUT_FILENO);
  if (errorShares) dup2(fd, STDERR_FILENO);
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) close(fd);
  return ConsoleRotation::kRotated;
}

void KeepConsoleBelowCap() {
  static const off_t cap = ConfiguredCap();
  static bool gaveUp = false;
  if (gaveUp) return;
  if (RotateConsoleFile(cap) == ConsoleRotation::kFailed) gaveUp = true;
}
