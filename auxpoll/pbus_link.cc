/*
 * Runs the P-Bus serial link. PbusUARTinit opens and sets up the line and maps the PIO page for
 * the bus LED. Each exchange then sleeps a turnaround, lights the LED busy, flushes stale input,
 * writes the request, waits for the reply and checks it. The wait is driven by a
 * PbusReplyAssembler fed with every byte read, which tells how many bytes the announced frame
 * still needs. The line, one Message reused by TxToAndRxFromRemote, the wait scales, the last LED
 * state and the counters are file-scope state shared by every call, so exchanges must not overlap;
 * an exchange without an open line fails with kPbusWriteFailed.
 */
#include "auxpoll/pbus_link.h"

#include <cerrno>
#include <cstdio>

#include "auxpoll/pbus_frame.h"
#include "common/log/handle_error.h"
#include "common/platform/pio.h"
#include "common/platform/platform.h"
#include "common/platform/serial_line.h"
#include "common/util/ticks.h"

// Both maps start closed; PbusUARTinit opens them, CleanUpPbus closes them, and HardwareMapOpen
// tells which state they are in.
Hardware_Map PbusUARTmap = {-1, 0, nullptr, 0, 0, -1};
Hardware_Map PbusPIOmap = {-1, 0, nullptr, 0, 0, -1};

namespace {

constexpr uint32_t kLedBusyLine = 1u << 16;   // PC16, low = lit
constexpr uint32_t kLedErrorLine = 1u << 17;  // PC17, low = lit

platform::SerialLine line = platform::kClosedSerialLine;
Message message;
// waitScale stretches or shrinks the reply waits, and turnaroundScale does the same for the sleep
// before each exchange.
double waitScale = 1.0;
double turnaroundScale = 1.0;
// -1 matches no LED state, so the first ControlPbusLED after start or cleanup always drives the
// pins.
int ledState = -1;
bool rs485Reported = false;
PbusLinkCounters counters = {0, 0};

// The result is truncated and never below 1 ms: 500 ms at 0.1 gives 50, while 5 ms at 0.1 gives
// 0.5 and becomes 1.
uint32_t Scaled(uint32_t ms, double scale) {
  double value = ms * scale;
  if (value < 1) value = 1;
  return static_cast<uint32_t>(value);
}
uint32_t Scaled(uint32_t ms) { return Scaled(ms, waitScale); }

// Wire time of `bytes` at 9600 baud 8N1, rounded up to whole ms.
uint32_t WireMs(uint32_t bytes) { return (bytes * 10 * 1000 + kPbusBaud - 1) / kPbusBaud; }

void PrintFrames(const Message& m) {
  std::printf("    tx:");
  // Both loops are also bounded by the buffer size, so a length larger than the buffer prints only
  // what the buffer holds.
  for (uint32_t i = 0; i < m.txLength && i < sizeof m.txBuffer; ++i) std::printf(" %02X", m.txBuffer[i]);
  std::printf("\n\r    rx:");
  for (uint32_t i = 0; i < m.actualRxLength && i < sizeof m.rxBuffer; ++i) std::printf(" %02X", m.rxBuffer[i]);
  std::printf("\n\r");
}

// Reads what is waiting into the reply buffer, feeding the assembler. -1 on a failed read.
int ReadWaiting(Message* m, uint32_t room, PbusReplyAssembler* assembler) {
  // Once the buffer is full this returns 0 without reading, so any further bytes stay on the line.
  if (m->actualRxLength >= room) return 0;
  ssize_t got = platform::ReadLine(&line, m->rxBuffer + m->actualRxLength, room - m->actualRxLength);
  if (got < 0) {
    // A non-blocking read with nothing waiting is not an error; it counts as zero bytes.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
  for (ssize_t i = 0; i < got; ++i) {
    // The assembler only tells how long to wait; the checks run on the bytes as read.
    assembler->Push(m->rxBuffer[m->actualRxLength + static_cast<uint32_t>(i)]);
  }
  // The length grows only after the new bytes were pushed, because Push reads them at the old end.
  m->actualRxLength += static_cast<uint32_t>(got);
  return static_cast<int>(got);
}

}  // namespace

// A scale of zero or below means 1. A turnaround scale of zero or below, which is the default,
// follows the wait scale.
void SetPbusWaitScale(double scale, double turnaround) {
  waitScale = scale > 0 ? scale : 1.0;
  turnaroundScale = turnaround > 0 ? turnaround : waitScale;
}
PbusLinkCounters PbusCounters() { return counters; }
int PbusLedState() { return ledState; }

int PbusUARTinit() {
  static const char* kFunction = "PbusUARTinit()";
  // If the line is already open, nothing is redone and 0 is returned, so a second call is
  // harmless.
  if (platform::SerialLineOpen(&line)) return 0;
  const double scale = platform::CurrentPlatform().busWaitScale;
  // A positive platform scale replaces any scale set earlier, so callers that want their own scale
  // set it after this call.
  if (scale > 0) SetPbusWaitScale(scale);
  int result = 0;
  // The PIO page is mapped before the line is opened. A failure here is reported and remembered,
  // but the set-up carries on and the LED is simply never driven.
  if (!platform::HardwareMapOpen(&PbusPIOmap)) {
    int error = platform::OpenPioPage(&PbusPIOmap);
    if (error != 0) {
      HandleError(error, "Map PIO memory", "/dev/mem", kFunction);
      result = error;
    }
  }
  int error = platform::OpenSerialLine(&line, kPbusDevice);
  if (error != 0) {
    HandleError(error, "UART open", kPbusDevice, kFunction);
    // Only a failed open stops the set-up at once. Each later step's failure is reported and
    // stored in result, and the next step still runs, so the errno of the last failure is what
    // comes back.
    return error;
  }
  if (!platform::HardwareMapOpen(&PbusUARTmap)) {
    error = platform::OpenHardwareMap(&PbusUARTmap, kPbusUsartPhysical);
    if (error != 0) {
      HandleError(error, "Map P-BUS UART memory", "mmap()", kFunction);
      result = error;
    }
  }
  const platform::LineRequest rs485 = platform::RequestRs485(&line, 1, 1);
  if (rs485.error != 0) {
    // An RS-485 mode the line cannot have is reported once per process and does not count as a
    // failure.
    if (!rs485.unsupported) {
      HandleError(rs485.error, "Set P-Bus to RS485 mode", "ioctl()", kFunction);
      result = rs485.error;
    } else if (!rs485Reported) {
      // A pseudo-terminal standing in for the USART has no RS-485 mode: say so once.
      rs485Reported = true;
      HandleError(rs485.error, "Set P-Bus to RS485 mode", "ioctl() not supported here", kFunction);
    }
  }
  platform::SerialStep step;
  error = platform::ConfigureRawLine(&line, kPbusBaud, 0, 1, &step);
  if (error != 0) {
    // The step tells which of the three termios stages failed, so the report can name it.
    const char* what = step == platform::SerialStep::kGetAttributes ? "Get P-Bus port attributes"
                       : step == platform::SerialStep::kSetAttributes ? "Set P-Bus port attributes"
                                                                       : "Set P-Bus port data rate";
    HandleError(error, what, "termios", kFunction);
    result = error;
  }
  // With ledState at -1, this drives both LED lines high.
  ControlPbusLED(kPbusLedOff);
  return result;
}

void CleanUpPbus() {
  // The LED is turned off while the PIO page is still mapped, since ControlPbusLED writes nothing
  // once the page is closed.
  ControlPbusLED(kPbusLedOff);
  platform::CloseHardwareMap(&PbusPIOmap);
  platform::CloseHardwareMap(&PbusUARTmap);
  platform::CloseSerialLine(&line);
  // This reset makes the LED-off call in the next PbusUARTinit write the pins again.
  ledState = -1;
}

void ControlPbusLED(int state) {
  // A repeated state writes nothing. The state is recorded even when the PIO page is not mapped,
  // so a later call with the same state will not write it either.
  if (state == ledState) return;
  ledState = state;
  if (!platform::HardwareMapOpen(&PbusPIOmap)) return;
  const uint32_t both = kLedBusyLine | kLedErrorLine;
  uint32_t lit = 0;
  if (state == kPbusLedBusy) lit = kLedBusyLine;
  if (state == kPbusLedError) lit = kLedErrorLine;
  // Both lines are put under PIO control as outputs, then the unlit ones are set high and the lit
  // one is cleared low. For example, busy lights PC16, so PC17 is set and PC16 cleared. Any state
  // other than busy or error leaves both lines high.
  platform::PioWrite(&PbusPIOmap, platform::kPioControllerC, platform::kPioPER, both);
  platform::PioWrite(&PbusPIOmap, platform::kPioControllerC, platform::kPioOER, both);
  if ((both & ~lit) != 0) platform::PioWrite(&PbusPIOmap, platform::kPioControllerC, platform::kPioSODR, both & ~lit);
  if (lit != 0) platform::PioWrite(&PbusPIOmap, platform::kPioControllerC, platform::kPioCODR, lit);
  platform::PioOutputsChanged(&PbusPIOmap);
}

// Returns 0 only when nothing arrives within the first wait. Once the line has turned readable it
// returns 1 whether or not the frame completed, leaving the frame checks to name a short or long
// reply. A failed select returns its errno, and a failed read returns -1.
int WaitForResponse(Hardware_Map*, Message* m) {
  static const char* kFunction = "WaitForResponse()";
  // Replies expected to be kPbusLongReplyFrom bytes or more get the longer first wait.
  const uint32_t firstWait =
      Scaled(m->expectedRxLength >= kPbusLongReplyFrom ? kPbusLongReplyWaitMs : kPbusReplyWaitMs);
  int ready = platform::WaitForInput(&line, firstWait);
  if (ready < 0) {
    const int error = errno;
    HandleError(error, "Select", "select()", kFunction);
    return error;
  }
  if (ready == 0) return 0;
  uint32_t room = m->maxRxLength;
  // A maxRxLength of 0, or one larger than the buffer, means the whole buffer is used.
  if (room == 0 || room > sizeof m->rxBuffer) room = sizeof m->rxBuffer;
  PbusReplyAssembler assembler(room);
  if (ReadWaiting(m, room, &assembler) < 0) return -1;
  // The rest of the frame takes its wire time; wait for what the length byte still
  // announces (plus the rest allowance), not a fixed guess.
  const uint64_t deadline =
      get_ms() + Scaled(WireMs(static_cast<uint32_t>(room)) + kPbusRestWaitMs);
  // The loop stops when the assembler completes or rejects the frame, when the buffer fills, or
  // when the deadline passes.
  while (assembler.state() == PbusReplyAssembler::State::kNeedMore && m->actualRxLength < room) {
    const uint64_t now = get_ms();
    if (now >= deadline) break;
    // Each wait is the wire time of the bytes still needed plus 2 ms, never running past the
    // deadline. For example, 12 bytes need 13 ms, so the wait is 15 ms.
    uint32_t wait = WireMs(static_cast<uint32_t>(assembler.Needed())) + 2;
    if (wait > deadline - now) wait = static_cast<uint32_t>(deadline - now);
    ready = platform::WaitForInput(&line, wait);
    if (ready < 0) {
      const int error = errno;
      HandleError(error, "Select", "select()", kFunction);
      return error;
    }
    if (ready > 0 && ReadWaiting(m, room, &assembler) < 0) return -1;
  }
  // Bytes beyond the announced frame make it over-long: take what is already there.
  int available = 0;
  // A failed byte count is reported but still ends in 1, keeping the bytes already read.
  if (platform::BytesWaiting(&line, &available) != 0) {
    HandleError(errno, "Get bytes available", "ioctl()", kFunction);
  } else if (available > 0 && ReadWaiting(m, room, &assembler) < 0) {
    return -1;
  }
  return 1;
}

int SendAndReceivePBusData(Message* m) {
  static const char* kFunction = "SendAndReceivePBusData()";
  m->error = kPbusOk;
  // These are cleared first so that a failed exchange never shows bytes from an earlier one.
  m->actualRxLength = 0;
  // The port is checked before the line is touched, so a wrong port writes nothing.
  if (m->port != kPbusPort) {
    m->error = kPbusWrongPort;
    return -1;
  }
  if (!platform::SerialLineOpen(&line)) {
    m->error = kPbusWriteFailed;
    return -1;
  }
  // Drops bytes left over from an earlier exchange, such as a late reply, so they are not read as
  // this exchange's reply. A failed flush is reported and the exchange goes on.
  int error = platform::FlushInput(&line);
  if (error != 0) HandleError(error, "Flush Rx Buffer", "tcflush()", kFunction);
  uint32_t length = m->txLength;
  if (length > sizeof m->txBuffer) length = sizeof m->txBuffer;
  const ssize_t written = platform::WriteLine(&line, m->txBuffer, length);
  if (written < 0) {
    HandleError(errno, "P-Bus Tx", "write()", kFunction);
    m->error = kPbusWriteFailed;
    return -1;
  }
  // A partial write counts as a failed write.
  if (static_cast<uint32_t>(written) != length) {
    HandleError(-1, "P-Bus Tx length", "write()", kFunction);
    m->error = kPbusWriteFailed;
    return -1;
  }
  // With no reply expected, the result is the number of bytes written.
  if (m->responseExpected == 0) return static_cast<int>(written);
  const int waited = WaitForResponse(&PbusUARTmap, m);
  // A time-out, a failed select and a failed read all become kPbusNoReply. Only a failed read (-1)
  // is reported here, because WaitForResponse reports select failures itself.
  if (waited != 1) {
    if (waited == -1) HandleError(errno, "P-Bus Rx", "read()", kFunction);
    m->error = kPbusNoReply;
    return -1;
  }
  return static_cast<int>(m->actualRxLength);
}

Message* TxToAndRxFromRemote(uint16_t port, uint8_t address, uint8_t type, uint8_t command,
                             uint8_t data, bool reportErrors, bool responseExpected) {
  // The turnaround sleep comes before the LED and the request, leaving the bus quiet between
  // back-to-back exchanges.
  platform::SleepInKernelMs(Scaled(kPbusTurnaroundMs, turnaroundScale));
  ControlPbusLED(kPbusLedBusy);
  InitMessage(&message);
  // The same static message is rebuilt on each call, so a pointer returned by an earlier call now
  // sees this exchange's data.
  message.maxRxLength = kPbusMaxReply;
  BuildPbusRequest(&message, type, address, command, data);
  message.expectedRxLength = kPbusExpectedRx;
  message.adjustedRxLength = kPbusExpectedRx + 2;
  message.port = port;
  message.responseExpected = responseExpected ? 1 : 0;
  message.txTime = static_cast<int32_t>(get_ms());
  const int result = SendAndReceivePBusData(&message);
  message.rxTime = static_cast<int32_t>(get_ms());
  // The frame check runs only after a clean transfer that expected a reply, and checks against the
  // type and address that were asked for.
  if (result >= 0 && message.error == kPbusOk && responseExpected) {
    message.error = CheckPbusReply(message.rxBuffer, message.actualRxLength, type, address);
  }
  // Every call is counted, including a wrong port and a send that expects no reply.
  ++counters.exchanges;
  if (message.error != kPbusOk) {
    ++counters.errors;
    if (reportErrors) {
      // The error LED stays lit while the frames are printed and is then turned off along with the
      // busy LED below.
      ControlPbusLED(kPbusLedError);
      std::printf("%s port %d, ERROR %d, responseExpected %d, type %d, address %d\n\r",
                  "TxToAndRxFromRemote()", port, message.error, message.responseExpected, type,
                  address);
      PrintFrames(message);
    }
  }
  ControlPbusLED(kPbusLedOff);
  return &message;
}

Message* TxAndRxMessage(Message* m, bool reportErrors) {
  platform::SleepInKernelMs(Scaled(kPbusTurnaroundMs, turnaroundScale));
  ControlPbusLED(kPbusLedBusy);
  m->error = kPbusOk;
  m->actualRxLength = 0;
  // adjustedRxLength is recomputed from the caller's expectedRxLength; everything else in the
  // message is left as the caller set it.
  m->adjustedRxLength = m->expectedRxLength + 2;
  m->txTime = static_cast<int32_t>(get_ms());
  const int result = SendAndReceivePBusData(m);
  m->rxTime = static_cast<int32_t>(get_ms());
  if (result >= 0 && m->error == kPbusOk && m->responseExpected != 0) {
    // Only the address is checked, taken from the request as it was sent; the type is not checked.
    m->error = CheckPbusMessageReply(m->rxBuffer, m->actualRxLength, m->txBuffer[kPbusAtAddress]);
  }
  ++counters.exchanges;
  if (m->error != kPbusOk) {
    ++counters.errors;
    if (reportErrors) {
      ControlPbusLED(kPbusLedError);
      std::printf("%s port %d, ERROR %d, responseExpected %d, type %d, adjustedLength %d\n\r",
                  "TxAndRxMessage()", m->port, m->error, m->responseExpected, kPbusMbi,
                  static_cast<int>(m->adjustedRxLength));
      PrintFrames(*m);
    }
  }
  ControlPbusLED(kPbusLedOff);
  return m;
}
