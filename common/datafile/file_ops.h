// File helpers of the database files: names under /home/admin/data, deletion that
// keeps the old file as a numbered backup, copies, and the two whole-database
// operations (back up and delete everything; copy everything to the USB drive).
// Every path given here is a board path; it is taken below the site root in
// simulation.
#pragma once

#include <cstddef>

constexpr const char* kDataDirectory = "/home/admin/data";
constexpr const char* kBackupDirectory = "/home/admin/data/backup";
constexpr const char* kDnp3Directory = "/home/admin/dnp3";
constexpr int kMaxBackupNumber = 98;
// Copies of files that failed their checks, kept for inspection: "<base>.bad1" is the
// newest, the oldest beyond this count is dropped.
constexpr int kKeptCorruptCopies = 3;
constexpr size_t kPathBytes = 512;

// The system path of data file `name` ("string1.d"); creates the data directory when
// it is missing. false when the path does not fit.
bool DataFilePath(const char* name, char (&path)[kPathBytes]);

// Opens a file (system path) for reading only when it is a regular file, never
// following a symbolic link and never waiting (a FIFO would block open() until a
// writer came). The descriptor, or -1 with errno: ENOENT missing, ELOOP a link,
// EISDIR a directory, EINVAL anything else that is not a regular file.
int OpenRegularFile(const char* systemPath);
// 0 when the path (system path) is free or holds a regular file; -1 with errno as
// above when something else stands there.
int CheckRegularOrMissing(const char* systemPath);

// Moves a file that failed its checks (board path) into the backup directory as
// "<base>.bad1", shifting the older copies up and dropping the one beyond
// kKeptCorruptCopies. The new name (system path) goes to `kept`. 0 or -1.
int KeepCorruptCopy(const char* boardPath, char (&kept)[kPathBytes]);
// The numbered backups "<base>.bakNN" of data file `name`, newest first (by time
// of change, then by number), as system paths. Returns how many were found (at most
// `capacity`).
int ListBackupsNewestFirst(const char* name, char (*paths)[kPathBytes], int capacity);

// Creates a directory (board path) and its parents. 0 or -1.
int CreateDirectory(const char* boardPath);
// 1 when the directory (board path) exists, else 0.
int CheckIfDirectoryExists(const char* boardPath);
// 1 when the file (board path) exists, else 0.
int FileExists(const char* boardPath);

// Moves the file into the backup directory as "<base>.bakNN", NN the first free
// number 01..98 (base: file name without directory and extension). With all 98 taken
// the file is removed. 0 when the file is gone from its place, -1 otherwise.
int DeleteFile(const char* boardPath);
// Copies `name` from `sourceDirectory` into `backupDirectory` under the same naming.
// 0 or -1.
int BackupFile(const char* name, const char* sourceDirectory, const char* backupDirectory);
// Copies in 8192-byte blocks. 0 copied; 1 no source (reported only when
// suppressSourceErrors is 0); -1 failed.
int CopyAnyFile(const char* sourceBoardPath, const char* destinationBoardPath,
                int suppressSourceErrors);

// Backs up and deletes every data file of the database. Returns the files deleted.
int BackupAndDeleteAllFiles();
// Copies the database into a new numbered directory on the USB drive. Returns the
// files copied, or -1.
int BackupDatabaseToFlashDrive();

// Calls `visit` with every split virtual-string number of the series that runs from
// `first`, jumps to the next hundred plus 1 after each unit above `lastUnit`, and ends
// at `last` (100..107, 201..207, ... for 100, 6, 1806).
template <typename Visit>
void ForEachSplitNumber(int first, int lastUnit, int last, Visit visit) {
  for (int n = first; n <= last;) {
    visit(n);
    n = (n % 100 > lastUnit) ? n / 100 * 100 + 101 : n + 1;
  }
}
