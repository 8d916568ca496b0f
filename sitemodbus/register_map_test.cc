/*
 * Checks the Modbus register map from two sides. The static side splits every 16-bit address into
 * a block, object numbers and an item, and requires each register description to be unique. The
 * live side builds a battery string in a local database, then traces reads, alarm bits and writes
 * through FindRegister, ReadRegister, CheckWrite and ApplyWrite. FindRegister fills a MapLocation
 * that the read and write calls take together with the definition it returned, so every access
 * here starts with a lookup. The last test holds the generated register list equal to the
 * checked-in document.
 */
#include "sitemodbus/register_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/model_rows.h"
#include "common/records/battery_records.h"
#include "common/testing/local_database.h"

namespace {

// Records a failure instead of dereferencing a null definition, and returns 0xFFFF so the calling
// test still has a value to compare.
uint16_t Read(ModbusTable table, uint16_t address) {
  MapLocation at;
  const RegisterDef* def = FindRegister(table, address, &at);
  EXPECT_NE(def, nullptr) << "address " << address;
  return def == nullptr ? 0xFFFF : ReadRegister(*def, at);
}

// Repeats the map's address arithmetic for every block. The offset from the base is divided by the
// first stride to give the first object number, the remainder by the second stride to give the
// second, and what is left is the item. A zero stride means the block has no such level and its
// number counts as 0. An address belongs to a block only when both numbers lie within the block's
// bounds and the item is below its item count.
TEST(RegisterMapLayout, EveryAddressBelongsToOneBlockAndItem) {
  size_t blocks = 0;
  const BlockLayout* layout = MapBlocks(&blocks);
  // The counter is 32 bits wide so that 0xFFFF is tested and the loop still ends; a 16-bit counter
  // would wrap to 0.
  for (uint32_t address = 0; address <= 0xFFFF; ++address) {
    int owners = 0;
    for (size_t b = 0; b < blocks; ++b) {
      const BlockLayout& l = layout[b];
      if (address < l.base) continue;
      uint32_t rest = address - l.base;
      const uint32_t first = l.firstStride ? rest / l.firstStride : 0;
      if (l.firstStride) rest %= l.firstStride;
      const uint32_t second = l.secondStride ? rest / l.secondStride : 0;
      if (l.secondStride) rest %= l.secondStride;
      if ((l.firstStride && (first < l.firstLow || first > l.firstHigh)) ||
          (l.secondStride && (second < l.secondLow || second > l.secondHigh)) || rest >= l.items) {
        continue;
      }
      ++owners;
    }
    // ASSERT stops at the first shared address rather than reporting each of possibly thousands.
    ASSERT_LE(owners, 1) << "address " << address << " lies in two blocks";
  }
  // Each register is described once.
  size_t count = 0;
  const RegisterDef* defs = MapRegisters(&count);
  // Every pair is compared once, and k starts after i so a definition is never compared with
  // itself.
  for (size_t i = 0; i < count; ++i) {
    for (size_t k = i + 1; k < count; ++k) {
      EXPECT_FALSE(defs[i].table == defs[k].table && defs[i].block == defs[k].block &&
                   defs[i].item == defs[k].item)
          << defs[i].what << " and " << defs[k].what;
    }
    // An item at or above the block's item count would have an address that the layout loop above
    // never assigns to any block.
    EXPECT_LT(defs[i].item, LayoutOf(defs[i].block).items) << defs[i].what;
  }
}

// The jar cases agree with a base of 10000, 1000 addresses per string and 20 per jar: 28805 −
// 10000 = 18805 gives string 18, and 805 gives jar 40 and item 5; 12060 gives string 2, jar 3,
// item 0.
TEST(RegisterMapLayout, FormulasGiveTheDocumentedAddresses) {
  struct Case {
    ModbusTable table;
    uint16_t address;
    MapBlock block;
    uint16_t first, second, item;
  } cases[] = {
      {ModbusTable::kInputRegisters, 0, MapBlock::kController, 0, 0, 0},
      {ModbusTable::kInputRegisters, 1100, MapBlock::kString, 1, 0, 0},
      {ModbusTable::kInputRegisters, 2806, MapBlock::kString, 18, 0, 6},
      {ModbusTable::kInputRegisters, 12060, MapBlock::kJar, 2, 3, 0},
      {ModbusTable::kInputRegisters, 28805, MapBlock::kJar, 18, 40, 5},
      {ModbusTable::kInputRegisters, 3046, MapBlock::kInputValue, 4, 6, 0},
      {ModbusTable::kInputRegisters, 3111, MapBlock::kInputState, 1, 1, 0},
      {ModbusTable::kInputRegisters, 3244, MapBlock::kRelay, 4, 4, 0},
      {ModbusTable::kInputRegisters, 7201, MapBlock::kPack, 32, 0, 1},
      {ModbusTable::kDiscreteInputs, 11022, MapBlock::kJar, 1, 1, 2},
      {ModbusTable::kHoldingRegisters, 11020 + 6 + 2, MapBlock::kJar, 1, 1, 8},
      {ModbusTable::kHoldingRegisters, 1100 + 23, MapBlock::kString, 1, 0, 23},
  };
  for (const Case& c : cases) {
    MapLocation at;
    const RegisterDef* def = FindRegister(c.table, c.address, &at);
    ASSERT_NE(def, nullptr) << c.address;
    EXPECT_EQ(at.block, c.block) << c.address;
    EXPECT_EQ(at.first, c.first) << c.address;
    EXPECT_EQ(at.second, c.second) << c.address;
    EXPECT_EQ(at.item, c.item) << c.address;
  }
  // Reserved items are in the map, object numbers out of range and tables a block
  // lacks are not.
  EXPECT_TRUE(InMap(ModbusTable::kInputRegisters, 1111));
  EXPECT_TRUE(InMap(ModbusTable::kHoldingRegisters, 11020 + 19));
  // 11000 is string 1 with jar number 0 and 11820 is jar 41, both outside the jar numbers the
  // block allows.
  EXPECT_FALSE(InMap(ModbusTable::kInputRegisters, 11000));
  EXPECT_FALSE(InMap(ModbusTable::kInputRegisters, 11820));
  // Address 0 holds the map version, which the holding table does not have; 3111 is an input-state
  // register with no discrete input.
  EXPECT_FALSE(InMap(ModbusTable::kHoldingRegisters, 0));
  EXPECT_FALSE(InMap(ModbusTable::kDiscreteInputs, 3111));
  // Outside: between blocks, past the last jar, a string 19, jar 0, an unused item.
  for (uint16_t address : {100, 999, 1000, 2900, 3010, 3047, 11000, 11019, 29000, 1111, 65535}) {
    MapLocation at;
    EXPECT_EQ(FindRegister(ModbusTable::kInputRegisters, address, &at), nullptr) << address;
  }
}

class RegisterMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // db_ is built before SetUp runs, so the string is created in the local database; the two
    // pointers are rows found through JarRowOf and StringRowOf, so the tests below change what the
    // map reads by editing them.
    ASSERT_NE(CreateBatteryString(2, 3, 2), kNoRow);
    jar_ = &ptrZulBatBatteryObjects[JarRowOf(2, 3)];
    string_ = &ptrZulBatStringObjects[StringRowOf(2)];
  }
  // The alarm property of the jar's voltage lives in its own table, indexed by the same jar row.
  AnalogProperties& JarVoltageProperty() { return ptrZulBatBatteryVoltageAP[JarRowOf(2, 3)]; }

  site_testing::LocalDatabase db_;
  ZulBatJarDefinations* jar_ = nullptr;
  ZulBatStringDefinations* string_ = nullptr;
};

TEST_F(RegisterMapTest, ReadingsComeFromTheRecordsAndNoReadingIsOneValue) {
  // Jar (2, 3) is at 12060, where items 0 and 2 hold voltage and temperature; string 2 is at 1200,
  // where items 0 and 6 hold voltage and jar count.
  jar_->usZulBatJarVoltage = 1362;
  jar_->sZulBatJarTemperature = -5;
  string_->usZulBatStringVoltage = 272;
  string_->usZulBatStringJars = 3;
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 0), kRegisterMapVersion);
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 12060), 1362);
  // −5 is stored as a signed 16-bit value and comes out as its two's complement bit pattern, 65536
  // − 5 = 65531 = 0xFFFB.
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 12062), 0xFFFB) << "two's complement";
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 1200), 272);
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 1206), 3);

  jar_->sZulBatJarTemperature = static_cast<int16_t>(32766);  // the temperatures' own mark
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 12062), kModbusNoReading);
  string_->usZulBatStringVoltage = 32100;
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 1200), kModbusNoReading);
  // Absent objects: a jar past the string's end, a string never created, a missing bank.
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 12080), kModbusNoReading);
  // 12080 decomposes to string 2, jar 4, which lies past the three jars set above.
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 1100), kModbusNoReading);
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 1208), kModbusNoReading);
  // An absent object reads 0 as a discrete input, but kModbusNoReading as a holding register.
  EXPECT_EQ(Read(ModbusTable::kDiscreteInputs, 12080), 0);
  EXPECT_EQ(Read(ModbusTable::kHoldingRegisters, 12080), kModbusNoReading);
}

TEST_F(RegisterMapTest, APackIsFoundByItsInterfaceUnitAndDevice) {
  // Pack p = 8·(m-1) + d: interface unit 2, device 3 is pack 11, at 4000 + 1100.
  ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[5];
  // The address follows from the interface unit and device alone: 8 × (2 − 1) + 3 = 11, and 4000 +
  // 11 × 100 = 5100; the row index 5 does not enter the arithmetic.
  v.usZulBatVirtualStringEntityID = 7;
  v.usZulBatVirtualStringType = 4;
  v.ucZulBatVirtualStringBatteryPackMbi = 2;
  v.ucZulBatVirtualStringBatteryPackDevice = 3;
  v.usZulBatVirtualStringVoltage = 532;
  v.usZulBatVirtualStringStateOfCharge = 87;
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 5100), 532);
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 5101), 87);
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 5000), kModbusNoReading) << "pack 10 is absent";
  // Changing only the type makes the same row vanish from the map, so the lookup checks the type
  // as well as the numbers.
  v.usZulBatVirtualStringType = 1;  // the same numbers on a string that is no pack
  EXPECT_EQ(Read(ModbusTable::kInputRegisters, 5100), kModbusNoReading);
}

TEST_F(RegisterMapTest, AlarmStatesReadAsDiscreteInputs) {
  // Item 0 of the jar's discrete inputs is set for any alarm, item 1 only for HIHI and LOLO.
  const struct {
    cas state;
    uint16_t alarm, major;
  } cases[] = {{casNominal, 0, 0}, {casHI, 1, 0}, {casLO, 1, 0}, {casHIHI, 1, 1}, {casLOLO, 1, 1}};
  for (const auto& c : cases) {
    JarVoltageProperty().enumCurrentAlarmState = c.state;
    EXPECT_EQ(Read(ModbusTable::kDiscreteInputs, 12060), c.alarm) << c.state;
    EXPECT_EQ(Read(ModbusTable::kDiscreteInputs, 12061), c.major) << c.state;
  }
}

TEST_F(RegisterMapTest, WritesTakeTheSnmpRangesAndRaiseTheUpdateWord) {
  // Limits are taken as signed: the word 33536 is −32000, the lower end, and 32001 is one past the
  // upper end. The deadband accepts 0 to 1000 and the enable 0 to 15.
  struct Case {
    uint16_t item;  // jar voltage property: 0 LOLO .. 3 HIHI, 4 deadband, 5 enable
    uint16_t value;
    uint8_t exception;
  } cases[] = {
      {0, static_cast<uint16_t>(-32000), 0},
      {0, static_cast<uint16_t>(-32001), kExceptionIllegalValue},
      {3, 32000, 0},
      {3, 32001, kExceptionIllegalValue},
      {3, 33000, kExceptionIllegalValue},  // -32536 as a signed limit: below the range
      {4, 1000, 0},
      {4, 1001, kExceptionIllegalValue},
      {4, 0xFFFF, kExceptionIllegalValue},
      {5, 15, 0},
      {5, 16, kExceptionIllegalValue},
  };
  for (const Case& c : cases) {
    MapLocation at;
    const RegisterDef* def = FindRegister(ModbusTable::kHoldingRegisters, 12060 + c.item, &at);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(CheckWrite(*def, at, c.value), c.exception)
        << "item " << c.item << " value " << c.value;
  }

  MapLocation at;
  const RegisterDef* hi = FindRegister(ModbusTable::kHoldingRegisters, 12060 + 2, &at);
  ASSERT_NE(hi, nullptr);
  // A successful write raises usUpdateRequired by exactly one, so the difference from the value
  // before shows it.
  const uint16_t before = JarVoltageProperty().usUpdateRequired;
  ApplyWrite(*hi, at, 1450);
  EXPECT_EQ(JarVoltageProperty().intHI, 1450);
  EXPECT_EQ(JarVoltageProperty().usUpdateRequired, before + 1);
  // The stored limit reads back through the same holding address.
  EXPECT_EQ(Read(ModbusTable::kHoldingRegisters, 12062), 1450);
  const RegisterDef* enable = FindRegister(ModbusTable::kHoldingRegisters, 12065, &at);
  ApplyWrite(*enable, at, 12);
  EXPECT_EQ(JarVoltageProperty().enumAnalogAlarmEnable, 12);

  // A jar that does not exist, and a property the string lacks (no float-current unit).
  const RegisterDef* absent = FindRegister(ModbusTable::kHoldingRegisters, 12080, &at);
  // 12080 still has a definition, because jar 4 fits the block's layout; CheckWrite refuses it
  // because the jar itself is absent. The string case is item 6 of string 2 in the holding table.
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(CheckWrite(*absent, at, 1), kExceptionIllegalAddress);
  const RegisterDef* current = FindRegister(ModbusTable::kHoldingRegisters, 1200 + 6, &at);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(CheckWrite(*current, at, 1), kExceptionIllegalAddress);
}

TEST(RegisterList, TheDocumentIsTheTable) {
  // The first call, with no buffer, returns the size to allocate; the second fills that buffer,
  // which is then read as a NUL-terminated string.
  std::vector<char> text(FormatRegisterList(nullptr, 0));
  FormatRegisterList(text.data(), text.size());
  // SITE_SOURCE_DIR comes from the build. If the file cannot be opened, the stream stays empty and
  // the comparison fails with the regeneration hint.
  std::ifstream file(SITE_SOURCE_DIR "/doc/modbus-registers.md");
  std::stringstream doc;
  doc << file.rdbuf();
  EXPECT_EQ(doc.str(), std::string(text.data()))
      << "doc/modbus-registers.md differs from the table: build/bin/modbusmap "
         ">doc/modbus-registers.md";
}

}  // namespace
