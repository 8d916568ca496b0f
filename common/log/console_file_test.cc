/*
 * Exercises RotateConsoleFile against real files in a temporary directory. The fixture saves the
 * runner's descriptors 1 and 2 with dup, and each test points them at a file with Redirect.
 * Restore puts them back before the files are read, so everything printed has been flushed and
 * nothing of the runner's lands in them. TearDown restores again and deletes the directory.
 */
#include "common/log/console_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Points standard output (and standard error, when asked) at files of a private
// directory for one test, and back at the test runner's afterwards.
class ConsoleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/console-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    out_ = dir_ + "/cellpoll.out";
    // Flushed before the descriptors are copied, so output the runner had buffered goes to its own
    // console and not to a test file.
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
  }
  void TearDown() override {
    Restore();
    std::system(("rm -rf " + dir_).c_str());
  }
  // The console as scripts/site opens it: >>file 2>&1, or stderr to a file of its own.
  void Redirect(bool errorShares) {
    const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    if (errorShares) {
      dup2(fd, STDERR_FILENO);
    } else {
      const int err = open((dir_ + "/cellpoll.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
      ASSERT_GE(err, 0);
      dup2(err, STDERR_FILENO);
      close(err);
    }
    // Descriptors 1 and 2 keep the file open, so this extra descriptor is not needed.
    close(fd);
  }
  void Restore() {
    // A negative saved descriptor means Restore already ran. Tests call it themselves before
    // reading, so the call from TearDown then does nothing.
    if (savedOut_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }

  std::string dir_;
  std::string out_;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

TEST_F(ConsoleFile, BelowTheCapNothingMoves) {
  Redirect(true);
  std::printf("one line\n");
  std::fflush(stdout);
  // "one line\n" is 9 bytes, well below the 1024-byte cap.
  const ConsoleRotation result = RotateConsoleFile(1024);
  Restore();
  EXPECT_EQ(result, ConsoleRotation::kNotNeeded);
  EXPECT_FALSE(Exists(out_ + ".1"));
  EXPECT_EQ(Read(out_), "one line\n");
}

TEST_F(ConsoleFile, AtTheCapTheFileMovesAndEveryLineLandsInOneOfTheTwo) {
  // A predecessor from an earlier rotation: only one is kept.
  std::ofstream(out_ + ".1") << "older\n";
  Redirect(true);
  // 99 characters and a newline make 100 bytes, exactly the cap, and reaching the cap is enough to
  // rotate.
  std::printf("%s\n", std::string(99, 'a').c_str());
  std::fflush(stdout);
  std::printf("buffered, not yet written\n");  // still in stdio's buffer at the check
  std::fputs("to stderr before\n", stderr);
  const ConsoleRotation result = RotateConsoleFile(100);
  std::printf("after\n");
  std::fputs("to stderr after\n", stderr);
  Restore();

  EXPECT_EQ(result, ConsoleRotation::kRotated);
  // stderr is unbuffered, so the two streams interleave as they were flushed.
  const std::string kept = Read(out_ + ".1");
  EXPECT_EQ(kept.find(std::string(99, 'a') + "\n"), 0u);
  EXPECT_NE(kept.find("buffered, not yet written\n"), std::string::npos);
  EXPECT_NE(kept.find("to stderr before\n"), std::string::npos);
  // The kept file holds the 100 bytes, the 26-byte buffered line and the 17-byte stderr line, and
  // nothing of "older", which the rename replaced.
  EXPECT_EQ(kept.size(), 100u + 26u + 17u);
  const std::string current = Read(out_);
  EXPECT_NE(current.find("after\n"), std::string::npos);
  EXPECT_NE(current.find("to stderr after\n"), std::string::npos) << "stderr follows stdout's file";
  // The new file holds only "after\n" (6 bytes) and the 16-byte stderr line written after the
  // rotation.
  EXPECT_EQ(current.size(), 6u + 16u);
  EXPECT_FALSE(Exists(out_ + ".2"));
}

TEST_F(ConsoleFile, StandardErrorOfItsOwnStaysWhereItIs) {
  Redirect(false);
  std::printf("%s\n", std::string(200, 'b').c_str());
  const ConsoleRotation result = RotateConsoleFile(100);
  std::fputs("error line\n", stderr);
  Restore();
  EXPECT_EQ(result, ConsoleRotation::kRotated);
  EXPECT_EQ(Read(dir_ + "/cellpoll.err"), "error line\n");
  // The 201 bytes went to .1 and nothing was printed to standard output afterwards, so the new
  // file is empty.
  EXPECT_EQ(Read(out_), "");
}

TEST_F(ConsoleFile, ATerminalOrPipeIsNeverRotated) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  dup2(pipeFds[1], STDOUT_FILENO);
  // Even a cap of 0, which any regular file reaches, gives kNotNeeded, so the result comes from
  // the pipe not being a regular file.
  const ConsoleRotation result = RotateConsoleFile(0);
  Restore();
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_EQ(result, ConsoleRotation::kNotNeeded);
}

TEST_F(ConsoleFile, AFileRemovedBySomeoneElseIsLeftAlone) {
  Redirect(true);
  std::printf("%s\n", std::string(200, 'c').c_str());
  std::fflush(stdout);
  // The descriptor still refers to the unlinked file but its name is gone, so the rotation refuses
  // rather than creating a new file.
  ASSERT_EQ(unlink(out_.c_str()), 0);
  const ConsoleRotation result = RotateConsoleFile(100);
  Restore();
  EXPECT_EQ(result, ConsoleRotation::kFailed);
  EXPECT_FALSE(Exists(out_ + ".1"));
  EXPECT_FALSE(Exists(out_)) << "no new file appears in its place";
}

}  // namespace
