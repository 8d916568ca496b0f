/*
 * Drives the serial line to the battery sensors and runs one request/reply exchange on it.
 * BsUARTinit opens the line, maps PIO and UART memory when given maps, asks for RS-485 mode and
 * configures the raw line; CleanUpBS closes all of it. TxToAndRxFromSensor frames a Message with
 * the controller id from shared memory. SendAndReceiveBatterySensorData then flushes, writes and,
 * when a reply is expected, waits in WaitForBsResponse before reading, and CheckReply judges the
 * bytes. The line, the init counter and the reply-wait scale are file-level state shared by these
 * functions, so BsUARTinit must come before any exchange.
 */
#include "cellpoll/sensor_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cellpoll/sensor_frame.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/platform/pio.h"
#include "common/platform/platform.h"
#include "common/platform/serial_line.h"
#include "common/util/ticks.h"

Hardware_Map BsUARTmap = {-1, 0, nullptr, 0, 0, -1};
Hardware_Map PIOmap = {-1, 0, nullptr, 0, 0, -1};

namespace {

int linkInitialized = 0;  // BsUARTinit calls that found the link open
platform::SerialLine line = platform::kClosedSerialLine;
// The factor applied to both reply limits in WaitForBsResponse. SetBsReplyWaitScale keeps it
// positive.
double replyWaitScale = 1.0;
// A line standing in for the board's (a pseudo-terminal) may refuse the RS-485 and break
// requests; say so once, then go on.
bool rs485Reported = false;
bool breakReported = false;

// Bytes at 2400 baud 8N1: 10 bits each, about 4.2 ms.
constexpr uint32_t kMsPerByte = 5;
// The pause after the first byte arrives and before the waiting bytes are counted.
constexpr uint32_t kSettleAfterFirstByteMs = 6;

// Rounds down but never below 1: 110 ms at scale 0.005 gives 1, not 0.
uint32_t Scaled(uint32_t ms) {
  double value = ms * replyWaitScale;
  if (value < 1) value = 1;
  return static_cast<uint32_t>(value);
}

// The last three MAC bytes from shared memory go into every frame header; without the segment
// attached, all three are 0.
void ControllerId(uint8_t id[3]) {
  if (SegmentAttached(ptrCommonVolatileMemory)) {
    id[0] = ptrCommonVolatileMemory->mac[3];
    id[1] = ptrCommonVolatileMemory->mac[4];
    id[2] = ptrCommonVolatileMemory->mac[5];
  } else {
    id[0] = id[1] = id[2] = 0;
  }
}

// Returns EBADF when the line is closed. An unsupported request is reported once and then answered
// with 0, so callers go on. Any other failure is reported each time and returned.
int BreakRequest(bool on) {
  if (!platform::SerialLineOpen(&line)) return EBADF;
  const platform::LineRequest request = platform::SetBreak(&line, on);
  const int error = request.error;
  if (error == 0) return 0;
  if (request.unsupported) {
    if (!breakReported) {
      breakReported = true;
      errno = error;
      HandleError(error, on ? "Start break" : "Stop break", "ioctl() not supported here",
                  on ? "StartBatterySensorBreak()" : "StopBatterySensorBreak()");
    }
    return 0;
  }
  errno = error;
  HandleError(error, on ? "Start break" : "Stop break", "ioctl()",
              on ? "StartBatterySensorBreak()" : "StopBatterySensorBreak()");
  return error;
}

}  // namespace

// A zero or negative scale falls back to 1.0.
void SetBsReplyWaitScale(double scale) { replyWaitScale = scale > 0 ? scale : 1.0; }

int BatterySensorFd() { return line.fd; }

namespace {

// A simulated site may ask for shorter reply limits (see the platform's busWaitScale).
void ApplyPlatformBusWaitScale() {
  const double scale = platform::CurrentPlatform().busWaitScale;
  // A zero or negative platform scale leaves the current scale in place.
  if (scale > 0) SetBsReplyWaitScale(scale);
}

}  // namespace

int BsUARTinit(Hardware_Map* uartMap, Hardware_Map* pioMap) {
  static const char* kFunction = "BsUARTinit()";
  // The first call sees a count of 0 and does the full setup. Later calls return 0 at once while
  // the line is open; with the line closed, they set it up again.
  if (linkInitialized++ > 0 && platform::SerialLineOpen(&line)) return 0;
  ApplyPlatformBusWaitScale();
  int result = 0;
  // A PIO mapping failure is reported and kept as the result, but setup goes on.
  if (pioMap != nullptr && !platform::HardwareMapOpen(pioMap)) {
    int error = platform::OpenPioPage(pioMap);
    if (error != 0) {
      HandleError(error, "Map PIO memory", "/dev/mem", kFunction);
      result = error;
    }
  }
  int error = platform::OpenSerialLine(&line, kBatterySensorDevice);
  if (error != 0) {
    HandleError(error, "UART open", kBatterySensorDevice, kFunction);
    // Only a failed open aborts setup, and it returns the counter to its never-initialized value.
    linkInitialized = 0;
    return error;
  }
  if (uartMap != nullptr && !platform::HardwareMapOpen(uartMap)) {
    error = platform::OpenHardwareMap(uartMap, kBatterySensorUsartPhysical);
    if (error != 0) {
      HandleError(error, "Map Bat Sen UART memory", "mmap()", kFunction);
      std::printf("%s size %d, fd %p, offset 0x%08llX, pageSize %ld\r\n", kFunction,
                  static_cast<int>(uartMap->pageSize), static_cast<void*>(nullptr),
                  static_cast<unsigned long long>(uartMap->offset),
                  static_cast<long>(uartMap->pageSize));
      result = error;
    }
  }
  // An unsupported RS-485 request is logged once and does not count as a failure; any other error
  // does.
  const platform::LineRequest rs485 = platform::RequestRs485(&line, 1, 1);
  error = rs485.error;
  if (error != 0) {
    if (rs485.unsupported) {
      if (!rs485Reported) {
        rs485Reported = true;
        HandleError(error, "Set Bat Sen to RS485 mode", "ioctl() not supported here", kFunction);
      }
    } else {
      HandleError(error, "Set Bat Sen to RS485 mode", "ioctl()", kFunction);
      result = error;
    }
  }
  platform::SerialStep step;
  // The step at which ConfigureRawLine failed decides which call the report names.
  error = platform::ConfigureRawLine(&line, kBatterySensorBaud, 0, 4, &step);
  if (error != 0) {
    switch (step) {
      case platform::SerialStep::kGetAttributes:
        HandleError(error, "Get Bat Sen port attributes", "tcgetattr()", kFunction);
        break;
      case platform::SerialStep::kInputSpeed:
        HandleError(error, "Set Bat Sen port data rate", "cfsetispeed()", kFunction);
        break;
      case platform::SerialStep::kOutputSpeed:
        HandleError(error, "Set Bat Sen port data rate", "cfsetospeed()", kFunction);
        break;
      default:
        HandleError(error, "Set Bat Sen port attributes", "tcsetattr()", kFunction);
        break;
    }
    result = error;
  }
  // Returns 0, or the error of the last failing step; an earlier error is overwritten by a later
  // one.
  return result;
}

void CleanUpBS() {
  platform::CloseHardwareMap(&PIOmap);
  platform::CloseHardwareMap(&BsUARTmap);
  platform::CloseSerialLine(&line);
  linkInitialized = 0;
}

int StartBatterySensorBreak() { return BreakRequest(true); }
int StopBatterySensorBreak() { return BreakRequest(false); }

// Returns 1 when at least adjustedRxLength bytes are waiting and the message carries no error.
// Returns 0 on a timeout, setting kBsNoReply if no error was set, or an errno when poll or the
// byte count fails. Both limits run from the same start.
int WaitForBsResponse(Hardware_Map*, Message* message) {
  static const char* kFunction = "WaitForBsResponse()";
  const uint64_t start = get_us();
  const ReplyTiming timing =
      ComputeReplyTiming(message->adjustedTxLength, message->adjustedRxLength);
  const uint64_t limitUs = static_cast<uint64_t>(timing.wholeReplyUs * replyWaitScale);

  int ready = platform::WaitForInput(&line, Scaled(timing.firstByteMs));
  if (ready < 0) {
    int error = errno;
    HandleError(error, "poll", "poll()", kFunction);
    return error;
  }
  if (ready == 0) {
    if (message->error == kBsOk) message->error = kBsNoReply;
    return 0;
  }
  platform::SleepInKernelMs(kSettleAfterFirstByteMs);
  int available = 0;
  int error = platform::BytesWaiting(&line, &available);
  if (error != 0) {
    HandleError(error, "Get bytes available(1)", "ioctl()", kFunction);
    return error;
  }
  // Example: with 14 bytes awaited and 4 waiting, it sleeps 10 * 5 = 50 ms, or less when the limit
  // is nearer, then counts again.
  while (static_cast<uint32_t>(available) < message->adjustedRxLength) {
    const uint64_t elapsed = get_us() - start;
    if (elapsed > limitUs) {
      if (message->error == kBsOk) message->error = kBsNoReply;
      std::printf("%s Timeout waiting for the complete message, bytesAvailable %d\n\r", kFunction,
                  available);
      return 0;
    }
    // Sleep for the time the missing bytes need on the wire, never past the limit.
    uint64_t needMs = static_cast<uint64_t>(message->adjustedRxLength - available) * kMsPerByte;
    // The extra millisecond carries the last sleep past the limit, so the next check times out.
    uint64_t leftMs = (limitUs - elapsed) / 1000 + 1;
    platform::SleepInKernelMs(static_cast<uint32_t>(needMs < leftMs ? needMs : leftMs));
    error = platform::BytesWaiting(&line, &available);
    if (error != 0) {
      HandleError(error, "Get bytes available(2)", "ioctl()", kFunction);
      return error;
    }
  }
  // With adjustedRxLength 0 the loop is skipped, and only bytes actually waiting make the result
  // 1.
  if (available > 0 && message->error == kBsOk) {
    message->error = kBsOk;
    return 1;
  }
  return 0;
}

uint32_t SendAndReceiveBatterySensorData(Message* message) {
  static const char* kFunction = "SendAndReceiveBatterySensorData()";
  // Results of any earlier exchange on this Message are cleared first.
  message->error = kBsOk;
  message->actualRxLength = 0;
  if (!platform::SerialLineOpen(&line)) {
    message->error = kBsWriteFailed;
    return 0;
  }
  // Dropping unread input keeps bytes from an earlier exchange from being read as this reply.
  int error = platform::FlushInput(&line);
  if (error != 0) {
    HandleError(error, "Flush Rx Buffer", "tcflush()", kFunction);
    message->error = kBsNoReply;
    return 0;
  }
  uint32_t length = message->adjustedTxLength;
  if (length > sizeof message->txBuffer) length = sizeof message->txBuffer;
  ssize_t written = platform::WriteLine(&line, message->txBuffer, length);
  if (written < 0) {
    HandleError(errno, "Bat Sen Tx", "write()", kFunction);
    message->error = kBsWriteFailed;
    return 0;
  }
  // A short write fails the exchange; the request is not retried.
  if (static_cast<uint32_t>(written) != message->adjustedTxLength) {
    HandleError(-1, "Bat Sen Tx length", "write()", kFunction);
    message->error = kBsWriteFailed;
    return 0;
  }
  // Commands with no awaited reply end here with kBsOk and 0 bytes read.
  if (message->responseExpected == 0) {
    message->error = kBsOk;
    return 0;
  }
  // Only 1 means the reply is there: a failed wait returns its errno, which is no reply
  // and must not end as a good exchange of 0 bytes.
  const int waited = WaitForBsResponse(&BsUARTmap, message);
  if (waited != 1) {
    if (message->error == kBsOk) message->error = kBsNoReply;
  } else {
    // A single read takes at most maxRxLength bytes, or the whole buffer when that value is 0 or
    // too large.
    uint32_t room = message->maxRxLength;
    if (room == 0 || room > sizeof message->rxBuffer) room = sizeof message->rxBuffer;
    ssize_t got = platform::ReadLine(&line, message->rxBuffer, room);
    if (got < 0) {
      HandleError(errno, "Bat Sen Rx", "read()", kFunction);
      if (message->error == kBsOk) message->error = kBsNoReply;
    } else {
      message->actualRxLength = static_cast<uint32_t>(got);
      if (message->actualRxLength == message->adjustedRxLength) message->error = kBsOk;
    }
  }
  return message->actualRxLength;
}

// If FrameRequest fails, nothing is sent. errorCount rises once per failed exchange and is never
// reset here, so it accumulates across uses of the Message.
void TxToAndRxFromSensor(Message* message) {
  uint8_t id[3];
  ControllerId(id);
  if (!FrameRequest(message, id)) {
    message->error = kBsWriteFailed;
    message->errorCount++;
    return;
  }
  SendAndReceiveBatterySensorData(message);
  // CheckReply acts only on an exchange that has succeeded so far and awaited a reply.
  CheckReply(message);
  if (message->error != kBsOk) message->errorCount++;
}
