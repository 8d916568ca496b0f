// A serial line as the selected platform provides it: a tty device on the board, a
// pseudo-terminal under simulation, a byte queue in tests. The caller holds a SerialLine
// and calls the functions below; they go to the backend that opened it. Each returns 0
// or the errno of the failure; reporting is left to the caller, who knows which
// operation it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Which step of ConfigureRawLine failed (for the caller's report).
enum class SerialStep : int32_t { kNone = 0, kGetAttributes, kInputSpeed, kOutputSpeed, kSetAttributes };

// What became of a request the line's driver may not know (RS-485 mode, break).
struct LineRequest {
  int error;         // 0 or the errno of the refusal
  bool unsupported;  // refused by a line that lacks the feature (a pseudo-terminal stands
                     // in for the board's USART): to be noted, not a fault
};

struct SerialLine;

// The functions of one kind of line. Only the tty backend touches termios.
struct SerialBackend {
  int (*open)(SerialLine* line, const char* path);
  void (*close)(SerialLine* line);
  int (*configureRaw)(SerialLine* line, uint32_t baud, uint8_t vmin, uint8_t vtime,
                      SerialStep* failed);
  LineRequest (*requestRs485)(SerialLine* line, uint32_t delayBeforeSendMs,
                              uint32_t delayAfterSendMs);
  LineRequest (*setBreak)(SerialLine* line, bool on);
  int (*bytesWaiting)(SerialLine* line, int* count);
  // 1 ready, 0 time-out, -1 failure (errno set).
  int (*waitForInput)(SerialLine* line, uint32_t timeoutMs);
  int (*flushInput)(SerialLine* line);
  // As write(2) and read(2): bytes moved, or -1 with errno set.
  ssize_t (*write)(SerialLine* line, const uint8_t* bytes, size_t length);
  ssize_t (*read)(SerialLine* line, uint8_t* bytes, size_t room);
};

struct SerialLine {
  const SerialBackend* backend;  // the backend that opened the line; null while closed
  int fd;                        // the device of a tty backend, else -1
  void* state;                   // a backend's own state, if it keeps any
};

constexpr SerialLine kClosedSerialLine = {nullptr, -1, nullptr};

// Opens a board device path (taken under the site root) with the platform's serial
// backend: read/write, not as the controlling terminal, synchronous writes. The line
// stays closed on failure.
int OpenSerialLine(SerialLine* line, const char* fixedPath);
// Closes the line; harmless on a closed one.
void CloseSerialLine(SerialLine* line);
inline bool SerialLineOpen(const SerialLine* line) { return line->backend != nullptr; }

// Raw 8N1 at `baud` (one of the standard rates), no canonical input, echo, signals or
// output processing; read returns after vtime tenths or vmin bytes. Pending data is
// flushed when the settings are applied.
int ConfigureRawLine(SerialLine* line, uint32_t baud, uint8_t vmin, uint8_t vtime,
                     SerialStep* failed);
// Asks the driver for RS-485 mode: RTS on send, not after; delays in ms.
LineRequest RequestRs485(SerialLine* line, uint32_t delayBeforeSendMs, uint32_t delayAfterSendMs);
// Break condition on (true) or off.
LineRequest SetBreak(SerialLine* line, bool on);
// Bytes received and not yet read.
int BytesWaiting(SerialLine* line, int* count);
// Waits until input is there: 1 ready, 0 time-out, -1 failure (errno set).
int WaitForInput(SerialLine* line, uint32_t timeoutMs);
// Discards received, unread data.
int FlushInput(SerialLine* line);
// One write or read, as write(2) and read(2); -1 with errno (EBADF on a closed line).
ssize_t WriteLine(SerialLine* line, const uint8_t* bytes, size_t length);
ssize_t ReadLine(SerialLine* line, uint8_t* bytes, size_t room);

// Sleeps in the kernel for `ms` (poll without descriptors); never a busy wait.
void SleepInKernelMs(uint32_t ms);

}  // namespace platform
