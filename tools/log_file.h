// One log file of the logging process, kept below a size cap: when a line would take it
// past the cap, the file becomes "<name>.1" (replacing the older copy) and a new one is
// started, so a log never holds more than twice the cap on the partition it shares with
// the data and configuration files. A write that fails (a full partition) is reported
// once; the lines lost meanwhile are counted and the count is written first once the
// file takes lines again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kDefaultLogCapBytes = 512 * 1024;
constexpr size_t kSmallestLogCapBytes = 4096;  // below this a line or two would rotate it

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` for appending, its present size counted against `capBytes`. -1 (errno
  // set) when it cannot be opened.
  int Open(const char* path, size_t capBytes);
  // Appends one line (the newline is added). 0 when written, -1 when lost.
  int WriteLine(const char* line);
  void Close();

  size_t size() const { return size_; }
  uint32_t lost() const { return lost_; }

 private:
  bool Rotate();
  bool Put(const char* line, size_t length);

  char path_[512] = {};
  char rotated_[520] = {};
  FILE* out_ = nullptr;
  size_t cap_ = kDefaultLogCapBytes;
  size_t size_ = 0;
  bool failing_ = false;
  uint32_t lost_ = 0;
};
