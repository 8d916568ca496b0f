/*
 * The memory classes clamp every access to their buffer. FileSource loops over read, so a short
 * read from the system is not taken for the end; the end and an error both show up only as a short
 * count.
 */
#include "common/datafile/byte_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

size_t MemorySource::Read(void* out, size_t count) {
  const size_t left = size_ - position_;
  const size_t n = count < left ? count : left;
  if (n > 0) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

size_t FileSource::Read(void* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd_, static_cast<uint8_t*>(out) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool FileSource::Rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

bool MemorySink::Rewrite(size_t offset, const void* data, size_t count) {
  if (offset > size_ || count > size_ - offset) return false;
  if (count > 0) std::memcpy(buffer_ + offset, data, count);
  return true;
}

bool MemorySink::Write(const void* data, size_t count) {
  // A write that does not fit is refused whole and nothing is copied; every later Write fails too.
  // size_ never passes capacity_, so the subtraction cannot wrap.
  if (overflowed_ || count > capacity_ - size_) {
    overflowed_ = true;
    return false;
  }
  if (count > 0) std::memcpy(buffer_ + size_, data, count);
  size_ += count;
  return true;
}
