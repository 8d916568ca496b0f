#include "tools/log_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

int LogFile::Open(const char* path, size_t capBytes) {
  Close();
  const int n = std::snprintf(path_, sizeof path_, "%s", path);
  const int r = std::snprintf(rotated_, sizeof rotated_, "%s.1", path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path_ || r < 0 ||
      static_cast<size_t>(r) >= sizeof rotated_) {
    errno = ENAMETOOLONG;
    return -1;
  }
  cap_ = capBytes < kSmallestLogCapBytes ? kSmallestLogCapBytes : capBytes;
  out_ = std::fopen(path_, "a");
  if (out_ == nullptr) return -1;
  std::fseek(out_, 0, SEEK_END);
  const long at = std::ftell(out_);
  size_ = at > 0 ? static_cast<size_t>(at) : 0;
  failing_ = false;
  lost_ = 0;
  return 0;
}

void LogFile::Close() {
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
}

// The file becomes the rotated copy and a new file is started. When the rename is
// refused the file is emptied instead: the cap holds either way.
bool LogFile::Rotate() {
  std::fclose(out_);
  out_ = nullptr;
  const bool renamed = std::rename(path_, rotated_) == 0;
  out_ = std::fopen(path_, renamed ? "a" : "w");
  size_ = 0;
  return out_ != nullptr;
}

bool LogFile::Put(const char* line, size_t length) {
  if (out_ == nullptr) return false;
  if (size_ > 0 && size_ + length + 1 > cap_ && !Rotate()) return false;
  const bool written = std::fwrite(line, 1, length, out_) == length &&
                       std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
  if (!written) {
    std::clearerr(out_);
    // What did reach the file still counts against the cap.
    const long at = std::ftell(out_);
    if (at >= 0) size_ = static_cast<size_t>(at);
    return false;
  }
  size_ += length + 1;
  return true;
}

int LogFile::WriteLine(const char* line) {
  if (failing_) {
    char note[96];
    const int n = std::snprintf(
        note, sizeof note, "sitelog: %u records lost while the log could not be written", lost_);
    if (n > 0 && Put(note, static_cast<size_t>(n))) {
      failing_ = false;
      lost_ = 0;
    }
  }
  if (!failing_ && Put(line, std::strlen(line))) return 0;
  const int error = errno;
  if (!failing_) {
    failing_ = true;
    std::fprintf(stderr, "sitelog() cannot write '%s': %s; records are counted until it can\n",
                 path_, std::strerror(error));
    // The older copy is the logging process's own: on a full partition it goes first,
    // before the data files run short.
    if (error == ENOSPC) unlink(rotated_);
  }
  if (lost_ < UINT32_MAX) ++lost_;
  errno = error;
  return -1;
}
