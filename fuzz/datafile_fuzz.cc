// The readers of every database file kind on arbitrary bytes. The first byte picks
// the kind (miscData, string, split or combined virtual string; a remote unit of each
// kind, a bank, the controller I/O file, a thermal group file, the thermal system file); the rest is the file. A reader must refuse
// or load, never touch memory outside the records, and whatever it loads must write
// out and read back to the same bytes. With the top bit of the first byte set, the
// payload check is taken out of a file whose header is sound, as an older writer left
// it: the fuzzer cannot forge the CRC-32, and the loaders behind it must hold too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/datafile/database_files.h"
#include "common/datafile/file_codec.h"
#include "common/datafile/thermal_files.h"
#include "common/datafile/unit_files.h"
#include "common/testing/datafile_database.h"
#include "common/testing/local_database.h"

namespace {

using Read = int (*)(ByteSource&);
using Write = int (*)(ByteSink&);

int ReadMisc(ByteSource& in) { return ReadMiscDataFrom(in); }
int WriteMisc(ByteSink& out) { return WriteMiscDataTo(out); }
int ReadString7(ByteSource& in) { return ReadStringDataFrom(in, 7); }
int WriteString7(ByteSink& out) { return WriteStringDataTo(out, 7); }
int ReadSplit(ByteSource& in) { return ReadVirtualStringFrom(in, 403); }
int WriteSplit(ByteSink& out) { return WriteVirtualStringTo(out, 403); }
int ReadCombined(ByteSource& in) { return ReadVirtualStringFrom(in, 66); }
int WriteCombined(ByteSink& out) { return WriteVirtualStringTo(out, 66); }

template <int Entity>
int ReadUnit(ByteSource& in) { return ReadRemFrom(in, Entity); }
template <int Entity>
int WriteUnit(ByteSink& out) { return WriteRemTo(out, Entity); }
int ReadBank5(ByteSource& in) { return ReadBankFrom(in, 5); }
int WriteBank5(ByteSink& out) { return WriteBankTo(out, 5); }
int ReadGroup2(ByteSource& in) { return ReadThermalinkGroupFrom(in, 2); }
int WriteGroup2(ByteSink& out) { return WriteThermalinkGroupTo(out, 2); }

struct Kind {
  Read read;
  Write write;
  bool wholeModel;  // loads through the remote-unit and bank models over every table
};
constexpr Kind kKinds[] = {{ReadMisc, WriteMisc, false},
                           {ReadString7, WriteString7, false},
                           {ReadSplit, WriteSplit, false},
                           {ReadCombined, WriteCombined, false},
                           {ReadUnit<112>, WriteUnit<112>, true},
                           {ReadUnit<123>, WriteUnit<123>, true},
                           {ReadUnit<134>, WriteUnit<134>, true},
                           {ReadUnit<142>, WriteUnit<142>, true},
                           {ReadUnit<152>, WriteUnit<152>, true},
                           {ReadBank5, WriteBank5, true},
                           {ReadDranelFrom, WriteDranelTo, true},
                           {ReadGroup2, WriteGroup2, true},
                           {ReadThermalinkSystemFrom, WriteThermalinkSystemTo, true}};
constexpr size_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

void DropPayloadCheck(std::vector<uint8_t>& file) {
  if (file.size() < kDataFileHeaderBytes) return;
  uint8_t bytes[kDataFileHeaderBytes];
  std::memcpy(bytes, file.data(), sizeof(bytes));
  if (VerifyFileHeader(bytes) != 0) return;
  DataFileHeader header;
  DecodeFileHeader(bytes, &header);
  std::memset(SegmentAt(&header, kPayloadCheckSegment), 0, sizeof(SegmentSpec));
  SealFileHeader(&header);
  EncodeFileHeader(header, bytes);
  std::memcpy(file.data(), bytes, sizeof(bytes));
}

std::vector<uint8_t> WriteOut(Write write) {
  std::vector<uint8_t> bytes(256 * 1024);
  MemorySink sink(bytes.data(), bytes.size());
  if (write(sink) != 0) std::abort();
  bytes.resize(sink.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static site_testing::DataFileDatabase* db = new site_testing::DataFileDatabase();
  if (size < 1 || size > 128 * 1024) return 0;
  const Kind& kind = kKinds[(data[0] & 0x7F) % kKindCount];
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 0x80) != 0) DropPayloadCheck(file);
  MemorySource source(file.data(), file.size());
  if (kind.wholeModel) {
    // A fresh database for each load, as after a reboot.
    std::vector<uint8_t> first;
    {
      site_testing::LocalDatabase loaded;
      if (kind.read(source) != 0) return 0;
      first = WriteOut(kind.write);
    }
    site_testing::LocalDatabase rebooted;
    MemorySource again(first.data(), first.size());
    if (kind.read(again) != 0) std::abort();
    if (WriteOut(kind.write) != first) std::abort();
    return 0;
  }
  db->Clear();
  if (kind.read(source) != 0) return 0;

  // Loaded: the file written from it must load again and give the same bytes.
  const std::vector<uint8_t> first = WriteOut(kind.write);
  db->Clear();
  MemorySource again(first.data(), first.size());
  if (kind.read(again) != 0) std::abort();
  if (WriteOut(kind.write) != first) std::abort();
  return 0;
}
