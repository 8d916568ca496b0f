// The database files on disk as main loads and writes them: a file that fails its
// checks is kept aside and replaced by the newest good backup or the defaults,
// values outside the SET ranges are not loaded, every setting an SNMP SET can make
// survives a write and a read, and what stands in a file's place without being a
// regular file is refused without blocking and reported once.
#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/datafile/database_files.h"
#include "common/datafile/file_faults.h"
#include "common/datafile/file_ops.h"
#include "common/datafile/update_required.h"
#include "common/model/settable_columns.h"
#include "common/platform/site_root.h"
#include "common/testing/datafile_database.h"
#include "common/testing/datafile_image.h"
#include "common/testing/temp_site_root.h"

namespace {

using site_testing::DataFileDatabase;
using site_testing::Image;

// String 1 with two jars, every setting in range; jar 1's voltage HIHI 1606.
void MakeString(DataFileDatabase& db, const char* name) {
  // Record index 0 is string 1.
  db.stringExists[0] = true;
  ZulBatStringDefinations& s = db.strings[0];
  s.usZulBatStringInitialized = kStringReady;
  s.usZulBatStringJars = 2;
  s.zulBatStringControl = 1;
  s.ulZulBatStringConnectionAdmittance = 100000;
  std::snprintf(s.zulBatStringName, sizeof(s.zulBatStringName), "%s", name);
  for (int j = 1; j <= 2; ++j) {
    // JarRow maps (string, jar) to a row shared by the jar table and the per-jar property arrays.
    const uint16_t row = DataFileDatabase::JarRow(1, j);
    db.jarExists[row] = true;
    db.jars[row].usZulBatBatteryInitialized = kJarReady;
    db.jars[row].usZulBatJarSensorLedControl = 1;
    ptrZulBatBatteryVoltageAP[row].usInitialized = kAnalogPropertyReady;
    // Both jars get HIHI 1606; the range tests expect this value to remain after an out-of-range
    // stored value is refused.
    ptrZulBatBatteryVoltageAP[row].intHIHI = 1606;
  }
}

// Serialises string 1 into a 64 KiB buffer and trims it to what the sink took; EXPECT is used
// because ASSERT cannot return from a function that returns a value.
std::vector<uint8_t> WriteString() {
  std::vector<uint8_t> bytes(64 * 1024);
  MemorySink sink(bytes.data(), bytes.size());
  EXPECT_EQ(0, WriteStringDataTo(sink, 1));
  bytes.resize(sink.size());
  return bytes;
}

// A file as an older writer left it: descriptor six unused.
void DropPayloadCheck(std::vector<uint8_t>& bytes) {
  Image f;
  f.bytes() = bytes;
  // Bytes 128..151 of the 160-byte header are zeroed, and Seal is then called over bytes 0..160.
  for (size_t i = 128; i < 152; ++i) f.Put8(i, 0);
  f.Seal(0, 160);
  bytes = f.bytes();
}

// Offset of the payload of the n-th object (0 = the first after the header).
size_t PayloadOf(const std::vector<uint8_t>& bytes, int n) {
  Image f;
  f.bytes() = bytes;
  // Objects start after the 160-byte header; each has a 60-byte header whose 32-bit field at
  // offset 16 is its payload length. Example: n = 0 gives 220; n = 1 gives 220 + the first payload
  // length + 60.
  size_t at = 160;
  for (int i = 0; i < n; ++i) at += 60 + f.Get32(at + 16);
  return at + 60;
}

// Objects of string 1 as the writer orders them: string, 5 analog, 3 discrete, then
// per jar: jar data, temperature, voltage, cell condition, electrolyte.
constexpr int kFirstJarData = 9;
// String object 0, analog 1..5 and discrete 6..8 put jar data at 9, temperature at 10 and voltage
// at 11.
constexpr int kFirstJarVoltage = kFirstJarData + 2;

class DataFilesOnTheBoard : public ::testing::Test {
 protected:
  // ResetFileFaults runs per test so the once-only failure reports start fresh each time.
  void SetUp() override {
    ASSERT_TRUE(site_.Create("datafile-recovery"));
    db_.Clear();
    ResetFileFaults();
  }
  void TearDown() override { site_.Remove(); }

  // Unlike the file_ops tests, these helpers return system paths already below the site root.
  std::string Data(const std::string& name) const { return site_.Path("/home/admin/data/" + name); }
  std::string Backup(const std::string& name) const {
    return site_.Path("/home/admin/data/backup/" + name);
  }
  void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The parent directory is made first, since ofstream will not create it.
    platform::MakeDirectories(path.substr(0, path.rfind('/')).c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& path) const {
    struct stat st;
    // lstat does not follow links and reports FIFOs and directories too, so anything standing at
    // the path counts.
    return lstat(path.c_str(), &st) == 0;
  }
  // A string file named `name`, written by the writer.
  std::vector<uint8_t> StringFile(const char* name) {
    // The database is cleared before building, so the file holds only this string, and after
    // writing, so the test starts empty and any loaded data came from disk.
    db_.Clear();
    MakeString(db_, name);
    std::vector<uint8_t> bytes = WriteString();
    db_.Clear();
    return bytes;
  }

  site_testing::TempSiteRoot site_;
  DataFileDatabase db_;
};

// ------------------------------------------------------------ corrupt files

struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
};
// A flipped header byte; a flipped byte 27 into the first jar voltage payload; a cut 30 bytes into
// the first jar data payload; and a cut 60 bytes before that payload, which ends the file exactly
// after object 8.
const Damage kDamages[] = {
    {"FlippedHeaderByte", [](std::vector<uint8_t>& b) { b[20] ^= 0x01; }},
    {"FlippedPayloadByte",
     [](std::vector<uint8_t>& b) { b[PayloadOf(b, kFirstJarVoltage) + 27] ^= 0x7F; }},
    {"TruncatedMidObject",
     [](std::vector<uint8_t>& b) { b.resize(PayloadOf(b, kFirstJarData) + 30); }},
    {"TruncatedAtAnObjectEnd",
     [](std::vector<uint8_t>& b) { b.resize(PayloadOf(b, kFirstJarData) - 60); }},
};

class CorruptStringFile : public DataFilesOnTheBoard,
                          public ::testing::WithParamInterface<Damage> {};

// A damaged file must load nothing, return -1, be moved to bad1 unchanged and be named in the
// output.
TEST_P(CorruptStringFile, IsKeptAsideAndLoadsNothing_DefaultsStay) {
  std::vector<uint8_t> bytes = StringFile("Main");
  GetParam().apply(bytes);
  Put(Data("string1.d"), bytes);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(-1, LoadStringDataFile(1));
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_FALSE(db_.stringExists[0]) << "a damaged file changes nothing in the database";
  EXPECT_FALSE(db_.jarExists[DataFileDatabase::JarRow(1, 1)]);
  EXPECT_FALSE(Exists(Data("string1.d")));
  EXPECT_EQ(bytes, Get(Backup("string1.bad1"))) << "the damaged file is kept as it was";
  EXPECT_NE(std::string::npos, out.find("string1.d")) << out;
}

// bak03 is given the newest time but is damaged, so the load must skip it and take bak02
// ("Newest") over the older bak01.
TEST_P(CorruptStringFile, TheNewestGoodBackupIsLoadedInstead) {
  Put(Backup("string1.bak01"), StringFile("Older"));
  Put(Backup("string1.bak02"), StringFile("Newest"));
  std::vector<uint8_t> bad = StringFile("Damaged");
  bad[20] ^= 1;
  Put(Backup("string1.bak03"), bad);
  // Ages by time of change: bak02 newest of the good ones, bak03 newer still but bad.
  const struct timespec times[] = {{1000, 0}, {2000, 0}, {3000, 0}};
  const char* names[] = {"string1.bak01", "string1.bak02", "string1.bak03"};
  for (int i = 0; i < 3; ++i) {
    const struct timespec both[2] = {times[i], times[i]};
    // Access and modification times are both set to fixed values so the order does not depend on
    // how quickly the files were written.
    ASSERT_EQ(0, utimensat(AT_FDCWD, Backup(names[i]).c_str(), both, 0));
  }
  std::vector<uint8_t> bytes = StringFile("Main");
  GetParam().apply(bytes);
  Put(Data("string1.d"), bytes);

  EXPECT_EQ(0, LoadStringDataFile(1));
  ASSERT_TRUE(db_.stringExists[0]);
  EXPECT_STREQ("Newest", db_.strings[0].zulBatStringName);
  EXPECT_TRUE(Exists(Backup("string1.bad1")));
  EXPECT_TRUE(Exists(Backup("string1.bak02"))) << "the backup stays for the next time";
}

INSTANTIATE_TEST_SUITE_P(Damages, CorruptStringFile, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& tested) {
                           return std::string(tested.param.name);
                         });

// Five damaged rounds, each tagged by a trailing byte, leave three copies: bad1 holds round 5 (3 +
// 3 - 1) and bad3 round 3, and no bad4 exists.
TEST_F(DataFilesOnTheBoard, OnlyTheLastFewCorruptCopiesAreKept) {
  for (int round = 1; round <= kKeptCorruptCopies + 2; ++round) {
    std::vector<uint8_t> bytes = StringFile("Main");
    bytes[20] ^= 1;
    bytes.push_back(static_cast<uint8_t>(round));  // tells the copies apart
    Put(Data("string1.d"), bytes);
    EXPECT_EQ(-1, LoadStringDataFile(1));
  }
  for (int n = 1; n <= kKeptCorruptCopies; ++n) {
    const std::vector<uint8_t> kept = Get(Backup("string1.bad" + std::to_string(n)));
    ASSERT_FALSE(kept.empty()) << n;
    EXPECT_EQ(kKeptCorruptCopies + 3 - n, kept.back()) << "bad1 is the newest";
  }
  EXPECT_FALSE(Exists(Backup("string1.bad" + std::to_string(kKeptCorruptCopies + 1))));
}

TEST_F(DataFilesOnTheBoard, MessagesNameTheFileAndTheObject) {
  std::vector<uint8_t> bytes = StringFile("Main");
  // Byte 30 of the jar voltage object's 60-byte header is flipped; messages count objects from 1,
  // so index 11 appears as "object 12".
  bytes[PayloadOf(bytes, kFirstJarVoltage) - 60 + 30] ^= 1;  // the jar voltage header's name
  Put(Data("string1.d"), bytes);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(-1, ReadStringDataFile(1));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            out.find("Object Header checkCode Failed! string1.d, jar 1, header of object 12"))
      << out;

  bytes = StringFile("Main");
  // Byte 156 lies inside the 160-byte file header, so the file header check fails instead.
  bytes[156] ^= 1;
  Put(Data("string1.d"), bytes);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(-1, ReadStringDataFile(1));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            out.find("Header checkCode Failed! string1.d, file header, ReadStringFile()"))
      << out;
}

// A missing file is not damage: nothing is loaded, no bad copy is made and the existing bak01 is
// not used.
TEST_F(DataFilesOnTheBoard, AMissingFileIsNeitherKeptNorReplacedByABackup) {
  Put(Backup("string1.bak01"), StringFile("Deleted once"));
  EXPECT_EQ(-1, LoadStringDataFile(1));
  EXPECT_FALSE(db_.stringExists[0]);
  EXPECT_FALSE(Exists(Backup("string1.bad1")));
}

// A well-formed miscData file with no entity row to load into fails the load but is neither moved
// nor kept as corrupt.
TEST_F(DataFilesOnTheBoard, AFileTheDatabaseHasNoPlaceForStaysWhereItIs) {
  std::vector<uint8_t> bytes(16 * 1024);
  MemorySink sink(bytes.data(), bytes.size());
  ASSERT_EQ(0, WriteMiscDataTo(sink));
  bytes.resize(sink.size());
  Put(Data("miscData.d"), bytes);
  db_.entityPresent = false;  // no controller entity row to load into
  EXPECT_EQ(-1, LoadMiscDataFile());
  EXPECT_EQ(bytes, Get(Data("miscData.d")));
  EXPECT_FALSE(Exists(Backup("miscData.bad1")));
}

// ------------------------------------------------------------ the payload check

TEST_F(DataFilesOnTheBoard, AFileWithoutThePayloadCheckStillLoads) {
  // A file whose header has no payload check, as an older writer left it, must still load.
  std::vector<uint8_t> bytes = StringFile("Main");
  DropPayloadCheck(bytes);
  MemorySource source(bytes.data(), bytes.size());
  ASSERT_EQ(0, ReadStringDataFrom(source, 1));
  EXPECT_STREQ("Main", db_.strings[0].zulBatStringName);
}

// ------------------------------------------------------------ ranges

struct OutOfRange {
  const char* name;
  // Byte offset of the stored value inside the file image.
  size_t (*at)(const std::vector<uint8_t>&);  // where the stored value lies
  // Width of the stored value, 2 or 4 bytes.
  uint32_t bytes;
  int32_t stored;
  // Reads the live record after the load.
  int32_t (*loaded)();  // the value in the record after the load
  int32_t expected;     // the default the record held
  const char* object;
};

// Each case stores one value outside its SET range: HIHI 32582, voltage enable 0x100, admittance
// 5, LED control 9, and enable 7 in the first value of discrete object 6, 52 + 4 bytes into its
// payload.
const OutOfRange kOutOfRange[] = {
    {"JarVoltageHihi",
     [](const std::vector<uint8_t>& b) { return PayloadOf(b, kFirstJarVoltage) + 26; }, 2, 32582,
     [] { return int32_t{ptrZulBatBatteryVoltageAP[0].intHIHI}; }, 1606, "jar 1, BatteryVoltageAP"},
    {"JarVoltageEnable",
     [](const std::vector<uint8_t>& b) { return PayloadOf(b, kFirstJarVoltage) + 16; }, 4, 0x100,
     [] { return static_cast<int32_t>(ptrZulBatBatteryVoltageAP[0].enumAnalogAlarmEnable); }, 0,
     "jar 1, BatteryVoltageAP"},
    {"StringAdmittance", [](const std::vector<uint8_t>& b) { return PayloadOf(b, 0) + 44; }, 4, 5,
     [] {
       return static_cast<int32_t>(ptrZulBatStringObjects[0].ulZulBatStringConnectionAdmittance);
     },
     100000, "String Data"},
    {"JarLedControl", [](const std::vector<uint8_t>& b) { return PayloadOf(b, kFirstJarData) + 4; },
     2, 9, [] { return int32_t{ptrZulBatBatteryObjects[0].usZulBatJarSensorLedControl}; }, 1,
     "jar 1, Jar Data"},
    {"DischargeValueEnable", [](const std::vector<uint8_t>& b) { return PayloadOf(b, 6) + 52 + 4; },
     4, 7,
     [] {
       return static_cast<int32_t>(
           ptrZulBatStringDischargeStatusDP[0].dvValues[0].enumDiscreteAlarmEnable);
     },
     2, "StringDischargeStatusDP"},
};

class ValueOutOfRange : public DataFilesOnTheBoard,
                        public ::testing::WithParamInterface<OutOfRange> {};

// The read must still succeed: only the bad field keeps its default, the rest of the object loads,
// the message names file, object and stored value, and the string is marked to be written again.
TEST_P(ValueOutOfRange, TakesTheDefaultAloneWithAMessageAndTheFileIsRewritten) {
  const OutOfRange c = GetParam();
  MakeString(db_, "Main");
  // The discharge property is made ready with two values, all enables Major, so the
  // DischargeValueEnable case overwrites a stored value that is valid.
  ptrZulBatStringDischargeStatusDP[0].usInitialized = kDiscretePropertyReady;
  ptrZulBatStringDischargeStatusDP[0].charDiscreteValues = 2;
  for (ValidDiscreteValues& v : ptrZulBatStringDischargeStatusDP[0].dvValues) {
    v.enumDiscreteAlarmEnable = discreteEnableMajor;
  }
  std::vector<uint8_t> bytes = WriteString();
  // Without the payload check the altered value is not caught as damage, so only the range check
  // can refuse it.
  DropPayloadCheck(bytes);  // damage an older file could carry unnoticed
  Image f;
  f.bytes() = bytes;
  const size_t at = c.at(bytes);
  // The case's width picks a 16- or 32-bit write at the case's offset.
  if (c.bytes == 2) f.Put16(at, static_cast<uint16_t>(c.stored));
  if (c.bytes == 4) f.Put32(at, static_cast<uint32_t>(c.stored));
  // The live records as main has them before the load: the defaults, and a name
  // that tells whether the rest of the object was loaded.
  std::snprintf(db_.strings[0].zulBatStringName, sizeof(db_.strings[0].zulBatStringName), "Old");

  ::testing::internal::CaptureStdout();
  MemorySource source(f.bytes().data(), f.size());
  ASSERT_EQ(0, ReadStringDataFrom(source, 1));
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(c.expected, c.loaded());
  EXPECT_STREQ("Main", db_.strings[0].zulBatStringName) << "the rest is loaded";
  EXPECT_EQ(1606, ptrZulBatBatteryVoltageAP[DataFileDatabase::JarRow(1, 2)].intHIHI);
  EXPECT_NE(std::string::npos, out.find(std::string("string1.d, ") + c.object)) << out;
  EXPECT_NE(std::string::npos, out.find(std::to_string(c.stored))) << out;
  // The rewrite check is asked with the site controller marked as initialised.
  db_.cvm->usSiteControllerInitComplete = kSiteControllerInitDone;
  EXPECT_NE(0, IsStringUpdateRequired(1)) << "written again without the bad value";
}

INSTANTIATE_TEST_SUITE_P(Values, ValueOutOfRange, ::testing::ValuesIn(kOutOfRange),
                         [](const ::testing::TestParamInfo<OutOfRange>& tested) {
                           return std::string(tested.param.name);
                         });

// The file stores 200000 for minimumAlarmTime (at most 99999) and 40000 for the interval (at most
// 32000); the live 9 and 30 set before the read must remain, alarmDetectionControl 1 must load,
// and the agent must be marked for rewriting.
TEST_F(DataFilesOnTheBoard, MiscDataValuesOutsideTheirRangesKeepTheDefaults) {
  db_.nvm->minimumAlarmTime = 7;
  db_.nvm->alarmDetectionControl = 1;
  db_.agent->usZulBatMeasurementInterval = 60;
  std::vector<uint8_t> bytes(16 * 1024);
  MemorySink sink(bytes.data(), bytes.size());
  ASSERT_EQ(0, WriteMiscDataTo(sink));
  bytes.resize(sink.size());
  DropPayloadCheck(bytes);
  Image f;
  f.bytes() = bytes;
  // Object 0's payload holds minimumAlarmTime at offset 80; object 1's payload is laid out as the
  // agent struct, so offsetof locates its field.
  f.Put32(PayloadOf(bytes, 0) + 80, 200000);  // minimumAlarmTime, at most 99999
  f.Put16(PayloadOf(bytes, 1) + offsetof(ZulBatAgentDefinations, usZulBatMeasurementInterval),
          40000);  // at most 32000
  db_.nvm->minimumAlarmTime = 9;
  db_.agent->usZulBatMeasurementInterval = 30;
  MemorySource source(f.bytes().data(), f.size());
  ASSERT_EQ(0, ReadMiscDataFrom(source));
  EXPECT_EQ(9u, db_.nvm->minimumAlarmTime);
  EXPECT_EQ(30, db_.agent->usZulBatMeasurementInterval);
  EXPECT_EQ(1, db_.nvm->alarmDetectionControl) << "values in range are loaded";
  EXPECT_NE(0, db_.agent->usZulBatUpdateRequired);
}

// ------------------------------------------------------------ every SET persists

// Sets every writable column of a table to a value of its range (or a text) that is
// not the record's zero default, writes the file, and reads it back into a cleared
// database: each column must come back.
template <size_t N>
void SetEveryColumn(const SettableColumn (&columns)[N], void* record) {
  // Text columns get "T<i>"; counters get their index; other columns get max minus i % 3, e.g.
  // index 4 with max 100 gives 99; a zero result is replaced by min.
  for (size_t i = 0; i < N; ++i) {
    const SettableColumn& c = columns[i];
    if (!ColumnWritable(c)) continue;
    uint8_t* field = static_cast<uint8_t*>(record) + c.offset;
    if (c.kind == ColumnKind::kText) {
      std::snprintf(reinterpret_cast<char*>(field), c.bytes, "T%zu", i);
      continue;
    }
    int32_t value = c.counter ? static_cast<int32_t>(i) : c.max - static_cast<int32_t>(i % 3);
    if (value == 0) value = c.min;
    if (c.kind == ColumnKind::kByte) field[0] = static_cast<uint8_t>(value);
    if (c.kind == ColumnKind::kInt16) std::memcpy(field, &value, 2);
    if (c.kind == ColumnKind::kInt32) std::memcpy(field, &value, 4);
  }
}

template <size_t N>
void ExpectEveryColumn(const SettableColumn (&columns)[N], const void* written, const void* read,
                       const char* table, size_t derived = 0) {
  // Each writable column's c.bytes at its offset are compared between the snapshot and the
  // reloaded record; the column whose index equals derived is not compared.
  for (size_t i = 0; i < N; ++i) {
    const SettableColumn& c = columns[i];
    if (!ColumnWritable(c) || i == derived) continue;
    EXPECT_EQ(0, std::memcmp(static_cast<const uint8_t*>(written) + c.offset,
                             static_cast<const uint8_t*>(read) + c.offset, c.bytes))
        << table << " column " << i << " is not stored";
  }
}

TEST_F(DataFilesOnTheBoard, EveryWritableStringAndJarColumnSurvivesTheFile) {
  MakeString(db_, "Main");
  SetEveryColumn(kStringColumns, &db_.strings[0]);
  const uint16_t jar = DataFileDatabase::JarRow(1, 2);
  SetEveryColumn(kJarColumns, &db_.jars[jar]);
  // Copies are taken before writing because Clear wipes the live records the file is read back
  // into.
  const ZulBatStringDefinations string = db_.strings[0];
  const ZulBatJarDefinations written = db_.jars[jar];
  const std::vector<uint8_t> bytes = WriteString();
  db_.Clear();
  MemorySource source(bytes.data(), bytes.size());
  ASSERT_EQ(0, ReadStringDataFrom(source, 1));
  ExpectEveryColumn(kStringColumns, &string, &db_.strings[0], "string");
  ExpectEveryColumn(kJarColumns, &written, &db_.jars[jar], "jar");
}

TEST_F(DataFilesOnTheBoard, EveryWritableVirtualStringColumnSurvivesTheFile) {
  // After Clear the virtual string may sit in another row, so it is found again by number before
  // comparing.
  const uint16_t row = DataFileDatabase::Model().createVirtualString(403);
  db_.vstrings[row].usZulBatVirtualStringInitialized = kVirtualStringReady;
  SetEveryColumn(kVirtualStringColumns, &db_.vstrings[row]);
  const ZulBatVirtualStringDefinations written = db_.vstrings[row];
  std::vector<uint8_t> bytes(16 * 1024);
  MemorySink sink(bytes.data(), bytes.size());
  ASSERT_EQ(0, WriteVirtualStringTo(sink, 403));
  bytes.resize(sink.size());
  db_.Clear();
  MemorySource source(bytes.data(), bytes.size());
  ASSERT_EQ(0, ReadVirtualStringFrom(source, 403));
  const uint16_t loaded = DataFileDatabase::Model().findVirtualString(403);
  ASSERT_NE(kNoRow, loaded);
  // Column 7, the current, is refreshed from the parent string's float current on
  // every update: the parent's value is the one stored.
  ExpectEveryColumn(kVirtualStringColumns, &written, &db_.vstrings[loaded], "virtual string", 7);
}

TEST_F(DataFilesOnTheBoard, AFloatCurrentWithoutAReadingLeavesTheDefaultSilently) {
  MakeString(db_, "Main");
  // 32100 is auxpoll's no-reading value: the read must leave the live -1 in place and print no
  // "Value Range" message.
  db_.strings[0].sZulBatStringFloatCurrent = 32100;  // what auxpoll writes for no reading
  const std::vector<uint8_t> bytes = WriteString();
  db_.Clear();
  db_.stringExists[0] = true;
  db_.strings[0].sZulBatStringFloatCurrent = -1;
  ::testing::internal::CaptureStdout();
  MemorySource source(bytes.data(), bytes.size());
  ASSERT_EQ(0, ReadStringDataFrom(source, 1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, db_.strings[0].sZulBatStringFloatCurrent);
  EXPECT_EQ(std::string::npos, out.find("Value Range")) << out;
}

// ------------------------------------------------------------ not a regular file

TEST_F(DataFilesOnTheBoard, AFifoInPlaceOfAFileIsRefusedWithoutBlocking) {
  // Data("") is the data directory itself, which must exist before the FIFO can be made in it.
  platform::MakeDirectories(Data("").c_str());
  ASSERT_EQ(0, mkfifo(Data("string1.d").c_str(), 0600));
  ::testing::internal::CaptureStdout();
  // Load and read both refuse the FIFO; it stays at its path and is not kept as a bad copy.
  EXPECT_EQ(-1, LoadStringDataFile(1));  // would hang in open() if it waited for a writer
  EXPECT_EQ(-1, ReadStringDataFile(1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(db_.stringExists[0]);
  EXPECT_TRUE(Exists(Data("string1.d"))) << "left for the operator, not moved";
  EXPECT_FALSE(Exists(Backup("string1.bad1")));
  EXPECT_NE(std::string::npos, out.find("string1.d")) << out;
}

// A partition that is full (here a file-size limit, which fails the write the same way)
// fails every pass's write of a file larger than the writer's buffer in the middle of
// its objects: reported once when it begins, once with the count when it ends.
TEST_F(DataFilesOnTheBoard, AFailingWriteIsReportedOnceAndItsEndWithTheCountOfAttempts) {
  MakeString(db_, "Main");
  ZulBatStringDefinations& s = db_.strings[0];
  // Sixty jars make the file larger than three 8192-byte buffers, so the 4096-byte size limit
  // fails the write mid-file, not at the first write.
  s.usZulBatStringJars = 60;
  for (int j = 3; j <= 60; ++j) {
    const uint16_t row = DataFileDatabase::JarRow(1, j);
    db_.jarExists[row] = true;
    db_.jars[row].usZulBatBatteryInitialized = kJarReady;
    db_.jars[row].usZulBatJarSensorLedControl = 1;
  }
  ASSERT_GT(WriteString().size(), 3 * 8192u) << "larger than the writer's buffer";
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  platform::MakeDirectories(Data("").c_str());
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // SIGXFSZ terminates the process by default when the size limit is crossed; ignoring it lets the
  // write fail with an error instead.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  ::testing::internal::CaptureStdout();
  for (int pass = 0; pass < 6; ++pass) EXPECT_EQ(-1, WriteStringDataFile(1));
  std::string out = ::testing::internal::GetCapturedStdout();
  // The limit and handler are restored before the assertions on output so later writes are not
  // capped.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  std::signal(SIGXFSZ, previous);
  // Six failing passes print one "Failed!"; the two good writes then print one recovery line
  // carrying the count 6.
  EXPECT_EQ(1, count(out, "Failed!")) << out;
  EXPECT_FALSE(Exists(Data("string1.d.tmp"))) << "no partial temporary left";

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, WriteStringDataFile(1));
  EXPECT_EQ(0, WriteStringDataFile(1));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, count(out, "string1.d works again after 6 failed attempts")) << out;
  EXPECT_EQ(0, count(out, "Failed!")) << out;
}

TEST_F(DataFilesOnTheBoard, AFileThatCannotBeReplacedIsReportedOncePerChangeOfState) {
  // A directory made at the file's path means the new file cannot be renamed into place.
  ASSERT_EQ(0, platform::MakeDirectories(Data("miscData.d").c_str()) ? 0 : -1);
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  ::testing::internal::CaptureStdout();
  // Five failing passes print the file name and the "Is a directory" error once, and the agent's
  // update stays pending.
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(-1, WriteMiscDataFile());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, count(out, "miscData.d")) << out;
  EXPECT_EQ(1, count(out, "Is a directory")) << out;
  EXPECT_NE(0, db_.agent->usZulBatUpdateRequired) << "the write stays pending";

  // With the directory removed the next write succeeds and reports recovery once; the second
  // prints nothing more, and the file reads back.
  ASSERT_EQ(0, rmdir(Data("miscData.d").c_str()));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, WriteMiscDataFile());
  EXPECT_EQ(0, WriteMiscDataFile());
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, count(out, "miscData.d works again")) << out;
  ASSERT_EQ(0, ReadMiscDataFile());
}

}  // namespace
