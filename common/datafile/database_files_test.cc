// The database files against images built byte by byte from the documented layout:
// they load into the expected records and the writer gives the same bytes back.
// Then round trips, version conversion, and bad input of every kind.
#include "common/datafile/database_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/datafile/file_codec.h"
#include "common/datafile/update_required.h"
#include "common/model/settable_columns.h"
#include "common/testing/datafile_database.h"
#include "common/testing/datafile_image.h"

namespace {

using site_testing::DataFileDatabase;
using site_testing::Image;

// String 1, "Main Bank", with jars 1 and 2.
Image GoldenStringFile() {
  // The first argument list to FileHeader is one segment descriptor per brace pair. Each Object
  // call lays a 60-byte object header before its payload, and its third argument is the payload
  // length: 220 bytes here, so the string object takes 280 bytes from offset 160.
  Image f;
  f.FileHeader({{1, 1, 1, 5, 3}, {1, 2, 1, 3, 1}});
  size_t p = f.Object(5, 1, 220, 1, "String Data");
  f.Put16(p + 0, 0xCCC6);   // usZulBatStringInitialized
  f.Put16(p + 2, 2);        // usZulBatStringJars
  f.PutText(p + 8, "Main Bank");
  f.Put32(p + 44, 100000);  // ulZulBatStringConnectionAdmittance
  f.PutText(p + 66, "VRLA 12V");
  f.Put32(p + 100, 1700000000);  // uiZulBatStringBatteryInstallDate
  f.PutText(p + 124, "Maker");
  // The threshold is signed, so -40 is stored as its 16-bit two's-complement pattern. The load
  // must give back -40, not 65496.
  f.Put16(p + 158, static_cast<uint16_t>(-40));  // sZulBatStringAggregateAdmittanceThreshold
  const char* stringAnalog[] = {"StringVoltageAP", "StringCurrentAP", "StringJarVoltageDeltaAP",
                                "StringDischargeCurrentAP", "StringRippleCurrentAP"};
  for (uint32_t i = 0; i < 5; ++i) {
    p = f.Object(3, 1, 80, i + 1, stringAnalog[i]);
    // The fifth argument becomes intHIHI, so the five string analogs load as 600 to 604. Only the
    // first property gets a nonzero alarm-enable argument.
    f.Analog(p, 400, 450, 580, static_cast<int16_t>(600 + i), 10, i == 0 ? 15 : 0, "String Voltage");
  }
  const char* stringDiscrete[] = {"StringDischargeStatusDP", "StringSensorComStatusDP",
                                  "StringAggregateAdmitStatusDP"};
  for (uint32_t i = 0; i < 3; ++i) {
    p = f.Object(4, 2, 228, i + 1, stringDiscrete[i]);
    // The first number is loaded as charDiscreteValues and the last as uiAlarmDelayTime, so the
    // three discretes carry delays 30, 31 and 32.
    f.Discrete(p, "Discharge", 2, 2, 30 + i);
  }
  for (uint32_t jar = 1; jar <= 2; ++jar) {
    // Each jar is 200 bytes in the file: a 60-byte header and a 140-byte payload. Its own three
    // analogs and one discrete follow it directly.
    p = f.Object(6, 2, 140, jar, "Jar Data");
    f.Put16(p + 0, 0xAAA6);
    f.PutText(p + 8, jar == 1 ? "Jar 1" : "Jar 2");
    // The sensor addresses differ by jar number, so the load cannot put jar 2's record into jar
    // 1's row unnoticed.
    f.Put32(p + 72, 0x00ABCD00 + jar);  // uiZulBatBatterySensorAddress
    const char* jarAnalog[] = {"BatteryTemperatureAP", "BatteryVoltageAP", "BatteryCellCondChangeAP"};
    for (uint32_t i = 0; i < 3; ++i) {
      p = f.Object(3, 1, 80, i + 1, jarAnalog[i]);
      f.Analog(p, 1000, 1100, 1500, static_cast<int16_t>(1600 + jar), 10, 0, "Battery Voltage");
    }
    p = f.Object(4, 2, 228, 1, "BatteryElectrolyteLevelDP");
    f.Discrete(p, "Electrolyte Level", 5, 3, 0);
  }
  return f;
}

// Misc data holds the nonvolatile block, the site record, controller properties, the controller
// entity and its status and properties. A load must place all of them, and the writer must put
// them back in the same order.
Image GoldenMiscDataFile() {
  Image f;
  f.FileHeader({{2, 3, 2, 1, 2}, {1, 11, 2, 0, 2}});
  size_t p = f.Object(2, 1, 468, 1, "NonvolatileData");
  f.Put32(p + 0, 0xAAA00AAA);  // initialized
  f.Put32(p + 80, 7);          // minimumAlarmTime
  f.Put32(p + 112, 1);         // uiResetSource
  p = f.Object(7, 1, 268, 0, "Site Data");
  f.Put16(p + 0, 42330);
  f.PutText(p + 8, "Depot 7");
  f.Put8(p + 46, 3);  // ucZulBatEnableVirtualStrings
  f.Put32(p + 48, 0x81000000);
  f.PutText(p + 68, "Notes here");
  p = f.Object(3, 1, 80, 1, "FreeDriveSpaceAP");
  f.Analog(p, 0, 10, 30000, 32000, 1, 0, "Free Drive Space");
  p = f.Object(4, 2, 228, 1, "ThumbDriveStatusDP");
  f.Discrete(p, "Thumb Drive Status", 3, 0, 0);
  p = f.Object(4, 2, 228, 2, "ControllerStatusDP");
  f.Discrete(p, "Controller Status", 5, 2, 0);
  p = f.Object(8, 1, 488, 1, "Entity Data");
  f.Put16(p + 0, 0xABAB);
  f.Put16(p + 2, 1);
  f.PutText(p + 4, "Site Controller");
  f.PutText(p + 292, "Maker Inc");
  f.Put16(p + 436, 1);  // entPhysicalIsFRU
  p = f.Object(9, 2, 48, 1, "Entity Status");
  f.Put16(p + 0, 0x5AA5);
  p = f.Object(4, 2, 228, 1, "EntityComStatusDP");
  f.Discrete(p, "Com Status", 2, 2, 0);
  p = f.Object(4, 2, 228, 2, "EntityCompositeStatusDP");
  f.Discrete(p, "Composite", 2, 0, 0);
  return f;
}

// The 256 KiB buffer is far above the largest string file. A 40-jar string takes 38324 bytes. The
// result is trimmed to what the sink took.
std::vector<uint8_t> WriteString(int s) {
  std::vector<uint8_t> buffer(256 * 1024);
  MemorySink sink(buffer.data(), buffer.size());
  EXPECT_EQ(0, WriteStringDataTo(sink, s));
  buffer.resize(sink.size());
  return buffer;
}

// Returns the reader's code unchanged: 0 on success, -1 on rejection.
int ReadString(const std::vector<uint8_t>& bytes, int s) {
  MemorySource source(bytes.data(), bytes.size());
  return ReadStringDataFrom(source, s);
}

// db_ is built afresh for each test and hangs zeroed arrays on the global record pointers. SetUp
// clears them again, so no test sees another's records.
class DatabaseFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.Clear(); }
  DataFileDatabase db_;
};

TEST_F(DatabaseFilesTest, GoldenStringFile_LoadsIntoTheRecords) {
  const Image golden = GoldenStringFile();
  ASSERT_EQ(0, ReadString(golden.bytes(), 1));

  ASSERT_TRUE(db_.stringExists[0]);
  const ZulBatStringDefinations& s = db_.strings[0];
  EXPECT_EQ(0xCCC6, s.usZulBatStringInitialized);
  EXPECT_EQ(2, s.usZulBatStringJars);
  EXPECT_STREQ("Main Bank", s.zulBatStringName);
  EXPECT_EQ(100000u, s.ulZulBatStringConnectionAdmittance);
  EXPECT_STREQ("VRLA 12V", s.cZulBatStringBatteryModel);
  EXPECT_EQ(1700000000u, s.uiZulBatStringBatteryInstallDate);
  EXPECT_STREQ("Maker", s.cZulBatStringBatteryManuf);
  EXPECT_EQ(-40, s.sZulBatStringAggregateAdmittanceThreshold);

  // 604 is 600 + 4, the last of the five string analogs, so the properties are loaded in file
  // order.
  EXPECT_EQ(604, ptrZulBatStringRippleCurrentAP[0].intHIHI);
  EXPECT_EQ(enableAll, ptrZulBatStringVoltageAP[0].enumAnalogAlarmEnable);
  EXPECT_STREQ("String Voltage", ptrZulBatStringVoltageAP[0].strTrapText);
  // 32 is 30 + 2, the third string discrete.
  EXPECT_EQ(32u, ptrZulBatStringAggregateAdmitStatusDP[0].uiAlarmDelayTime);
  EXPECT_EQ(discreteEnableMajor,
            ptrZulBatStringDischargeStatusDP[0].dvValues[1].enumDiscreteAlarmEnable);

  for (int jar = 1; jar <= 2; ++jar) {
    // Jar rows are derived from string and jar number, so jars 1 and 2 of string 1 are rows 0 and
    // 1.
    const uint16_t row = DataFileDatabase::JarRow(1, jar);
    ASSERT_TRUE(db_.jarExists[row]);
    EXPECT_EQ(0xAAA6, db_.jars[row].usZulBatBatteryInitialized);
    EXPECT_EQ(jar == 1 ? std::string("Jar 1") : std::string("Jar 2"), db_.jars[row].cZulBatJarName);
    EXPECT_EQ(0x00ABCD00u + jar, db_.jars[row].uiZulBatBatterySensorAddress);
    EXPECT_EQ(1600 + jar, ptrZulBatBatteryCellCondChangeAP[row].intHIHI);
    EXPECT_EQ(5, ptrZulBatBatteryElectrolyteLevelDP[row].charDiscreteValues);
    // Loaded, not published yet.
    EXPECT_EQ(kNoRow, ptrZulBatBatteryVoltageAP[row].usAnalogIndexRow);
    EXPECT_EQ(kNoRow, ptrZulBatBatteryElectrolyteLevelDP[row].usDiscreteIndexRow);
  }
  // The file names two jars, so a third must not be created.
  EXPECT_FALSE(db_.jarExists[DataFileDatabase::JarRow(1, 3)]);
}

// Where the writer keeps the string's float current and longest recharge log time
// (then its mark 0x5E77) inside the stored image.
constexpr size_t kStringSettings = 160;

// The writer gives the golden file back, with what it adds: the settings behind their
// mark and the payload check.
TEST_F(DatabaseFilesTest, GoldenStringFile_WriterReproducesItByteForByte) {
  const Image golden = GoldenStringFile();
  ASSERT_EQ(0, ReadString(golden.bytes(), 1));
  Image expected = golden;
  // The golden image has zeros where the writer puts the mark. The expected bytes are patched
  // before comparing.
  expected.Put16(160 + 60 + kStringSettings + 4, 0x5E77);
  // The golden image carries no payload check; the writer adds one. Without this step the
  // comparison would differ only there.
  expected.AddPayloadCheck();
  EXPECT_EQ(expected.bytes(), WriteString(1));
}

TEST_F(DatabaseFilesTest, GoldenMiscDataFile_LoadsAndIsWrittenBackByteForByte) {
  const Image golden = GoldenMiscDataFile();
  MemorySource source(golden.bytes().data(), golden.size());
  ASSERT_EQ(0, ReadMiscDataFrom(source));

  // The load must turn the file's first word into the value the code treats as initialized.
  EXPECT_EQ(kNonvolatileInitialized, db_.nvm->initialized);
  EXPECT_EQ(7u, db_.nvm->minimumAlarmTime);
  EXPECT_EQ(1u, db_.nvm->uiResetSource);
  EXPECT_EQ(42330, db_.agent->usZulBatInitialized);
  EXPECT_STREQ("Depot 7", db_.agent->cZulBatLocation);
  EXPECT_EQ(3, db_.agent->ucZulBatEnableVirtualStrings);
  EXPECT_EQ(0x81000000u, db_.agent->uiZulBatOutputControl[0]);
  EXPECT_STREQ("Notes here", db_.agent->cNotes);
  EXPECT_EQ(32000, ptrZulSCFreeDriveSpaceAP[0].intHIHI);
  EXPECT_EQ(3, ptrZulSCThumbDriveStatusDP[0].charDiscreteValues);
  EXPECT_STREQ("Site Controller", db_.entities[0].entPhysicalDescr);
  EXPECT_STREQ("Maker Inc", db_.entities[0].entPhysicalMfgName);
  EXPECT_EQ(0x5AA5, db_.entityStatus[0].usZulEntityStatusInitialized);
  EXPECT_STREQ("Com Status", ptrZulEntityComStatusDP[0].strTrapText);

  // 16 KiB easily holds the misc file. Resizing to sink.size() makes the comparison cover exactly
  // the written bytes.
  std::vector<uint8_t> buffer(16 * 1024);
  MemorySink sink(buffer.data(), buffer.size());
  ASSERT_EQ(0, WriteMiscDataTo(sink));
  buffer.resize(sink.size());
  Image expected = golden;
  expected.AddPayloadCheck();
  EXPECT_EQ(expected.bytes(), buffer);
}

TEST_F(DatabaseFilesTest, MiscDataWrite_WithoutTheControllerEntity_Fails) {
  // With the entity marked absent, the model's entity lookup answers kNoRow for entity 1. The
  // writer then fails the whole file rather than writing it without that record.
  db_.entityPresent = false;
  uint8_t buffer[8192];
  MemorySink sink(buffer, sizeof(buffer));
  EXPECT_EQ(-1, WriteMiscDataTo(sink));
}

// Every stored byte a recognisable function of its position, the ready words set.
template <typename Record>
void Pattern(Record* record, uint32_t storedBytes, uint8_t seed) {
  // Example: with seed 0x11, byte 3 becomes 0x11 + 21 = 0x26. The value wraps at 256. Bytes past
  // storedBytes, the run-time part, are left untouched.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
  for (uint32_t i = 0; i < storedBytes; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
}

// The settable fields of a patterned record put back in range: a value outside would
// be replaced by the default when loaded.
template <size_t N>
void SettableInRange(void* record, const SettableColumn (&columns)[N]) {
  for (const SettableColumn& c : columns) {
    // Read-only and counter columns are skipped. Only writable settings are range-checked on load,
    // so only they need a legal value.
    if (!ColumnWritable(c) || c.counter) continue;
    // A third of the way into the range always lies inside it. For min 0 and max 300 the value is
    // 100.
    const int32_t value = c.min + (c.max - c.min) / 3;
    uint8_t* field = static_cast<uint8_t*>(record) + c.offset;
    // Each field gets only as many bytes of the value as its kind holds: 1, 2 or 4.
    if (c.kind == ColumnKind::kByte) field[0] = static_cast<uint8_t>(value);
    if (c.kind == ColumnKind::kInt16) std::memcpy(field, &value, 2);
    if (c.kind == ColumnKind::kInt32) std::memcpy(field, &value, 4);
  }
}

// The stored images of two records are the same but for the settings window, which
// the writer fills from the run-time part.
void ExpectSameStoredImage(const void* a, const void* b, size_t stored, size_t window,
                           size_t windowBytes) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  // The first memcmp covers the bytes before the window, the second those after it. For a string
  // record, bytes 0 to 159 and 166 to the end of the stored part are compared.
  EXPECT_EQ(0, std::memcmp(x, y, window));
  EXPECT_EQ(0, std::memcmp(x + window + windowBytes, y + window + windowBytes,
                           stored - window - windowBytes));
}

void ReadyAnalog(AnalogProperties* p, int16_t hihi) {
  // The low byte of hihi seeds the pattern, so properties with different limits get different
  // images.
  Pattern(p, kAnalogPropertyStoredBytes, static_cast<uint8_t>(hihi));
  SettableInRange(p, kAnalogPropertyColumns);
  // These run-time fields are set to what a load produces, an offset of 0 and a nominal, ready
  // alarm state. A reloaded record then compares equal byte for byte.
  p->valueOffset = 0;
  p->enumCurrentAlarmState = casNominal;
  p->ePendingAlarmStatus = pasReady;
  p->lgAnalogAlarmDetectionTime = 0;
  p->usUpdateRequired = 0;
  p->usInitialized = kAnalogPropertyReady;
  p->intHIHI = hihi;
}

// Same as ReadyAnalog, but the range pass is not needed. Every per-value entry is made nominal,
// ready and major-enabled, so a load changes none of them.
void ReadyDiscrete(DiscreteProperties* p, uint32_t delay) {
  Pattern(p, kDiscretePropertyStoredBytes, static_cast<uint8_t>(delay));
  p->valueOffset = 0;
  p->enumDiscreteAlarmState = dasNominal;
  p->lgDiscreteAlarmDetectionTime = 0;
  for (ValidDiscreteValues& v : p->dvValues) {
    v.enumDiscreteAlarmState = dasNominal;
    v.ePendingAlarmStatus = pasReady;
    v.enumDiscreteAlarmEnable = discreteEnableMajor;
  }
  p->usUpdateRequired = 0;
  p->usInitialized = kDiscretePropertyReady;
  p->uiAlarmDelayTime = delay;
}

// Builds a complete string s with the given jars, as the writer sees it. The string is at row s-1.
// Its analogs get intHIHI 100*s+i and its discretes delay s+i. Jar j gets limits j, 1000+j and
// 2000+j.
void FillString(DataFileDatabase& db, int s, int jars) {
  db.stringExists[s - 1] = true;
  ZulBatStringDefinations& record = db.strings[s - 1];
  Pattern(&record, kStringStoredBytes, 0x11);
  SettableInRange(&record, kStringColumns);
  record.usZulBatStringInitialized = kStringReady;
  record.usZulBatStringJars = static_cast<uint16_t>(jars);
  std::snprintf(record.zulBatStringName, sizeof(record.zulBatStringName), "String %d", s);
  AnalogProperties* analog[] = {ptrZulBatStringVoltageAP, ptrZulBatStringCurrentAP,
                                ptrZulBatStringJarVoltageDeltaAP,
                                ptrZulBatStringDischargeCurrentAP, ptrZulBatStringRippleCurrentAP};
  for (int i = 0; i < 5; ++i) ReadyAnalog(&analog[i][s - 1], static_cast<int16_t>(100 * s + i));
  DiscreteProperties* discrete[] = {ptrZulBatStringDischargeStatusDP,
                                    ptrZulBatStringSensorComStatusDP,
                                    ptrZulBatStringAggregateAdmitStatusDP};
  for (int i = 0; i < 3; ++i) ReadyDiscrete(&discrete[i][s - 1], static_cast<uint32_t>(s + i));
  for (int j = 1; j <= jars; ++j) {
    const uint16_t row = DataFileDatabase::JarRow(s, j);
    db.jarExists[row] = true;
    Pattern(&db.jars[row], kJarStoredBytes, static_cast<uint8_t>(j));
    SettableInRange(&db.jars[row], kJarColumns);
    db.jars[row].usZulBatBatteryInitialized = kJarReady;
    std::snprintf(db.jars[row].cZulBatJarName, sizeof(db.jars[row].cZulBatJarName), "Jar %d", j);
    ReadyAnalog(&ptrZulBatBatteryTemperatureAP[row], static_cast<int16_t>(j));
    ReadyAnalog(&ptrZulBatBatteryVoltageAP[row], static_cast<int16_t>(1000 + j));
    ReadyAnalog(&ptrZulBatBatteryCellCondChangeAP[row], static_cast<int16_t>(2000 + j));
    ReadyDiscrete(&ptrZulBatBatteryElectrolyteLevelDP[row], static_cast<uint32_t>(j));
  }
}

TEST_F(DatabaseFilesTest, FortyJarString_RoundTrips) {
  // 40 jars fill every jar row of string 7. String 7, row 6, exercises a row other than the first.
  FillString(db_, 7, 40);
  const std::vector<uint8_t> first = WriteString(7);
  // The stored part is copied before Clear, so the reload can be compared with what was written.
  std::vector<uint8_t> stored(reinterpret_cast<uint8_t*>(&db_.strings[6]),
                              reinterpret_cast<uint8_t*>(&db_.strings[6]) + kStringStoredBytes);
  const ZulBatJarDefinations lastJar = db_.jars[DataFileDatabase::JarRow(7, 40)];

  db_.Clear();
  ASSERT_EQ(0, ReadString(first, 7));
  // The settings window is excluded, since the writer fills it from the run-time part and the
  // pattern there is not kept.
  ExpectSameStoredImage(stored.data(), &db_.strings[6], kStringStoredBytes, kStringSettings, 6);
  EXPECT_EQ(0, std::memcmp(&lastJar, &db_.jars[DataFileDatabase::JarRow(7, 40)], kJarStoredBytes));
  // Jar 40's voltage limit is 1000 + 40.
  EXPECT_EQ(1040, ptrZulBatBatteryVoltageAP[DataFileDatabase::JarRow(7, 40)].intHIHI);
  // Writing the reloaded string gives the same bytes again, so a load followed by a write changes
  // nothing.
  EXPECT_EQ(first, WriteString(7));
  // Header, string and its 8 properties, 40 jars with 4 properties each.
  EXPECT_EQ(160u + 280 + 5 * 140 + 3 * 288 + 40 * (200 + 3 * 140 + 288), first.size());
}

TEST_F(DatabaseFilesTest, MissingJarsAreLeftOutOfTheFile) {
  FillString(db_, 2, 3);
  // A missing middle jar is written without a placeholder. The reader must not renumber jar 3 into
  // jar 2's place.
  db_.jarExists[DataFileDatabase::JarRow(2, 2)] = false;
  const std::vector<uint8_t> bytes = WriteString(2);
  db_.Clear();
  ASSERT_EQ(0, ReadString(bytes, 2));
  EXPECT_TRUE(db_.jarExists[DataFileDatabase::JarRow(2, 1)]);
  EXPECT_FALSE(db_.jarExists[DataFileDatabase::JarRow(2, 2)]);
  EXPECT_TRUE(db_.jarExists[DataFileDatabase::JarRow(2, 3)]);
}

// label goes into the record's name, entity picks the row and file, and fileName is the name
// VirtualStringFileName must give. Entities 66 and 2 are expected to share a file name.
struct VirtualCase {
  const char* label;
  int entity;
  const char* fileName;
};

class VirtualStringRoundTrip : public DatabaseFilesTest,
                               public ::testing::WithParamInterface<VirtualCase> {};

TEST_P(VirtualStringRoundTrip, LoadsWhatWasWritten) {
  const VirtualCase c = GetParam();
  // After SetUp's Clear the model hands out the first free row, row 0.
  const uint16_t row = DataFileDatabase::Model().createVirtualString(c.entity);
  ZulBatVirtualStringDefinations& vs = db_.vstrings[row];
  Pattern(&vs, kVirtualStringStoredBytes, 0x33);
  SettableInRange(&vs, kVirtualStringColumns);
  vs.usZulBatVirtualStringInitialized = kVirtualStringReady;
  // The name contains a comma on purpose.
  std::snprintf(reinterpret_cast<char*>(vs.ucZulBatVirtualStringName),
                sizeof(vs.ucZulBatVirtualStringName), "Split,String %s", c.label);
  ReadyAnalog(&ptrZulBatVirtualStringRippleCurrentAP[row], 77);
  ReadyDiscrete(&ptrZulBatVirtualStringBatteryPackAlarmStatusDP[row], 9);

  char name[32];
  ASSERT_TRUE(VirtualStringFileName(c.entity, name, sizeof(name)));
  EXPECT_STREQ(c.fileName, name);

  std::vector<uint8_t> buffer(8192);
  MemorySink sink(buffer.data(), buffer.size());
  ASSERT_EQ(0, WriteVirtualStringTo(sink, c.entity));
  buffer.resize(sink.size());
  // A virtual string file is the header, one 280-byte record, five analogs of 140 bytes and four
  // discretes of 288 bytes: 2592 bytes.
  EXPECT_EQ(160u + 280 + 5 * 140 + 4 * 288, buffer.size());
  std::vector<uint8_t> stored(reinterpret_cast<uint8_t*>(&vs),
                              reinterpret_cast<uint8_t*>(&vs) + kVirtualStringStoredBytes);

  db_.Clear();
  MemorySource source(buffer.data(), buffer.size());
  ASSERT_EQ(0, ReadVirtualStringFrom(source, c.entity));
  // The row is looked up again because Clear emptied the model. The reader must have created it.
  const uint16_t loaded = DataFileDatabase::Model().findVirtualString(c.entity);
  ASSERT_NE(kNoRow, loaded);
  EXPECT_EQ(0, std::memcmp(stored.data(), &db_.vstrings[loaded], kVirtualStringStoredBytes));
  EXPECT_EQ(77, ptrZulBatVirtualStringRippleCurrentAP[loaded].intHIHI);
  EXPECT_EQ(9u, ptrZulBatVirtualStringBatteryPackAlarmStatusDP[loaded].uiAlarmDelayTime);
  // Loading a virtual string calls the model's InitFromParent exactly once.
  EXPECT_EQ(1, db_.parentInits);
  // The update flag is still 0, so the load did not ask for a rewrite.
  EXPECT_EQ(0, db_.vstrings[loaded].usZulBatVirtualStringUpdateRequired);
}

INSTANTIATE_TEST_SUITE_P(
    SplitAndCombined, VirtualStringRoundTrip,
    ::testing::Values(VirtualCase{"403", 403, "vstring403.d"}, VirtualCase{"B", 66, "vstringB.d"},
                      VirtualCase{"2", 2, "vstringB.d"}),
    [](const ::testing::TestParamInfo<VirtualCase>& tested) {
      // Cases are named by entity number, such as Entity403.
      return std::string("Entity") + std::to_string(tested.param.entity);
    });

// A version-1 discrete property in the file: the live record keeps its values, asks
// for a rewrite, and the rewrite stores it as version 2.
TEST_F(DatabaseFilesTest, VersionOneDiscreteProperty_IsConvertedAndRewrittenAsVersionTwo) {
  Image f = GoldenStringFile();
  // 160 + 280 + 5 * 140 = 1140: after the file header, the string object and its five analogs.
  const size_t firstDiscrete = 160 + 280 + 5 * 140;  // StringDischargeStatusDP header
  f.Put32(firstDiscrete + 12, 1);
  // The delay sits at payload offset 220. The file's 99 must not reach the live record when the
  // property is in the old version.
  f.Put32(firstDiscrete + 60 + 220, 99);  // a delay the live record must not take
  // The object header is resealed after the edit, so its check still holds and only the version
  // changes.
  f.Seal(firstDiscrete, 60);

  // The live record holds delay 5 before the load. After it, the record still has 5 and has its
  // update flag set.
  ReadyDiscrete(&ptrZulBatStringDischargeStatusDP[0], 5);
  ASSERT_EQ(0, ReadString(f.bytes(), 1));
  EXPECT_EQ(5u, ptrZulBatStringDischargeStatusDP[0].uiAlarmDelayTime);
  EXPECT_EQ(1, ptrZulBatStringDischargeStatusDP[0].usUpdateRequired);

  // Once the controller's init-complete word is set, the string reports a pending update. After
  // the rewrite it reports 0, so writing clears the flag.
  db_.cvm->usSiteControllerInitComplete = 55;
  EXPECT_EQ(70, IsStringUpdateRequired(1));

  const std::vector<uint8_t> rewritten = WriteString(1);
  Image check;
  // The written bytes are wrapped in an Image only to read fields back at file offsets.
  check.bytes() = rewritten;
  EXPECT_EQ(2u, check.Get32(firstDiscrete + 12));
  EXPECT_EQ(5u, check.Get32(firstDiscrete + 60 + 220));
  EXPECT_EQ(0, IsStringUpdateRequired(1));
}

TEST_F(DatabaseFilesTest, PropertyWithoutTheReadyWord_IsSkippedAndTheLiveRecordKept) {
  Image f = GoldenStringFile();
  const size_t voltage = 160 + 280;  // StringVoltageAP header
  // The property's ready word is at payload offset 78. With it zeroed, the reader skips this
  // property.
  f.Put16(voltage + 60 + 78, 0);     // usInitialized
  ReadyAnalog(&ptrZulBatStringVoltageAP[0], 1234);
  // The offset and index row are set so that any overwrite by the skipped property would show.
  ptrZulBatStringVoltageAP[0].valueOffset = 224;
  ptrZulBatStringVoltageAP[0].usAnalogIndexRow = 17;
  ASSERT_EQ(0, ReadString(f.bytes(), 1));
  EXPECT_EQ(1234, ptrZulBatStringVoltageAP[0].intHIHI);
  EXPECT_EQ(224, ptrZulBatStringVoltageAP[0].valueOffset);
  // A property published before the load keeps its table row.
  EXPECT_EQ(17, ptrZulBatStringVoltageAP[0].usAnalogIndexRow);
  // 602 is 600 + 2. The properties after the skipped one are still loaded.
  EXPECT_EQ(602, ptrZulBatStringJarVoltageDeltaAP[0].intHIHI);
}

TEST_F(DatabaseFilesTest, LoadedPropertiesStartNominalWithTheLiveValueOffset) {
  Image f = GoldenStringFile();
  // 160 + 280 + 60 = 500 is where the first string analog's payload begins.
  const size_t voltage = 160 + 280 + 60;
  f.Put32(voltage + 0, 999);  // a stale value offset
  f.Put32(voltage + 64, 2);   // casHIHI
  f.Put16(voltage + 70, 3);   // pending
  f.Put32(voltage + 72, 12345);
  // The reader keeps the live offset, not the stale 999 from the file. It also resets the alarm
  // state, pending status and detection time.
  ptrZulBatStringVoltageAP[0].valueOffset = 224;
  ASSERT_EQ(0, ReadString(f.bytes(), 1));
  const AnalogProperties& p = ptrZulBatStringVoltageAP[0];
  EXPECT_EQ(224, p.valueOffset);
  EXPECT_EQ(casNominal, p.enumCurrentAlarmState);
  EXPECT_EQ(pasReady, p.ePendingAlarmStatus);
  EXPECT_EQ(0u, p.lgAnalogAlarmDetectionTime);
}

TEST_F(DatabaseFilesTest, CommasInNames_AreStrippedAndTheFileRewritten) {
  Image f = GoldenStringFile();
  // The string's name starts at payload offset 8.
  f.PutText(160 + 60 + 8, "Main,Bank");
  ASSERT_EQ(0, ReadString(f.bytes(), 1));
  EXPECT_STREQ("MainBank", db_.strings[0].zulBatStringName);
  // Stripping the comma marks the string for a rewrite, so the file loses it too.
  EXPECT_EQ(1, db_.strings[0].usZulBatStringUpdateRequired);
}

// Bad input: each case damages the golden string file. Nothing may be written
// outside a record: the run-time parts after the stored bytes keep a canary.
struct BadInput {
  const char* name;
  void (*damage)(Image&);
  // When true, the test also checks that the string was never created.
  bool headerLevel;  // rejected before any object is read
};

// Offset of the string object, right after the 160-byte file header.
constexpr size_t kStringObject = 160;
// 160 + 280 + 700 + 864 = 2004: the first jar object comes after the string and its eight
// properties.
constexpr size_t kFirstJarObject = 160 + 280 + 5 * 140 + 3 * 288;

// Recomputes an object header's check after an edit, so the edited field alone must cause the
// rejection.
void Reseal(Image& f, size_t objectHeader) { f.Seal(objectHeader, 60); }

const BadInput kBadInputs[] = {
    {"ShortFile", [](Image& f) { f.bytes().resize(100); }, true},
    {"EmptyFile", [](Image& f) { f.bytes().clear(); }, true},
    {"HeaderCheckCode", [](Image& f) { f.bytes()[156] ^= 1; }, true},
    {"UsedDescriptorCount", [](Image& f) { f.bytes()[8 + 14] ^= 1; }, true},
    {"SecondDescriptorCode", [](Image& f) { f.bytes()[32 + 20] ^= 0x80; }, true},
    {"UnusedDescriptorByte", [](Image& f) { f.bytes()[56 + 3] = 1; }, true},
    {"ObjectHeaderCode", [](Image& f) { f.bytes()[kStringObject + 30] ^= 4; }, false},
    {"JarHeaderCode", [](Image& f) { f.bytes()[kFirstJarObject + 59] ^= 1; }, false},
    {"StringPayloadLongerThanRecord",
     [](Image& f) {
       // 221 is one byte more than the string record takes.
       f.Put32(kStringObject + 16, 221);
       Reseal(f, kStringObject);
     },
     false},
    {"JarPayloadLongerThanRecord",
     [](Image& f) {
       f.Put32(kFirstJarObject + 16, 141);
       Reseal(f, kFirstJarObject);
     },
     false},
    {"AnalogPayloadLongerThanRecord",
     [](Image& f) {
       // The first analog object's header is at kStringObject + 280. Analog payloads are 80 bytes,
       // so 85 is too long.
       f.Put32(kStringObject + 280 + 16, 85);
       Reseal(f, kStringObject + 280);
     },
     false},
    {"ZeroLengthObject",
     [](Image& f) {
       f.Put32(kStringObject + 16, 0);
       Reseal(f, kStringObject);
     },
     false},
    {"WrongObjectType",
     [](Image& f) {
       f.Put32(kStringObject + 8, 6);
       Reseal(f, kStringObject);
     },
     false},
    {"PropertyOfTheWrongKind",
     [](Image& f) {
       f.Put32(kStringObject + 280 + 8, 4);
       Reseal(f, kStringObject + 280);
     },
     false},
    {"AnalogOldVersion",
     [](Image& f) {
       f.Put32(kStringObject + 280 + 12, 2);
       Reseal(f, kStringObject + 280);
     },
     false},
    {"JarNumberOutOfRange",
     [](Image& f) {
       // 41 is one past the highest jar number.
       f.Put32(kFirstJarObject + 20, 41);
       Reseal(f, kFirstJarObject);
     },
     false},
    {"TruncatedPayload", [](Image& f) { f.bytes().resize(f.size() - 10); }, false},
    {"TrailingGarbage", [](Image& f) { f.bytes().push_back(0x42); }, false},
};

// Each entry of kBadInputs becomes one test case.
class BadStringFile : public DatabaseFilesTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadStringFile, IsRejectedAndNothingIsWrittenOutsideARecord) {
  Image f = GoldenStringFile();
  GetParam().damage(f);
  // Every byte past the stored part of string 1 and its two jars is filled with this value. Any
  // write there by a failing reader shows up as a changed byte.
  const uint8_t canary = 0x5A;
  uint8_t* string = reinterpret_cast<uint8_t*>(&db_.strings[0]);
  std::memset(string + kStringStoredBytes, canary, sizeof(ZulBatStringDefinations) - kStringStoredBytes);
  for (int j = 1; j <= 2; ++j) {
    uint8_t* jar = reinterpret_cast<uint8_t*>(&db_.jars[DataFileDatabase::JarRow(1, j)]);
    std::memset(jar + kJarStoredBytes, canary, sizeof(ZulBatJarDefinations) - kJarStoredBytes);
  }

  // The reader returns -1 for each damaged file.
  EXPECT_EQ(-1, ReadString(f.bytes(), 1));

  // Only header-level failures are checked for leaving nothing behind. Object-level failures may
  // come after earlier objects were loaded.
  if (GetParam().headerLevel) {
    EXPECT_FALSE(db_.stringExists[0]) << "a rejected file creates nothing";
    EXPECT_EQ(0, db_.strings[0].usZulBatStringInitialized);
  }
  // The update words are the reader's to set; every other run-time byte keeps the canary.
  const size_t stringFlag = offsetof(ZulBatStringDefinations, usZulBatStringUpdateRequired);
  for (size_t i = kStringStoredBytes; i < sizeof(ZulBatStringDefinations); ++i) {
    if (i == stringFlag || i == stringFlag + 1) continue;
    ASSERT_EQ(canary, string[i]) << "string byte " << i;
  }
  for (int j = 1; j <= 2; ++j) {
    const uint8_t* jar = reinterpret_cast<const uint8_t*>(&db_.jars[DataFileDatabase::JarRow(1, j)]);
    const size_t jarFlag = offsetof(ZulBatJarDefinations, usZulBatJarUpdateRequired);
    for (size_t i = kJarStoredBytes; i < sizeof(ZulBatJarDefinations); ++i) {
      if (i == jarFlag || i == jarFlag + 1) continue;
      ASSERT_EQ(canary, jar[i]) << "jar " << j << " byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStringFile, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& tested) {
                           // Case names come from the table, such as ShortFile.
                           return std::string(tested.param.name);
                         });

TEST_F(DatabaseFilesTest, BadMiscDataHeader_IsRejectedBeforeAnythingIsLoaded) {
  Image f = GoldenMiscDataFile();
  // One bit is flipped in the first segment descriptor, which starts at offset 8.
  f.bytes()[8 + 4] ^= 1;  // segment one version
  MemorySource source(f.bytes().data(), f.size());
  EXPECT_EQ(-1, ReadMiscDataFrom(source));
  // The reader stops at the header, so the nonvolatile block and the site record stay as Clear
  // left them.
  EXPECT_EQ(0u, db_.nvm->initialized);
  EXPECT_EQ(0, db_.agent->usZulBatInitialized);
}

TEST_F(DatabaseFilesTest, SpareWordIsNotChecked) {
  Image f = GoldenStringFile();
  // Bytes 152 to 155 are the spare word. The header is resealed so only the spare word differs,
  // and the file still loads.
  f.Put32(152, 0x12345678);
  f.Seal(0, 160);
  EXPECT_EQ(0, ReadString(f.bytes(), 1));
}

TEST_F(DatabaseFilesTest, BirthCertificatesOfAThirdSegmentAreLoaded) {
  Image f;
  // A third descriptor adds a segment, which here holds a birth certificate for jar 1.
  f.FileHeader({{1, 1, 1, 0, 0}, {1, 2, 1, 0, 0}, {1, 2, 1, 0, 0}});
  size_t p = f.Object(5, 1, 220, 1, "String Data");
  f.Put16(p, 0xCCC6);
  f.Put16(p + 2, 1);
  p = f.Object(6, 2, 140, 1, "Jar Data");
  f.Put16(p, 0xAAA6);
  p = f.Object(21, 1, 648, 1, "Jar Birth Certificate");
  f.Put16(p, 0xAAA6);
  // The model text starts at payload offset 16 of the 648-byte birth-certificate payload.
  f.PutText(p + 16, "SensorModel");  // cZulBatJarSensorBirthModel
  ASSERT_EQ(0, ReadString(f.bytes(), 1));
  EXPECT_STREQ("SensorModel",
               db_.birthCertificates[DataFileDatabase::JarRow(1, 1)].cZulBatJarSensorBirthModel);
}

}  // namespace
