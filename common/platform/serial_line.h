// A serial device through termios and the few ioctls an RS-485 link needs. Each call
// returns 0 or the errno of the failure; reporting is left to the caller, who knows
// which operation it was.
#pragma once

#include <cstdint>

namespace platform {

// Opens a board device path (taken under the site root) read/write, without making it
// the controlling terminal, with synchronous writes. *fd = -1 on failure.
int OpenSerialDevice(const char* fixedPath, int* fd);
void CloseSerialDevice(int* fd);

// Which step of ConfigureRawLine failed (for the caller's report).
enum class SerialStep : int32_t { kNone = 0, kGetAttributes, kInputSpeed, kOutputSpeed, kSetAttributes };

// Raw 8N1 at `baud` (one of the standard rates), no canonical input, echo, signals or
// output processing; read returns after vtime tenths or vmin bytes. Pending data is
// flushed when the settings are applied.
int ConfigureRawLine(int fd, uint32_t baud, uint8_t vmin, uint8_t vtime, SerialStep* failed);

// Asks the driver for RS-485 mode: RTS on send, not after; delays in ms.
int RequestRs485(int fd, uint32_t delayBeforeSendMs, uint32_t delayAfterSendMs);
// Break condition on (true) or off.
int SetBreak(int fd, bool on);
// Bytes received and not yet read.
int BytesWaiting(int fd, int* count);
// Waits until input is there: 1 ready, 0 time-out, -1 failure (errno set).
int WaitForInput(int fd, uint32_t timeoutMs);
// Sleeps in the kernel for `ms` (poll without descriptors); never a busy wait.
void SleepInKernelMs(uint32_t ms);
// Discards received, unread data.
int FlushInput(int fd);

// True for the answers a driver gives to a request it does not support (a pseudo-
// terminal has no RS-485 mode), which a simulated link tolerates.
bool UnsupportedRequest(int error);

}  // namespace platform
