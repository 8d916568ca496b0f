// The thermal files: a group with its probes and the system record survive a restart
// (a fresh database), the header counts the probes the group has, damaged or
// mismatched files are refused, and the update rules follow the group's state.
#include "common/datafile/thermal_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/datafile/byte_stream.h"
#include "common/model/remote_units.h"
#include "common/model/thermal_groups.h"
#include "common/records/common_records.h"
#include "common/records/data_file_records.h"
#include "common/records/property_records.h"
#include "common/testing/local_database.h"
#include "common/testing/temp_site_root.h"

namespace {

using site_testing::LocalDatabase;

// Writes the group into a 64 KiB memory buffer and trims it to the bytes written. The expectation
// sits inside so a write failure is reported where it happens.
std::vector<uint8_t> WriteGroup(int group) {
  std::vector<uint8_t> buffer(64 * 1024);
  MemorySink sink(buffer.data(), buffer.size());
  EXPECT_EQ(0, WriteThermalinkGroupTo(sink, group));
  buffer.resize(sink.size());
  return buffer;
}

int ReadGroup(const std::vector<uint8_t>& bytes, int group) {
  MemorySource source(bytes.data(), bytes.size());
  return ReadThermalinkGroupFrom(source, group);
}

std::vector<uint8_t> WriteSystem() {
  std::vector<uint8_t> buffer(4096);
  MemorySink sink(buffer.data(), buffer.size());
  EXPECT_EQ(0, WriteThermalinkSystemTo(sink));
  buffer.resize(sink.size());
  return buffer;
}

int ReadSystem(const std::vector<uint8_t>& bytes) {
  MemorySource source(bytes.data(), bytes.size());
  return ReadThermalinkSystemFrom(source);
}

// Copies the raw header from the start of the bytes, so the header struct is taken to lie at
// offset 0.
DataFileHeader HeaderOf(const std::vector<uint8_t>& bytes) {
  DataFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

class ThermalFilesTest : public ::testing::Test {
 protected:
  // The fixture switches the feature on in nonvolatile memory.
  void SetUp() override {
    ASSERT_TRUE(root_.Create("thermal-files"));
    ptrCommonNonvolatileMemory->usThermalinkActivated = kThermalinkActivated;
  }
  site_testing::TempSiteRoot root_;
  LocalDatabase db_;
};

TEST_F(ThermalFilesTest, GroupWithItsProbes_SurvivesARestart) {
  std::vector<uint8_t> bytes;
  {
    // The records built in this scope go away when it ends, so the read below lands on a fresh
    // database, as after a restart.
    LocalDatabase original;
    ASSERT_NE(CreateThermalinkGroup(2, 3, 4), kNoValue);
    ASSERT_NE(CreateTemp(2, 1, 1, 2), kNoValue);
    // Only probes 1 and 4 exist, so segment two must count 2 and probe 2 must stay absent after
    // the read.
    ASSERT_NE(CreateTemp(2, 4, 1, 5), kNoValue);
    ZulThermalinkGroupDefinations* g = ThermalGroupOf(2);
    g->sZulThermalinkGroupThermalRunawayTemperature = 150;
    g->ucZulThermalinkGroupBreakerRomNumber = 2;
    g->ucZulThermalinkGroupBreakerRomOutput = 3;
    ptrZulThermalinkTemperatureAP[ThermalTemperatureRowOf(2, 4)].intHIHI = 600;
    ptrZulThermalinkTemperatureAP[ThermalTemperatureRowOf(2, 4)].enumAnalogAlarmEnable = enableHIHI;
    ptrZulThermalinkGroupThermalRunawayStatusDP[ThermalGroupRowOf(2)].dvValues[1]
        .enumDiscreteAlarmEnable = discreteEnableMajor;
    bytes = WriteGroup(2);
    const DataFileHeader header = HeaderOf(bytes);
    EXPECT_EQ(header.segmentOne.type, static_cast<uint32_t>(it_thermalinkGroup));
    EXPECT_EQ(header.segmentOne.analogObjects, 1);
    EXPECT_EQ(header.segmentOne.discreteObjects, 4);
    EXPECT_EQ(header.segmentTwo.type, static_cast<uint32_t>(it_thermalinkTemp));
    EXPECT_EQ(header.segmentTwo.segmentObjects, 2) << "one member per probe present";
    EXPECT_EQ(header.segmentThree.length, 0u);
  }
  // The read itself creates group 2 and its two probes.
  ASSERT_EQ(0, ReadGroup(bytes, 2));
  const ZulThermalinkGroupDefinations* g = ThermalGroupOf(2);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->sZulThermalinkGroupThermalRunawayTemperature, 150);
  EXPECT_EQ(g->ucZulThermalinkGroupAmbientRimNumber, 3);
  EXPECT_EQ(g->ucZulThermalinkGroupBreakerRomNumber, 2);
  EXPECT_EQ(g->ucZulThermalinkGroupBreakerRomOutput, 3);
  EXPECT_EQ(g->usPwrUpInitialized, kThermalGroupReady) << "run-time part set for this power cycle";
  EXPECT_EQ(ThermalTemperatureOf(2, 2), nullptr);
  const ZulThermalinkTemperatureDefinations* probe = ThermalTemperatureOf(2, 4);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->ucZulThermalinkTemperatureRimInput, 5);
  EXPECT_STREQ(probe->cZulThermalinkTemperatureName, "Group 2, Measurement 4");
  const AnalogProperties& temperature = ptrZulThermalinkTemperatureAP[ThermalTemperatureRowOf(2, 4)];
  EXPECT_EQ(temperature.intHIHI, 600);
  EXPECT_EQ(temperature.enumAnalogAlarmEnable, enableHIHI);
  EXPECT_EQ(ptrZulThermalinkGroupThermalRunawayStatusDP[ThermalGroupRowOf(2)].dvValues[1]
                .enumDiscreteAlarmEnable,
            discreteEnableMajor);
  // Nothing is left to write, because the loader clears each flag after its payload.
  EXPECT_EQ(0, IsGroupUpdateRequired(2)) << "nothing left to write after a load";
  // The rewrite is byte-identical because flags are cleared before storing and objects keep the
  // same order.
  EXPECT_EQ(bytes, WriteGroup(2)) << "written back unchanged";
}

TEST_F(ThermalFilesTest, SystemRecord_SurvivesARestart) {
  std::vector<uint8_t> bytes;
  {
    LocalDatabase original;
    ZulThermalinkSystemDefinations* system = ThermalSystem();
    system->usInitialized = kThermalSystemReady;
    system->usZulThermalinkSystemControl = kThermalMonitoringOff;
    system->ucZulThermalinkAlarmAnnunciator = 2;
    PublishThermalSystemStatus();
    ptrZulThermalinkSystemStatusDP->dvValues[3].enumDiscreteAlarmEnable = discreteEnableMinor;
    bytes = WriteSystem();
  }
  ASSERT_EQ(0, ReadSystem(bytes));
  const ZulThermalinkSystemDefinations* system = ThermalSystem();
  EXPECT_EQ(system->usInitialized, kThermalSystemReady);
  EXPECT_EQ(system->usZulThermalinkSystemControl, kThermalMonitoringOff);
  EXPECT_EQ(system->ucZulThermalinkAlarmAnnunciator, 2);
  EXPECT_EQ(ptrZulThermalinkSystemStatusDP->dvValues[3].enumDiscreteAlarmEnable, discreteEnableMinor);
}

TEST_F(ThermalFilesTest, DamagedOrMismatchedFiles_AreRefused) {
  CreateThermalinkGroup(1, 1, 1);
  CreateTemp(1, 1, 1, 2);
  const std::vector<uint8_t> group = WriteGroup(1);
  const std::vector<uint8_t> system = WriteSystem();
  struct Case {
    const char* name;
    size_t offset;
  } cases[] = {
      {"segment one descriptor", 20},
      {"group object header", 160 + 30},
      {"the group record", 160 + 108 + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database for each case, so nothing created by an earlier case remains.
    LocalDatabase fresh;
    std::vector<uint8_t> bytes = group;
    // Flipping bits in one byte must be caught by the whole-file check or by a field check.
    bytes[c.offset] ^= 0x5A;
    EXPECT_EQ(-1, ReadGroup(bytes, 1));
  }
  LocalDatabase fresh;
  // The objectId check fails before creation, so group 3 must not exist afterwards.
  EXPECT_EQ(-1, ReadGroup(group, 3)) << "group 1's file is not group 3's";
  EXPECT_EQ(ThermalGroupOf(3), nullptr);
  EXPECT_EQ(-1, ReadGroup(system, 1)) << "the system file is no group file";
  EXPECT_EQ(-1, ReadSystem(group)) << "nor a group file the system file";
  std::vector<uint8_t> shortened = group;
  // Cutting off the last 50 bytes must fail the read.
  shortened.resize(group.size() - 50);
  EXPECT_EQ(-1, ReadGroup(shortened, 1));
}

TEST_F(ThermalFilesTest, UpdateRequests) {
  CreateThermalinkGroup(1, 1, 1);
  CreateTemp(1, 2, 1, 2);
  // A newly created group is expected to ask for its file.
  EXPECT_EQ(1, IsGroupUpdateRequired(1)) << "a new group asks for its file";
  // Writing clears the flags as a side effect; the bytes themselves are discarded.
  WriteGroup(1);
  EXPECT_EQ(0, IsGroupUpdateRequired(1));
  ++ptrZulThermalinkTemperatureDeltaAP[ThermalTemperatureRowOf(1, 2)].usUpdateRequired;
  EXPECT_EQ(1, IsGroupUpdateRequired(1)) << "a probe's property";
  WriteGroup(1);
  // With enable 2, a flagged group property alone asks for nothing; only the group's own flag
  // does.
  ThermalGroupOf(1)->ucZulThermalinkGroupEnable = 2;
  ++ptrZulThermalinkGroupAmbientTemperatureAP[ThermalGroupRowOf(1)].usUpdateRequired;
  EXPECT_EQ(0, IsGroupUpdateRequired(1)) << "a disabled group without its own flag";
  ++ThermalGroupOf(1)->usZulThermalinkGroupUpdateRequired;
  EXPECT_EQ(1, IsGroupUpdateRequired(1));
}

}  // namespace
