#include "config/config_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/datafile/atomic_file.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/site_root.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"
#include "common/util/date_time.h"
#include "common/util/text.h"

const ConfigFileEntry kConfigFiles[] = {
    {"ipv4", "/home/admin/conf/ipv4.conf", "/home/admin/conf/backup/ipv4.conf"},
    {"ipv6", "/home/admin/conf/ipv6.conf", "/home/admin/conf/backup/ipv6conf"},
    {"resolv", "/etc/resolv.conf", "/home/admin/conf/backup/resolv.conf"},
    {"interfaces", "/etc/network/interfaces", "/home/admin/conf/backup/interfaces"},
    {"timezone", "/home/admin/conf/timezone.conf", "/home/admin/conf/backup/timezone.conf"},
    {"fwserv", "/home/admin/conf/fwserv.conf", "/home/admin/conf/backup/fwserv.conf"},
    {"mail", "/home/admin/conf/mail.conf", "/home/admin/conf/backup/mail.conf"},
};
const int kConfigFileCount = static_cast<int>(sizeof(kConfigFiles) / sizeof(kConfigFiles[0]));

namespace {

constexpr size_t kPathSize = 512;
constexpr const char* kRevisionFormat = "#!# Revised %s by ZUL TQ7Config\n";
constexpr const char* kRevisionPrefix = "#!# Revised ";

// One input and one output buffer for the whole process (one file at a time). The
// extra byte keeps the input terminated for the string functions of the callers.
char g_inputBuffer[kConfigBufferSize + 1];
char g_outputBuffer[kConfigBufferSize + 1];
// The file as it stands under the writers' lock, which the changes of a list are
// carried over to; too large for a daemon's stack.
ConfigParamList g_current;
int g_lockWaitMs = kConfigLockWaitMs;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A byte no text file line holds: a control character other than tab, or DEL.
bool IsBinary(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

void ClearValue(Value* value) { std::memset(value, 0, sizeof(*value)); }

// Stores text as a value: numeric when it is only decimal digits that fit 32 bits.
void StoreValue(Value* value, const char* text, size_t length) {
  ClearValue(value);
  if (length > static_cast<size_t>(kConfigTextLength)) length = kConfigTextLength;
  std::memcpy(value->stringValue, text, length);
  value->stringValue[length] = '\0';
  value->valid = 1;
  value->valueType = vt_string;
  int64_t number = 0;
  bool digits = length > 0;
  for (size_t i = 0; i < length && digits; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      digits = false;
    } else {
      number = number * 10 + (c - '0');
      if (number > INT32_MAX) digits = false;
    }
  }
  if (digits) {
    value->valueType = vt_integer;
    value->numberValue = static_cast<int32_t>(number);
  }
}

bool IsBlankText(const char* text) {
  while (*text == ' ') ++text;
  return *text == '\0';
}

// The value a rewrite writes at position i, or null. A blank new value removes the
// value (the menu's "enter a space").
const Value* EffectiveValue(const ConfigParameter& p, int i) {
  if (p.newValue[i].valid != 0)
    return IsBlankText(p.newValue[i].stringValue) ? nullptr : &p.newValue[i];
  if (p.oldValue[i].valid != 0) return &p.oldValue[i];
  return nullptr;
}

// Quotes open and close a part of a value; an unclosed one would take the values
// after it into this one.
bool BalancedQuotes(const char* text) {
  int quotes = 0;
  for (; *text != '\0'; ++text) quotes += *text == '"' ? 1 : 0;
  return quotes % 2 == 0;
}

// Length of the line a rewrite writes for the key, without its line end.
size_t RebuiltLineLength(const ConfigParameter& p) {
  size_t length = (p.markedForDeletion != 0 ? 1 : 0) + std::strlen(p.paramKey);
  for (int i = 0; i < kConfigMaxValues; ++i) {
    const Value* v = EffectiveValue(p, i);
    if (v != nullptr) length += 1 + std::strlen(v->stringValue);
  }
  if (p.restOffset > 0) length += 1 + std::strlen(p.paramString + p.restOffset);
  return length;
}

void ReportLine(const ConfigParamList* list, int line, const char* what) {
  std::printf("DeconstructConfigFile() %s line %d: %s\n\r", list->readFileName, line, what);
}

// Parses one key line (at most kConfigTextLength characters, no line end) into `p`.
void ParseKeyLine(const ConfigParamList* list, int lineNumber, const char* line, size_t length,
                  ConfigParameter* p) {
  std::memcpy(p->paramString, line, length);
  p->paramString[length] = '\0';
  const char delimiter = list->keyDelimiter;
  size_t i = 0;
  while (i < length && line[i] == ' ') ++i;
  const size_t keyStart = i;
  while (i < length && line[i] != delimiter) ++i;
  std::memcpy(p->paramKey, line + keyStart, i - keyStart);
  p->paramKey[i - keyStart] = '\0';

  int count = 0;
  char value[kConfigTextLength + 1];
  for (;;) {
    while (i < length && line[i] == ' ') ++i;
    if (i >= length) break;
    if (count == kConfigMaxValues) {
      p->restOffset = static_cast<int32_t>(i);
      char what[160];
      std::snprintf(what, sizeof(what),
                    "key %s has more than %d values, the rest is kept as it stands", p->paramKey,
                    kConfigMaxValues);
      ReportLine(list, lineNumber, what);
      break;
    }
    size_t n = 0;
    bool quoted = false;
    while (i < length) {
      const char c = line[i];
      if (c == ' ' && !quoted) break;
      if (c == '"') quoted = !quoted;
      value[n++] = c;
      ++i;
    }
    StoreValue(&p->oldValue[count], value, n);
    ++count;
  }
  p->oldValues = count;
}

void CopyName(char* destination, const char* source) {
  CopyString(destination, source != nullptr ? source : "", kConfigFileNameLength + 1);
}

bool FitsName(const char* name) {
  return name == nullptr || std::strlen(name) <= static_cast<size_t>(kConfigFileNameLength);
}

bool ValidRow(const ConfigParamList* list, int row) {
  return list != nullptr && row >= 0 && row < list->keys && row < kConfigMaxKeys;
}

bool ValidIndex(int index) { return index >= 0 && index < kConfigMaxValues; }

void MarkConfigFileOpen(uint8_t open) {
  if (SegmentAttached(ptrCommonVolatileMemory)) ptrCommonVolatileMemory->ucConfigFileOpen = open;
}

// Output builder that stops at the buffer's end instead of running past it.
struct Output {
  char* buffer;
  size_t capacity;
  size_t used;
  bool overflow;

  void Put(const char* text, size_t length) {
    if (overflow || length > capacity - used) {
      overflow = true;
      return;
    }
    std::memcpy(buffer + used, text, length);
    used += length;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Put(char c) { Put(&c, 1); }
  bool EndsLine() const { return used == 0 || buffer[used - 1] == '\n'; }
};

// The first byte after the revision notes that open the text.
const char* SkipRevisionNotes(const char* text, const char* end) {
  const size_t prefixLength = std::strlen(kRevisionPrefix);
  while (static_cast<size_t>(end - text) >= prefixLength &&
         std::memcmp(text, kRevisionPrefix, prefixLength) == 0) {
    const char* newline =
        static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
    text = newline != nullptr ? newline + 1 : end;
  }
  return text;
}

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Copies a file for a backup when a hard link cannot be made (another file system).
bool CopyForBackup(const char* source, const char* destination) {
  const int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int saved = errno;
    close(in);
    errno = saved;
    return false;
  }
  char block[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  const int saved = errno;
  if (fsync(out) != 0) ok = false;
  close(out);
  close(in);
  if (!ok) {
    unlink(destination);
    errno = saved != 0 ? saved : EIO;
  }
  return ok;
}

// Keeps the present file as "<base>.bakNN" (the first free number). The file stays
// where it is until the new one replaces it, so a power cut never leaves the name
// without a file.
void BackUpConfigFile(const ConfigParamList* list, const char* filePath) {
  char directory[kPathSize];
  if (platform::SitePath(kConfigBackupDirectory, directory)) {
    char parent[kPathSize];
    platform::SitePath(kConfigDirectory, parent);
    platform::MakeDirectories(parent);
    if (mkdir(directory, 0777) != 0 && errno != EEXIST) {
      HandleError(errno, "Creating Backup Folder", directory, "ReconstructConfigFile()");
    }
  }
  if (!Exists(filePath)) return;  // a new file has nothing to keep

  const char* base = list->backupFileName[0] != '\0' ? list->backupFileName : list->readFileName;
  char basePath[kPathSize];
  if (!platform::SitePath(base, basePath)) return;
  char backup[kPathSize + 8];
  bool found = false;
  for (int n = 1; n <= kConfigMaxBackups && !found; ++n) {
    std::snprintf(backup, sizeof(backup), "%s.bak%02d", basePath, n);
    found = !Exists(backup);
  }
  if (!found) {
    std::printf("ReconstructConfigFile() all %d backups of %s exist, no backup taken\n\r",
                kConfigMaxBackups, base);
    return;
  }
  std::printf("Writing Backup file: %s\n\r", backup);
  if (link(filePath, backup) == 0) return;
  const int linkError = errno;
  if (linkError == EXDEV || linkError == EPERM) {
    // No hard link across file systems (or on this one): a copy will do.
    if (CopyForBackup(filePath, backup)) return;
    HandleError(errno, "File Backup Copy", backup, "ReconstructConfigFile()");
    return;
  }
  HandleError(linkError, "File Backup Link", backup, "ReconstructConfigFile()");
}

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The writers' lock of one file: flock on "<file>.lock" beside it, which every writer
// of the file takes (siteconf, main, mibagent), so a rewrite reads and replaces the
// file without another writer in between. The lock file itself is never replaced.
class WriterLock {
 public:
  ~WriterLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  // 0 taken; kConfigBusy when another writer held it for longer than the wait; -1 when
  // no lock file can be opened (errno set).
  int Take(const char* filePath) {
    char lockPath[kPathSize + 8];
    std::snprintf(lockPath, sizeof(lockPath), "%s.lock", filePath);
    fd_ = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A read-only directory may still hold the lock file of an earlier writer.
    if (fd_ < 0) fd_ = open(lockPath, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return -1;
    const int64_t deadline = MonotonicMs() + g_lockWaitMs;
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
      if (errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (MonotonicMs() >= deadline) return kConfigBusy;
      const struct timespec pause = {0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }

 private:
  int fd_ = -1;
};

// Row of the n-th (0-based) key equal to `key` read from the file, or -1.
int FindOccurrence(const ConfigParamList* list, const char* key, int n) {
  for (int row = 0; row < list->keys && row < kConfigMaxKeys; ++row) {
    const ConfigParameter& p = list->param[row];
    if (p.paramPtr != nullptr && std::strcmp(p.paramKey, key) == 0 && n-- == 0) return row;
  }
  return -1;
}

// Carries the changes of `from` (read earlier) over to `to` (the file as it stands
// now): a changed or removed key changes the same occurrence of the key in `to`; a key
// another writer removed meanwhile, or one added in memory, is added. What the other
// writers changed in the other keys stays. False when `to` has no room for a key.
bool CarryChanges(const ConfigParamList& from, ConfigParamList* to) {
  for (int row = 0; row < from.keys && row < kConfigMaxKeys; ++row) {
    const ConfigParameter& p = from.param[row];
    const bool added = p.paramPtr == nullptr;
    if (!added && p.newValues == 0 && p.markedForDeletion == 0) continue;
    int occurrence = 0;
    for (int before = 0; before < row && !added; ++before) {
      const ConfigParameter& q = from.param[before];
      if (q.paramPtr != nullptr && std::strcmp(q.paramKey, p.paramKey) == 0) ++occurrence;
    }
    int target = FindOccurrence(to, p.paramKey, added ? 0 : occurrence);
    if (target < 0) {
      target = AddConfigKey(to, p.paramKey);
      if (target < 0) return false;
      std::memcpy(to->param[target].oldValue, p.oldValue, sizeof(p.oldValue));
    }
    ConfigParameter& q = to->param[target];
    for (int i = 0; i < kConfigMaxValues; ++i) {
      if (p.newValue[i].valid != 0) q.newValue[i] = p.newValue[i];
    }
    q.newValues = p.newValues > 0 ? p.newValues : q.newValues;
    if (added && q.newValues == 0) q.newValues = 1;
    q.markedForDeletion = p.markedForDeletion;
  }
  to->cChangesMade = from.cChangesMade > 0 ? from.cChangesMade : 1;
  return true;
}

void NoteAsRead(ConfigParamList* list, const struct stat* st) {
  list->readInode = st != nullptr ? static_cast<uint64_t>(st->st_ino) : 0;
  list->readSize = st != nullptr ? static_cast<int64_t>(st->st_size) : 0;
  list->readModifiedNs =
      st != nullptr ? static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec
                    : 0;
}

// The file is still the one the list was read from (or still missing).
bool SameAsRead(const ConfigParamList& list, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return list.readInode == 0 && list.readSize == 0;
  const int64_t modified =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return static_cast<uint64_t>(st.st_ino) == list.readInode &&
         static_cast<int64_t>(st.st_size) == list.readSize && modified == list.readModifiedNs;
}

}  // namespace

void SetConfigLockWait(int milliseconds) { g_lockWaitMs = milliseconds > 0 ? milliseconds : 0; }

const ConfigFileEntry* FindConfigFile(const char* shortName) {
  if (shortName == nullptr) return nullptr;
  for (int i = 0; i < kConfigFileCount; ++i) {
    if (std::strcmp(kConfigFiles[i].shortName, shortName) == 0) return &kConfigFiles[i];
  }
  return nullptr;
}

int InitConfigFile(ConfigParamList* list, const char* fileName, const char* backupFileName,
                   FileType fileType) {
  if (list == nullptr) return -1;
  std::memset(list, 0, sizeof(*list));
  list->fileType = fileType;
  list->bufferSize = kConfigBufferSize;
  list->inputBuffer = g_inputBuffer;
  list->outputBuffer = g_outputBuffer;
  list->keyDelimiter = ' ';
  if (!FitsName(fileName) || !FitsName(backupFileName)) {
    std::printf("InitConfigFile() file name longer than %d characters\n\r", kConfigFileNameLength);
    return -1;
  }
  CopyName(list->readFileName, fileName);
  CopyName(list->writeFileName, fileName);
  CopyName(list->backupFileName, backupFileName);
  return 0;
}

void ParseConfigBuffer(ConfigParamList* list) {
  list->keys = 0;
  std::memset(list->param, 0, sizeof(list->param));
  const char* text = list->inputBuffer;
  const char* end = text + list->inputLength;
  int lineNumber = 0;
  for (const char* line = text; line < end;) {
    ++lineNumber;
    const char* newline =
        static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* next = newline != nullptr ? newline + 1 : end;
    const char* contentEnd = newline != nullptr ? newline : end;
    if (contentEnd > line && contentEnd[-1] == '\r') --contentEnd;
    const size_t length = static_cast<size_t>(contentEnd - line);
    const char* current = line;
    line = next;

    size_t first = 0;
    while (first < length && IsBlank(current[first])) ++first;
    if (first == length || current[first] == '#') continue;  // comment or blank

    bool binary = false;
    for (size_t i = 0; i < length && !binary; ++i)
      binary = IsBinary(static_cast<unsigned char>(current[i]));
    if (binary) {
      ReportLine(list, lineNumber, "not text (control or NUL bytes), kept as it stands");
      continue;
    }
    // A longer line cannot be held whole: reading its head as a key would split the
    // line in two on the next rewrite.
    if (length > static_cast<size_t>(kConfigTextLength)) {
      ReportLine(list, lineNumber, "longer than 100 characters, kept as it stands");
      continue;
    }
    if (list->keys >= kConfigMaxKeys) {
      std::printf("Too many Keys \n\r");
      ReportLine(list, lineNumber, "more than 100 keys, the rest of the file is kept as it stands");
      break;
    }
    ConfigParameter* p = &list->param[list->keys];
    ParseKeyLine(list, lineNumber, current, length, p);
    p->paramPtr = current;
    p->nextLinePtr = next;
    ++list->keys;
  }
}

int DeconstructConfigFile(ConfigParamList* list, int skipFileRead) {
  if (list == nullptr) return -1;
  if (list->fileType == ft_miscData) return 0;
  if (skipFileRead != 0) {
    if (list->inputLength <= 0) {
      std::printf("Existing File Length Error\n\r");
      return -1;
    }
  } else {
    list->fileTruncated = 0;
    if (ReadConfigFile(list) < 0) list->inputLength = 0;
  }
  ParseConfigBuffer(list);
  return 0;
}

int FindKeyInConfigListStartingWithRow(const ConfigParamList* list, const char* key, int startRow) {
  if (list == nullptr || key == nullptr || startRow < 0) return -1;
  for (int row = startRow; row < list->keys && row < kConfigMaxKeys; ++row) {
    if (std::strcmp(list->param[row].paramKey, key) == 0) return row;
  }
  return -1;
}

int FindKeyInConfigList(const ConfigParamList* list, const char* key) {
  return FindKeyInConfigListStartingWithRow(list, key, 0);
}

const char* GetStringValueFromConfigList(const ConfigParamList* list, int row, int index) {
  if (!ValidRow(list, row) || !ValidIndex(index)) return nullptr;
  const Value& v = list->param[row].oldValue[index];
  return v.valid != 0 ? v.stringValue : nullptr;
}

int32_t GetNumberValueFromConfigList(const ConfigParamList* list, int row, int index) {
  if (!ValidRow(list, row) || !ValidIndex(index)) return kConfigNoNumber;
  const Value& v = list->param[row].oldValue[index];
  return v.valid != 0 && v.valueType == vt_integer ? v.numberValue : kConfigNoNumber;
}

int GetEnabledFromConfigList(ConfigParamList* list, int row, int index) {
  if (!ValidRow(list, row) || !ValidIndex(index)) return 0;
  Value& v = list->param[row].oldValue[index];
  if (v.valid == 0) return 0;
  for (char* c = v.stringValue; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  return std::strcmp(v.stringValue, "enable") == 0 || std::strcmp(v.stringValue, "enabled") == 0
             ? 1
             : 0;
}

int GetConfigString(const ConfigParamList* list, const char* key, char* destination, size_t size) {
  if (list == nullptr || key == nullptr || destination == nullptr || size == 0) return -1;
  const int row = FindKeyInConfigList(list, key);
  if (row < 0) return -1;
  const Value& v = list->param[row].oldValue[0];
  CopyString(destination, v.valid != 0 ? v.stringValue : " ", size);
  return 0;
}

int SetConfigValue(ConfigParamList* list, int row, int index, const char* text) {
  if (!ValidRow(list, row) || !ValidIndex(index) || text == nullptr) return -1;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kConfigTextLength)) {
    std::printf("SetConfigValue() value longer than %d characters refused\n\r", kConfigTextLength);
    return -1;
  }
  // A line break inside a value would start a line of its own in the file.
  for (size_t i = 0; i < length; ++i) {
    if (IsBinary(static_cast<unsigned char>(text[i])) || text[i] == '\t') {
      std::printf("SetConfigValue() value with a control character refused\n\r");
      return -1;
    }
  }
  if (!BalancedQuotes(text)) {
    std::printf("SetConfigValue() value with an unclosed quote refused\n\r");
    return -1;
  }
  ConfigParameter* p = &list->param[row];
  const Value saved = p->newValue[index];
  StoreValue(&p->newValue[index], text, length);
  if (RebuiltLineLength(*p) > static_cast<size_t>(kConfigTextLength)) {
    p->newValue[index] = saved;
    std::printf("SetConfigValue() key %s would be longer than %d characters, refused\n\r",
                p->paramKey, kConfigTextLength);
    return -1;
  }
  if (saved.valid == 0) ++p->newValues;
  ++list->cChangesMade;
  return 0;
}

int ChangeConfigValueIfDifferent(ConfigParamList* list, int row, int index, const char* text) {
  if (!ValidRow(list, row) || !ValidIndex(index) || text == nullptr) return -1;
  const Value& old = list->param[row].oldValue[index];
  if (old.valid != 0 && std::strcmp(old.stringValue, text) == 0) return 0;
  return SetConfigValue(list, row, index, text) == 0 ? 1 : -1;
}

int HandleEnableOrDisable(ConfigParamList* list, int row, int type) {
  if (type != 1 && type != 2) return -1;
  return SetConfigValue(list, row, 0, type == 1 ? "Enable" : "Disable");
}

int AddConfigKey(ConfigParamList* list, const char* key) {
  if (list == nullptr || key == nullptr || key[0] == '\0' || key[0] == '#') return -1;
  if (list->keys >= kConfigMaxKeys) {
    std::printf("Too many Keys \n\r");
    return -1;
  }
  const size_t length = std::strlen(key);
  if (length > static_cast<size_t>(kConfigTextLength)) return -1;
  for (size_t i = 0; i < length; ++i) {
    if (key[i] == ' ' || IsBinary(static_cast<unsigned char>(key[i]))) return -1;
  }
  ConfigParameter* p = &list->param[list->keys];
  std::memset(p, 0, sizeof(*p));
  std::memcpy(p->paramKey, key, length + 1);
  std::memcpy(p->paramString, key, length + 1);
  ++list->cChangesMade;
  return list->keys++;
}

int BuildConfigOutput(ConfigParamList* list, const char* revisionTime) {
  Output out{list->outputBuffer, static_cast<size_t>(kConfigBufferSize), 0, false};
  char revision[96];
  std::snprintf(revision, sizeof(revision), kRevisionFormat, revisionTime);
  out.Put(revision);

  const char* text = list->inputBuffer;
  const char* end = text + (list->inputLength > 0 ? list->inputLength : 0);
  // The new note replaces the notes of earlier rewrites: one more line per change
  // would fill the buffer after a few hundred changes and lock the file.
  const char* copied = SkipRevisionNotes(text, end);  // text before this has been written
  for (int row = 0; row < list->keys && row < kConfigMaxKeys; ++row) {
    const ConfigParameter& p = list->param[row];
    if (p.paramPtr != nullptr) {
      out.Put(copied, static_cast<size_t>(p.paramPtr - copied));
      copied = p.nextLinePtr;
      if (p.newValues == 0 && p.markedForDeletion == 0) {
        // Untouched: the line as it stands, spacing and line end included.
        out.Put(p.paramPtr, static_cast<size_t>(p.nextLinePtr - p.paramPtr));
        continue;
      }
    } else {
      out.Put(copied, static_cast<size_t>(end - copied));
      copied = end;
      if (!out.EndsLine()) out.Put('\n');
    }
    if (p.markedForDeletion != 0) out.Put('#');
    out.Put(p.paramKey);
    bool first = true;
    for (int i = 0; i < kConfigMaxValues; ++i) {
      const Value* v = EffectiveValue(p, i);
      if (v == nullptr) continue;
      out.Put(first ? list->keyDelimiter : ' ');
      out.Put(v->stringValue);
      first = false;
    }
    if (p.restOffset > 0) {
      out.Put(' ');
      out.Put(p.paramString + p.restOffset);
    }
    const bool crlf = p.paramPtr != nullptr && p.nextLinePtr - p.paramPtr >= 2 &&
                      p.nextLinePtr[-1] == '\n' && p.nextLinePtr[-2] == '\r';
    out.Put(crlf ? "\r\n" : "\n");
  }
  out.Put(copied, static_cast<size_t>(end - copied));
  if (out.overflow) {
    list->outputLength = 0;
    return -1;
  }
  list->outputLength = static_cast<int32_t>(out.used);
  list->outputBuffer[out.used] = '\0';
  return 0;
}

int ReconstructConfigFile(ConfigParamList* list) {
  if (list == nullptr) return -1;
  if (list->fileType == ft_miscData || list->fileType == ft_dnp3Data) return 0;
  char path[kPathSize];
  if (!platform::SitePath(list->writeFileName, path)) return -1;
  char parent[kPathSize];
  CopyString(parent, path, sizeof(parent));
  char* slash = std::strrchr(parent, '/');
  if (slash != nullptr && slash != parent) {
    *slash = '\0';
    platform::MakeDirectories(parent);
  }
  WriterLock lock;
  const int locked = lock.Take(path);
  if (locked == kConfigBusy) {
    std::printf("%s is being rewritten by another writer, not rewritten now\n\r",
                list->writeFileName);
    return kConfigBusy;
  }
  if (locked != 0) {
    HandleError(errno, "Config File Lock", path, "ReconstructConfigFile()");
    std::printf("%s File update failed\a\n\r", list->writeFileName);
    return -1;
  }
  // Another writer replaced the file since this list read it: read it again under the
  // lock, so what that writer saved is kept and this list's changes are made to the
  // file as it stands now.
  bool carried = true;
  if (!SameAsRead(*list, path)) {
    InitConfigFile(&g_current, list->readFileName, list->backupFileName, list->fileType);
    DeconstructConfigFile(&g_current, 0);
    carried = CarryChanges(*list, &g_current);
    std::memcpy(static_cast<void*>(list), &g_current, sizeof(*list));
  }
  char detail[kPathSize];
  if (!carried) {
    std::snprintf(detail, sizeof(detail), "%s has no room for another key, not rewritten",
                  list->writeFileName);
    HandleError(-1, "File Write", detail, "ReconstructConfigFile()");
    std::printf("%s File update failed\a\n\r", list->writeFileName);
    return -1;
  }
  if (list->fileTruncated != 0) {
    // Only the head was read: writing it back would drop the rest of the file.
    std::snprintf(detail, sizeof(detail), "%s was cut at %d bytes when read, not rewritten",
                  list->writeFileName, kConfigBufferSize);
    HandleError(-1, "File Write", detail, "ReconstructConfigFile()");
    std::printf("%s File update failed\a\n\r", list->writeFileName);
    return -1;
  }
  char now[kTimeAndDateStringSize];
  GetTimeAndDateString(now, nullptr);
  if (BuildConfigOutput(list, now) != 0) {
    std::snprintf(detail, sizeof(detail), "new text of %s longer than %d bytes, not rewritten",
                  list->writeFileName, kConfigBufferSize);
    HandleError(-1, "File Write", detail, "ReconstructConfigFile()");
    std::printf("%s File update failed\a\n\r", list->writeFileName);
    return -1;
  }
  BackUpConfigFile(list, path);
  if (WriteConfigFile(list) != 0) {
    std::printf("%s File update failed\a\n\r", list->writeFileName);
    return -1;
  }
  LogDebugf("User,tq7Config,'%s' Modified", list->writeFileName);
  std::printf("%s File update successful\n\r", list->writeFileName);
  list->cChangesMade = 0;
  return 0;
}

int OpenConfigFile(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd >= 0) MarkConfigFileOpen(1);
  return fd;
}

int CloseConfigFile(int fd) {
  const int result = close(fd);
  MarkConfigFileOpen(0);
  if (result != 0) HandleError(errno, "File Close", " ", "CloseConfigFile()");
  return result;
}

int ReadConfigFile(ConfigParamList* list) {
  list->inputLength = 0;
  char path[kPathSize];
  if (!platform::SitePath(list->readFileName, path)) return -1;
  NoteAsRead(list, nullptr);
  const int fd = OpenConfigFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return 0;  // no file yet: the callers keep their defaults
    return HandleError(errno, "File Open", path, "ReadConfigFile()");
  }
  struct stat st;
  if (fstat(fd, &st) == 0) NoteAsRead(list, &st);
  int total = 0;
  int result = 0;
  while (total < list->bufferSize) {
    const ssize_t n =
        read(fd, list->inputBuffer + total, static_cast<size_t>(list->bufferSize - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = HandleError(errno, "File Read", path, "ReadConfigFile()");
      break;
    }
    if (n == 0) break;
    total += static_cast<int>(n);
  }
  if (result == 0 && total == list->bufferSize) {
    char extra;
    ssize_t n;
    do {
      n = read(fd, &extra, 1);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      list->fileTruncated = 1;
      char detail[kPathSize + 64];
      std::snprintf(detail, sizeof(detail), "%s longer than %d bytes, only its head is read", path,
                    list->bufferSize);
      HandleError(-1, "File Read", detail, "ReadConfigFile()");
    }
  }
  CloseConfigFile(fd);
  if (result != 0) return -1;
  if (total == 0) HandleError(-1, "File Read", path, "ReadConfigFile()");
  list->inputLength = total;
  list->inputBuffer[total] = '\0';
  return total;
}

int WriteConfigFile(ConfigParamList* list) {
  char path[kPathSize];
  if (!platform::SitePath(list->writeFileName, path)) return -1;
  std::printf("Writing file: %s\n\r", path);
  char parent[kPathSize];
  CopyString(parent, path, sizeof(parent));
  char* slash = std::strrchr(parent, '/');
  if (slash != nullptr && slash != parent) {
    *slash = '\0';
    platform::MakeDirectories(parent);
  }
  AtomicFileWriter writer;
  MarkConfigFileOpen(1);
  if (writer.OpenUnique(path) != 0) {
    MarkConfigFileOpen(0);
    return HandleError(errno, "File Open", path, "WriteConfigFile()");
  }
  const bool written = writer.Write(list->outputBuffer, static_cast<size_t>(list->outputLength));
  const int committed = written ? writer.Commit() : -1;
  const int saved = errno;
  MarkConfigFileOpen(0);
  if (committed != 0) return HandleError(saved, "File Write", path, "WriteConfigFile()");
  return 0;
}
