/*
 * Writes the configuration's data files from the shared-memory records on each pass of the loop,
 * and deletes the files of deleted strings, jars and virtual strings. String and virtual-string
 * writes go through WriteDue, which lets a pending change wait one pass but no more, while
 * required changes and missing files are written at once. Each string, virtual-string and
 * miscData.d write records its outcome by slot, with the last failure's file name and errno, for
 * ConfigurationFilesUnwritten. FlushPendingDataFiles writes whatever is still pending without the
 * wait.
 */
#include "main/data_file_steps.h"

#include <cerrno>
#include <cstdio>

#include "common/datafile/database_files.h"
#include "common/datafile/model_access.h"
#include "common/datafile/thermal_files.h"
#include "common/datafile/unit_files.h"
#include "common/datafile/update_required.h"
#include "common/records/common_records.h"
#include "common/records/index_records.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "main/local_io.h"
#include "common/model/virtual_strings.h"

namespace {

constexpr const char* kTag = "dranel.main()";
uint32_t g_stringUpdates = 0;
uint32_t g_virtualStringUpdates = 0;
// Passes a discovery has held a pending write back, per string and virtual-string row.
uint8_t g_stringHeld[kMaxStrings + 1];
// Indexed by virtual-string index row from 0, unlike g_stringHeld, which is indexed by string
// number from 1.
uint8_t g_virtualStringHeld[kMaxVirtualStrings];

// A discovery holds back the writes of the files (so that a string caught half
// discovered is not stored), but for one pass at most: a SET already acknowledged
// must reach the disk before a reset or a power cut can take it, and a discovery
// runs for many passes. A string rewritten mid-discovery is written again when the
// discovery raises its update words.
// Files of the configuration whose last write failed, by slot: strings by number,
// then virtual strings by row, then miscData.d.
constexpr int kVirtualStringSlots = kMaxStrings + 1;
// String number s uses slot s (slot 0 is never written), virtual-string row r uses
// kVirtualStringSlots + r, and miscData.d uses kMiscSlot, the last entry of g_unwritten.
constexpr int kMiscSlot = kVirtualStringSlots + kMaxVirtualStrings;
bool g_unwritten[kMiscSlot + 1];
int g_unwrittenError = 0;
char g_unwrittenFile[40] = "";

void NoteWrite(int slot, int result, const char* format, int number) {
  // errno is read first, before snprintf below can change it.
  const int error = errno;
  // A success clears only this slot; the last error and file name stay as they were.
  if (result == 0) {
    g_unwritten[slot] = false;
    return;
  }
  g_unwritten[slot] = true;
  g_unwrittenError = error;
  std::snprintf(g_unwrittenFile, sizeof(g_unwrittenFile), format, number);
}

int WriteString(int s) {
  const int result = WriteStringDataFile(s);
  NoteWrite(s, result, "the string %d file", s);
  return result;
}

int WriteVirtualString(uint16_t row, int entity) {
  const int result = WriteVirtualStringFile(entity);
  NoteWrite(kVirtualStringSlots + row, result, "the virtual string %d file", entity);
  return result;
}

// Required: write now and clear the hold. Otherwise a pending change first sets held and waits;
// the next pass writes and clears it whether or not the change is still pending. E.g. pending on
// passes 1 and 2 writes on pass 2, then pending on pass 3 waits again.
bool WriteDue(bool required, bool pending, uint8_t* held) {
  if (required) {
    *held = 0;
    return true;
  }
  if (!pending && *held == 0) return false;
  if (*held == 0) {
    *held = 1;
    return false;
  }
  *held = 0;
  return true;
}

bool StringWriteDue(int s) {
  const bool required = IsStringUpdateRequired(s) != 0;
  return WriteDue(required, !required && IsStringUpdatePending(s) != 0, &g_stringHeld[s]);
}

bool VirtualStringWriteDue(uint16_t row) {
  const bool required = IsVirtualStringUpdateRequired(row) != 0;
  return WriteDue(required, !required && IsVirtualStringUpdatePending(row) != 0,
                  &g_virtualStringHeld[row]);
}

void HandleJarDeletes(int s, ZulBatStringDefinations* string) {
  const DataFileModel& model = CurrentDataFileModel();
  for (int j = 1; j <= kMaxJarsPerString; ++j) {
    const uint16_t row = model.findJar(s, j);
    // Rows at or beyond kMaxJars and jars without a delete request are skipped.
    if (row >= kMaxJars || ptrZulBatBatteryObjects[row].usZulBatJarDeleteRequired == 0) continue;
    ptrZulBatBatteryObjects[row].usZulBatJarDeleteRequired = 0;
    EraseJar(s * kJarKeyStringFactor + j);
    ++string->usZulBatStringUpdateRequired;
    std::printf("HandleJarDelete() Delete string %d, jar %d\n\r", s, j);
  }
}

// Files of virtual strings the model deleted (it lists their entity IDs for main).
void DeleteFilesOfDeletedVirtualStrings(CommonVolatileMemory* cvm) {
  for (uint16_t& entity : cvm->virtualStringsToDelete) {
    if (entity == 0) continue;
    // Entities above 99 are split virtual strings and the rest combined, as in
    // WriteChangedVirtualStringFiles; a file is deleted only where it exists.
    if (entity > 99) {
      if (DoesSplitStringFileExist(entity) == 1) DeleteSplitStringFile(entity);
    } else if (DoesCombinedStringFileExist(entity) == 1) {
      DeleteCombinedStringFile(entity);
    }
    // Zeroing the entry means each listed entity is handled once.
    entity = 0;
  }
}

}  // namespace

void WriteChangedStringFiles() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm) || !SegmentAttached(ptrZulBatStringObjects) ||
      !SegmentAttached(ptrZulBatBatteryObjects)) {
    return;
  }
  const DataFileModel& model = CurrentDataFileModel();
  for (int s = 1; s <= kMaxStrings; ++s) {
    const uint16_t row = model.findString(s);
    // A string with no row, and every string while deleteDatabase is set, is skipped entirely,
    // including its jar deletes.
    if (row >= kMaxStrings || cvm->deleteDatabase != 0) continue;
    ZulBatStringDefinations* string = &ptrZulBatStringObjects[row];
    HandleJarDeletes(s, string);
    // A delete request removes the file and the records and skips the write below for this pass.
    if (string->usZulBatStringDeleteRequired != 0) {
      std::printf("%s Delete string %d \n\r", kTag, s);
      DeleteStringFile(s);
      string->usZulBatStringDeleteRequired = 0;
      EraseString(s);
      continue;
    }
    // A missing file is written at once, without the one-pass hold.
    if (DoesStringFileExist(s) == 0 || StringWriteDue(s)) {
      // A failed write is reported by the write itself, once while it lasts.
      if (WriteString(s) == 0) {
        std::printf("%s Update string %d file, updates %u\n\r", kTag, s, ++g_stringUpdates);
      }
    }
    // Runs whether or not a write happened this pass.
    if (string->usZulBatStringReconfigureSplitStrings != 0) CreateSplitVirtualStrings(s);
  }
}

void WriteChangedVirtualStringFiles() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  IndexColumn* index = ptrZulBatVirtualStringIndex;
  if (!SegmentAttached(cvm) || !SegmentAttached(agent) || !SegmentAttached(index) ||
      !SegmentAttached(ptrZulBatVirtualStringObjects)) {
    return;
  }
  const int mode = agent->ucZulBatEnableVirtualStrings;
  // With virtual strings off, only deletions are done: all their files when asked, then those on
  // the deletion list.
  if (mode != virtualStringsCombined && mode != virtualStringsSplit) {
    if (cvm->ucDeleteAllVirtualStringFiles != 0) {
      DeleteReferencesToVirtualStrings(0);
      DeleteAllCombinedStringFiles();
      DeleteAllSplitStringFiles();
      cvm->ucDeleteAllVirtualStringFiles = 0;
    }
    DeleteFilesOfDeletedVirtualStrings(cvm);
    return;
  }
  // Rows are bounded by both the index capacity and the size of the held and slot arrays.
  const int rows = index->usMaximumNumberOfRows < kMaxVirtualStrings ? index->usMaximumNumberOfRows
                                                                     : kMaxVirtualStrings;
  for (int r = 0; r < rows; ++r) {
    if (index->Row(r).eRowStatus != active) continue;
    const int entity = index->Row(r).sRowIndex[0];
    const uint16_t row = static_cast<uint16_t>(r);
    ZulBatVirtualStringDefinations* vs = &ptrZulBatVirtualStringObjects[r];
    // Split virtual strings, entity above 99: a write is checked first, and the delete request is
    // acted on only on a pass with no write due.
    if (entity > 99) {
      if (DoesSplitStringFileExist(entity) == 0 || VirtualStringWriteDue(row)) {
        const int written = WriteVirtualString(row, entity);
        // Writing a split file removes every combined file, whether or not the write succeeded.
        DeleteAllCombinedStringFiles();
        if (written == 0) {
          std::printf("%s Update split virtual string %d file, updates %u\n\r", kTag, entity,
                      ++g_virtualStringUpdates);
        }
      } else if (vs->usZulBatVirtualStringDeleteRequired != 0) {
        std::printf("%s virtualString %d requesting deletion\n\r", kTag, entity);
        DeleteVirtualString(entity);
      }
    } else if (entity >= 1 && entity <= 3) {
      // Here a delete request comes before any write, and its flag is cleared.
      if (vs->usZulBatVirtualStringDeleteRequired != 0) {
        vs->usZulBatVirtualStringDeleteRequired = 0;
        // Shown as a letter: entity 1 prints as A (1 + 64 = 65).
        std::printf("%s virtualString %c requesting deletion\n\r", kTag, entity + 64);
        DeleteCombinedStringFile(entity);
        DeleteVirtualString(entity);
      } else if (DoesCombinedStringFileExist(entity) == 0 || VirtualStringWriteDue(row)) {
        const int written = WriteVirtualString(row, entity);
        // The converse of the split case: writing a combined file removes every split file.
        DeleteAllSplitStringFiles();
        if (written == 0) {
          std::printf("%s Update combined virtual string file, entityID %d, updates %u\n\r", kTag,
                      entity, ++g_virtualStringUpdates);
        }
      }
    }
  }
  DeleteFilesOfDeletedVirtualStrings(cvm);
}

void ReadControllerIoFile() {
  LoadDranelFile();
  CreateDranel();
}
void ReadRemoteUnitFiles() { ReadAllRemFiles(); }
void ReadBankFiles() { ReadAllBankFiles(); }

void WriteControllerAndRemoteUnitFiles() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Nothing is written before the initialization handshake completes, or while deleteDatabase is
  // set.
  if (!SegmentAttached(cvm) || cvm->usSiteControllerInitComplete != kSiteControllerInitDone ||
      cvm->deleteDatabase != 0) {
    return;
  }
  if (IsDranelUpdateRequired() != 0) {
    std::printf("\n\r%s START \n\r", "WriteDranelFile()");
    const int result = WriteDranelFile();
    std::printf("%s END   result %d, mode[0] %d\n\r", "WriteDranelFile()", result,
                SegmentAttached(ptrZulDranelInputObjects)
                    ? ptrZulDranelInputObjects[0].ucZulDranelInputMode
                    : 0);
  }
  // Remote unit files are written and due deletions made on every call, unlike the controller I/O
  // file, written only when required.
  WriteAllRemFiles();
  DeleteRequiredRemFiles();
}

void WriteBankFiles() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm) || cvm->usSiteControllerInitComplete != kSiteControllerInitDone) return;
  WriteAllBankFiles();
}

void FlushPendingDataFiles() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm)) return;
  if (SegmentAttached(ptrZulBatStringObjects) && SegmentAttached(ptrZulBatBatteryObjects)) {
    const DataFileModel& model = CurrentDataFileModel();
    for (int s = 1; s <= kMaxStrings; ++s) {
      const uint16_t row = model.findString(s);
      if (row >= kMaxStrings || ptrZulBatStringObjects[row].usZulBatStringDeleteRequired != 0) {
        continue;
      }
      // Pending writes go out directly, bypassing WriteDue's one-pass hold, and the result is
      // still recorded by slot.
      if (IsStringUpdatePending(s) != 0) WriteString(s);
    }
  }
  const IndexColumn* index = ptrZulBatVirtualStringIndex;
  if (SegmentAttached(index) && SegmentAttached(ptrZulBatVirtualStringObjects)) {
    const int rows = index->usMaximumNumberOfRows < kMaxVirtualStrings
                         ? index->usMaximumNumberOfRows
                         : kMaxVirtualStrings;
    for (int r = 0; r < rows; ++r) {
      if (index->Row(r).eRowStatus != active) continue;
      const uint16_t row = static_cast<uint16_t>(r);
      if (IsVirtualStringUpdatePending(row) != 0)
        WriteVirtualString(row, index->Row(r).sRowIndex[0]);
    }
  }
  if (IsMiscDataUpdateRequired() > 0) {
    const int result = WriteMiscDataFile();
    NoteMiscDataWrite(result);
    // Only a successful miscData.d write clears the nonvolatile write request.
    if (result == 0) cvm->writeNonvolatileDataFile = 0;
  }
  WriteControllerAndRemoteUnitFiles();
  WriteAllThermalinkFiles();
  // The loop writes the banks on every sixth pass only.
  WriteBankFiles();
}

// Precision 0 with value 0 prints no digits, so the recorded name is miscData.d.
void NoteMiscDataWrite(int result) { NoteWrite(kMiscSlot, result, "miscData.d%.0d", 0); }

bool ConfigurationFilesUnwritten(const char** file, int* error) {
  // The first unwritten slot only decides the answer; the file and error given are those of the
  // most recent failure, which may belong to another slot.
  for (bool unwritten : g_unwritten) {
    if (!unwritten) continue;
    *file = g_unwrittenFile;
    *error = g_unwrittenError;
    return true;
  }
  return false;
}
