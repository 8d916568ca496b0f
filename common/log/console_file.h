// The console of a daemon whose standard output is a file (scripts/site and the
// board's start-up scripts send it to var/log/<daemon>.out) is kept below a size cap
// as logrotate would, with one kept predecessor: past the cap <name> becomes
// <name>.1, replacing the one before, and a new <name> is opened in its place.
// Renaming instead of copying loses no line, and the daemon does it between its own
// turns, so nothing waits on another process.
#pragma once

#include <sys/types.h>

// The cap without CONSOLE_LOG_CAP_KB in the environment (which sets it in KiB).
constexpr off_t kConsoleCapBytes = 1024 * 1024;

enum class ConsoleRotation {
  kNotNeeded,  // not a regular file, or still below the cap
  kRotated,    // the file moved to <name>.1, a new one took its place
  kFailed,     // it could not be renamed or reopened; writing goes on where it was
};

// Rotates the file behind standard output when it has reached capBytes. Standard
// error follows when it shares the file (2>&1), else it is left alone. Standard
// output and error are flushed first, so every line lands in one of the two files.
ConsoleRotation RotateConsoleFile(off_t capBytes);

// What a daemon loop calls each turn: RotateConsoleFile at the configured cap. After
// a failure it stops trying, so a file it cannot move costs nothing more.
void KeepConsoleBelowCap();
