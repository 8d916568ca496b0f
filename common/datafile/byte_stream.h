// Where the data-file readers take their bytes from and the writers put them: an open
// file or a caller-owned buffer. The readers and writers are the same code for both,
// so tests and the fuzz target drive exactly what main runs.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteSource {
 public:
  // Reads up to `count` bytes; fewer only at the end of the data or on an error.
  virtual size_t Read(void* out, size_t count) = 0;
  // Back to the first byte, so a reader can check a whole file before it loads any
  // of it. false when the source cannot go back.
  virtual bool Rewind() = 0;

 protected:
  ~ByteSource() = default;
};

class ByteSink {
 public:
  // Writes all `count` bytes; false when they could not all be written.
  virtual bool Write(const void* data, size_t count) = 0;
  // Replaces `count` bytes already written at `offset` (a header whose check covers
  // what follows it). false when they were not all written before.
  virtual bool Rewrite(size_t offset, const void* data, size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(void* out, size_t count) override;
  bool Rewind() override {
    position_ = 0;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Reads an open descriptor (not closed here).
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  size_t Read(void* out, size_t count) override;
  bool Rewind() override;

 private:
  int fd_;
};

// Fills a caller-owned buffer; refuses (and remembers) a write that does not fit.
class MemorySink final : public ByteSink {
 public:
  MemorySink(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  bool Write(const void* data, size_t count) override;
  bool Rewrite(size_t offset, const void* data, size_t count) override;
  size_t size() const { return size_; }
  bool overflowed() const { return overflowed_; }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflowed_ = false;
};
