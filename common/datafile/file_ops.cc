/*
 * Carries out file operations for the data files: board paths are mapped to system paths through
 * platform::SitePath before any system call, and every public function gives up early when that
 * mapping fails. A file that fails its checks is moved aside by KeepCorruptCopy into a rotating
 * set of .badN copies. DeleteFile renames a file into the first free numbered .bakNN slot of the
 * backup directory, and ListBackupsNewestFirst finds those slots again, ordered by modification
 * time. Every copy, from BackupFile to the whole-database flash-drive backup, goes through
 * CopySystemFile, which syncs the destination before returning.
 */
#include "common/datafile/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/datafile/atomic_file.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/site_root.h"

namespace {

// Size of the stack buffer CopySystemFile reads and writes through, one block at a time.
constexpr size_t kCopyBlockBytes = 8192;

bool SystemPath(const char* boardPath, char (&path)[kPathBytes]) {
  return platform::SitePath(boardPath, path);
}

// stat follows links, so a dangling symlink counts as absent, and so does any stat failure, not
// only ENOENT.
bool Exists(const char* systemPath) {
  struct stat st;
  return stat(systemPath, &st) == 0;
}

// "string1" of ".../string1.d": no directory, no extension.
void BaseName(const char* path, char* base, size_t size) {
  // The last slash and then the last dot after it bound the name: "/x/string1.d" gives "string1"
  // and "a.b.c" gives "a.b"; a longer name is cut to size - 1 characters.
  const char* slash = std::strrchr(path, '/');
  const char* start = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(start, '.');
  size_t length = dot != nullptr ? static_cast<size_t>(dot - start) : std::strlen(start);
  if (length >= size) length = size - 1;
  std::memcpy(base, start, length);
  base[length] = '\0';
}

// The first free "<dir>/<base>.bakNN"; false when 01..98 are all taken.
bool FreeBackupName(const char* backupSystemDir, const char* base, char (&name)[kPathBytes]) {
  // Slots are tried from 1 upward, so a gap left by a removed backup is reused before a higher
  // number. A name that snprintf would truncate ends the search with false rather than being
  // checked.
  for (int n = 1; n <= kMaxBackupNumber; ++n) {
    const int length = std::snprintf(name, sizeof(name), "%s/%s.bak%02d", backupSystemDir, base, n);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(name)) return false;
    if (!Exists(name)) return true;
  }
  return false;
}

// Returns 0 on success, 1 when the source cannot be opened (reported only when
// suppressSourceErrors is 0), and HandleError's result or -1 on other failures. The destination is
// created or truncated.
int CopySystemFile(const char* source, const char* destination, int suppressSourceErrors) {
  const int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (suppressSourceErrors != 0) return 1;
    HandleError(errno, "File Copy - Open Source", source, "CopyAnyFile()");
    return 1;
  }
  const int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    HandleError(errno, "File Copy - Open Destination", destination, "CopyAnyFile()");
    close(in);
    return -1;
  }
  uint8_t block[kCopyBlockBytes];
  int result = 0;
  for (;;) {
    const ssize_t n = read(in, block, sizeof(block));
    // A read or write interrupted by a signal is retried, not treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = HandleError(errno, "File Copy - Read", source, "CopyAnyFile()");
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // Loops because write may accept only part of the block. A zero or failed write leaves done
    // short of n, and that is reported below.
    while (done < n) {
      const ssize_t w = write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    if (done != n) {
      result = HandleError(errno, "File Copy - Write", destination, "CopyAnyFile()");
      break;
    }
  }
  // Syncs only after every byte was copied, so a finished copy is on disk before the caller relies
  // on it.
  if (result == 0 && fsync(out) != 0) {
    result = HandleError(errno, "File Copy - Write", destination, "CopyAnyFile()");
  }
  close(in);
  close(out);
  return result;
}

// Turns the file type into an errno the caller's report can show: ELOOP for a link, EISDIR for a
// directory, EINVAL for anything else.
int NotRegularError(mode_t mode) {
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

}  // namespace

int OpenRegularFile(const char* systemPath) {
  // O_NOFOLLOW makes the open fail on a symlink in the last component, and O_NONBLOCK keeps a FIFO
  // from blocking the open. The type is then checked with fstat on the descriptor, so it is the
  // object actually opened that is checked.
  const int fd = open(systemPath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // errno is saved because close may overwrite it before the caller reads it.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = NotRegularError(st.st_mode);
    return -1;
  }
  return fd;
}

int CheckRegularOrMissing(const char* systemPath) {
  struct stat st;
  // lstat, so a symlink is judged as itself. A missing file passes, since the write will create
  // it.
  if (lstat(systemPath, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISREG(st.st_mode)) return 0;
  errno = NotRegularError(st.st_mode);
  return -1;
}

int KeepCorruptCopy(const char* boardPath, char (&kept)[kPathBytes]) {
  char path[kPathBytes];
  char directory[kPathBytes];
  // kept is emptied first, so on any failure the caller finds no path in it.
  kept[0] = '\0';
  if (!SystemPath(boardPath, path) || !SystemPath(kBackupDirectory, directory)) return -1;
  if (!Exists(directory) && !platform::MakeDirectories(directory)) {
    return HandleError(errno, "Create Directory", directory, "KeepCorruptCopy()");
  }
  char base[128];
  BaseName(path, base, sizeof(base));
  char older[kPathBytes];
  char newer[kPathBytes];
  // Rotates the older copies before the new one takes .bad1. With kKeptCorruptCopies of 3: .bad2
  // becomes .bad3 (replacing it), .bad1 becomes .bad2, then the file becomes .bad1. Rename
  // failures during the rotation are ignored.
  for (int n = kKeptCorruptCopies; n > 1; --n) {
    const int a = std::snprintf(older, sizeof(older), "%s/%s.bad%d", directory, base, n);
    const int b = std::snprintf(newer, sizeof(newer), "%s/%s.bad%d", directory, base, n - 1);
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= sizeof(older)) return -1;
    if (Exists(newer)) rename(newer, older);
  }
  const int length = std::snprintf(kept, sizeof(kept), "%s/%s.bad1", directory, base);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(kept) || rename(path, kept) != 0) {
    const int error = errno;
    kept[0] = '\0';
    return HandleError(error, "Keep Corrupt File", path, "KeepCorruptCopy()");
  }
  // Both directories are synced, so the move is recorded both where the file went and where it
  // left.
  SyncParentDirectory(kept);
  SyncParentDirectory(path);
  return 0;
}

int ListBackupsNewestFirst(const char* name, char (*paths)[kPathBytes], int capacity) {
  char directory[kPathBytes];
  // Returns how many paths it filled, newest first; 0 when capacity is not positive or a path
  // cannot be built.
  if (capacity <= 0 || !SystemPath(kBackupDirectory, directory)) return 0;
  char base[128];
  BaseName(name, base, sizeof(base));
  struct Found {
    struct timespec changed;
    int number;
  };
  Found found[kMaxBackupNumber];
  int count = 0;
  for (int n = 1; n <= kMaxBackupNumber; ++n) {
    char candidate[kPathBytes];
    const int length = std::snprintf(candidate, sizeof(candidate), "%s/%s.bak%02d", directory, base, n);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(candidate)) return 0;
    struct stat st;
    // Only regular files count; a link or directory with a backup name is skipped.
    if (lstat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found[count++] = Found{st.st_mtim, n};
  }
  // Insertion sort, newest first: at most 98 entries.
  for (int i = 1; i < count; ++i) {
    const Found f = found[i];
    int j = i;
    // Newer means a later modification time, seconds first and then nanoseconds; equal times put
    // the higher slot number first, so .bak07 comes before .bak03.
    auto newer = [](const Found& a, const Found& b) {
      if (a.changed.tv_sec != b.changed.tv_sec) return a.changed.tv_sec > b.changed.tv_sec;
      if (a.changed.tv_nsec != b.changed.tv_nsec) return a.changed.tv_nsec > b.changed.tv_nsec;
      return a.number > b.number;
    };
    while (j > 0 && newer(f, found[j - 1])) {
      found[j] = found[j - 1];
      --j;
    }
    found[j] = f;
  }
  // When more backups exist than capacity, the oldest are the ones left out.
  const int listed = count < capacity ? count : capacity;
  for (int i = 0; i < listed; ++i) {
    const int length =
        std::snprintf(paths[i], kPathBytes, "%s/%s.bak%02d", directory, base, found[i].number);
    if (length < 0) paths[i][0] = '\0';
  }
  return listed;
}

int CreateDirectory(const char* boardPath) {
  char path[kPathBytes];
  if (!SystemPath(boardPath, path)) return -1;
  return platform::MakeDirectories(path) ? 0 : -1;
}

int CheckIfDirectoryExists(const char* boardPath) {
  char path[kPathBytes];
  struct stat st;
  // 1 only when the path exists and is a directory; a link to a directory also counts.
  return SystemPath(boardPath, path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int FileExists(const char* boardPath) {
  char path[kPathBytes];
  return SystemPath(boardPath, path) && Exists(path) ? 1 : 0;
}

bool DataFilePath(const char* name, char (&path)[kPathBytes]) {
  char directory[kPathBytes];
  if (!SystemPath(kDataDirectory, directory)) return false;
  // A directory that cannot be created is only reported; the path is still built, and opening it
  // fails later.
  if (!Exists(directory) && !platform::MakeDirectories(directory)) {
    HandleError(errno, "Create Directory", directory, "DataFilePath()");
  }
  const int n = std::snprintf(path, sizeof(path), "%s/%s", directory, name);
  return n > 0 && static_cast<size_t>(n) < sizeof(path);
}

// Returns -1 when the file does not exist. Otherwise moves it into the first free backup slot;
// when every slot is taken it is unlinked, with a log entry.
int DeleteFile(const char* boardPath) {
  char path[kPathBytes];
  char backupDirectory[kPathBytes];
  if (!SystemPath(boardPath, path) || !SystemPath(kBackupDirectory, backupDirectory)) return -1;
  if (!Exists(path)) return -1;
  // If the directory still cannot be made, the rename below fails and is reported as a backup
  // error.
  if (!Exists(backupDirectory) && !platform::MakeDirectories(backupDirectory)) {
    HandleError(errno, "Create Directory", backupDirectory, "DeleteFile()");
  }
  char base[128];
  BaseName(path, base, sizeof(base));
  char backup[kPathBytes];
  if (!FreeBackupName(backupDirectory, base, backup)) {
    LogErrorf("%s Maximum backups for: '%s'", "DeleteFile()", boardPath);
    LogErrorf("%s File Deleted", "DeleteFile()");
    if (unlink(path) != 0) return HandleError(errno, "File Delete", path, "DeleteFile()");
    SyncParentDirectory(path);
    return 0;
  }
  if (rename(path, backup) != 0) return HandleError(errno, "File Backup", path, "DeleteFile()");
  SyncParentDirectory(backup);
  SyncParentDirectory(path);
  return 0;
}

// Unlike DeleteFile, copies sourceDirectory/name into a backup slot and leaves the source in
// place.
int BackupFile(const char* name, const char* sourceDirectory, const char* backupDirectory) {
  char source[kPathBytes];
  char directory[kPathBytes];
  char boardSource[kPathBytes];
  const int n = std::snprintf(boardSource, sizeof(boardSource), "%s/%s", sourceDirectory, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(boardSource)) return -1;
  if (!SystemPath(boardSource, source) || !SystemPath(backupDirectory, directory)) return -1;
  if (!Exists(directory) && !platform::MakeDirectories(directory)) {
    return HandleError(errno, "Create Directory", directory, "BackupFile()");
  }
  char base[128];
  BaseName(name, base, sizeof(base));
  char backup[kPathBytes];
  if (!FreeBackupName(directory, base, backup)) {
    return HandleError(-1, "Number of Files exceeded - Backup", name, "BackupFile()");
  }
  // A source that cannot be opened (CopySystemFile's 1) is also -1 here.
  return CopySystemFile(source, backup, 0) == 0 ? 0 : -1;
}

int CopyAnyFile(const char* sourceBoardPath, const char* destinationBoardPath,
                int suppressSourceErrors) {
  char source[kPathBytes];
  char destination[kPathBytes];
  if (!SystemPath(sourceBoardPath, source) || !SystemPath(destinationBoardPath, destination)) {
    return -1;
  }
  // Passes on CopySystemFile's result unchanged, including 1 for an unopenable source.
  return CopySystemFile(source, destination, suppressSourceErrors);
}

namespace {

// Data files of the whole database, by family, for deletion and the USB backup.
struct NumberedFamily {
  const char* pattern;
  int first;
  int last;
};

bool DataBoardPath(const char* name, char (&path)[kPathBytes]) {
  const int n = std::snprintf(path, sizeof(path), "%s/%s", kDataDirectory, name);
  return n > 0 && static_cast<size_t>(n) < sizeof(path);
}

// Counts as 1 only when the file existed and DeleteFile moved or removed it; a missing file is 0,
// not a failure.
int DeleteIfPresent(const char* name) {
  char path[kPathBytes];
  if (!DataBoardPath(name, path) || FileExists(path) == 0) return 0;
  return DeleteFile(path) == 0 ? 1 : 0;
}

template <typename Visit>
void ForEachNumbered(const NumberedFamily* families, size_t count, Visit visit) {
  char name[64];
  for (size_t f = 0; f < count; ++f) {
    for (int n = families[f].first; n <= families[f].last; ++n) {
      // name holds 63 characters, so a longer formatted name is truncated.
      std::snprintf(name, sizeof(name), families[f].pattern, n);
      visit(name);
    }
  }
}

// Each family expands to every number in first..last inclusive, for example rim1.d through rim4.d.
constexpr NumberedFamily kRemoteUnitFiles[] = {
    {"rim%d.d", 1, 4}, {"rom%d.d", 1, 4}, {"ccs%d.d", 1, 6}, {"ugm%d.d", 1, 2}, {"mbi%d.d", 1, 4}};

}  // namespace

// Returns how many files were moved into backup or deleted; each goes through DeleteFile, so
// backup slots apply.
int BackupAndDeleteAllFiles() {
  LogDebug("user,Delete all database files");
  int deleted = 0;
  char name[64];
  deleted += DeleteIfPresent("miscData.d");
  deleted += DeleteIfPresent("dranel.d");
  const NumberedFamily first[] = {{"string%d.d", 1, 18}, {"bank%d.d", 1, 6}};
  ForEachNumbered(first, 2, [&](const char* n) { deleted += DeleteIfPresent(n); });
  for (char letter = 'A'; letter <= 'C'; ++letter) {
    std::snprintf(name, sizeof(name), "vstring%c.d", letter);
    deleted += DeleteIfPresent(name);
  }
  ForEachSplitNumber(100, 6, 1806, [&](int n) {
    std::snprintf(name, sizeof(name), "vstring%d.d", n);
    deleted += DeleteIfPresent(name);
  });
  ForEachNumbered(kRemoteUnitFiles, 5, [&](const char* n) { deleted += DeleteIfPresent(n); });
  deleted += DeleteIfPresent("thermalink.d");
  const NumberedFamily groups[] = {{"group%d.d", 1, 6}};
  ForEachNumbered(groups, 1, [&](const char* n) { deleted += DeleteIfPresent(n); });
  return deleted;
}

int BackupDatabaseToFlashDrive() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // -1 when the shared segment is not attached or no flash drive path is set.
  if (!SegmentAttached(cvm) || cvm->flashDrivePath[0] == '\0') return -1;
  char drive[80];
  std::snprintf(drive, sizeof(drive), "%.63s", cvm->flashDrivePath);
  char base[kPathBytes];
  // The folder is named from the last three MAC bytes in hex: bytes 1A 2B 3C give
  // "MA1A2B3C/backup".
  std::snprintf(base, sizeof(base), "%s/MA%02X%02X%02X/backup", drive, cvm->mac[3], cvm->mac[4],
                cvm->mac[5]);
  if (CheckIfDirectoryExists(base) == 0 && CreateDirectory(base) != 0) {
    return HandleError(errno, "Create Directory", base, "BackupDatabaseToFlashDrive()");
  }
  char target[kPathBytes] = {};
  // Takes the first back001 to back998 that is neither a directory nor a file. When none is free,
  // target stays empty and the error below is reported.
  for (int n = 1; n <= 998 && target[0] == '\0'; ++n) {
    char candidate[kPathBytes];
    const int length = std::snprintf(candidate, sizeof(candidate), "%s/back%03d", base, n);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(candidate)) break;
    if (CheckIfDirectoryExists(candidate) == 0 && FileExists(candidate) == 0) {
      std::memcpy(target, candidate, sizeof(target));
    }
  }
  if (target[0] == '\0' || CreateDirectory(target) != 0) {
    return HandleError(errno, "Create Directory", base, "BackupDatabaseToFlashDrive()");
  }
  LogDebugf("Backup database to FlashDrive, %s", target);
  std::printf("Backup to '%s'\n\r", target);

  int copied = 0;
  bool failed = false;
  // mustSucceed: strings, virtual strings and remote units end the backup on a failure.
  auto copy = [&](const char* directory, const char* name, bool mustSucceed) {
    if (failed) return;
    char source[kPathBytes];
    char destination[kPathBytes];
    const int a = std::snprintf(source, sizeof(source), "%s/%s", directory, name);
    const int b = std::snprintf(destination, sizeof(destination), "%s/%s", target, name);
    // A destination name that would be truncated is skipped, and it ends the backup only for a
    // must-succeed file.
    if (a < 0 || b < 0 || static_cast<size_t>(b) >= sizeof(destination)) {
      failed = mustSucceed;
      return;
    }
    // Source errors are suppressed, so an absent file returns 1: it is neither counted nor a
    // failure.
    const int result = CopyAnyFile(source, destination, 1);
    if (result == 0) ++copied;
    if (result < 0 && mustSucceed) failed = true;
  };
  char name[64];
  copy(kDataDirectory, "miscData.d", false);
  // Every string a site can have, not only the first two: a backup that leaves out
  // configured strings loses them.
  for (int s = 1; s <= kMaxStrings; ++s) {
    std::snprintf(name, sizeof(name), "string%d.d", s);
    copy(kDataDirectory, name, true);
  }
  for (char letter = 'A'; letter <= 'C'; ++letter) {
    std::snprintf(name, sizeof(name), "vstring%c.d", letter);
    copy(kDataDirectory, name, true);
  }
  ForEachSplitNumber(100, 20, 1816, [&](int n) {
    std::snprintf(name, sizeof(name), "vstring%d.d", n);
    copy(kDataDirectory, name, true);
  });
  ForEachNumbered(kRemoteUnitFiles, 5, [&](const char* n) { copy(kDataDirectory, n, true); });
  copy(kDataDirectory, "thermalink.d", false);
  const NumberedFamily rest[] = {{"group%d.d", 1, 6}, {"bank%d.d", 1, 6}};
  ForEachNumbered(rest, 2, [&](const char* n) { copy(kDataDirectory, n, false); });
  copy(kDnp3Directory, "dnp3Data.d", false);
  copy(kDnp3Directory, "dnp3map.csv", false);
  // The number of files copied, or -1 once a must-succeed copy failed; every copy after that
  // failure is skipped.
  return failed ? -1 : copied;
}
