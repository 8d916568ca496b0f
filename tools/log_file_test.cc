/*
 * Tests LogFile against real files in a fresh temporary directory per test. The first test writes
 * thousands of 61-byte lines under the smallest cap and checks the size bound, the single rotated
 * copy and record order. The second checks that a file left by an earlier run counts against the
 * cap. The third makes every write fail by lowering the process's file-size limit to the log's
 * current size, then checks the single report, the lost count and the note written on recovery.
 */
#include "tools/log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test gets its own directory from mkdtemp, so tests never share a log, and TearDown removes
// the log, its one copy and the directory.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/log-file-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/event.log";
  }
  void TearDown() override {
    unlink(path_.c_str());
    unlink((path_ + ".1").c_str());
    rmdir(dir_.c_str());
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static long Size(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
  }
  // Each record is padded or cut to exactly 60 characters, so with its newline it takes 61 bytes,
  // which makes the cap arithmetic exact: 4096 / 61 = 67 whole lines fit in one file.
  static std::string Line(int n) {
    std::string line = "2026-12-14 02:00:00 System,record " + std::to_string(n);
    line.resize(60, '.');
    return line;
  }

  std::string dir_, path_;
};

// A soak's worth of records: the log and its one copy stay within the cap each, and
// together hold the newest records in order.
TEST_F(LogFileTest, TheLogStaysBelowItsCapWithOneRotatedCopyOfTheNewestRecords) {
  LogFile log;
  ASSERT_EQ(0, log.Open(path_.c_str(), 4096));
  const int records = 5000;
  for (int n = 0; n < records; ++n) ASSERT_EQ(0, log.WriteLine(Line(n).c_str()));
  log.Close();
  EXPECT_LE(Size(path_), 4096);
  EXPECT_LE(Size(path_ + ".1"), 4096);
  EXPECT_EQ(-1, Size(path_ + ".2")) << "one copy only";
  std::vector<std::string> all = Lines(path_ + ".1");
  for (const std::string& line : Lines(path_)) all.push_back(line);
  // More than 67 lines means both the log and its copy hold records, so at least one rotation
  // happened.
  ASSERT_GT(all.size(), 4096u / 61);
  for (size_t i = 0; i < all.size(); ++i) {
    // The surviving lines must be the newest records, contiguous and in order: if 100 lines
    // survive, the first is record 4900 and the last is record 4999.
    EXPECT_EQ(all[i], Line(records - static_cast<int>(all.size()) + static_cast<int>(i)));
  }
}

// 4080 bytes plus a newline is 4081 bytes; one more 61-byte line would make 4142, above 4096, so
// the first write rotates before it writes.
TEST_F(LogFileTest, ALogLeftByAnEarlierRunCountsAgainstTheCap) {
  {
    std::ofstream earlier(path_);
    earlier << std::string(4080, 'x') << '\n';
  }
  LogFile log;
  ASSERT_EQ(0, log.Open(path_.c_str(), 4096));
  EXPECT_EQ(log.size(), 4081u);
  ASSERT_EQ(0, log.WriteLine(Line(1).c_str()));
  log.Close();
  EXPECT_EQ(Lines(path_), std::vector<std::string>{Line(1)});
  EXPECT_EQ(Size(path_ + ".1"), 4081) << "the earlier log is the copy";
}

// A write refused (a full partition; here a file-size limit, which fails it alike):
// one report, the lost records counted, and the count is the first line once the
// file takes lines again.
TEST_F(LogFileTest, LostRecordsAreCountedAndTheCountWrittenOnceItWorksAgain) {
  LogFile log;
  // A 1 MiB cap keeps rotation from taking part in this test.
  ASSERT_EQ(0, log.Open(path_.c_str(), 1 << 20));
  ASSERT_EQ(0, log.WriteLine(Line(0).c_str()));
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
  // process.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A limit equal to the present size lets no further byte reach the file, so each of the next
  // writes fails completely.
  small.rlim_cur = static_cast<rlim_t>(Size(path_));
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  ::testing::internal::CaptureStderr();
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(-1, log.WriteLine(Line(n).c_str()));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(log.lost(), 5u);
  // find equal to rfind means at most one occurrence; the next check requires at least one.
  EXPECT_EQ(said.find("cannot write"), said.rfind("cannot write")) << "reported once: " << said;
  EXPECT_NE(said.find("cannot write"), std::string::npos) << said;

  // With the limit restored, this call first writes the lost-records note and then the line
  // itself.
  ASSERT_EQ(0, log.WriteLine(Line(6).c_str()));
  log.Close();
  const std::vector<std::string> lines = Lines(path_);
  // Nothing from the five failed writes reached the file, so only the first record, the note and
  // the new record remain.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Line(0));
  EXPECT_EQ(lines[1], "sitelog: 5 records lost while the log could not be written");
  EXPECT_EQ(lines[2], Line(6));
}

}  // namespace
