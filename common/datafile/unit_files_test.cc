// The remote-unit, bank and controller-I/O files: a unit file built byte by byte from
// the documented layout loads and is written back unchanged, every unit kind and the
// other two files round-trip through a fresh database (a reboot), damaged or
// mismatched files are refused, and at start a damaged file is kept aside and
// replaced by its newest good backup or the defaults, values outside the SET ranges
// staying out.
#include "common/datafile/unit_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/property/properties.h"
#include "common/datafile/byte_stream.h"
#include "common/datafile/file_faults.h"
#include "common/datafile/file_ops.h"
#include "common/db/index_table.h"
#include "common/model/remote_units.h"
#include "common/model/settable_columns.h"
#include "common/platform/site_root.h"
#include "common/records/battery_records.h"
#include "common/records/entity_records.h"
#include "common/records/local_io_records.h"
#include "common/testing/datafile_image.h"
#include "common/testing/local_database.h"
#include "common/testing/temp_site_root.h"

namespace {

using site_testing::Image;
using site_testing::LocalDatabase;

using Writer = int (*)(ByteSink&, int);
using Reader = int (*)(ByteSource&, int);

// Runs a writer into a 64 KiB memory buffer, expects it to return 0, and trims the buffer to the
// bytes the sink took, so the vector holds exactly the file the writer produced.
std::vector<uint8_t> WriteOut(Writer write, int number) {
  std::vector<uint8_t> buffer(64 * 1024);
  MemorySink sink(buffer.data(), buffer.size());
  EXPECT_EQ(0, write(sink, number));
  buffer.resize(sink.size());
  return buffer;
}

// Wraps the bytes in a memory source and hands back the reader's own status, 0 or -1 in these
// tests, so callers can assert on refusals as well as loads.
int ReadIn(Reader read, const std::vector<uint8_t>& bytes, int number) {
  MemorySource source(bytes.data(), bytes.size());
  return read(source, number);
}

// Fits the controller-I/O writer, which takes no number, to the Writer signature; the number is
// ignored.
int WriteDranel(ByteSink& out, int) { return WriteDranelTo(out); }

// Offset of the first byte where two files differ, -1 when they are equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  // When one file is a prefix of the other, the first difference is where the shorter ends: sizes
  // 10 and 12 with equal first 10 bytes give 10.
  return a.size() == b.size() ? -1 : static_cast<long>(a.size() < b.size() ? a.size() : b.size());
}
// Fits the controller-I/O reader to the Reader signature; the number is ignored, as in
// WriteDranel.
int ReadDranel(ByteSource& in, int) { return ReadDranelFrom(in); }

// ROM 2 (entity 122), the first unit of an empty database (unit and entity row 0).
Image GoldenRomFile() {
  Image f;
  // Six segment descriptors, the fourth left empty here and marked unused on the next line; the
  // golden bytes depend on these exact values.
  f.FileHeader(
      {{1, 5, 1, 3, 0}, {1, 8, 4, 0, 0}, {1, 11, 2, 0, 2}, {}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
  f.UnuseSegment(3);
  // Object returns the offset of the new object's payload, and every Put that follows writes at a
  // fixed offset inside that payload.
  size_t p = f.Object(10, 1, 48, 122, "Remote Unit Data");
  f.Put16(p + 0, 0x5AA5);
  f.Put16(p + 2, 3);  // usZulRaUnitControl
  p = f.Object(3, 1, 80, 1, "RemUnitTemperatureAP");
  f.Analog(p, 10, 15, 40, 50, 2, 0, "Temperature");
  f.Put32(p + 0, 50);                           // live value offset: row 0, sZulRaUnitTemperature
  f.Put32(p + 4, 4);                            // refRemUnit
  f.Object(3, 1, 80, 2, "RemUnitAcVoltageAP");  // an output module has no AC voltage
  p = f.Object(3, 1, 80, 3, "RemUnitHumidityAP");
  f.Analog(p, 10, 20, 70, 85, 2, 8, "Humidity");
  f.Put32(p + 0, 52);
  f.Put32(p + 4, 4);
  // Four output objects follow the three analog ones, and output k+1 takes texts[k]; the third
  // output (k == 2) asks for state 2, which the load test reads back from output 3.
  const char* texts[] = {"Pump", "Fan", "Heater", "Siren"};
  for (uint32_t k = 0; k < 4; ++k) {
    p = f.Object(13, 1, 160, 122, "Output Data");
    f.Put16(p + 0, 0x5AA5);
    f.Put16(p + 2, 1);  // usZulRaOutputType
    f.PutText(p + 8, texts[k]);
    f.PutText(p + 44, "Off");
    f.PutText(p + 80, "On");
    f.Put16(p + 116, k == 2 ? 2 : 1);  // usZulRaOutputRequestedState
  }
  // The entity record closes segment one; its alias at offset 364 is the text the load test looks
  // up through the entity index.
  p = f.Object(8, 1, 488, 122, "Entity Data");
  f.Put16(p + 0, 0xABAB);
  f.Put16(p + 2, 122);
  f.PutText(p + 4, "Remote Output Monitor");
  f.Put16(p + 104, 1);  // contained in the controller
  f.Put16(p + 106, 9);
  f.Put16(p + 108, 2);
  f.PutText(p + 112, "ROM 2");
  f.PutText(p + 292, "Arvane Instruments");
  f.PutText(p + 328, "ZUL-ROM-1");
  f.PutText(p + 364, "Boiler room relays");
  // The two discrete properties that follow belong with this status record in the second segment,
  // each pointing at a row-0 offset.
  p = f.Object(9, 2, 48, 122, "Entity Status");
  f.Put16(p + 0, 0x5AA5);
  p = f.Object(4, 2, 228, 1, "EntityComStatusDP");
  f.Discrete(p, "ROM Communications", 3, 2, 0);
  f.Put32(p + 0, 48);  // row 0, zulEntityComStatus
  f.Put32(p + 4, 3);   // refEntStat
  p = f.Object(4, 2, 228, 2, "EntityCompositeStatusDP");
  f.Discrete(p, "ROM Composite Alarm", 2, 0, 0);
  f.Put32(p + 0, 50);
  f.Put32(p + 4, 3);
  return f;
}

// Every test gets its own temporary site root and a LocalDatabase member, so files and tables
// never leak from one test into the next.
class UnitFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.Create("unit-files")); }
  site_testing::TempSiteRoot root_;
  LocalDatabase db_;
};

// Each case pairs an entity number with the name its file takes; as the cases show, the last digit
// is the unit's number (124 gives rom4.d), and a number of no known kind still gets a name.
TEST_F(UnitFilesTest, FileNamesFollowTheUnitKinds) {
  const struct {
    int entity;
    const char* name;
  } cases[] = {{111, "rim1.d"}, {124, "rom4.d"}, {136, "ccs6.d"},
               {142, "ugm2.d"}, {151, "mbi1.d"}, {99, "unknown99.d"}};
  for (const auto& c : cases) {
    // 32 bytes hold every name in the table; RemoteUnitFileName must report success for each.
    char name[32];
    ASSERT_TRUE(RemoteUnitFileName(c.entity, name, sizeof(name)));
    EXPECT_STREQ(name, c.name);
  }
}

TEST_F(UnitFilesTest, GoldenRomFile_LoadsIntoTheUnit) {
  const Image golden = GoldenRomFile();
  // The golden file is read as entity 122, the entity its records carry; the checks below look
  // into the unit, its outputs, its analog limits and its entity row.
  ASSERT_EQ(0, ReadIn(ReadRemFrom, golden.bytes(), 122));
  const ZulRaUnitTableDefinations* unit = RemoteUnitOf(122);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->usZulRaUnitControl, 3);
  EXPECT_EQ(unit->usZulRaUnitUpdateRequired, 0) << "what was read needs no write";
  EXPECT_STREQ(RemoteOutputOf(122, 2)->cZulRaOutputText, "Fan");
  EXPECT_STREQ(RemoteOutputOf(122, 4)->cZulRaOutputState2Text, "On");
  EXPECT_EQ(RemoteOutputOf(122, 3)->usZulRaOutputRequestedState, 2);
  // Property tables are indexed by the unit's row, not by its entity number, so the row is looked
  // up first.
  const uint16_t row = RemoteUnitRowOf(122);
  EXPECT_EQ(ptrZulRaUnitHumidityAP[row].intHIHI, 85);
  EXPECT_EQ(ptrZulRaUnitHumidityAP[row].enumAnalogAlarmEnable, enableHIHI);
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, 122);
  // A row at or past kMaxEntities means the entity was not found, so the alias check would read
  // outside the table.
  ASSERT_LT(entityRow, kMaxEntities);
  EXPECT_STREQ(ptrEntityPhyObjects[entityRow].entPhysicalAlias, "Boiler room relays");
}

// The writer adds the check over the payloads in descriptor six, which the layout
// leaves present and empty; a file without it (an older writer's) loads all the same.
TEST_F(UnitFilesTest, GoldenRomFile_WriterReproducesItByteForByte) {
  Image golden = GoldenRomFile();
  ASSERT_EQ(0, ReadIn(ReadRemFrom, golden.bytes(), 122));
  // The golden image lacks the payload check; only once it is added does it match the writer's
  // output byte for byte.
  golden.AddPayloadCheck();
  EXPECT_EQ(golden.bytes(), WriteOut(WriteRemTo, 122));
}

// Every kind across a reboot: what an operator changed comes back, and the file
// written after loading is the one that was loaded.
TEST_F(UnitFilesTest, EveryUnitKind_SurvivesARestart) {
  // One entity of each unit kind, going by the names the file-name test gives them: a RIM, a ROM,
  // a CCS, a UGM and an MBI.
  for (int entity : {113, 121, 134, 142, 152}) {
    SCOPED_TRACE(entity);
    LocalDatabase original;  // the unit in row 0 before and after, as its offsets say
    ASSERT_LT(CreateRem(entity), kMaxRemoteUnits);
    RemoteUnitOf(entity)->usZulRaUnitControl = 7;
    ptrZulRaUnitTemperatureAP[RemoteUnitRowOf(entity)].intHI = 33;
    // Not every kind has inputs, an FCS or devices; each lookup comes back null for a kind without
    // that member, and the change and its later check are then skipped.
    if (ZulRaInputTableDefinations* in = RemoteInputOf(entity, 5)) {
      std::strcpy(in->cZulRaInputText, "Smoke detector");
      in->usZulRaInputMode = kRimInputAnalog;
    }
    if (ZulRaFcsTableDefinations* fcs = RemoteFcsOf(entity))
      fcs->ucZulRaFcsFloatCurrentPolarity = 2;
    if (ZulRaDeviceTableDefinations* device = RemoteDeviceOf(entity, 8)) {
      std::strcpy(device->cZulRaDeviceName, "Rack 8 BMS");
    }
    CreateRem(entity);  // the poller's next visit: trap texts follow the input texts
    const std::vector<uint8_t> before = WriteOut(WriteRemTo, entity);

    // The second database stands for the board after a reboot; only the file bytes carry the
    // operator's changes across.
    LocalDatabase rebooted;
    ASSERT_EQ(0, ReadIn(ReadRemFrom, before, entity));
    EXPECT_EQ(RemoteUnitOf(entity)->usZulRaUnitControl, 7);
    EXPECT_EQ(ptrZulRaUnitTemperatureAP[RemoteUnitRowOf(entity)].intHI, 33);
    if (const ZulRaInputTableDefinations* in = RemoteInputOf(entity, 5)) {
      EXPECT_STREQ(in->cZulRaInputText, "Smoke detector");
      const uint16_t inputRow = RemoteInputRowOf(entity, 5);
      // The digital state property of an input loaded in analog mode keeps the createAndWait row
      // status, so the loaded mode decides which property is live.
      EXPECT_EQ(
          ptrDiscretePropertyTable->Row(ptrZulRaInputDigitalStateDP[inputRow].usDiscreteIndexRow)
              .eRowStatus,
          createAndWait)
          << "the loaded analog mode leaves the digital property disabled";
    }
    if (const ZulRaFcsTableDefinations* fcs = RemoteFcsOf(entity)) {
      EXPECT_EQ(fcs->ucZulRaFcsFloatCurrentPolarity, 2);
    }
    if (const ZulRaDeviceTableDefinations* device = RemoteDeviceOf(entity, 8)) {
      EXPECT_STREQ(device->cZulRaDeviceName, "Rack 8 BMS");
    }
    // The file written from the reloaded database must equal the one loaded; -1 means no byte
    // differs and the sizes match.
    EXPECT_EQ(-1, FirstDifference(before, WriteOut(WriteRemTo, entity)));
  }
}

TEST_F(UnitFilesTest, FileOfAUnitWithoutEntityRow_IsRefusedAsAWhole) {
  // The entity row is deleted after the unit is made, so the written file holds a unit but no
  // entity record for it.
  CreateRem(141);
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, 141);
  IndexRowDelete(ptrEntPhysicalTableIndex, entityRow);
  const std::vector<uint8_t> bytes = WriteOut(WriteRemTo, 141);
  LocalDatabase rebooted;
  // The whole file is refused and no unit is made, rather than a unit without its entity.
  EXPECT_EQ(-1, ReadIn(ReadRemFrom, bytes, 141));
  EXPECT_EQ(RemoteUnitOf(141), nullptr) << "refused before anything is created";
}

TEST_F(UnitFilesTest, DamagedFiles_AreRefused) {
  const Image golden = GoldenRomFile();
  struct Case {
    const char* name;
    size_t offset;
  } cases[] = {
      {"segment one descriptor", 20},
      {"unit object header", 160 + 30},
      {"an output's object header", 160 + 108 + 3 * 140 + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalDatabase fresh;
    std::vector<uint8_t> bytes = golden.bytes();
    // One XOR per case damages a single byte and leaves the file's length unchanged.
    bytes[c.offset] ^= 0x5A;
    EXPECT_EQ(-1, ReadIn(ReadRemFrom, bytes, 122));
  }
  LocalDatabase fresh;
  // The golden ROM file read for entity 112 must be refused because its records name another unit,
  // and nothing is created for 112.
  EXPECT_EQ(-1, ReadIn(ReadRemFrom, golden.bytes(), 112)) << "an output module's file is no RIM's";
  EXPECT_EQ(RemoteUnitOf(112), nullptr);
}

TEST_F(UnitFilesTest, UpdateRequestsOfTheUnitAndItsMembers) {
  CreateRem(111);
  // A unit that was just created reports 1 until its first file is written.
  EXPECT_EQ(1, IsRemUpdateRequired(111)) << "a new unit has no file yet";
  ASSERT_EQ(0, WriteRemFile(111));
  EXPECT_EQ(0, IsRemUpdateRequired(111)) << "written and unchanged";
  const uint16_t unitRow = RemoteUnitRowOf(111);
  const uint16_t inputRow = RemoteInputRowOf(111, 6);
  // Each flag belongs to a different record the unit's file stores: the unit, one of its analog
  // properties, an input record, both of that input's properties and the entity row.
  uint16_t* flags[] = {
      &RemoteUnitOf(111)->usZulRaUnitUpdateRequired,
      &ptrZulRaUnitHumidityAP[unitRow].usUpdateRequired,
      &RemoteInputOf(111, 6)->usZulRaInputUpdateRequired,
      &ptrZulRaInputDigitalStateDP[inputRow].usUpdateRequired,
      &ptrZulRaInputAnalogValueAP[inputRow].usUpdateRequired,
      &ptrEntityPhyObjects[FindIndexedRow(ptrEntPhysicalTableIndex, 111)]
           .usEntPhysicalUpdateRequired,
  };
  // Each flag is raised alone and cleared again, so a 1 can come only from that flag.
  for (uint16_t* flag : flags) {
    *flag = 1;
    EXPECT_EQ(1, IsRemUpdateRequired(111));
    *flag = 0;
  }
  RemoteUnitOf(111)->usZulRaUnitUpdateRequired = 1;
  // WriteAllRemFiles returns 1 here for the one unit that was due, clears its request, and returns
  // 0 on the next pass when nothing is due.
  EXPECT_EQ(1, WriteAllRemFiles());
  EXPECT_EQ(0, IsRemUpdateRequired(111));
  EXPECT_EQ(0, WriteAllRemFiles());
}

TEST_F(UnitFilesTest, DeletedUnit_LosesItsFileToTheBackups) {
  CreateRem(131);
  ASSERT_EQ(0, WriteRemFile(131));
  ASSERT_EQ(1, DoesRemFileExist(131));
  // Marking the unit for deletion is enough; DeleteRequiredRemFiles returns 1 for the one unit it
  // handled, the file is gone and the unit is removed.
  RemoteUnitOf(131)->usZulRaUnitDeleteRequired = 1;
  EXPECT_EQ(1, DeleteRequiredRemFiles());
  EXPECT_EQ(0, DoesRemFileExist(131));
  EXPECT_EQ(RemoteUnitOf(131), nullptr);
}

TEST_F(UnitFilesTest, Bank_SurvivesARestartAndChecksItsNumber) {
  ASSERT_LT(CreateBank(7), kMaxBanks);
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, 7);
  // A new bank starts with an estimated load of 50 and a quality factor of 100.
  EXPECT_EQ(ptrZulBatBankObjects[row].usZulBatBankEstimatedLoad, 50);
  EXPECT_EQ(ptrZulBatBankObjects[row].ucZulBatBankQualityFactor, 100);
  EXPECT_NE(IsBankUpdateRequired(7), 0) << "a new bank asks for its file";
  // The next row is used as a bank number that is not 7, but when the row is 6 that number would
  // be 7 itself, so the check is skipped.
  if (row != 6) {
    EXPECT_EQ(IsBankUpdateRequired(row + 1), 0) << "another bank's row says nothing of it";
  }
  ptrZulBatBankObjects[row].usZulBatBankEstimatedLoad = 240;
  ptrZulBatBankRemainingRuntimeAP[row].intLO = 45;
  const std::vector<uint8_t> bytes = WriteOut(WriteBankTo, 7);
  // Writing the bank's file clears its update request.
  EXPECT_EQ(ptrZulBatBankObjects[row].usZulBatBankUpdateRequired, 0);
  // Bank 0 is refused and kNoRow is returned.
  EXPECT_EQ(CreateBank(0), kNoRow);

  LocalDatabase rebooted;
  // The bytes of bank 7's file are refused when read as bank 8, and then accepted as bank 7.
  EXPECT_EQ(-1, ReadIn(ReadBankFrom, bytes, 8)) << "bank 7's file is not bank 8's";
  ASSERT_EQ(0, ReadIn(ReadBankFrom, bytes, 7));
  const uint16_t loaded = FindIndexedRow(ptrZulBatBankIndex, 7);
  ASSERT_LT(loaded, kMaxBanks);
  EXPECT_EQ(ptrZulBatBankObjects[loaded].usZulBatBankEstimatedLoad, 240);
  EXPECT_EQ(ptrZulBatBankRemainingRuntimeAP[loaded].intLO, 45);
  // The file written after the reload equals the one read, so nothing is lost or added on the way.
  EXPECT_EQ(bytes, WriteOut(WriteBankTo, 7));
}

// The README's example: a HIHI limit set over SNMP on jar 1.1 of the controller's own
// jar table is stored in the controller-I/O file and is there again after a reboot,
// whichever of main (reading the file) and mibagent (publishing the jar table) runs
// first.
TEST_F(UnitFilesTest, ControllerJarLimit_SurvivesARestart) {
  // Publishes jar 1.1 of the controller's jar table the way mibagent does, with its default limits
  // and the offset of the jar voltage; both orders in the loop below call this.
  auto publishJar = [](uint16_t row) {
    const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 2, 1, 3, 1, 1});
    AnalogPropertyInit(&oid, ptrZulDranelJarVoltageAP, 1116213, row,
                       static_cast<int32_t>(offsetof(ZulDranelDefs, usZulDranelJarVoltage)),
                       rk_dranel, disableAnalog, 1000, 1100, 1400, 1500, 100, "Jar Voltage");
  };
  publishJar(0);
  // A property that was just published asks to be stored before anything else has changed.
  EXPECT_EQ(1, IsDranelUpdateRequired()) << "a new property asks to be stored";
  ptrZulDranelJarVoltageAP[0].intHIHI = 1450;
  ++ptrZulDranelJarVoltageAP[0].usUpdateRequired;  // what a committed SET does
  // An input's mode and text are changed as well, so the file carries both property limits and
  // plain record fields.
  ptrZulDranelInputObjects[1].ucZulDranelInputMode = 4;
  std::strcpy(ptrZulDranelInputObjects[1].cZulDranelInputText, "Door");
  EXPECT_EQ(1, IsDranelUpdateRequired());
  const std::vector<uint8_t> bytes = WriteOut(WriteDranel, 0);
  EXPECT_EQ(0, IsDranelUpdateRequired()) << "writing clears every flag it stores";

  // Both start orders are tried: the file's HIHI of 1450 must win over the published default
  // whether it is loaded before or after publishing, while LOLO keeps the published 1000.
  for (bool mibagentFirst : {false, true}) {
    SCOPED_TRACE(mibagentFirst ? "jar table published first" : "file read first");
    LocalDatabase rebooted;
    if (mibagentFirst) publishJar(0);
    ASSERT_EQ(0, ReadIn(ReadDranel, bytes, 0));
    if (!mibagentFirst) publishJar(0);
    EXPECT_EQ(ptrZulDranelJarVoltageAP[0].intHIHI, 1450);
    EXPECT_EQ(ptrZulDranelJarVoltageAP[0].intLOLO, 1000);
    EXPECT_EQ(ptrZulDranelJarVoltageAP[0].valueOffset,
              static_cast<int32_t>(offsetof(ZulDranelDefs, usZulDranelJarVoltage)));
    // kNoRow in the analog index row would mean the property never got its row in the property
    // table.
    EXPECT_NE(ptrZulDranelJarVoltageAP[0].usAnalogIndexRow, kNoRow) << "published";
    EXPECT_EQ(ptrZulDranelInputObjects[1].ucZulDranelInputMode, 4);
    EXPECT_STREQ(ptrZulDranelInputObjects[1].cZulDranelInputText, "Door");
    EXPECT_EQ(0, IsDranelUpdateRequired());
  }
}

TEST_F(UnitFilesTest, ControllerFileWithWrongSegmentTypes_IsRefused) {
  // The good file is written once; each case changes one segment's type field, 8 bytes into its
  // 24-byte descriptor.
  const std::vector<uint8_t> good = WriteOut(WriteDranel, 0);
  const struct {
    const char* name;
    size_t typeOffset;
  } cases[] = {
      {"controller", 8 + 8}, {"inputs", 32 + 8}, {"outputs", 56 + 8}, {"extension", 80 + 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image f;
    f.bytes() = good;
    f.Put32(c.typeOffset, 3);
    // The changed descriptor and then the whole 160-byte header are resealed, so the wrong type is
    // what the reader has to catch.
    f.Seal(c.typeOffset - 8, 24);
    f.Seal(0, 160);
    LocalDatabase fresh;
    // A value no file holds is put into the fresh database first, so finding it unchanged after
    // the refusal shows that nothing of the file was loaded.
    ptrZulDranelInputObjects[0].ucZulDranelInputMode = 9;
    EXPECT_EQ(-1, ReadIn(ReadDranel, f.bytes(), 0));
    EXPECT_EQ(ptrZulDranelInputObjects[0].ucZulDranelInputMode, 9) << "nothing loaded";
  }
}

// ------------------------------------------------------------ at start, on the board

// Offset of the payload of the n-th object (0 = the first after the header).
size_t PayloadOf(const std::vector<uint8_t>& bytes, int n) {
  Image f;
  f.bytes() = bytes;
  size_t at = 160;
  // Each object is a 60-byte header with its payload size at offset 16; in the golden file the
  // second object's payload starts at 160 + 60 + 48 + 60 = 328.
  for (int i = 0; i < n; ++i) at += 60 + f.Get32(at + 16);
  return at + 60;
}

// One file kind: how a database gets the object with a text mark, the file written
// from it, main's load at start, the mark found after the load ("" when nothing
// was loaded), and what main's loop does with the file on each pass.
struct UnitFileKind {
  // Name of the file in the data directory.
  const char* file;
  // Name the backups are built from, as base plus ".bak01" or ".bad1".
  const char* base;
  void (*make)(const char* mark);
  std::vector<uint8_t> (*write)();
  int (*load)();
  std::string (*loadedMark)();
  void (*pass)();
};

// One entry per file kind: RIM 1, bank 2 and the controller's I/O; each entry puts its mark into a
// field its own file stores.
const UnitFileKind kUnitFileKinds[] = {
    {"rim1.d", "rim1",
     [](const char* mark) {
       // The mark goes into input 1's text, at most 31 characters and a terminator.
       CreateRem(111);
       std::snprintf(RemoteInputOf(111, 1)->cZulRaInputText, 32, "%s", mark);
     },
     [] { return WriteOut(WriteRemTo, 111); }, [] { return LoadRemFile(111); },
     [] {
       const ZulRaInputTableDefinations* input = RemoteInputOf(111, 1);
       return std::string(input != nullptr ? input->cZulRaInputText : "");
     },
     [] { WriteAllRemFiles(); }},
    {"bank2.d", "bank2",
     [](const char* mark) {
       CreateBank(2);
       // A bank has no text to mark, so the first character's code goes into the estimated load,
       // "M" as its character code, and comes back as one character.
       ptrZulBatBankObjects[FindIndexedRow(ptrZulBatBankIndex, 2)].usZulBatBankEstimatedLoad =
           static_cast<uint16_t>(mark[0]);
     },
     [] { return WriteOut(WriteBankTo, 2); }, [] { return LoadBankFile(2); },
     [] {
       const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, 2);
       // With no bank 2 the mark is empty, which is what the damage test expects when only
       // defaults load.
       if (row >= kMaxBanks) return std::string();
       return std::string(1,
                          static_cast<char>(ptrZulBatBankObjects[row].usZulBatBankEstimatedLoad));
     },
     [] { WriteAllBankFiles(); }},
    {"dranel.d", "dranel",
     [](const char* mark) {
       std::snprintf(ptrZulDranelInputObjects[0].cZulDranelInputText, 32, "%s", mark);
     },
     [] { return WriteOut(WriteDranel, 0); }, [] { return LoadDranelFile(); },
     [] { return std::string(ptrZulDranelInputObjects[0].cZulDranelInputText); },
     [] {
       // Unlike the other two kinds, the controller's file is written only when it asks for an
       // update.
       if (IsDranelUpdateRequired() != 0) WriteDranelFile();
     }},
};

struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
};
// Three kinds of damage: one flipped header bit, a payload byte of the first object, and a file
// cut 30 bytes into the second object's payload.
const Damage kDamages[] = {
    {"header byte", [](std::vector<uint8_t>& b) { b[20] ^= 0x01; }},
    {"payload byte", [](std::vector<uint8_t>& b) { b[PayloadOf(b, 0) + 10] ^= 0x5A; }},
    {"cut in the second object", [](std::vector<uint8_t>& b) { b.resize(PayloadOf(b, 1) + 30); }},
};

class UnitFilesOnTheBoard : public UnitFilesTest {
 protected:
  void SetUp() override {
    UnitFilesTest::SetUp();
    // The recorded file faults are reset after the base set-up, so messages counted in one test
    // are not held back by faults from another.
    ResetFileFaults();
  }
  std::string Data(const std::string& name) const { return root_.Path("/home/admin/data/" + name); }
  std::string Backup(const std::string& name) const {
    return root_.Path("/home/admin/data/backup/" + name);
  }
  static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Parent directories are made first, since the backup directory does not exist in a fresh
    // root.
    platform::MakeDirectories(path.substr(0, path.rfind('/')).c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Reads a whole file; a missing file gives an empty vector, which fails the comparisons that use
  // it.
  static std::vector<uint8_t> Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
  }
  // The file is built in its own database, which ends when this returns, so the test's database is
  // left as it was.
  static std::vector<uint8_t> FileOf(const UnitFileKind& kind, const char* mark) {
    LocalDatabase made;
    kind.make(mark);
    return kind.write();
  }
};

TEST_F(UnitFilesOnTheBoard, ADamagedFileIsKeptAside_TheBackupOrTheDefaultsLoad) {
  for (const UnitFileKind& kind : kUnitFileKinds) {
    for (const Damage& damage : kDamages) {
      for (bool withBackup : {false, true}) {
        SCOPED_TRACE(std::string(kind.file) + ", " + damage.name + (withBackup ? ", backup" : ""));
        // The root is removed and made again for every combination, so files from the previous one
        // cannot count as backups.
        ASSERT_TRUE(root_.Remove());
        ASSERT_TRUE(root_.Create("unit-files"));
        // The backup carries mark "B" and the damaged main file mark "M", so the loaded mark tells
        // which one was used.
        if (withBackup) Put(Backup(std::string(kind.base) + ".bak01"), FileOf(kind, "B"));
        std::vector<uint8_t> bytes = FileOf(kind, "M");
        damage.apply(bytes);
        Put(Data(kind.file), bytes);

        LocalDatabase rebooted;
        ::testing::internal::CaptureStdout();
        // The load returns 0 only when a backup replaced the damaged file; with only defaults it
        // returns -1.
        EXPECT_EQ(withBackup ? 0 : -1, kind.load());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(withBackup ? "B" : "", kind.loadedMark()) << "nothing of the damaged file loads";
        // The damaged bytes must be kept unchanged as backup/base.bad1, and the file must be gone
        // from its place.
        EXPECT_EQ(bytes, Get(Backup(std::string(kind.base) + ".bad1"))) << "kept as it was";
        struct stat st;
        EXPECT_NE(0, stat(Data(kind.file).c_str(), &st)) << "no longer in its place";
        EXPECT_NE(std::string::npos, out.find(std::string(kind.file) + ", ")) << out;
        EXPECT_NE(std::string::npos, out.find(std::string(kind.file) + " failed its checks"))
            << out;
        EXPECT_NE(std::string::npos,
                  out.find(withBackup ? std::string(kind.file) + " loaded from backup"
                                      : std::string(kind.file) + ": no good backup, defaults used"))
            << out;
        if (!withBackup) continue;
        // After a backup load, one pass of main's loop must write the file again in its place.
        kind.pass();
        EXPECT_EQ(0, stat(Data(kind.file).c_str(), &st)) << "what the backup held is stored again";
      }
    }
  }
}

TEST_F(UnitFilesOnTheBoard, ASoundFileLoadsAndStaysInPlace) {
  for (const UnitFileKind& kind : kUnitFileKinds) {
    SCOPED_TRACE(kind.file);
    const std::vector<uint8_t> bytes = FileOf(kind, "M");
    Put(Data(kind.file), bytes);
    LocalDatabase rebooted;
    // A sound file loads its mark and stays on disk byte for byte as it was put there.
    EXPECT_EQ(0, kind.load());
    EXPECT_EQ("M", kind.loadedMark());
    EXPECT_EQ(bytes, Get(Data(kind.file)));
  }
}

// Something that is not a regular file where a file or its temporary belongs stays for
// the operator: main's pass is never held up by it (a FIFO without a reader would
// block a plain open), the fault is reported once however many passes retry, no pass
// claims an update it did not make, and the end is reported with the failed attempts.
TEST_F(UnitFilesOnTheBoard, ANonRegularFileInItsPlaceIsReportedOnceAndItsEndWithTheCount) {
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    // Searching again from one past each hit also counts overlapping hits.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  struct Obstacle {
    const char* name;
    const char* suffix;  // on the file's name
    bool fifo;           // else a directory
  } obstacles[] = {
      {"FIFO as the file", "", true},
      {"FIFO as its temporary", ".tmp", true},
      {"directory as the file", "", false},
  };
  for (const UnitFileKind& kind : kUnitFileKinds) {
    for (const Obstacle& obstacle : obstacles) {
      SCOPED_TRACE(std::string(kind.file) + ", " + obstacle.name);
      ASSERT_TRUE(root_.Remove());
      ASSERT_TRUE(root_.Create("unit-files"));
      ResetFileFaults();
      LocalDatabase database;
      kind.make("M");
      // The controller's file is made due in every case, so the RIM and bank passes run with both
      // files wanting a write.
      ptrZulDranelObjects->usZulDranelUpdateRequired = 1;  // the controller's file, due too
      const std::string path = Data(kind.file) + obstacle.suffix;
      platform::MakeDirectories(Data("").c_str());
      ASSERT_EQ(0, obstacle.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700));
      ::testing::internal::CaptureStdout();
      // Ten passes retry the blocked write; the fault must be printed once and no pass may report
      // an update.
      for (int pass = 0; pass < 10; ++pass) kind.pass();
      std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(1, count(out, "Failed!")) << out;
      EXPECT_EQ(0, count(out, "Update ")) << out;
      struct stat status {};
      // lstat is used so that the FIFO or directory itself is checked without being opened.
      ASSERT_EQ(0, lstat(path.c_str(), &status)) << "left for the operator";

      ASSERT_EQ(0, obstacle.fifo ? unlink(path.c_str()) : rmdir(path.c_str()));
      ::testing::internal::CaptureStdout();
      // Two passes after the obstacle is removed: the first reports the end with the ten failed
      // attempts, the second must not report it again.
      kind.pass();
      kind.pass();
      out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(1, count(out, std::string(kind.file) + " works again after 10 failed attempts"))
          << out;
      EXPECT_EQ(0, count(out, "Failed!")) << out;
    }
  }
}

// A value no SET would accept, in a file whose checks pass (an older file without the
// payload check, or a writer's fault): the default stays for that value alone, the
// message names the file and the object, and the file is written again.
struct OutOfRange {
  const char* name;
  const char* file;
  int object;    // the n-th object after the header
  size_t field;  // offset in its payload
  size_t bytes;  // its size
  uint16_t stored;
  const char* named;  // the object as the message names it
  std::vector<uint8_t> (*write)();
  int (*read)(const std::vector<uint8_t>&);
  int32_t (*value)();  // the field in the database
  int (*updateRequired)();
};

// rim1.d: unit, 3 analog, then per input: record, analog, discrete.
const OutOfRange kOutOfRange[] = {
    {"UnitControl", "rim1.d", 0, offsetof(ZulRaUnitTableDefinations, usZulRaUnitControl), 2, 99,
     "Remote Unit Data", [] { return WriteOut(WriteRemTo, 111); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadRemFrom, b, 111); },
     [] { return int32_t{RemoteUnitOf(111)->usZulRaUnitControl}; },
     [] { return IsRemUpdateRequired(111); }},
    {"InputMode", "rim1.d", 4 + 3, offsetof(ZulRaInputTableDefinations, usZulRaInputMode), 2, 9,
     "Input Data 2", [] { return WriteOut(WriteRemTo, 111); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadRemFrom, b, 111); },
     [] { return int32_t{RemoteInputOf(111, 2)->usZulRaInputMode}; },
     [] { return IsRemUpdateRequired(111); }},
    {"InputSlopeDenominator", "rim1.d", 4,
     offsetof(ZulRaInputTableDefinations, sZulRaInputAnalogSlopeDenominator), 2, 0, "Input Data 1",
     [] { return WriteOut(WriteRemTo, 111); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadRemFrom, b, 111); },
     [] { return int32_t{RemoteInputOf(111, 1)->sZulRaInputAnalogSlopeDenominator}; },
     [] { return IsRemUpdateRequired(111); }},
    {"OutputRequestedState", "rom1.d", 4 + 1,
     offsetof(ZulRaOutputTableDefinations, usZulRaOutputRequestedState), 2, 7, "Output Data 2",
     [] { return WriteOut(WriteRemTo, 121); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadRemFrom, b, 121); },
     [] { return int32_t{RemoteOutputOf(121, 2)->usZulRaOutputRequestedState}; },
     [] { return IsRemUpdateRequired(121); }},
    {"FcsPolarity", "ccs1.d", 4, offsetof(ZulRaFcsTableDefinations, ucZulRaFcsFloatCurrentPolarity),
     1, 0x33, "Fcs Data 1", [] { return WriteOut(WriteRemTo, 131); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadRemFrom, b, 131); },
     [] { return int32_t{RemoteFcsOf(131)->ucZulRaFcsFloatCurrentPolarity}; },
     [] { return IsRemUpdateRequired(131); }},
    {"BankEstimatedLoad", "bank3.d", 0, offsetof(ZulBatBankDefinations, usZulBatBankEstimatedLoad),
     2, 20000, "Bank", [] { return WriteOut(WriteBankTo, 3); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadBankFrom, b, 3); },
     [] {
       return int32_t{
           ptrZulBatBankObjects[FindIndexedRow(ptrZulBatBankIndex, 3)].usZulBatBankEstimatedLoad};
     },
     [] { return IsBankUpdateRequired(3); }},
    // dranel.d: controller, 4 analog, 1 discrete, then per input: record, 2 discrete, 1 analog.
    {"DranelInputMode", "dranel.d", 6 + 4,
     offsetof(ZulDranelInputDefinations, ucZulDranelInputMode), 1, 0x3C, "Dranel Input 1",
     [] { return WriteOut(WriteDranel, 0); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadDranel, b, 0); },
     [] { return int32_t{ptrZulDranelInputObjects[1].ucZulDranelInputMode}; },
     [] { return IsDranelUpdateRequired(); }},
    {"DranelOutputRequestedState", "dranel.d", 6 + 8,
     offsetof(ZulDranelOutputDefinations, usZulDranelOutputRequestedState), 2, 5, "Dranel Output 0",
     [] { return WriteOut(WriteDranel, 0); },
     [](const std::vector<uint8_t>& b) { return ReadIn(ReadDranel, b, 0); },
     [] { return int32_t{ptrZulDranelOutputObjects[0].usZulDranelOutputRequestedState}; },
     [] { return IsDranelUpdateRequired(); }},
};

// Every record the cases touch, present with values in range.
void MakeUnitsInRange() {
  // The values set below are all inside their ranges, so the only out-of-range value in a file is
  // the one a case puts there; the slope case writes 0 where 1 stands here.
  for (int entity : {111, 121, 131}) CreateRem(entity);
  for (int k = 1; k <= kRimInputs; ++k) {
    RemoteInputOf(111, k)->usZulRaInputMode = 1;
    RemoteInputOf(111, k)->sZulRaInputAnalogSlopeDenominator = 1;
    RemoteInputOf(111, k)->sZulRaInputAnalogOffsetDenominator = 1;
  }
  for (int k = 1; k <= kRomOutputs; ++k) RemoteOutputOf(121, k)->usZulRaOutputRequestedState = 1;
  RemoteFcsOf(131)->ucZulRaFcsFloatCurrentPolarity = 1;
  CreateBank(3);
  for (ZulDranelInputDefinations* input = ptrZulDranelInputObjects;
       input < ptrZulDranelInputObjects + kDranelInputs; ++input) {
    input->ucZulDranelInputMode = 2;
  }
  for (uint16_t k = 0; k < kDranelOutputs; ++k)
    ptrZulDranelOutputObjects[k].usZulDranelOutputRequestedState = 1;
}

TEST_F(UnitFilesTest, AValueOutsideItsSetRange_KeepsTheDefaultAloneAndIsWrittenAgain) {
  for (const OutOfRange& c : kOutOfRange) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    {
      LocalDatabase made;
      MakeUnitsInRange();
      bytes = c.write();
    }
    Image f;
    f.bytes() = bytes;
    // Descriptor six, bytes 128 to 151, is zeroed as in a file without the payload check, and the
    // header is resealed, so the changed payload byte passes every check.
    for (size_t i = 8 + 24 * 5; i < 8 + 24 * 6; ++i) f.Put8(i, 0);  // an older writer's file
    f.Seal(0, 160);
    const size_t at = PayloadOf(bytes, c.object) + c.field;
    if (c.bytes == 1) f.Put8(at, static_cast<uint8_t>(c.stored));
    if (c.bytes == 2) f.Put16(at, c.stored);

    // The rebooted database is brought into range and every file written, so no update request is
    // left before the read and a raised one must come from the bad value.
    LocalDatabase rebooted;
    MakeUnitsInRange();
    for (int entity : {111, 121, 131}) WriteRemFile(entity);
    WriteBankFile(3);
    WriteDranelFile();
    ASSERT_EQ(0, IsDranelUpdateRequired());
    const int32_t before = c.value();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(0, c.read(f.bytes()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The field keeps the value it had before the read, while the read still succeeds for the rest
    // of the file.
    EXPECT_EQ(before, c.value());
    EXPECT_NE(std::string::npos, out.find(std::string(c.file) + ", " + c.named)) << out;
    EXPECT_NE(std::string::npos, out.find(std::to_string(c.stored))) << out;
    EXPECT_NE(0, c.updateRequired()) << "written again without the bad value";
  }
}

// Every column an SNMP SET may change is stored: set to a value of its range that is
// not the default, written, read into a fresh database, found again.
template <size_t N>
void SetEveryColumn(const SettableColumn (&columns)[N], void* record) {
  for (size_t i = 0; i < N; ++i) {
    const SettableColumn& c = columns[i];
    // Columns that cannot be written, or that refuse every SET, are left at their defaults and are
    // skipped by the check too.
    if (!ColumnWritable(c) || ColumnRefusesEverySet(c)) continue;
    uint8_t* field = static_cast<uint8_t*>(record) + c.offset;
    if (c.kind == ColumnKind::kText) {
      // Texts become "T" and the column's index, cut to the column's size with its terminator.
      std::snprintf(reinterpret_cast<char*>(field), c.bytes, "T%zu", i);
      continue;
    }
    // Numbers are the maximum minus 0, 1 or 2 by index, kept inside the range; when this gives 0
    // the minimum is used, so a column with maximum 2 at index 2 takes its minimum.
    int32_t value = c.max - static_cast<int32_t>(i % 3);
    if (value == 0) value = c.min;
    if (c.kind == ColumnKind::kByte) field[0] = static_cast<uint8_t>(value);
    if (c.kind == ColumnKind::kInt16) std::memcpy(field, &value, 2);
    if (c.kind == ColumnKind::kInt32) std::memcpy(field, &value, 4);
  }
}

template <size_t N>
void ExpectEveryColumn(const SettableColumn (&columns)[N], const std::vector<uint8_t>& written,
                       const void* read, const char* table) {
  for (size_t i = 0; i < N; ++i) {
    const SettableColumn& c = columns[i];
    if (!ColumnWritable(c) || ColumnRefusesEverySet(c)) continue;
    // The record's bytes taken before the write are compared with the reloaded record at each
    // stored column's offset and size.
    EXPECT_EQ(0, std::memcmp(written.data() + c.offset,
                             static_cast<const uint8_t*>(read) + c.offset, c.bytes))
        << table << " column " << i << " is not stored";
  }
}

template <typename Record>
std::vector<uint8_t> BytesOf(const Record* record) {
  // Snapshots the record's raw bytes, so the later comparison is independent of the live tables.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(record);
  return std::vector<uint8_t>(p, p + sizeof(Record));
}

TEST_F(UnitFilesTest, EveryWritableColumnOfTheUnitFilesSurvivesTheFile) {
  for (int entity : {111, 121, 131, 151}) CreateRem(entity);
  CreateBank(4);
  const uint16_t bankRow = FindIndexedRow(ptrZulBatBankIndex, 4);
  SetEveryColumn(kRemoteUnitColumns, RemoteUnitOf(111));
  SetEveryColumn(kRemoteInputColumns, RemoteInputOf(111, 3));
  SetEveryColumn(kRemoteOutputColumns, RemoteOutputOf(121, 4));
  // The FCS polarity is set directly to 2, a value in its range, and checked by value after the
  // reload.
  ptrZulRaFcsTableObjects[RemoteFcsRowOf(131)].ucZulRaFcsFloatCurrentPolarity = 2;
  SetEveryColumn(kRemoteDeviceColumns, RemoteDeviceOf(151, 8));
  SetEveryColumn(kBankColumns, &ptrZulBatBankObjects[bankRow]);
  SetEveryColumn(kDranelInputColumns, &ptrZulDranelInputObjects[1]);
  SetEveryColumn(kDranelOutputColumns, &ptrZulDranelOutputObjects[1]);
  // The snapshots are taken after the columns are set and before any file is written, so they hold
  // exactly what must survive.
  const std::vector<uint8_t> unit = BytesOf(RemoteUnitOf(111)),
                             input = BytesOf(RemoteInputOf(111, 3)),
                             output = BytesOf(RemoteOutputOf(121, 4)),
                             device = BytesOf(RemoteDeviceOf(151, 8)),
                             bank = BytesOf(&ptrZulBatBankObjects[bankRow]),
                             dranelInput = BytesOf(&ptrZulDranelInputObjects[1]),
                             dranelOutput = BytesOf(&ptrZulDranelOutputObjects[1]);
  const std::vector<uint8_t> rim = WriteOut(WriteRemTo, 111), rom = WriteOut(WriteRemTo, 121),
                             ccs = WriteOut(WriteRemTo, 131), mbi = WriteOut(WriteRemTo, 151),
                             bankFile = WriteOut(WriteBankTo, 4), dranel = WriteOut(WriteDranel, 0);

  // A fresh database reads the six files; each read must succeed before its columns are compared.
  LocalDatabase rebooted;
  ASSERT_EQ(0, ReadIn(ReadRemFrom, rim, 111));
  ASSERT_EQ(0, ReadIn(ReadRemFrom, rom, 121));
  ASSERT_EQ(0, ReadIn(ReadRemFrom, ccs, 131));
  ASSERT_EQ(0, ReadIn(ReadRemFrom, mbi, 151));
  ASSERT_EQ(0, ReadIn(ReadBankFrom, bankFile, 4));
  ASSERT_EQ(0, ReadIn(ReadDranel, dranel, 0));
  ExpectEveryColumn(kRemoteUnitColumns, unit, RemoteUnitOf(111), "unit");
  ExpectEveryColumn(kRemoteInputColumns, input, RemoteInputOf(111, 3), "input");
  ExpectEveryColumn(kRemoteOutputColumns, output, RemoteOutputOf(121, 4), "output");
  EXPECT_EQ(2, RemoteFcsOf(131)->ucZulRaFcsFloatCurrentPolarity);
  ExpectEveryColumn(kRemoteDeviceColumns, device, RemoteDeviceOf(151, 8), "device");
  // The bank's row is looked up again because the rebooted database may place bank 4 in another
  // row.
  ExpectEveryColumn(kBankColumns, bank,
                    &ptrZulBatBankObjects[FindIndexedRow(ptrZulBatBankIndex, 4)], "bank");
  ExpectEveryColumn(kDranelInputColumns, dranelInput, &ptrZulDranelInputObjects[1],
                    "controller input");
  ExpectEveryColumn(kDranelOutputColumns, dranelOutput, &ptrZulDranelOutputObjects[1],
                    "controller output");
}

}  // namespace
