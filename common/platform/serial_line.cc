/*
 * Sends each serial-line operation to the backend that opened the line. OpenSerialLine takes the
 * backend from the selected platform and stores it in the SerialLine, and every later call goes
 * through line->backend. On a closed line (null backend) each call fails with EBADF, either
 * returned or set in errno as its signature dictates. CloseSerialLine resets the line to
 * kClosedSerialLine, so it can be opened again.
 */
#include "common/platform/serial_line.h"

#include <poll.h>

#include <cerrno>

#include "common/platform/platform.h"
#include "common/platform/site_root.h"

namespace platform {

int OpenSerialLine(SerialLine* line, const char* fixedPath) {
  *line = kClosedSerialLine;
  char path[512];
  // A path too long for the 512-byte buffer fails with ENAMETOOLONG, and the line is already
  // closed.
  if (!SitePath(fixedPath, path)) return ENAMETOOLONG;
  const SerialBackend* backend = CurrentPlatform().serial;
  // The backend opens into a local copy, so *line stays closed unless open succeeds.
  SerialLine opened = kClosedSerialLine;
  int error = backend->open(&opened, path);
  if (error != 0) return error;
  opened.backend = backend;
  *line = opened;
  return 0;
}

void CloseSerialLine(SerialLine* line) {
  if (line->backend != nullptr) line->backend->close(line);
  *line = kClosedSerialLine;
}

int ConfigureRawLine(SerialLine* line, uint32_t baud, uint8_t vmin, uint8_t vtime,
                     SerialStep* failed) {
  SerialStep ignored;
  // Callers may pass null when they do not need the failing step.
  if (failed == nullptr) failed = &ignored;
  *failed = SerialStep::kNone;
  if (line->backend == nullptr) {
    *failed = SerialStep::kGetAttributes;
    return EBADF;
  }
  return line->backend->configureRaw(line, baud, vmin, vtime, failed);
}

LineRequest RequestRs485(SerialLine* line, uint32_t delayBeforeSendMs, uint32_t delayAfterSendMs) {
  if (line->backend == nullptr) return {EBADF, false};
  return line->backend->requestRs485(line, delayBeforeSendMs, delayAfterSendMs);
}

LineRequest SetBreak(SerialLine* line, bool on) {
  if (line->backend == nullptr) return {EBADF, false};
  return line->backend->setBreak(line, on);
}

int BytesWaiting(SerialLine* line, int* count) {
  if (line->backend == nullptr) return EBADF;
  return line->backend->bytesWaiting(line, count);
}

int WaitForInput(SerialLine* line, uint32_t timeoutMs) {
  if (line->backend == nullptr) {
    errno = EBADF;
    return -1;
  }
  return line->backend->waitForInput(line, timeoutMs);
}

int FlushInput(SerialLine* line) {
  if (line->backend == nullptr) return EBADF;
  return line->backend->flushInput(line);
}

ssize_t WriteLine(SerialLine* line, const uint8_t* bytes, size_t length) {
  if (line->backend == nullptr) {
    errno = EBADF;
    return -1;
  }
  return line->backend->write(line, bytes, length);
}

ssize_t ReadLine(SerialLine* line, uint8_t* bytes, size_t room) {
  if (line->backend == nullptr) {
    errno = EBADF;
    return -1;
  }
  return line->backend->read(line, bytes, room);
}

void SleepInKernelMs(uint32_t ms) { poll(nullptr, 0, static_cast<int>(ms)); }

}  // namespace platform
