// Replaces a file so that at every instant the name holds either the complete old
// file or the complete new one: the new content goes to "<name>.tmp" in the same
// directory, is flushed to the disk, renamed over the name, and the directory is
// flushed so the rename itself survives a power cut. A writer that is never
// committed leaves the old file untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/datafile/byte_stream.h"

class AtomicFileWriter final : public ByteSink {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Starts a replacement of `path` (a path as the system sees it, already under the
  // site root). 0, or -1 with errno set when the temporary file cannot be created.
  int Open(const char* path);
  // The same with a temporary name of its own ("<name>.tmpXXXXXX") and the target's
  // permissions, for files that other processes may replace at the same time.
  int OpenUnique(const char* path);
  bool Write(const void* data, size_t count) override;
  bool Rewrite(size_t offset, const void* data, size_t count) override;
  // Flushes, renames over the target and flushes the directory. 0, or -1 (errno set)
  // with the target unchanged. A writer whose Write failed never commits.
  int Commit();
  // Drops the temporary file; the target keeps its old content.
  void Abandon();
  bool failed() const { return failed_; }

 private:
  // Clears the state and names the file and its temporary; -1 (ENAMETOOLONG) when a
  // name does not fit.
  int Start(const char* path, const char* temporarySuffix);
  bool Flush();

  static constexpr size_t kBufferBytes = 8192;
  int fd_ = -1;
  bool failed_ = false;
  int savedErrno_ = 0;
  size_t used_ = 0;
  size_t flushed_ = 0;  // bytes already in the temporary file
  char path_[512] = {};
  char temporary_[520] = {};
  uint8_t buffer_[kBufferBytes];
};

// Flushes the directory holding `path` (so a rename or unlink in it is durable).
int SyncParentDirectory(const char* path);
