/*
 * Writes a replacement file beside its target and swaps it in. Open or OpenUnique names and
 * creates the temporary, Write buffers bytes in 8192-byte blocks, Rewrite patches earlier bytes,
 * and Commit flushes, syncs, renames and syncs the directory. A failure sets a sticky failed flag
 * and keeps its errno, so a later Commit refuses and reports that first error.
 */
#include "common/datafile/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int SyncParentDirectory(const char* path) {
  char directory[512];
  const char* slash = std::strrchr(path, '/');
  // "bank1.d" has no slash and syncs "."; "/x" syncs "/"; "/data/bank1.d" syncs "/data".
  if (slash == nullptr) {
    std::snprintf(directory, sizeof(directory), ".");
  } else if (slash == path) {
    std::snprintf(directory, sizeof(directory), "/");
  } else {
    const size_t length = static_cast<size_t>(slash - path);
    if (length >= sizeof(directory)) return -1;
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = fsync(fd);
  const int savedErrno = errno;
  close(fd);
  // close may overwrite errno; restoring it lets the caller see fsync's error.
  errno = savedErrno;
  return result == 0 ? 0 : -1;
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

int AtomicFileWriter::Start(const char* path, const char* temporarySuffix) {
  Abandon();
  failed_ = false;
  savedErrno_ = 0;
  used_ = 0;
  flushed_ = 0;
  const int n = std::snprintf(path_, sizeof(path_), "%s", path);
  const int t = std::snprintf(temporary_, sizeof(temporary_), "%s%s", path, temporarySuffix);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path_) || t < 0 ||
      static_cast<size_t>(t) >= sizeof(temporary_)) {
    errno = ENAMETOOLONG;
    path_[0] = temporary_[0] = '\0';
    return -1;
  }
  return 0;
}

int AtomicFileWriter::Open(const char* path) {
  if (Start(path, ".tmp") != 0) return -1;
  // A temporary left by an interrupted write is simply overwritten. Something else in
  // its place (a FIFO, a device, a link) is refused without waiting on it: no blocking
  // open, no following a link, only a regular file is written.
  fd_ = open(temporary_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd_ < 0) return -1;
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd_);
    fd_ = -1;
    errno = EINVAL;
    return -1;
  }
  return 0;
}

int AtomicFileWriter::OpenUnique(const char* path) {
  if (Start(path, ".tmpXXXXXX") != 0) return -1;
  fd_ = mkostemp(temporary_, O_CLOEXEC);
  if (fd_ < 0) return -1;
  // mkostemp makes the file private; the replacement keeps the old file's mode.
  struct stat st;
  // Without a target to copy from, for instance when the file does not exist yet, the replacement
  // gets 0644.
  const mode_t mode = stat(path_, &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (fchmod(fd_, mode) != 0) {
    const int saved = errno;
    Abandon();
    errno = saved;
    return -1;
  }
  return 0;
}

bool AtomicFileWriter::Flush() {
  size_t done = 0;
  while (done < used_) {
    const ssize_t n = write(fd_, buffer_ + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is reported as a full disk rather than retried.
      if (n == 0) errno = ENOSPC;
      // used_ is left as is and failed_ stays set, so every later Write, Rewrite or Commit
      // refuses.
      savedErrno_ = errno;
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  flushed_ += used_;
  used_ = 0;
  return true;
}

bool AtomicFileWriter::Rewrite(size_t offset, const void* data, size_t count) {
  // The range covers every byte written so far, flushed or buffered, with the subtraction kept on
  // the right so it cannot wrap: after 100 bytes, Rewrite(0, h, 16) passes and Rewrite(90, x, 20)
  // fails.
  if (fd_ < 0 || failed_ || offset > flushed_ + used_ || count > flushed_ + used_ - offset) {
    return false;
  }
  // Flushing first puts the buffered bytes in the file so pwrite can overwrite them; pwrite leaves
  // the file offset alone, so later Writes still append.
  if (!Flush()) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      savedErrno_ = errno;
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Write(const void* data, size_t count) {
  if (fd_ < 0 || failed_) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // The buffer is flushed only when full: with 8000 bytes held, a 500-byte write copies 192,
    // flushes 8192 and copies the other 308.
    if (used_ == kBufferBytes && !Flush()) return false;
    const size_t room = kBufferBytes - used_;
    const size_t n = count < room ? count : room;
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    count -= n;
  }
  return true;
}

int AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (failed_ || !Flush() || fsync(fd_) != 0) {
    // A failed Flush has already saved its errno and set failed_, so only an fsync failure is
    // saved here.
    if (!failed_) savedErrno_ = errno;
    Abandon();
    errno = savedErrno_;
    return -1;
  }
  if (close(fd_) != 0) {
    savedErrno_ = errno;
    fd_ = -1;
    unlink(temporary_);
    errno = savedErrno_;
    return -1;
  }
  // Cleared before the rename, so a later Abandon or the destructor never unlinks by this name
  // again.
  fd_ = -1;
  if (rename(temporary_, path_) != 0) {
    savedErrno_ = errno;
    unlink(temporary_);
    errno = savedErrno_;
    return -1;
  }
  // The new file is in place; a failed directory flush only weakens durability.
  SyncParentDirectory(path_);
  return 0;
}

void AtomicFileWriter::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(temporary_);
}
