// Files on disk under a private site root: the atomic replacement, deletion into
// numbered backups, the whole-database delete and the USB copy.
#include "common/datafile/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/datafile/atomic_file.h"
#include "common/datafile/database_files.h"
#include "common/platform/site_root.h"
#include "common/testing/datafile_database.h"
#include "common/testing/temp_site_root.h"

namespace {

// Each test gets its own temporary site root, created in SetUp and removed in TearDown, so every
// board path the code under test touches lands below it; the helpers take board paths and map them
// through site_.Path.
class SiteRootTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test when the root cannot be made, so no test body runs against
  // paths outside a private root.
  void SetUp() override { ASSERT_TRUE(site_.Create("datafile-test")); }
  void TearDown() override { site_.Remove(); }
  std::string Path(const std::string& boardPath) const { return site_.Path(boardPath); }
  // stat follows symbolic links, so a link to an existing file counts as present here.
  bool Exists(const std::string& boardPath) const {
    struct stat st;
    return stat(Path(boardPath).c_str(), &st) == 0;
  }
  void Put(const std::string& boardPath, const std::string& content) {
    // ofstream does not create directories, so the parent is made first; rfind('/') cuts at the
    // last slash, "/home/admin/data/string3.d" giving "/home/admin/data".
    platform::MakeDirectories(Path(boardPath.substr(0, boardPath.rfind('/'))).c_str());
    std::ofstream(Path(boardPath)) << content;
  }
  // A file that cannot be opened reads as an empty string, so a missing file fails the comparison
  // instead of throwing.
  std::string Get(const std::string& boardPath) const {
    std::ifstream in(Path(boardPath));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  site_testing::TempSiteRoot site_;
};

using AtomicFile = SiteRootTest;

// The writer's temporary is expected at "<path>.tmp"; the old content must stay readable until
// Commit, and the temporary must be gone after it.
TEST_F(AtomicFile, CommitReplacesTheFileAndLeavesNoTemporary) {
  Put("/d/f", "old");
  AtomicFileWriter w;
  ASSERT_EQ(0, w.Open(Path("/d/f").c_str()));
  ASSERT_TRUE(w.Write("new content", 11));
  EXPECT_EQ("old", Get("/d/f")) << "nothing changes before the commit";
  ASSERT_EQ(0, w.Commit());
  EXPECT_EQ("new content", Get("/d/f"));
  EXPECT_FALSE(Exists("/d/f.tmp"));
}

// The writer leaves this scope without Commit, so its destructor alone must drop the partial
// temporary and leave "old" in place.
TEST_F(AtomicFile, AnAbandonedOrDestroyedWriterKeepsTheOldFile) {
  Put("/d/f", "old");
  {
    AtomicFileWriter w;
    ASSERT_EQ(0, w.Open(Path("/d/f").c_str()));
    ASSERT_TRUE(w.Write("partial", 7));
  }
  EXPECT_EQ("old", Get("/d/f"));
  EXPECT_FALSE(Exists("/d/f.tmp"));
}

TEST_F(AtomicFile, LargeContentIsWrittenWhole) {
  std::string big(100000, 'x');
  // A repeating a..z pattern makes a lost, doubled or misplaced block change the content compared
  // at the end.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  AtomicFileWriter w;
  ASSERT_EQ(0, w.Open(Path("/big").c_str()));
  // 777 does not divide 100000: 128 full writes cover 99456 bytes and min() trims the last one to
  // 544, which checks that a short final write is kept.
  for (size_t i = 0; i < big.size(); i += 777) {
    ASSERT_TRUE(w.Write(big.data() + i, std::min<size_t>(777, big.size() - i)));
  }
  ASSERT_EQ(0, w.Commit());
  EXPECT_EQ(big, Get("/big"));
}

// A writer whose Open failed must refuse both Write and Commit.
TEST_F(AtomicFile, OpenFailsInAMissingDirectory) {
  AtomicFileWriter w;
  EXPECT_EQ(-1, w.Open(Path("/no/such/dir/f").c_str()));
  EXPECT_FALSE(w.Write("x", 1));
  EXPECT_EQ(-1, w.Commit());
}

using DeleteWithBackup = SiteRootTest;

// The first deletion takes bak01; the second finds 01 taken and uses bak02; a third call with no
// file in place returns -1.
TEST_F(DeleteWithBackup, MovesIntoTheFirstFreeNumberedBackup) {
  Put("/home/admin/data/string3.d", "one");
  ASSERT_EQ(0, DeleteFile("/home/admin/data/string3.d"));
  EXPECT_FALSE(Exists("/home/admin/data/string3.d"));
  EXPECT_EQ("one", Get("/home/admin/data/backup/string3.bak01"));
  Put("/home/admin/data/string3.d", "two");
  ASSERT_EQ(0, DeleteFile("/home/admin/data/string3.d"));
  EXPECT_EQ("two", Get("/home/admin/data/backup/string3.bak02"));
  EXPECT_EQ(-1, DeleteFile("/home/admin/data/string3.d")) << "nothing to delete";
}

// 98 deletions fill bak01..bak98 with "1".."98"; the 99th finds no free number, so the file is
// only removed, still returning 0 because it is gone, and bak01 keeps "1" since nothing is
// rotated.
TEST_F(DeleteWithBackup, TheNinetyNinthDeletionOfANameRemovesIt) {
  for (int n = 1; n <= 98; ++n) {
    Put("/home/admin/data/vstring403.d", std::to_string(n));
    ASSERT_EQ(0, DeleteFile("/home/admin/data/vstring403.d")) << n;
  }
  EXPECT_EQ("98", Get("/home/admin/data/backup/vstring403.bak98"));
  Put("/home/admin/data/vstring403.d", "99");
  ASSERT_EQ(0, DeleteFile("/home/admin/data/vstring403.d"));
  EXPECT_FALSE(Exists("/home/admin/data/vstring403.d"));
  EXPECT_FALSE(Exists("/home/admin/data/backup/vstring403.bak99"));
  EXPECT_EQ("1", Get("/home/admin/data/backup/vstring403.bak01"));
}

// BackupFile copies rather than moves: the source keeps its content and the second call takes
// bak02.
TEST_F(DeleteWithBackup, BackupFileCopiesUnderTheSameNaming) {
  Put("/src/rim1.d", "unit");
  ASSERT_EQ(0, BackupFile("rim1.d", "/src", "/bk"));
  ASSERT_EQ(0, BackupFile("rim1.d", "/src", "/bk"));
  EXPECT_EQ("unit", Get("/src/rim1.d"));
  EXPECT_EQ("unit", Get("/bk/rim1.bak02"));
}

// With lastUnit 6: 100..107 is 8 numbers (107 % 100 = 7 > 6 jumps to 201), hundreds 2..17 give 16
// × 7, and 1801..1806 gives 6, 126 in all.
TEST(SplitNumbers, FollowTheDocumentedSeries) {
  std::vector<int> numbers;
  ForEachSplitNumber(100, 6, 1806, [&](int n) { numbers.push_back(n); });
  EXPECT_EQ(100, numbers.front());
  EXPECT_EQ(107, numbers[7]);
  EXPECT_EQ(201, numbers[8]);
  EXPECT_EQ(1806, numbers.back());
  EXPECT_EQ(8u + 16 * 7 + 6, numbers.size());
  numbers.clear();
  // With lastUnit 20 the first hundred runs 100..121, 22 numbers, so index 21 is 121 and index 22
  // is 201.
  ForEachSplitNumber(100, 20, 1816, [&](int n) { numbers.push_back(n); });
  EXPECT_EQ(121, numbers[21]);
  EXPECT_EQ(201, numbers[22]);
  EXPECT_EQ(1816, numbers.back());
}

using WholeDatabase = SiteRootTest;

TEST_F(WholeDatabase, DeleteAllBacksUpEveryDataFileAndNothingElse) {
  const char* files[] = {"miscData.d", "string18.d", "bank6.d",   "vstringC.d",  "vstring107.d",
                         "vstring1806.d", "rim4.d",  "ccs6.d",    "mbi4.d",      "thermalink.d",
                         "group6.d",   "dranel.d"};
  // Each file holds its own name, so a backup's content shows which file it came from.
  for (const char* f : files) Put(std::string("/home/admin/data/") + f, f);
  Put("/home/admin/data/SETUP.CSV", "keep");
  Put("/home/admin/data/vstring108.d", "not in the series");
  site_testing::DataFileDatabase db;
  // Only the 12 listed files count; SETUP.CSV is not a data file and vstring108 lies outside the
  // series (107 jumps to 201), so both stay.
  EXPECT_EQ(12, BackupAndDeleteAllFiles());
  for (const char* f : files) EXPECT_FALSE(Exists(std::string("/home/admin/data/") + f)) << f;
  EXPECT_EQ("vstring1806.d", Get("/home/admin/data/backup/vstring1806.bak01"));
  EXPECT_TRUE(Exists("/home/admin/data/SETUP.CSV"));
  EXPECT_TRUE(Exists("/home/admin/data/vstring108.d"));
}

// The drive directory "MA12AB05" is formed from MAC bytes 3..5; each run creates the next back00N,
// and each of the two runs counts the same 4 files, the dnp3 map included.
TEST_F(WholeDatabase, UsbBackupCopiesIntoANewNumberedDirectory) {
  site_testing::DataFileDatabase db;
  db.Clear();
  // The drive path is a board path too, so it lands below the site root.
  std::snprintf(db.cvm->flashDrivePath, sizeof(db.cvm->flashDrivePath), "/media/usb0");
  db.cvm->mac[3] = 0x12;
  db.cvm->mac[4] = 0xAB;
  db.cvm->mac[5] = 0x05;
  Put("/home/admin/data/miscData.d", "misc");
  Put("/home/admin/data/string17.d", "s17");
  Put("/home/admin/data/vstring121.d", "v121");
  Put("/home/admin/dnp3/dnp3map.csv", "map");
  EXPECT_EQ(4, BackupDatabaseToFlashDrive());
  EXPECT_EQ("s17", Get("/media/usb0/MA12AB05/backup/back001/string17.d"));
  EXPECT_EQ("v121", Get("/media/usb0/MA12AB05/backup/back001/vstring121.d"));
  EXPECT_EQ("map", Get("/media/usb0/MA12AB05/backup/back001/dnp3map.csv"));
  EXPECT_EQ(4, BackupDatabaseToFlashDrive());
  EXPECT_TRUE(Exists("/media/usb0/MA12AB05/backup/back002/miscData.d"));
}

using DataFilesOnDisk = SiteRootTest;

// Record index 4 holds string number 5: the write must create the directory, leave no .tmp and
// clear the update flag (3 to 0); after Clear the read restores the name, and string 6 fails as a
// missing file.
TEST_F(DataFilesOnDisk, StringFileIsWrittenIntoACreatedDataDirectoryAndReadBack) {
  site_testing::DataFileDatabase db;
  db.Clear();
  db.stringExists[4] = true;
  db.strings[4].usZulBatStringInitialized = kStringReady;
  std::snprintf(db.strings[4].zulBatStringName, sizeof(db.strings[4].zulBatStringName), "Five");
  db.strings[4].usZulBatStringUpdateRequired = 3;
  EXPECT_EQ(0, DoesStringFileExist(5));
  ASSERT_EQ(0, WriteStringDataFile(5));
  EXPECT_EQ(1, DoesStringFileExist(5));
  EXPECT_FALSE(Exists("/home/admin/data/string5.d.tmp"));
  EXPECT_EQ(0, db.strings[4].usZulBatStringUpdateRequired);

  db.Clear();
  ASSERT_EQ(0, ReadStringDataFile(5));
  EXPECT_STREQ("Five", db.strings[4].zulBatStringName);
  EXPECT_EQ(-1, ReadStringDataFile(6)) << "a missing file";

  ASSERT_EQ(0, DeleteStringFile(5));
  EXPECT_TRUE(Exists("/home/admin/data/backup/string5.bak01"));
}

// Nulling the property array makes the write fail part way; the file must keep its earlier bytes
// and the update flag stay set so the write is tried again.
TEST_F(DataFilesOnDisk, AFailedWriteKeepsTheOldFileAndAsksAgain) {
  site_testing::DataFileDatabase db;
  db.Clear();
  db.stringExists[0] = true;
  db.strings[0].usZulBatStringInitialized = kStringReady;
  ASSERT_EQ(0, WriteStringDataFile(1));
  const std::string before = Get("/home/admin/data/string1.d");
  // The property array disappears: the write fails part way.
  AnalogProperties* saved = ptrZulBatStringVoltageAP;
  ptrZulBatStringVoltageAP = nullptr;
  std::snprintf(db.strings[0].zulBatStringName, sizeof(db.strings[0].zulBatStringName), "New");
  EXPECT_EQ(-1, WriteStringDataFile(1));
  // The pointer is restored right after the failing call so the rest of the test sees the array
  // again.
  ptrZulBatStringVoltageAP = saved;
  EXPECT_EQ(before, Get("/home/admin/data/string1.d"));
  EXPECT_NE(0, db.strings[0].usZulBatStringUpdateRequired);
}

// While uiControllerResetRequired holds kControllerResetCode, the existence checks answer 1 even
// though no file is on disk.
TEST_F(DataFilesOnDisk, ExistenceIsAssumedWhileAResetIsPending) {
  site_testing::DataFileDatabase db;
  db.Clear();
  EXPECT_EQ(0, DoesMiscDataFileExist());
  db.cvm->uiControllerResetRequired = kControllerResetCode;
  EXPECT_EQ(1, DoesMiscDataFileExist());
  EXPECT_EQ(1, DoesStringFileExist(3));
  EXPECT_EQ(1, DoesSplitStringFileExist(403));
}

}  // namespace
