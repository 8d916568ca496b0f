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
#pragma once

#include "config/setup_file.h"

constexpr const char* kSetupFileNames[] = {"SETUP.CSV", "SETUP.csv", "setup.CSV", "setup.csv"};

// What one call did.
enum class SetupLoad : int {
  kNothing = 0,   // no file, or not the time to look
  kApplied = 1,   // applied; the controller restart is requested
  kRefused = -1,  // refused as a whole, moved to the backup directory
  kKept = -2,     // left in place (no controller entity yet, or it could not be moved)
};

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

// Applies accepted settings to the attached database, adding what could not be
// applied to `report`.
void ApplySetupSettings(const SetupSettings& settings, SetupReport* report);
