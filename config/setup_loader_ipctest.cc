// The setup-file loader on a database in memory and a temporary site root: a valid
// file configures the model, goes to the backup directory and asks for a restart; a
// refused file or value changes nothing it should not, and no file is read twice.
// Runs in a private IPC namespace: refusals are queued on the error log.
#include "config/setup_loader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/datafile/file_ops.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/entity.h"
#include "common/model/remote_units.h"
#include "common/model/virtual_strings.h"
#include "common/platform/site_root.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/status_codes.h"
#include "common/testing/local_database.h"
#include "common/testing/temp_site_root.h"

namespace {

// Reads a sample setup from the source tree's sim/setups directory whole and in binary, so the
// CRLF line ends the tests search for and replace stay as they are; a sample that cannot be opened
// gives an empty string.
std::string Sample(const char* name) {
  std::ifstream in(std::string(SITE_SOURCE_DIR) + "/sim/setups/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the first occurrence of `from` is replaced; a sample without it fails the expectation with
// the missing text, and the text comes back unchanged so the test goes on to show what else
// differs.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each test gets its own in-memory database and temporary site root, but the loader's file-static
// state (margin, settle times, the watched and stuck file identities, the wait for room) outlives
// a test, so SetUp and TearDown set back the parts the tests change.
class SetupLoaderTest : public ::testing::Test {
 protected:
  // LoadSetupFile returns kNothing until usSiteControllerInitComplete is kSiteControllerInitDone,
  // and Load keeps the file (kKept) while entity 1 is missing, so both are set before any file is
  // dropped.
  void SetUp() override {
    ASSERT_TRUE(root_.Create("setup-loader"));
    SetSetupSettleSeconds(0, 0);  // the tests' files are complete when dropped
    ASSERT_TRUE(platform::MakeDirectories(root_.Path("/home/admin/data").c_str()));
    Cvm()->usSiteControllerInitComplete = kSiteControllerInitDone;
    ASSERT_NE(kNoRow, CreateEntity(1, "Site Controller"));
    // Virtual strings start disabled, so a split sample must switch them on and a refused one must
    // leave them off.
    ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsDisabled;
  }

  // g_spaceMargin is kept by the loader across tests: a test that leaves the huge margin would
  // make every later file wait for room.
  void TearDown() override { SetSetupSpaceMargin(kSetupSpaceMarginBytes); }

  static CommonVolatileMemory* Cvm() { return ptrCommonVolatileMemory; }

  // The stream truncates, so dropping again over an existing file changes its size and time and
  // the loader starts its settle wait anew; the default name is the first one FindSetupFile tries.
  void Drop(const std::string& text, const char* name = "SETUP.CSV") {
    std::ofstream out(root_.Path(std::string("/home/admin/data/") + name), std::ios::binary);
    out << text;
  }
  // The path is relative to the site root, as the loader's board paths are.
  bool Exists(const std::string& boardPath) const {
    struct stat st;
    return stat(root_.Path(boardPath).c_str(), &st) == 0;
  }
  // Applies a file and clears the restart request, as the restart would.
  void Apply(const std::string& text) {
    Drop(text);
    ASSERT_EQ(SetupLoad::kApplied, LoadSetupFile());
    // Refusal tests check that uiControllerResetRequired stays 0, which only holds once the
    // earlier apply's request is cleared.
    Cvm()->uiControllerResetRequired = 0;
  }

  // JarRowOf gives kNoRow for a jar that does not exist, so this is only called for jars a test
  // has configured.
  static const AnalogProperties& JarVolts(int s, int j) {
    return ptrZulBatBatteryVoltageAP[JarRowOf(s, j)];
  }
  static const ZulBatStringDefinations& String(int s) {
    return ptrZulBatStringObjects[StringRowOf(s)];
  }
  // 0 stands for an entity with no row, kept apart from the status values the tests expect.
  static uint16_t RemoteUnitComStatus(int entity) {
    const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
    return row < kMaxEntities ? ptrZulEntityStatusTableObjects[row].zulEntityComStatus : 0;
  }
  // kNoRow when no virtual string has that entity number.
  static uint16_t SubstringRow(int entity) {
    return FindIndexedRow(ptrZulBatVirtualStringIndex, entity);
  }

  site_testing::LocalDatabase db_;
  site_testing::TempSiteRoot root_;
};

// An empty backup directory gives the first number, bak01; ucSetupState is back to 0 after the
// call, and mibagentInitComplete is set to kTaskLoopRunning only on kApplied.
TEST_F(SetupLoaderTest, SplitSample_ConfiguresThePlantAndAsksForARestart) {
  Drop(Sample("split.csv"));
  ASSERT_EQ(SetupLoad::kApplied, LoadSetupFile());

  EXPECT_EQ(kControllerResetCode, Cvm()->uiControllerResetRequired);
  EXPECT_FALSE(Exists("/home/admin/data/SETUP.CSV"));
  EXPECT_TRUE(Exists("/home/admin/data/backup/SETUP.bak01"));
  EXPECT_EQ(0, Cvm()->ucSetupState);
  EXPECT_EQ(0, Cvm()->ucSetupRunning);
  EXPECT_EQ(kTaskLoopRunning, Cvm()->mibagentInitComplete);

  const ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  EXPECT_EQ(virtualStringsSplit, agent.ucZulBatEnableVirtualStrings);
  EXPECT_STREQ("Lab bench, rack 2", agent.cZulBatLocation);
  EXPECT_EQ(30, agent.usZulBatMeasurementInterval);
  EXPECT_STREQ("Simulated Site",
               ptrEntityPhyObjects[FindIndexedRow(ptrEntPhysicalTableIndex, 1)].entPhysicalAlias);

  EXPECT_STREQ("UPS String", String(1).zulBatStringName);
  EXPECT_EQ(40, String(1).usZulBatStringJars);
  EXPECT_EQ(24, String(2).usZulBatStringJars);
  EXPECT_EQ(2, String(1).usZulBatStringType);
  EXPECT_EQ(1, String(2).usZulBatStringType);
  EXPECT_EQ(50, String(1).usZulBatStringDischargeThreshold);
  EXPECT_EQ(-30, String(1).sZulBatStringAggregateAdmittanceThreshold);
  EXPECT_NE(kNoRow, JarRowOf(1, 40));
  EXPECT_EQ(kNoRow, JarRowOf(2, 25));
  EXPECT_STREQ("String 2, Cell 3", ptrZulBatBatteryObjects[JarRowOf(2, 3)].cZulBatJarName);

  const AnalogProperties& stringVolts = ptrZulBatStringVoltageAP[StringRowOf(1)];
  EXPECT_EQ(5800, stringVolts.intHIHI);
  EXPECT_EQ(4800, stringVolts.intLOLO);
  EXPECT_EQ(20, stringVolts.intDeadband);
  EXPECT_EQ(enableAll, stringVolts.enumAnalogAlarmEnable);
  EXPECT_EQ(discreteEnableMinor,
            ptrZulBatStringSensorComStatusDP[StringRowOf(2)].dvValues[1].enumDiscreteAlarmEnable);
  EXPECT_EQ(1500, JarVolts(1, 3).intHIHI);
  EXPECT_EQ(1280, JarVolts(1, 3).intLO);
  EXPECT_EQ(250, JarVolts(2, 24).intHIHI);
  EXPECT_EQ(enableAll, JarVolts(2, 24).enumAnalogAlarmEnable);
  EXPECT_EQ(12, ptrZulBatBatteryTemperatureAP[JarRowOf(1, 1)].enumAnalogAlarmEnable);
  const DiscreteProperties& level = ptrZulBatBatteryElectrolyteLevelDP[JarRowOf(1, 7)];
  EXPECT_EQ(discreteEnableMinor, level.dvValues[3].enumDiscreteAlarmEnable);  // warning
  EXPECT_EQ(discreteEnableMajor, level.dvValues[2].enumDiscreteAlarmEnable);  // low
  EXPECT_EQ(9000, ptrZulBatBatteryObjects[JarRowOf(1, 1)].usZulBatJarCellInitialAdmittance);

  // Split sample: string 1's 40 jars are substrings 101 and 102 (20 each), string 2's 24 jars are
  // 201 and 202 (12 each); the first two carry the 2900 voltage limit, the others 288.
  const int jarsOf[] = {20, 20, 12, 12};
  const int entities[] = {101, 102, 201, 202};
  for (int i = 0; i < 4; ++i) {
    const uint16_t row = SubstringRow(entities[i]);
    ASSERT_LT(row, kMaxVirtualStrings) << entities[i];
    EXPECT_EQ(jarsOf[i], ptrZulBatVirtualStringObjects[row].usZulBatVirtualStringJars);
    EXPECT_EQ(i < 2 ? 2900 : 288, ptrZulBatVirtualStringVoltageAP[row].intHIHI) << entities[i];
    EXPECT_EQ(enableAll, ptrZulBatVirtualStringVoltageAP[row].enumAnalogAlarmEnable);
    EXPECT_EQ(discreteEnableMajor,
              ptrZulBatVirtualStringDischargeStatusDP[row].dvValues[1].enumDiscreteAlarmEnable);
  }
  // Only two substrings per string exist, so a third entity has no row.
  EXPECT_EQ(kNoRow, SubstringRow(103));
  // Jars 1 to 20 of string 1 form substring 101, so jar 21 is the first jar of 102.
  EXPECT_EQ(102u, ptrZulBatBatteryObjects[JarRowOf(1, 21)].uiZulBatJarVirtualStringEntityID);
}

// Both refusals happen in LoadSetupFile before Load, so the file is not even looked for; the
// lowercase name is found once they clear, and its backup keeps the base "setup" without the
// extension.
TEST_F(SetupLoaderTest, NotReadyOrDiscovering_LeavesTheFileWhereItIs) {
  Drop(Sample("default.csv"), "setup.csv");
  Cvm()->usSiteControllerInitComplete = 0;
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());
  Cvm()->usSiteControllerInitComplete = kSiteControllerInitDone;
  Cvm()->discovering = 1;
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());
  EXPECT_TRUE(Exists("/home/admin/data/setup.csv"));
  EXPECT_EQ(kNoRow, StringRowOf(1));
  Cvm()->discovering = 0;
  EXPECT_EQ(SetupLoad::kApplied, LoadSetupFile());  // any of the four names
  EXPECT_TRUE(Exists("/home/admin/data/backup/setup.bak01"));
}

// default.csv is applied first and takes bak01, so the refused file takes bak02; the changed jar
// counts and virtual strings must not reach the model.
TEST_F(SetupLoaderTest, RefusedFile_ChangesNothingAndIsKeptInTheBackupDirectory) {
  Apply(Sample("default.csv"));
  std::string binary = Replaced(Sample("split.csv"), "#jars,40,24", "#jars,12,12");
  // A control byte in place of the first H of the value; the parser refuses the whole file for it.
  binary[binary.find("HIHI,15.00")] = '\x03';
  Drop(binary);
  EXPECT_EQ(SetupLoad::kRefused, LoadSetupFile());
  EXPECT_EQ(0u, Cvm()->uiControllerResetRequired);
  EXPECT_EQ(40, String(1).usZulBatStringJars);
  EXPECT_EQ(virtualStringsDisabled, ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings);
  EXPECT_FALSE(Exists("/home/admin/data/SETUP.CSV"));
  EXPECT_TRUE(Exists("/home/admin/data/backup/SETUP.bak02"));
  // The refused file is gone, so the next pass finds nothing.
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());
}

// 400.00 is refused as a value and the jar keeps 1500 from the first apply, while 14.30 on the
// same file is taken as 1430.
TEST_F(SetupLoaderTest, RefusedValue_KeepsItsSettingAndTheRestApplies) {
  Apply(Sample("default.csv"));
  Apply(Replaced(Replaced(Sample("default.csv"), "HIHI,15.00", "HIHI,400.00"), "HI,14.40",
                 "HI,14.30"));
  EXPECT_EQ(1500, JarVolts(1, 5).intHIHI);
  EXPECT_EQ(1430, JarVolts(1, 5).intHI);
}

// Applying 24 jars over 40 removes rows 25 to 40 and keeps 1 to 24.
TEST_F(SetupLoaderTest, SmallerJarCount_RemovesTheJarsBeyondIt) {
  Apply(Sample("default.csv"));
  Apply(Replaced(Sample("default.csv"), "#jars,40,24", "#jars,24,24"));
  EXPECT_EQ(24, String(1).usZulBatStringJars);
  EXPECT_NE(kNoRow, JarRowOf(1, 24));
  EXPECT_EQ(kNoRow, JarRowOf(1, 25));
  EXPECT_EQ(kNoRow, JarRowOf(1, 40));
}

// #SCC: the string's float-current sensor unit is created, not communicating until
// found, with the file's enable on its communication fault; its float and ripple
// current are published and take the file's limits. A string without the key gets
// no unit.
TEST_F(SetupLoaderTest, FloatSensorKey_CreatesTheUnitWithItsAlarmAndCurrentLimits) {
  // The #SCC line goes after string 1's #SAAC line, and the HIHI after the float-current comment
  // gets 20 as its limit.
  std::string text = Replaced(Sample("default.csv"), "#SAAC,-30,-40", "#SAAC,-30,-40\r\n#SCC,2");
  text = Replaced(text, "needs a float-current sensor\r\nHIHI",
                  "needs a float-current sensor\r\nHIHI,20");
  Apply(text);

  ASSERT_NE(nullptr, RemoteUnitOf(131));
  EXPECT_EQ(nullptr, RemoteUnitOf(132)) << "string 2 has no #SCC value";
  EXPECT_EQ(kComFault, RemoteUnitComStatus(131));
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, 131);
  ASSERT_LT(entityRow, kMaxEntities);
  EXPECT_EQ(discreteEnableMajor,
            ptrZulEntityComStatusDP[entityRow].dvValues[1].enumDiscreteAlarmEnable);
  const AnalogProperties& current = ptrZulBatStringCurrentAP[StringRowOf(1)];
  EXPECT_EQ(kAnalogPropertyReady, current.usInitialized) << "the float current is published";
  EXPECT_EQ(20, current.intHIHI);
  EXPECT_EQ(kAnalogPropertyReady, ptrZulBatStringRippleCurrentAP[StringRowOf(1)].usInitialized);
  EXPECT_NE(0, RemoteUnitOf(131)->usZulRaUnitUpdateRequired) << "marked to be stored";

  // The same file again keeps one unit; a zero setting creates it without the alarm.
  Apply(Replaced(text, "#SCC,2", "#SCC,2,0"));
  ASSERT_NE(nullptr, RemoteUnitOf(132));
  EXPECT_EQ(1, RemoteUnitComStatus(132));
}

// The split form (column 9 + p): the first substring reports the parent's sensor.
TEST_F(SetupLoaderTest, FloatSensorKeyOfASplitString_IsTheFirstSubstringsSensor) {
  // Only the eleventh value of #SCC is given, so only the split form of string 1 gets a sensor,
  // reported by its first substring 101.
  Apply(Replaced(Sample("split.csv"), "#SSC,2,3,,,,,,,,2,3",
                 "#SSC,2,3,,,,,,,,2,3\r\n#SCC,,,,,,,,,,3"));
  ASSERT_NE(nullptr, RemoteUnitOf(131));
  EXPECT_EQ(nullptr, RemoteUnitOf(132));
  const uint16_t entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, 131);
  ASSERT_LT(entityRow, kMaxEntities);
  EXPECT_STREQ("Float Current, String 1.1", ptrEntityPhyObjects[entityRow].entPhysicalDescr);
  EXPECT_EQ(discreteEnableMinor,
            ptrZulEntityComStatusDP[entityRow].dvValues[1].enumDiscreteAlarmEnable);
  const uint16_t first = SubstringRow(101);
  ASSERT_LT(first, kMaxVirtualStrings);
  EXPECT_EQ(1, ptrZulBatVirtualStringObjects[first].ucZulBatVirtualStringCurrentSensor);
  EXPECT_EQ(0, ptrZulBatVirtualStringObjects[SubstringRow(102)].ucZulBatVirtualStringCurrentSensor);
}

TEST_F(SetupLoaderTest, FileThatCannotBeMoved_IsNeitherAppliedNorReadAgain) {
  // A plain file where the backup directory belongs: the move fails.
  std::ofstream(root_.Path("/home/admin/data/backup")) << "in the way";
  Drop(Sample("default.csv"));
  EXPECT_EQ(SetupLoad::kKept, LoadSetupFile());
  EXPECT_EQ(0u, Cvm()->uiControllerResetRequired);
  EXPECT_EQ(kNoRow, StringRowOf(1));
  // The second pass sees the same device, inode, size and time in g_stuck and returns kKept
  // without reading the file.
  EXPECT_EQ(SetupLoad::kKept, LoadSetupFile());
  EXPECT_TRUE(Exists("/home/admin/data/SETUP.CSV"));
}

TEST_F(SetupLoaderTest, AllBackupNumbersTaken_TheOldestBackupGoesNotTheNewFile) {
  ASSERT_TRUE(platform::MakeDirectories(root_.Path("/home/admin/data/backup").c_str()));
  // Every backup number is taken, so RotateIntoBackup finds no free one and must remove the one
  // with the oldest change time.
  for (int n = 1; n <= kMaxBackupNumber; ++n) {
    char name[64];
    std::snprintf(name, sizeof(name), "/home/admin/data/backup/SETUP.bak%02d", n);
    std::ofstream(root_.Path(name)) << "backup " << n;
  }
  // bak07 becomes the oldest: the others are moved again (a rename changes the time).
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, root_.Path("/home/admin/data/backup/SETUP.bak07").c_str(),
                           nullptr, 0));
  // The change time is compared in seconds before nanoseconds; a second's sleep puts bak07 clearly
  // before the renamed files even on a file system with coarse times.
  sleep(1);
  for (int n = 1; n <= kMaxBackupNumber; ++n) {
    if (n == 7) continue;
    char name[64];
    std::snprintf(name, sizeof(name), "/home/admin/data/backup/SETUP.bak%02d", n);
    const std::string path = root_.Path(name);
    // Two renames change each file's change time and leave its name and content as they were.
    ASSERT_EQ(0, ::rename(path.c_str(), (path + "x").c_str()));
    ASSERT_EQ(0, ::rename((path + "x").c_str(), path.c_str()));
  }
  // Text the parser refuses, so the file goes through Refuse and MoveToBackup, whose output is
  // captured.
  const std::string refused = "not a setup file\r\n";
  Drop(refused);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetupLoad::kRefused, LoadSetupFile());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Exists("/home/admin/data/SETUP.CSV"));
  std::ifstream in(root_.Path("/home/admin/data/backup/SETUP.bak07"), std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  // The oldest backup was unlinked and the new file renamed into its number.
  EXPECT_EQ(refused, kept.str());
  EXPECT_NE(std::string::npos,
            printed.find("moved to " + root_.Path("/home/admin/data/backup/SETUP.bak07")))
      << printed;
  EXPECT_NE(std::string::npos, printed.find("SETUP.bak07 was removed to make room")) << printed;
}

TEST_F(SetupLoaderTest, FileStillBeingWritten_IsTakenOnlyOnceComplete) {
  // Settle 1 s and quiet 3 s: found at 0 s, settled at 2 s but without the end line it waits for 3
  // s, then the rewrite resets the watch and the complete file is taken 2 s later.
  SetSetupSettleSeconds(1, 3);
  const std::string whole = Sample("default.csv");
  // Cut before the jar section: the head ends at a line end, as an upload would, but has no end
  // line.
  const std::string head = whole.substr(0, whole.find("$ Jars"));  // ends at a line end
  Drop(head);
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());  // just found
  sleep(2);
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());  // settled, but no end line yet
  Drop(whole);                                      // the upload goes on
  // The size changed, so the identity differs, g_watchedSince restarts and the file must settle
  // again.
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());  // changed: waits again
  EXPECT_EQ(kNoRow, StringRowOf(1));
  sleep(2);
  EXPECT_EQ(SetupLoad::kApplied, LoadSetupFile());
  EXPECT_EQ(40, String(1).usZulBatStringJars);
}

// No room for the data files (a margin no disk has): the file waits in place, applied
// once there is room; the wait is told when it begins and when it ends, not each pass.
TEST_F(SetupLoaderTest, NoRoomForTheDataFiles_FileWaitsInPlaceAndIsAppliedLater) {
  Drop(Sample("default.csv"));
  // 2^60 bytes of margin exceeds any free space, so the free-space check fails before the test
  // write and no probe file is made.
  SetSetupSpaceMargin(1LL << 60);
  std::string printed;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetupLoad::kNoSpace, LoadSetupFile());
    printed += testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, Cvm()->uiControllerResetRequired);
    EXPECT_EQ(kSetupWaitsForSpace, Cvm()->ucSetupHeld);
    EXPECT_TRUE(Exists("/home/admin/data/SETUP.CSV"));
    EXPECT_FALSE(Exists("/home/admin/data/backup/SETUP.bak01"));
    EXPECT_EQ(kNoRow, StringRowOf(1)) << "nothing applied";
    EXPECT_FALSE(Exists("/home/admin/data/setup-space.tmp"));
  }
  const std::string said = "not applied: no space for the data files";
  const size_t first = printed.find(said);
  EXPECT_NE(std::string::npos, first) << printed;
  // WaitForSpace prints only when g_waitingForSpace was false, and Load prints START only when not
  // waiting: one message and one START over three passes.
  EXPECT_EQ(std::string::npos, printed.find(said, first + 1)) << "said once: " << printed;
  EXPECT_EQ(std::string::npos, printed.find("START", printed.find("START") + 1))
      << "quiet while waiting: " << printed;

  // With room again, EndWaitForSpace reports the end of the wait and clears ucSetupHeld before the
  // apply goes on.
  SetSetupSpaceMargin(kSetupSpaceMarginBytes);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetupLoad::kApplied, LoadSetupFile());
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("Room for the data files again")) << printed;
  EXPECT_EQ(kSetupNotHeld, Cvm()->ucSetupHeld);
  EXPECT_EQ(kControllerResetCode, Cvm()->uiControllerResetRequired);
  EXPECT_EQ(40, String(1).usZulBatStringJars);
  EXPECT_FALSE(Exists("/home/admin/data/SETUP.CSV"));
  // The applied backup is the full site path of bak01.
  EXPECT_NE(std::string::npos, std::string(SetupAppliedBackup()).find("backup/SETUP.bak01"));
}

// A file that goes while it waits for room ends the wait.
TEST_F(SetupLoaderTest, NoRoom_FileRemovedWhileWaiting_EndsTheWait) {
  Drop(Sample("default.csv"));
  SetSetupSpaceMargin(1LL << 60);
  EXPECT_EQ(SetupLoad::kNoSpace, LoadSetupFile());
  // Removed behind the loader's back while it waits.
  ASSERT_EQ(0, ::unlink(root_.Path("/home/admin/data/SETUP.CSV").c_str()));
  SetSetupSpaceMargin(kSetupSpaceMarginBytes);
  // FindSetupFile finds nothing, and EndWaitForSpace with no name clears ucSetupHeld and reports
  // the file gone.
  EXPECT_EQ(SetupLoad::kNothing, LoadSetupFile());
  EXPECT_EQ(kSetupNotHeld, Cvm()->ucSetupHeld);
}

}  // namespace
