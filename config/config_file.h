// Key-and-value configuration files (/home/admin/conf/*.conf, /etc/resolv.conf,
// /etc/network/interfaces): a line is a key and up to eight values separated by
// spaces; everything else (comments, blank lines, text the parser cannot take) is
// kept as it stands when the file is rewritten. A list is filled by
// DeconstructConfigFile, edited through newValue[], and written back by
// ReconstructConfigFile, which backs the old file up first.
//
// The input and output buffers are shared by every list of the process: one file at
// a time is parsed and rewritten.
#pragma once

#include <cstddef>
#include <cstdint>

enum FileType : int32_t {
  ftConfig = 1,  // key/value text file
  ftXml = 2,
  ft_miscData = 3,  // pseudo file whose keys are filled from shared memory
  ft_dnp3Data = 4,  // pseudo file for the DNP3 map
};

enum ValueType : int32_t {
  vt_noType = 0,
  vt_string = 1,
  vt_integer = 2,
  vt_enaDis = 3,
};

constexpr int kConfigBufferSize = 24000;  // bytes of a file read or written
constexpr int kConfigMaxKeys = 100;
constexpr int kConfigMaxValues = 8;     // values per key
constexpr int kConfigTextLength = 100;  // characters of a line, key or value
constexpr int kConfigFileNameLength = 99;
constexpr int kConfigMaxBackups = 99;  // ".bak01" to ".bak99"
constexpr int32_t kConfigNoNumber = 0x7FFFFFFF;
// ReconstructConfigFile: another writer holds the file's lock; try again later.
constexpr int kConfigBusy = -2;
// How long a rewrite waits for another writer of the same file by default: short, as
// the daemons' loops must not stall on a tool.
constexpr int kConfigLockWaitMs = 500;

constexpr const char* kConfigDirectory = "/home/admin/conf";
constexpr const char* kConfigBackupDirectory = "/home/admin/conf/backup";

struct Value {
  ValueType valueType;
  char stringValue[kConfigTextLength + 1];
  int32_t numberValue;
  uint8_t valid;  // 1 = present
};

struct ConfigParameter {
  char paramString[kConfigTextLength + 1];  // the line as read, without line end
  const char* paramPtr;     // line start in the input buffer; null for a key added in memory
  const char* nextLinePtr;  // start of the next line
  int32_t oldValues;        // values read
  int32_t newValues;        // values changed
  int32_t markedForDeletion;
  char paramKey[kConfigTextLength + 1];
  Value oldValue[kConfigMaxValues];
  Value newValue[kConfigMaxValues];
  // Offset in the line of text beyond the eighth value (0: none); a rewrite of the
  // key keeps it, so values the list cannot hold are not dropped.
  int32_t restOffset;
};

struct ConfigParamList {
  char readFileName[kConfigFileNameLength + 1];
  char writeFileName[kConfigFileNameLength + 1];
  char backupFileName[kConfigFileNameLength + 1];
  FileType fileType;
  int32_t bufferSize;
  char* inputBuffer;
  int32_t inputLength;
  char* outputBuffer;
  int32_t outputLength;
  int32_t keys;
  char keyDelimiter;
  ConfigParameter param[kConfigMaxKeys];
  int32_t cChangesMade;
  // The file was longer than the buffer: what was read is only its head, so a
  // rewrite would lose the tail. ReconstructConfigFile refuses such a list.
  int32_t fileTruncated;
  // The file as it was read (inode, size, change time; all 0 for a missing file): a
  // rewrite that finds it so takes the list as it stands, else it reads it again.
  uint64_t readInode;
  int64_t readSize;
  int64_t readModifiedNs;
};

// The files of the table: short name (as the tools take it), file, backup name base.
struct ConfigFileEntry {
  const char* shortName;
  const char* fileName;
  const char* backupName;
};
extern const ConfigFileEntry kConfigFiles[];
extern const int kConfigFileCount;
// The entry of a short name ("ipv4", "resolv", ...), or null.
const ConfigFileEntry* FindConfigFile(const char* shortName);

// Names (board paths, taken below the site root) and type; clears every key and
// attaches the shared buffers. 0, or -1 (names left empty) when a name is longer
// than 99 characters: a cut name would read or write another file.
int InitConfigFile(ConfigParamList* list, const char* fileName, const char* backupFileName,
                   FileType fileType);
// Reads the file (unless skipFileRead: the buffer is parsed again) and parses it.
// 0, or -1 when asked to reuse an empty buffer. A missing file reads as empty.
int DeconstructConfigFile(ConfigParamList* list, int skipFileRead);
// Parses the text already in the input buffer (inputLength bytes).
void ParseConfigBuffer(ConfigParamList* list);

// Row of the first key equal to `key` (case-sensitive), or -1.
int FindKeyInConfigList(const ConfigParamList* list, const char* key);
int FindKeyInConfigListStartingWithRow(const ConfigParamList* list, const char* key, int startRow);
// The value text when value `index` of the row is present, else null.
const char* GetStringValueFromConfigList(const ConfigParamList* list, int row, int index);
// The number when the value is numeric, else kConfigNoNumber.
int32_t GetNumberValueFromConfigList(const ConfigParamList* list, int row, int index);
// 1 when the value is present and reads "enable" or "enabled" in any case (the stored
// text is lowered), else 0.
int GetEnabledFromConfigList(ConfigParamList* list, int row, int index);
// Copies the first value of the key, or " " when the key has no value. 0, or -1 when
// the key is missing or an argument is null.
int GetConfigString(const ConfigParamList* list, const char* key, char* destination, size_t size);
template <size_t N>
int GetConfigString(const ConfigParamList* list, const char* key, char (&destination)[N]) {
  return GetConfigString(list, key, destination, N);
}

// Stores `text` as new value `index` of the row and counts the change. 0, or -1.
int SetConfigValue(ConfigParamList* list, int row, int index, const char* text);
// The same, only when the text differs from the value as read: 1 changed, 0 equal, -1.
int ChangeConfigValueIfDifferent(ConfigParamList* list, int row, int index, const char* text);
// type 1 stores "Enable", type 2 "Disable" as the first new value. 0, or -1.
int HandleEnableOrDisable(ConfigParamList* list, int row, int type);
// A key of the list's own at the end (no line in the file yet). Its row, or -1.
int AddConfigKey(ConfigParamList* list, const char* key);

// Builds the new text into the output buffer (revision line first). 0, or -1 when it
// does not fit.
int BuildConfigOutput(ConfigParamList* list, const char* revisionTime);
// Under the file's writers' lock ("<file>.lock", waited for at most the lock wait):
// reads the file again, carries the list's changes over to it (what other writers
// changed meanwhile stays), backs it up ("<backup>.bakNN") and replaces it with the
// rebuilt text. The list then holds the file as rewritten. 0, kConfigBusy (another
// writer held the lock: nothing written, try again later) or -1.
int ReconstructConfigFile(ConfigParamList* list);
// The longest wait of ReconstructConfigFile for another writer, in ms (a tool run by
// hand may wait longer than a daemon's loop can).
void SetConfigLockWait(int milliseconds);

// Whole-file read into the input buffer (at most bufferSize bytes). Bytes read, 0 for
// a missing file, -1 on failure.
int ReadConfigFile(ConfigParamList* list);
// Replaces the file with the output buffer (atomically). 0 or -1.
int WriteConfigFile(ConfigParamList* list);
// open(2) of the file by board path; sets ucConfigFileOpen while it is open.
int OpenConfigFile(const char* boardPath, int flags);
int CloseConfigFile(int fd);
