/*
 * Saves and restores each battery bank as its own data file. WriteBankTo puts a header, the first
 * 100 bytes of the bank record and the bank's analog properties into a sink. ReadBankFrom checks a
 * whole file before loading it over a freshly created bank. Banks are found through the bank
 * index, so a bank's number and its row differ. The record's update-required counter decides what
 * WriteAllBankFiles writes.
 */
#include "common/datafile/bank_files.h"

#include <cstdio>
#include <cstring>

#include "common/datafile/file_objects.h"
#include "common/db/index_table.h"
#include "common/log/log_queues.h"
#include "common/model/banks.h"
#include "common/model/remote_units.h"
#include "common/model/settable_columns.h"
#include "common/property/properties.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/local_io_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

using namespace file_objects;

namespace {

// Only this many leading bytes of the bank record go into the file and are read back.
constexpr uint32_t kBankStoredObjectBytes = 100;
static_assert(kBankStoredObjectBytes <= kBankStoredBytes, "the bank object is the record's front");
uint32_t g_bankUpdates = 0;

ZulBatBankDefinations* BankAt(int bank) {
  if (bank < 1 || bank > kMaxBanks) return nullptr;
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  return RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
}

bool BankFileName(int bank, char* name, size_t size) {
  if (bank < 1 || bank > kMaxBanks) return false;
  // snprintf returns the full length, so a result below size means the name fit: bank 16 gives
  // "bank16.d", 8 characters in 32.
  return std::snprintf(name, size, "bank%d.d", bank) < static_cast<int>(size);
}

}  // namespace

int IsBankUpdateRequired(int bank) {
  // Through the index: banks come into being in any order (a string naming bank 5
  // before any other), so bank n need not lie in row n - 1.
  if (bank < 1 || bank > kMaxBanks) return 0;
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  ZulBatBankDefinations* record = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  if (record == nullptr || record->usZulBatBankUpdateRequired == 0) return 0;
  // The runtime segment is indexed by the same row as the bank, and only once it is known to be
  // attached.
  const bool runtimeFlag = SegmentAttached(ptrZulBatBankRemainingRuntimeAP) &&
                           ptrZulBatBankRemainingRuntimeAP[row].usUpdateRequired != 0;
  if (record->usZulBatBankInitialized != kBankReady) {
    CreateBank(bank);
    return runtimeFlag ? 1 : 0;
  }
  // The result is a count, not a flag: a record counter of 2 plus a set runtime flag gives 3;
  // WriteAllBankFiles only tests it against zero.
  return record->usZulBatBankUpdateRequired + (runtimeFlag ? 1 : 0);
}

int DoesBankFileExist(int bank) {
  char name[32];
  return BankFileName(bank, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

int WriteBankTo(ByteSink& out, int bank) {
  FileWrite w{out, "WriteBankFile()"};
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, bank);
  ZulBatBankDefinations* record = BankAt(bank);
  if (record == nullptr) return HandleError(-1, "Bank Find", " ", w.function);
  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  header.segmentOne = MakeSegment(1, it_bank, 1, ListCount(plBankAnalog), 0);
  WriteHeader(w, &header, "Header write");
  record->usZulBatBankUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_bank, kBankObjectVersion, kBankStoredObjectBytes,
                            static_cast<uint32_t>(bank), "Bank"),
           record, "Write Bank Data");
  WriteProperties(w, plBankAnalog, row);
  return FinishFile(w, &header, "Header write");
}

int WriteBankFile(int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return -1;
  return WriteWholeFile(
      name, "Bank File Open", "WriteBankFile()",
      [bank](ByteSink& out) { return WriteBankTo(out, bank); },
      [bank] {
        // Given to WriteWholeFile beside the writer, this raises the counter that WriteBankTo
        // cleared, so the bank is marked for a write again.
        ZulBatBankDefinations* record = BankAt(bank);
        if (record != nullptr) ++record->usZulBatBankUpdateRequired;
      });
}

int ReadBankFrom(ByteSource& in, int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name)))
    return HandleError(-1, "Bank Number", " ", "ReadBankFile()");
  FileRead r{in, "ReadBankFile()", name};
  // The whole file is checked before anything is loaded, so a file that fails here creates no
  // bank.
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  if (header.segmentOne.type != it_bank) {
    return HandleError(-1, "Header Type", r.Detail("file header"), r.function);
  }
  ObjectHeader h;
  if (ReadHeaderOf(r, &h, "Header checkCode") != 0) return -1;
  if (h.objectType != fot_bank)
    return HandleError(-1, "Header objectType", r.Detail(h), r.function);
  if (h.objectId != static_cast<uint32_t>(bank)) {
    return HandleError(-1, "Header objectId", r.Detail(h), r.function);
  }
  if (CheckObject(r, h, fot_bank, kBankStoredObjectBytes) != 0) return -1;
  // Only after every header check has passed is the bank created and its row taken.
  const uint16_t row = static_cast<uint16_t>(CreateBank(bank));
  ZulBatBankDefinations* record = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  if (record == nullptr) {
    HandleError(-1, "Create", r.Detail(h), r.function);
    return NowhereToLoad();
  }
  // Loaded over a copy of the new bank, whose values stand for any out of range.
  ZulBatBankDefinations loaded;
  std::memcpy(&loaded, record, sizeof(loaded));
  if (ReadPayload(r, h, &loaded) != 0) return -1;
  const bool replaced =
      KeepSettableRanges(r, "Bank", kBankColumns, sizeof(kBankColumns) / sizeof(kBankColumns[0]),
                         &loaded, record, h.objectLength) > 0;
  // Only the object length taken from the file is copied, so record bytes past it keep the new
  // bank's values.
  std::memcpy(record, &loaded, h.objectLength);
  // A start time from before this boot means nothing to this run's clock.
  if (record->uiZulBatBankDischargeStartTime > get_sec()) {
    record->uiZulBatBankDischargeStartTime = 0;
  }
  if (ReadProperties(r, plBankAnalog, header.segmentOne.analogObjects, row) != 0) return -1;
  // A bank whose values were corrected counts as needing a write, so WriteAllBankFiles stores the
  // corrected values; otherwise the counter ends at 0.
  record->usZulBatBankUpdateRequired = replaced ? 1 : 0;
  return 0;
}

int ReadBankFile(int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return -1;
  return ReadWholeFile(name, "Bank File Open", "ReadBankFile()",
                       [bank](ByteSource& in) { return ReadBankFrom(in, bank); });
}

int LoadBankFile(int bank) {
  char name[32];
  if (!BankFileName(bank, name, sizeof(name))) return -1;
  return LoadWholeFile(name, "Bank File Open", "ReadBankFile()", ReadBankFrom, bank);
}

void ReadAllBankFiles() {
  // Results are ignored: each bank number is tried once, and a failure does not stop the others.
  for (int bank = 1; bank <= kMaxBanks; ++bank) LoadBankFile(bank);
}

int WriteAllBankFiles() {
  int written = 0;
  for (int bank = 1; bank <= kMaxBanks; ++bank) {
    if (BankAt(bank) == nullptr) continue;
    // A bank is written when it has no file yet or asks for an update; the short circuit keeps
    // IsBankUpdateRequired, which may create a bank, from running when no file exists.
    if (DoesBankFileExist(bank) != 0 && IsBankUpdateRequired(bank) == 0) continue;
    if (WriteBankFile(bank) != 0) continue;
    ++written;
    std::printf("WriteAllBankFiles() Update bank %d file, total updates %u\n\r", bank,
                ++g_bankUpdates);
  }
  return written;
}
