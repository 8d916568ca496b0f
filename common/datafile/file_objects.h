// The pieces every data file is built from, shared by the database files and the
// unit, bank and controller-I/O files: header and property-list writing, the checked
// reading of headers, records and properties, and whole-file replacement.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/datafile/atomic_file.h"
#include "common/datafile/byte_stream.h"
#include "common/datafile/check_code.h"
#include "common/datafile/file_codec.h"
#include "common/datafile/file_ops.h"
#include "common/datafile/property_lists.h"
#include "common/model/settable_columns.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/records/battery_records.h"
#include "common/records/data_file_records.h"
#include "common/records/property_records.h"

namespace file_objects {

// True while a controller reset is pending: nothing is rewritten during a reboot.
bool ResetPending();
// Rows each property list's arrays hold.
int ListCapacity(PropertyListId id);
// Removes commas from a text field in place, never looking past the field. True when
// any was removed.
bool StripCommas(char* field, size_t size);
uint16_t ListCount(PropertyListId id);
// True when any property of list `id` for the object at `row` asks for a write.
bool ListFlagged(PropertyListId id, uint16_t row);

// Every payload a file holds fits this (the birth certificate is the largest).
constexpr size_t kLargestPayload = kBirthCertificateStoredBytes;

// A failure to write a file's bytes (a full partition): inside WriteWholeFile it is a
// fault of that file, reported once (file_faults.h); elsewhere reported every time.
int WriteFault(int error, const char* operation, const char* detail, const char* function);
// The file WriteWholeFile is writing, while it writes.
class WritingFile {
 public:
  explicit WritingFile(const char* fileName);
  ~WritingFile();
  WritingFile(const WritingFile&) = delete;
  WritingFile& operator=(const WritingFile&) = delete;

 private:
  const char* previous_;
};

// Tracks one file write: every object is attempted; the first failure is reported.
// Each object is written from a copy of its record, so the payload check covers
// exactly the bytes written while other daemons go on changing the record.
struct FileWrite {
  ByteSink& out;
  const char* function;
  int result = 0;
  uint32_t crc = 0;
  uint16_t objects = 0;

  void Object(const ObjectHeader& header, const void* record, const char* error,
              void (*prepare)(uint8_t*, const void*) = nullptr) {
    uint8_t image[kLargestPayload];
    const uint32_t length = header.objectLength;
    if (length > sizeof(image)) {
      if (result == 0) result = HandleError(-1, error, header.objectName, function);
      return;
    }
    std::memcpy(image, record, length);
    if (prepare != nullptr) prepare(image, record);
    crc = Crc32(crc, image, length);
    ++objects;
    if (!WriteObject(out, header, image) && result == 0) {
      result = WriteFault(errno, error, header.objectName, function);
    }
  }
};

void WriteHeader(FileWrite& w, DataFileHeader* header, const char* error);
// Puts the check over the object payloads into the header written first (the sink
// rewrites it), once every object is out. The file's result.
int FinishFile(FileWrite& w, DataFileHeader* header, const char* error);
// Every property of list `id` for the object at `row`, its update flag cleared.
void WriteProperties(FileWrite& w, PropertyListId id, uint16_t row);

// Reports a fault of a file when it is news (see file_faults.h); -1 either way.
int FileFault(const char* fileName, int error, const char* operation, const char* detail,
              const char* function);
// Reports the end of a file's fault, once.
void FileWorks(const char* fileName, const char* function);

// Writes a file through a temporary and a rename. `write` fills the sink; on any
// failure the old file stays and `onFailure` re-raises the update request. Something
// that is not a regular file in the file's place is left alone and reported once.
template <typename Write, typename OnFailure>
int WriteWholeFile(const char* fileName, const char* openError, const char* function, Write write,
                   OnFailure onFailure) {
  char path[kPathBytes];
  if (!DataFilePath(fileName, path)) {
    onFailure();
    return HandleError(ENAMETOOLONG, openError, fileName, function);
  }
  if (CheckRegularOrMissing(path) != 0) {
    onFailure();
    return FileFault(fileName, errno, openError, path, function);
  }
  WritingFile writing(fileName);
  AtomicFileWriter file;
  if (file.Open(path) != 0) {
    onFailure();
    return FileFault(fileName, errno, openError, path, function);
  }
  if (write(static_cast<ByteSink&>(file)) != 0) {
    file.Abandon();
    onFailure();
    return -1;
  }
  if (file.Commit() != 0) {
    onFailure();
    return FileFault(fileName, errno, "File Commit", path, function);
  }
  FileWorks(fileName, function);
  return 0;
}

// One file being read. Every message names the file (when known) and, where there
// is one, the object (and the jar it belongs to).
struct FileRead {
  ByteSource& in;
  const char* function;
  const char* file = "data file";
  int jar = 0;
  char detail[128] = {};

  const char* Detail(const char* what) {
    const int n = jar > 0 ? std::snprintf(detail, sizeof(detail), "%s, jar %d, %s", file, jar, what)
                          : std::snprintf(detail, sizeof(detail), "%s, %s", file, what);
    if (n < 0) detail[0] = '\0';
    return detail;
  }
  const char* Detail(const ObjectHeader& h) {
    char name[kObjectNameBytes + 1];
    std::memcpy(name, h.objectName, kObjectNameBytes);
    name[kObjectNameBytes] = '\0';
    return Detail(name);
  }
};

// Reads the file header and checks the codes of the header and of every descriptor
// in use; the whole file is refused on any mismatch, before any object is read.
int ReadHeader(FileRead& r, DataFileHeader* header, const char* readError);
int ReadHeaderOf(FileRead& r, ObjectHeader* header, const char* error);
// Checks a whole file (every header, every object's type and length, the payload
// check when the file carries it) before any of it is loaded, so that a damaged file
// changes nothing; leaves the source at its start. 0 or -1.
int CheckWholeFile(FileRead& r, const char* readError);
// A read that failed for want of a place to load into (a record or row the database
// cannot give), not because of the file: such a file is not set aside. -1.
int NowhereToLoad();
// Checks type and length of a record object; `limit` is the most the record takes.
int CheckObject(FileRead& r, const ObjectHeader& h, uint32_t type, uint32_t limit);
int ReadPayload(FileRead& r, const ObjectHeader& h, void* into);
// One record object read straight into its record (at most `limit` bytes of it).
int ReadRecordObject(FileRead& r, uint32_t type, void* record, uint32_t limit,
                     const char* headerError, ObjectHeader* h);
// Values outside the range an SNMP SET accepts are not taken from a file: each such
// column of `loaded` (within its first `stored` bytes) gets the value of `before`
// back, with a message naming the file and `object`. Returns how many were replaced.
int KeepSettableRanges(FileRead& r, const char* object, const SettableColumn* columns, size_t count,
                       void* loaded, const void* before, size_t stored);
// A record object (at most `limit` bytes of the record) whose settable columns are
// kept in their ranges as above; `replaced` is set when any was, so that the file is
// written again without it.
int ReadSettableRecord(FileRead& r, uint32_t type, void* record, uint32_t limit,
                       const char* headerError, ObjectHeader* h, const char* object,
                       const SettableColumn* columns, size_t count, bool* replaced);
template <size_t N>
int ReadSettableRecord(FileRead& r, uint32_t type, void* record, uint32_t limit,
                       const char* headerError, ObjectHeader* h, const char* object,
                       const SettableColumn (&columns)[N], bool* replaced) {
  return ReadSettableRecord(r, type, record, limit, headerError, h, object, columns, N, replaced);
}
// As above, over a whole column table (the record's every byte may come from the file).
template <size_t N>
int KeepSettableRanges(FileRead& r, const char* object, const SettableColumn (&columns)[N],
                       void* loaded, const void* before) {
  return KeepSettableRanges(r, object, columns, N, loaded, before, static_cast<size_t>(-1));
}
// One record object read into a copy of its record (at most `limit` bytes of it);
// `settle` then checks the copy against the record as it was, and the copy replaces
// the record.
template <typename Record, typename Settle>
int ReadRecordObject(FileRead& r, uint32_t type, Record* record, uint32_t limit,
                     const char* headerError, ObjectHeader* h, Settle settle) {
  if (ReadHeaderOf(r, h, headerError) != 0 || CheckObject(r, *h, type, limit) != 0) return -1;
  if (record == nullptr) {
    HandleError(-1, "Record Missing", r.Detail(*h), r.function);
    return NowhereToLoad();
  }
  Record scratch;
  std::memcpy(&scratch, record, sizeof(scratch));
  if (ReadPayload(r, *h, &scratch) != 0) return -1;
  settle(&scratch, *record);
  std::memcpy(record, &scratch, sizeof(scratch));
  return 0;
}
int ReadAnalogObject(FileRead& r, AnalogProperties* live);
int ReadDiscreteObject(FileRead& r, DiscreteProperties* live, uint16_t row);
// The first `count` properties of a list for the object at `row`; the walk also
// ends at the end of the list.
int ReadProperties(FileRead& r, PropertyListId id, int count, uint16_t row);
// The properties of one group member, as its segment counts them.
int ReadGroupProperties(FileRead& r, const SegmentSpec& segment, PropertyListId analog,
                        PropertyListId discrete, uint16_t row);
int ReadJarData(FileRead& r, const ObjectHeader& h, int stringNumber, uint16_t row);
int ReadBirthCertificate(FileRead& r, const ObjectHeader& h, uint16_t row);
// Entity data and entity status of entity row `row`.
int ReadEntityObjects(FileRead& r, int entityNumber, uint16_t row);

// Existence (1 without looking while a reset is pending) and deletion with backup of
// a file in the data directory.
int NamedFileExists(const char* name);
int DeleteNamedFile(const char* name);
// Opens a data file for reading; a missing file is not an error of its own.
int OpenForReading(const char* name, const char* error, const char* function);

// Loads a data file as main does at start. A file that fails its checks is moved
// aside for inspection (file_ops.h: KeepCorruptCopy) and the newest numbered backup
// that passes them is loaded instead; -1 when there is none, and the caller keeps
// its defaults. A missing or refused file is not touched. `read` gets `number`.
int LoadWholeFile(const char* name, const char* error, const char* function,
                  int (*read)(ByteSource&, int), int number);

template <typename ReadFrom>
int ReadWholeFile(const char* name, const char* error, const char* function, ReadFrom read) {
  const int fd = OpenForReading(name, error, function);
  if (fd < 0) return -1;
  FileSource source(fd);
  const int result = read(static_cast<ByteSource&>(source));
  close(fd);
  return result;
}

}  // namespace file_objects
