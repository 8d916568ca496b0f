#include "config/setup_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/datafile/atomic_file.h"
#include "common/datafile/file_ops.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/table_writers.h"
#include "common/platform/site_root.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/util/text.h"

namespace {

constexpr const char* kTag = "LoadSetupFile()";
constexpr int kControllerEntity = 1;

// The whole file and its terminator; one more byte tells an over-long file.
char g_text[kSetupFileMaxBytes + 2];
SetupSettings g_settings;
SetupReport g_report;

// A file that could not be moved out of the way is not read again while it is
// unchanged: without this it would be refused (or applied and rebooted) every pass.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified = {};
  bool Same(const struct stat& st) const {
    return st.st_dev == device && st.st_ino == inode && st.st_size == size &&
           st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
  }
  void Take(const struct stat& st) {
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    modified = st.st_mtim;
  }
};
FileIdentity g_stuck;

// An upload writes the file in place, line by line: the file is taken only once it
// has stood unchanged for the settle time, and, without its end line, for the longer
// quiet time (a file exported without one still comes in).
constexpr const char* kSetupEndLine = "$ End of setup";
int g_settleSeconds = kSetupSettleSeconds;
int g_quietSeconds = kSetupQuietSeconds;
FileIdentity g_watched;
int64_t g_watchedSince = 0;
bool g_waitShown = false;

// The data directory's room for the files of a setup (see setup_loader.h).
long long g_spaceMargin = kSetupSpaceMarginBytes;
bool g_waitingForSpace = false;
char g_appliedBackup[kPathBytes] = "";

int64_t RealSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec);
}

// The text ends with the end line of the export.
bool HasEndLine(const char* text, size_t length) {
  size_t end = length;
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  size_t start = end;
  while (start > 0 && text[start - 1] != '\n') --start;
  const size_t n = std::strlen(kSetupEndLine);
  return end - start >= n && std::strncmp(text + start, kSetupEndLine, n) == 0;
}

// Setup backups are "<base>.bakNN", NN 01..kMaxBackupNumber: the first free number, or,
// with all taken, the number of the oldest backup, which is removed to make room. The
// backup name goes to `kept`; the removed one (or "") to `dropped`. False when the
// file stays where it is.
bool RotateIntoBackup(const char* boardPath, char (&kept)[kPathBytes],
                      char (&dropped)[kPathBytes]) {
  kept[0] = dropped[0] = '\0';
  char path[kPathBytes];
  char directory[kPathBytes];
  if (!platform::SitePath(boardPath, path) || !platform::SitePath(kBackupDirectory, directory)) {
    return false;
  }
  platform::MakeDirectories(directory);
  const char* slash = std::strrchr(path, '/');
  char base[128];
  CopyString(base, slash != nullptr ? slash + 1 : path, sizeof(base));
  if (char* dot = std::strrchr(base, '.')) *dot = '\0';
  char oldest[kPathBytes] = "";
  struct timespec oldestTime = {};
  for (int n = 1; n <= kMaxBackupNumber && kept[0] == '\0'; ++n) {
    char name[kPathBytes + 144];
    const int length = std::snprintf(name, sizeof(name), "%s/%s.bak%02d", directory, base, n);
    if (length < 0 || static_cast<size_t>(length) >= kPathBytes) return false;
    struct stat st;
    if (lstat(name, &st) != 0) {
      CopyString(kept, name, sizeof(kept));
    } else if (oldest[0] == '\0' || st.st_ctim.tv_sec < oldestTime.tv_sec ||
               (st.st_ctim.tv_sec == oldestTime.tv_sec &&
                st.st_ctim.tv_nsec < oldestTime.tv_nsec)) {
      CopyString(oldest, name, sizeof(oldest));
      oldestTime = st.st_ctim;
    }
  }
  if (kept[0] == '\0') {
    if (unlink(oldest) != 0) {
      HandleError(errno, "Setup Backup Rotate", oldest, kTag);
      return false;
    }
    std::snprintf(dropped, sizeof(dropped), "%s", oldest);
    std::snprintf(kept, sizeof(kept), "%s", oldest);
  }
  if (rename(path, kept) != 0) {
    HandleError(errno, "Setup File Backup", path, kTag);
    kept[0] = '\0';
    return false;
  }
  SyncParentDirectory(kept);
  SyncParentDirectory(path);
  return true;
}

const char* BaseOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

const char* KindText(SetupProblemKind kind) {
  switch (kind) {
    case SetupProblemKind::kFileRefused: return "file refused";
    case SetupProblemKind::kValueRefused: return "value refused";
    case SetupProblemKind::kNotApplied: return "not applied";
    case SetupProblemKind::kSkipped: return "line skipped";
  }
  return "";
}

// Each problem on the console in full, and on the error (refusals) or debug queue.
void PrintReport(const char* name, const SetupReport& report) {
  for (int i = 0; i < report.count; ++i) {
    const SetupProblem& p = report.problems[i];
    char where[48] = "";
    if (p.key[0] != '\0' && p.line > 0) {
      std::snprintf(where, sizeof(where), ", key %s, line %d", p.key, p.line);
    } else if (p.key[0] != '\0') {
      std::snprintf(where, sizeof(where), ", key %s", p.key);
    } else if (p.line > 0) {
      std::snprintf(where, sizeof(where), ", line %d", p.line);
    }
    std::printf("%s Setup file '%s'%s: %s: %s\n\r", kTag, name, where, KindText(p.kind), p.text);
    if (p.kind == SetupProblemKind::kNotApplied) {
      LogDebugf("tq7main,Setup file %s%s: %.70s", name, where, p.text);
    } else {
      LogErrorf("tq7main,Setup file %s%s: %.70s", name, where, p.text);
    }
  }
  if (report.dropped > 0) {
    std::printf("%s Setup file '%s': %d more problem(s) not listed\n\r", kTag, name,
                report.dropped);
  }
}

// The first setup file present: its name and stat. False when there is none.
bool FindSetupFile(char (&boardPath)[kPathBytes], const char*& name, struct stat* st) {
  for (const char* candidate : kSetupFileNames) {
    std::snprintf(boardPath, sizeof(boardPath), "%s/%s", kDataDirectory, candidate);
    char path[kPathBytes];
    if (!platform::SitePath(boardPath, path)) continue;
    if (stat(path, st) == 0 && S_ISREG(st->st_mode)) {
      name = candidate;
      return true;
    }
  }
  return false;
}

// Reads the file whole into g_text. Its length, or -1 (reported into the report).
long ReadWhole(const char* boardPath) {
  char path[kPathBytes];
  if (!platform::SitePath(boardPath, path)) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    HandleError(errno, "Setup File Read", boardPath, kTag);
    g_report.Add(SetupProblemKind::kFileRefused, "", 0, "the file cannot be opened");
    return -1;
  }
  size_t length = 0;
  while (length < sizeof(g_text) - 1) {
    const ssize_t n = read(fd, g_text + length, sizeof(g_text) - 1 - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      HandleError(errno, "Setup File Read", boardPath, kTag);
      g_report.Add(SetupProblemKind::kFileRefused, "", 0, "the file cannot be read");
      close(fd);
      return -1;
    }
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  g_text[length] = '\0';
  if (!g_waitingForSpace) std::printf("%s fileHandle %d, fileLength %zu\n\r", kTag, fd, length);
  return static_cast<long>(length);
}

// Moves the file to the backup directory ("<base>.bakNN"). False when it stays. The
// backup's name (or "") goes to `kept`.
bool MoveToBackup(const char* boardPath, const char* name, const struct stat& st,
                  char (&kept)[kPathBytes]) {
  char dropped[kPathBytes];
  if (RotateIntoBackup(boardPath, kept, dropped)) {
    std::printf("%s Setup file '%s' moved to %s\n\r", kTag, name, kept);
    if (dropped[0] != '\0') {
      std::printf("%s the oldest setup backup %s was removed to make room\n\r", kTag,
                  BaseOf(dropped));
      LogEventf("System,Oldest setup backup %s removed to make room", BaseOf(dropped));
    }
    return true;
  }
  g_stuck.Take(st);
  HandleError(-1, "Setup File", "cannot move it to the backup directory", kTag);
  std::printf(
      "%s Setup file '%s' cannot be moved to %s; it is not read again until it "
      "changes\n\r",
      kTag, name, kBackupDirectory);
  return false;
}

// Room in the data directory for the data files of `settings`: the free space, then a
// test write. False with the reason in `why`.
bool DataDirectoryHasRoom(const SetupSettings& settings, char* why, size_t size) {
  char directory[kPathBytes];
  if (!platform::SitePath(kDataDirectory, directory)) {
    std::snprintf(why, size, "the data directory's name is too long");
    return false;
  }
  long long jars = 0;
  for (const SetupStringSettings& s : settings.strings) {
    if (s.jars.Given() && s.jars.value > 0) jars += s.jars.value;
  }
  const long long needed = jars * kSetupJarFileBytes + g_spaceMargin;
  struct statvfs fs;
  if (statvfs(directory, &fs) != 0) {
    std::snprintf(why, size, "statvfs(): %s", std::strerror(errno));
    return false;
  }
  const long long available = static_cast<long long>(fs.f_bavail) * fs.f_frsize;
  if (available < needed) {
    std::snprintf(why, size, "%lld KiB free, %lld KiB needed", available / 1024, needed / 1024);
    return false;
  }
  char probe[kPathBytes + 24];
  std::snprintf(probe, sizeof(probe), "%s/setup-space.tmp", directory);
  const int fd = open(probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::snprintf(why, size, "test write, open(): %s", std::strerror(errno));
    return false;
  }
  static const char zeros[4096] = {};
  bool written = true;
  for (size_t done = 0; written && done < kSetupProbeBytes;) {
    const ssize_t n = write(fd, zeros, sizeof(zeros));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (written && fsync(fd) != 0) written = false;
  const int error = errno;
  close(fd);
  unlink(probe);
  if (!written) {
    std::snprintf(why, size, "test write: %s", std::strerror(error));
    return false;
  }
  return true;
}

// The wait for room: reported when it begins and when it ends, not on every pass.
void WaitForSpace(CommonVolatileMemory* cvm, const char* name, const char* why) {
  cvm->ucSetupHeld = kSetupWaitsForSpace;
  if (g_waitingForSpace) return;
  g_waitingForSpace = true;
  std::printf(
      "%s Setup file '%s' not applied: no space for the data files (%s); left in place, "
      "applied once there is room\n\r",
      kTag, name, why);
  HandleError(ENOSPC, "Setup File", "no space for the data files", kTag);
  LogEventf("System,Setup file %s not applied: no space for the data files (%.60s); left in place",
            name, why);
}

void EndWaitForSpace(CommonVolatileMemory* cvm, const char* name) {
  if (cvm->ucSetupHeld == kSetupWaitsForSpace) cvm->ucSetupHeld = kSetupNotHeld;
  if (!g_waitingForSpace) return;
  g_waitingForSpace = false;
  if (name == nullptr) {
    std::printf("%s The setup file waiting for space is gone\n\r", kTag);
    LogEventf("System,Setup file waiting for space removed, not applied");
    return;
  }
  std::printf("%s Room for the data files again: setup file '%s' is applied\n\r", kTag, name);
  LogEventf("System,Setup file %s: room for the data files again, applied", name);
}

SetupLoad Refuse(const char* boardPath, const char* name, const struct stat& st) {
  PrintReport(name, g_report);
  HandleError(-1, "Setup File", "Invalid file", kTag);
  char kept[kPathBytes];
  if (MoveToBackup(boardPath, name, st, kept)) {
    LogEventf("System,Setup file %s refused, nothing changed; kept as backup/%s", name,
              BaseOf(kept));
  } else {
    LogEventf("System,Setup file %s refused, nothing changed; left in place", name);
  }
  return SetupLoad::kRefused;
}

SetupLoad Load(CommonVolatileMemory* cvm) {
  char boardPath[kPathBytes];
  const char* name = nullptr;
  struct stat st;
  if (!FindSetupFile(boardPath, name, &st)) {
    EndWaitForSpace(cvm, nullptr);
    return SetupLoad::kNothing;
  }
  if (g_stuck.Same(st)) return SetupLoad::kKept;
  g_stuck = FileIdentity();
  if (!g_watched.Same(st)) {
    g_watched.Take(st);
    g_watchedSince = RealSeconds();
    g_waitShown = false;
  }
  const int64_t unchanged = RealSeconds() - g_watchedSince;
  if (unchanged < g_settleSeconds) {
    if (!g_waitShown) {
      std::printf(
          "%s Setup file '%s' found (%lld bytes); taken once it has not changed for "
          "%d s\n\r",
          kTag, name, static_cast<long long>(st.st_size), g_settleSeconds);
      g_waitShown = true;
    }
    return SetupLoad::kNothing;
  }

  // A file waiting for room is read again on every pass, quietly.
  if (!g_waitingForSpace) {
    LogDebug("tq7main,Begin processing the setup file");
    std::printf("%s START\n\r", kTag);
  }
  g_report = SetupReport();
  if (st.st_size > static_cast<off_t>(kSetupFileMaxBytes)) {
    g_report.Add(SetupProblemKind::kFileRefused, "", 0,
                 "the file is %lld bytes long, at most %zu are read",
                 static_cast<long long>(st.st_size), kSetupFileMaxBytes);
    return Refuse(boardPath, name, st);
  }
  const long length = ReadWhole(boardPath);
  if (length < 0) return Refuse(boardPath, name, st);
  if (!HasEndLine(g_text, static_cast<size_t>(length)) && unchanged < g_quietSeconds) {
    std::printf(
        "%s Setup file '%s' has no '%s' line yet: still being written? Taken as it "
        "is once it has not changed for %d s\n\r",
        kTag, name, kSetupEndLine, g_quietSeconds);
    return SetupLoad::kNothing;
  }
  if (ParseSetupFile(g_text, static_cast<size_t>(length), &g_settings, &g_report) != 0) {
    return Refuse(boardPath, name, st);
  }

  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, kControllerEntity);
  if (entityRow == kNoRow) {
    std::printf("%s No controller entity: the setup file '%s' stays for the next pass\n\r", kTag,
                name);
    return SetupLoad::kKept;
  }
  // Applied, the files are rewritten and the controller restarts from them: without
  // room for them it would come back as before, the file gone.
  char why[96];
  if (!DataDirectoryHasRoom(g_settings, why, sizeof(why))) {
    WaitForSpace(cvm, name, why);
    return SetupLoad::kNoSpace;
  }
  EndWaitForSpace(cvm, name);
  // A discovery that began since the check of LoadSetupFile adds jars too: the file
  // stays in place for the next pass.
  if (!BeginSetupApply(cvm)) {
    std::printf("%s A discovery runs: the setup file '%s' stays for the next pass\n\r", kTag, name);
    return SetupLoad::kNothing;
  }
  // Out of the way before anything changes: a file left in place would be applied
  // again after the restart, and again.
  char kept[kPathBytes];
  if (!MoveToBackup(boardPath, name, st, kept)) {
    PrintReport(name, g_report);
    return SetupLoad::kKept;
  }
  CopyString(g_appliedBackup, kept, sizeof(g_appliedBackup));
  cvm->mibagentInitComplete = 0;
  ApplySetupSettings(g_settings, &g_report);
  PrintReport(name, g_report);

  ++ptrZulBatAgentObjects->usZulBatUpdateRequired;
  if (SegmentAttached(ptrEntityPhyObjects) && entityRow < kMaxEntities) {
    ++ptrEntityPhyObjects[entityRow].usEntPhysicalUpdateRequired;
  }
  LogDebug("tq7main,Setup File processed without error");
  ++cvm->exitAllLoops;
  cvm->uiControllerResetRequired = kControllerResetCode;
  std::printf("%s END\r\n", kTag);
  return SetupLoad::kApplied;
}

}  // namespace

void SetSetupSpaceMargin(long long bytes) { g_spaceMargin = bytes; }

const char* SetupAppliedBackup() { return g_appliedBackup; }

void SetSetupSettleSeconds(int settle, int quiet) {
  g_settleSeconds = settle;
  g_quietSeconds = quiet;
}

SetupLoad LoadSetupFile() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm) || !SegmentAttached(ptrZulBatAgentObjects)) return SetupLoad::kNothing;
  if (cvm->discovering != 0 || cvm->usSiteControllerInitComplete != kSiteControllerInitDone) {
    return SetupLoad::kNothing;
  }
  cvm->ucSetupState = 1;
  const SetupLoad result = Load(cvm);
  EndSetupApply(cvm);
  cvm->ucSetupState = 0;
  if (result == SetupLoad::kApplied) cvm->mibagentInitComplete = kTaskLoopRunning;
  return result;
}
