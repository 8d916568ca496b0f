// The remote-unit, bank and controller-I/O files: a unit file built byte by byte from
// the documented layout loads and is written back unchanged, every unit kind and the
// other two files round-trip through a fresh database (a reboot), and damaged or
// mismatched files are refused.
#include "common/datafile/unit_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "alarm/properties.h"
#include "common/datafile/byte_stream.h"
#include "common/db/index_table.h"
#include "common/model/remote_units.h"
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

std::vector<uint8_t> WriteOut(Writer write, int number) {
  std::vector<uint8_t> buffer(64 * 1024);
  MemorySink sink(buffer.data(), buffer.size());
  EXPECT_EQ(0, write(sink, number));
  buffer.resize(sink.size());
  return buffer;
}

int ReadIn(Reader read, const std::vector<uint8_t>& bytes, int number) {
  MemorySource source(bytes.data(), bytes.size());
  return read(source, number);
}

int WriteDranel(ByteSink& out, int) { return WriteDranelTo(out); }

// Offset of the first byte where two files differ, -1 when they are equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(a.size() < b.size() ? a.size() : b.size());
}
int ReadDranel(ByteSource& in, int) { return ReadDranelFrom(in); }

// ROM 2 (entity 122), the first unit of an empty database (unit and entity row 0).
Image GoldenRomFile() {
  Image f;
  f.FileHeader({{1, 5, 1, 3, 0}, {1, 8, 4, 0, 0}, {1, 11, 2, 0, 2}, {}, {1, 0, 0, 0, 0},
                {1, 0, 0, 0, 0}});
  f.UnuseSegment(3);
  size_t p = f.Object(10, 1, 48, 122, "Remote Unit Data");
  f.Put16(p + 0, 0x5AA5);
  f.Put16(p + 2, 3);  // usZulRaUnitControl
  p = f.Object(3, 1, 80, 1, "RemUnitTemperatureAP");
  f.Analog(p, 10, 15, 40, 50, 2, 0, "Temperature");
  f.Put32(p + 0, 50);  // live value offset: row 0, sZulRaUnitTemperature
  f.Put32(p + 4, 4);   // refRemUnit
  f.Object(3, 1, 80, 2, "RemUnitAcVoltageAP");  // an output module has no AC voltage
  p = f.Object(3, 1, 80, 3, "RemUnitHumidityAP");
  f.Analog(p, 10, 20, 70, 85, 2, 8, "Humidity");
  f.Put32(p + 0, 52);
  f.Put32(p + 4, 4);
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

class UnitFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.Create("unit-files")); }
  site_testing::TempSiteRoot root_;
  LocalDatabase db_;
};

TEST_F(UnitFilesTest, FileNamesFollowTheUnitKinds) {
  const struct {
    int entity;
    const char* name;
  } cases[] = {{111, "rim1.d"}, {124, "rom4.d"}, {136, "ccs6.d"},
               {142, "ugm2.d"}, {151, "mbi1.d"}, {99, "unknown99.d"}};
  for (const auto& c : cases) {
    char name[32];
    ASSERT_TRUE(RemoteUnitFileName(c.entity, name, sizeof(name)));
    EXPECT_STREQ(name, c.name);
  }
}

TEST_F(UnitFilesTest, GoldenRomFile_LoadsIntoTheUnit) {
  const Image golden = GoldenRomFile();
  ASSERT_EQ(0, ReadIn(ReadRemFrom, golden.bytes(), 122));
  const ZulRaUnitTableDefinations* unit = RemoteUnitOf(122);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->usZulRaUnitControl, 3);
  EXPECT_EQ(unit->usZulRaUnitUpdateRequired, 0) << "what was read needs no write";
  EXPECT_STREQ(RemoteOutputOf(122, 2)->cZulRaOutputText, "Fan");
  EXPECT_STREQ(RemoteOutputOf(122, 4)->cZulRaOutputState2Text, "On");
  EXPECT_EQ(RemoteOutputOf(122, 3)->usZulRaOutputRequestedState, 2);
  const uint16_t row = RemoteUnitRowOf(122);
  EXPECT_EQ(ptrZulRaUnitHumidityAP[row].intHIHI, 85);
  EXPECT_EQ(ptrZulRaUnitHumidityAP[row].enumAnalogAlarmEnable, enableHIHI);
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, 122);
  ASSERT_LT(entityRow, kMaxEntities);
  EXPECT_STREQ(ptrEntityPhyObjects[entityRow].entPhysicalAlias, "Boiler room relays");
}

TEST_F(UnitFilesTest, GoldenRomFile_WriterReproducesItByteForByte) {
  const Image golden = GoldenRomFile();
  ASSERT_EQ(0, ReadIn(ReadRemFrom, golden.bytes(), 122));
  EXPECT_EQ(golden.bytes(), WriteOut(WriteRemTo, 122));
}

// Every kind across a reboot: what an operator changed comes back, and the file
// written after loading is the one that was loaded.
TEST_F(UnitFilesTest, EveryUnitKind_SurvivesARestart) {
  for (int entity : {113, 121, 134, 142, 152}) {
    SCOPED_TRACE(entity);
    LocalDatabase original;  // the unit in row 0 before and after, as its offsets say
    ASSERT_LT(CreateRem(entity), kMaxRemoteUnits);
    RemoteUnitOf(entity)->usZulRaUnitControl = 7;
    ptrZulRaUnitTemperatureAP[RemoteUnitRowOf(entity)].intHI = 33;
    if (ZulRaInputTableDefinations* in = RemoteInputOf(entity, 5)) {
      std::strcpy(in->cZulRaInputText, "Smoke detector");
      in->usZulRaInputMode = kRimInputAnalog;
    }
    if (ZulRaFcsTableDefinations* fcs = RemoteFcsOf(entity)) fcs->ucZulRaFcsFloatCurrentPolarity = 2;
    if (ZulRaDeviceTableDefinations* device = RemoteDeviceOf(entity, 8)) {
      std::strcpy(device->cZulRaDeviceName, "Rack 8 BMS");
    }
    CreateRem(entity);  // the poller's next visit: trap texts follow the input texts
    const std::vector<uint8_t> before = WriteOut(WriteRemTo, entity);

    LocalDatabase rebooted;
    ASSERT_EQ(0, ReadIn(ReadRemFrom, before, entity));
    EXPECT_EQ(RemoteUnitOf(entity)->usZulRaUnitControl, 7);
    EXPECT_EQ(ptrZulRaUnitTemperatureAP[RemoteUnitRowOf(entity)].intHI, 33);
    if (const ZulRaInputTableDefinations* in = RemoteInputOf(entity, 5)) {
      EXPECT_STREQ(in->cZulRaInputText, "Smoke detector");
      const uint16_t inputRow = RemoteInputRowOf(entity, 5);
      EXPECT_EQ(ptrDiscretePropertyTable->Row(ptrZulRaInputDigitalStateDP[inputRow].usDiscreteIndexRow)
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
    EXPECT_EQ(-1, FirstDifference(before, WriteOut(WriteRemTo, entity)));
  }
}

TEST_F(UnitFilesTest, FileOfAUnitWithoutEntityRow_IsRefusedAsAWhole) {
  CreateRem(141);
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, 141);
  IndexRowDelete(ptrEntPhysicalTableIndex, entityRow);
  const std::vector<uint8_t> bytes = WriteOut(WriteRemTo, 141);
  LocalDatabase rebooted;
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
    bytes[c.offset] ^= 0x5A;
    EXPECT_EQ(-1, ReadIn(ReadRemFrom, bytes, 122));
  }
  LocalDatabase fresh;
  EXPECT_EQ(-1, ReadIn(ReadRemFrom, golden.bytes(), 112)) << "an output module's file is no RIM's";
  EXPECT_EQ(RemoteUnitOf(112), nullptr);
}

TEST_F(UnitFilesTest, UpdateRequestsOfTheUnitAndItsMembers) {
  CreateRem(111);
  EXPECT_EQ(1, IsRemUpdateRequired(111)) << "a new unit has no file yet";
  ASSERT_EQ(0, WriteRemFile(111));
  EXPECT_EQ(0, IsRemUpdateRequired(111)) << "written and unchanged";
  const uint16_t unitRow = RemoteUnitRowOf(111);
  const uint16_t inputRow = RemoteInputRowOf(111, 6);
  uint16_t* flags[] = {
      &RemoteUnitOf(111)->usZulRaUnitUpdateRequired,
      &ptrZulRaUnitHumidityAP[unitRow].usUpdateRequired,
      &RemoteInputOf(111, 6)->usZulRaInputUpdateRequired,
      &ptrZulRaInputDigitalStateDP[inputRow].usUpdateRequired,
      &ptrZulRaInputAnalogValueAP[inputRow].usUpdateRequired,
      &ptrEntityPhyObjects[FindIndexedRow(ptrEntPhysicalTableIndex, 111)].usEntPhysicalUpdateRequired,
  };
  for (uint16_t* flag : flags) {
    *flag = 1;
    EXPECT_EQ(1, IsRemUpdateRequired(111));
    *flag = 0;
  }
  RemoteUnitOf(111)->usZulRaUnitUpdateRequired = 1;
  EXPECT_EQ(1, WriteAllRemFiles());
  EXPECT_EQ(0, IsRemUpdateRequired(111));
  EXPECT_EQ(0, WriteAllRemFiles());
}

TEST_F(UnitFilesTest, DeletedUnit_LosesItsFileToTheBackups) {
  CreateRem(131);
  ASSERT_EQ(0, WriteRemFile(131));
  ASSERT_EQ(1, DoesRemFileExist(131));
  RemoteUnitOf(131)->usZulRaUnitDeleteRequired = 1;
  EXPECT_EQ(1, DeleteRequiredRemFiles());
  EXPECT_EQ(0, DoesRemFileExist(131));
  EXPECT_EQ(RemoteUnitOf(131), nullptr);
}

TEST_F(UnitFilesTest, Bank_SurvivesARestartAndChecksItsNumber) {
  ASSERT_LT(CreateBank(7), kMaxBanks);
  const uint16_t row = FindIndexedRow(ptrZulBatBankIndex, 7);
  EXPECT_EQ(ptrZulBatBankObjects[row].usZulBatBankEstimatedLoad, 50);
  EXPECT_EQ(ptrZulBatBankObjects[row].ucZulBatBankQualityFactor, 100);
  EXPECT_NE(IsBankUpdateRequired(row + 1), 0) << "a new bank asks for its file";
  ptrZulBatBankObjects[row].usZulBatBankEstimatedLoad = 240;
  ptrZulBatBankRemainingRuntimeAP[row].intLO = 45;
  const std::vector<uint8_t> bytes = WriteOut(WriteBankTo, 7);
  EXPECT_EQ(ptrZulBatBankObjects[row].usZulBatBankUpdateRequired, 0);
  EXPECT_EQ(CreateBank(0), kNoRow);

  LocalDatabase rebooted;
  EXPECT_EQ(-1, ReadIn(ReadBankFrom, bytes, 8)) << "bank 7's file is not bank 8's";
  ASSERT_EQ(0, ReadIn(ReadBankFrom, bytes, 7));
  const uint16_t loaded = FindIndexedRow(ptrZulBatBankIndex, 7);
  ASSERT_LT(loaded, kMaxBanks);
  EXPECT_EQ(ptrZulBatBankObjects[loaded].usZulBatBankEstimatedLoad, 240);
  EXPECT_EQ(ptrZulBatBankRemainingRuntimeAP[loaded].intLO, 45);
  EXPECT_EQ(bytes, WriteOut(WriteBankTo, 7));
}

// The README's example: a HIHI limit set over SNMP on jar 1.1 of the controller's own
// jar table is stored in the controller-I/O file and is there again after a reboot,
// whichever of main (reading the file) and mibagent (publishing the jar table) runs
// first.
TEST_F(UnitFilesTest, ControllerJarLimit_SurvivesARestart) {
  auto publishJar = [](uint16_t row) {
    const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 6, 2, 1, 3, 1, 1});
    AnalogPropertyInit(&oid, ptrZulDranelJarVoltageAP, 1116213, row,
                       static_cast<int32_t>(offsetof(ZulDranelDefs, usZulDranelJarVoltage)), rk_dranel,
                       disableAnalog, 1000, 1100, 1400, 1500, 100, "Jar Voltage");
  };
  publishJar(0);
  EXPECT_EQ(1, IsDranelUpdateRequired()) << "a new property asks to be stored";
  ptrZulDranelJarVoltageAP[0].intHIHI = 1450;
  ++ptrZulDranelJarVoltageAP[0].usUpdateRequired;  // what a committed SET does
  ptrZulDranelInputObjects[1].ucZulDranelInputMode = 4;
  std::strcpy(ptrZulDranelInputObjects[1].cZulDranelInputText, "Door");
  EXPECT_EQ(1, IsDranelUpdateRequired());
  const std::vector<uint8_t> bytes = WriteOut(WriteDranel, 0);
  EXPECT_EQ(0, IsDranelUpdateRequired()) << "writing clears every flag it stores";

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
    EXPECT_NE(ptrZulDranelJarVoltageAP[0].usAnalogIndexRow, kNoRow) << "published";
    EXPECT_EQ(ptrZulDranelInputObjects[1].ucZulDranelInputMode, 4);
    EXPECT_STREQ(ptrZulDranelInputObjects[1].cZulDranelInputText, "Door");
    EXPECT_EQ(0, IsDranelUpdateRequired());
  }
}

TEST_F(UnitFilesTest, ControllerFileWithWrongSegmentTypes_IsRefused) {
  const std::vector<uint8_t> good = WriteOut(WriteDranel, 0);
  const struct {
    const char* name;
    size_t typeOffset;
  } cases[] = {{"controller", 8 + 8}, {"inputs", 32 + 8}, {"outputs", 56 + 8}, {"extension", 80 + 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image f;
    f.bytes() = good;
    f.Put32(c.typeOffset, 3);
    f.Seal(c.typeOffset - 8, 24);
    f.Seal(0, 160);
    LocalDatabase fresh;
    ptrZulDranelInputObjects[0].ucZulDranelInputMode = 9;
    EXPECT_EQ(-1, ReadIn(ReadDranel, f.bytes(), 0));
    EXPECT_EQ(ptrZulDranelInputObjects[0].ucZulDranelInputMode, 9) << "nothing loaded";
  }
}

}  // namespace
