// The setup-file loader of main. A site is configured in one step by dropping a setup
// file (SETUP.CSV, SETUP.csv, setup.CSV or setup.csv) into /home/admin/data. Once a
// pass, with the controller ready and no discovery running, the loader reads it whole,
// checks it, moves it to /home/admin/data/backup, applies it to the model (controller,
// strings 1 and 2, their jars and split virtual strings) and requests a controller
// restart, so every daemon starts on the new configuration.
//
// A refused file (see setup_file.h) changes nothing and is moved to the backup
// directory as well, where it is kept for inspection; it is never tried again. Setup
// backups rotate: with all numbers taken the oldest backup goes, never the new file. Every
// refusal is printed with the file, the key and the line, and queued on the error log.
//
// A file is applied only when the data directory has room for the data files it makes
// main rewrite: otherwise it stays in place and is tried again on every pass, the wait
// reported once when it begins and once when it ends (ucSetupHeld tells the user
// interface meanwhile). Applied before a restart that would drop it, it is lost only
// if main cannot write its files: main reports that (SetupAppliedBackup names the copy
// to drop again).
#pragma once

#include "config/setup_file.h"

constexpr const char* kSetupFileNames[] = {"SETUP.CSV", "SETUP.csv", "setup.CSV", "setup.csv"};

// What one call did.
enum class SetupLoad : int {
  kNothing = 0,   // no file, or not the time to look
  kApplied = 1,   // applied; the controller restart is requested
  kRefused = -1,  // refused as a whole, moved to the backup directory
  kKept = -2,     // left in place (no controller entity yet, or it could not be moved)
  kNoSpace = -3,  // left in place: the data directory has no room for the data files
};

// Room the data files need: each is replaced through a temporary copy beside the old
// one, so about their size again (a string file holds some 950 bytes a jar), and a
// margin for the controller's other files. A test write of kSetupProbeBytes shows the
// directory takes writes at all.
constexpr long long kSetupJarFileBytes = 1024;
constexpr long long kSetupSpaceMarginBytes = 128 * 1024;
constexpr size_t kSetupProbeBytes = 16 * 1024;
// Another margin (tests: a huge one stands for a full file system).
void SetSetupSpaceMargin(long long bytes);

// A file being uploaded in place is not taken half written: it must have stood
// unchanged (size, time of change, inode) for the settle time, and, when its last line
// is not the export's "$ End of setup", for the quiet time. The way to upload without
// any wait is to write another name and rename it into place.
constexpr int kSetupSettleSeconds = 5;
constexpr int kSetupQuietSeconds = 30;
// Other times (tests: 0 takes a file at first sight).
void SetSetupSettleSeconds(int settle, int quiet);

// Called once per main-loop pass.
SetupLoad LoadSetupFile();

// The path of the backup copy of the file applied since main started, or "".
const char* SetupAppliedBackup();

// Applies accepted settings to the attached database, adding what could not be
// applied to `report`.
void ApplySetupSettings(const SetupSettings& settings, SetupReport* report);
