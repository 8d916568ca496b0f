// The serial backends over a tty device: the board's USART driver, and the
// pseudo-terminal a simulated site links in its place. The only code that touches termios.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform/backends.h"

namespace platform {
namespace {

// Only these eight rates are known; any other returns B0, which ConfigureRaw refuses with EINVAL
// as an input-speed failure.
speed_t BaudConstant(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

int Open(SerialLine* line, const char* path) {
  // O_NOCTTY keeps the line from becoming the process's controlling terminal; the descriptor is
  // stored only on success, and the errno is returned otherwise.
  int opened = open(path, O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC);
  if (opened < 0) return errno;
  line->fd = opened;
  return 0;
}

void Close(SerialLine* line) {
  if (line->fd >= 0) close(line->fd);
  // Resetting to -1 makes a second Close a no-op.
  line->fd = -1;
}

// Each failing step is named in *failed, and its errno is returned; the speeds are set before
// cfmakeraw, and nothing is applied until tcsetattr.
int ConfigureRaw(SerialLine* line, uint32_t baud, uint8_t vmin, uint8_t vtime,
                 SerialStep* failed) {
  struct termios tty;
  std::memset(&tty, 0, sizeof tty);
  if (tcgetattr(line->fd, &tty) != 0) {
    *failed = SerialStep::kGetAttributes;
    return errno;
  }
  speed_t speed = BaudConstant(baud);
  if (speed == B0) {
    *failed = SerialStep::kInputSpeed;
    return EINVAL;
  }
  if (cfsetispeed(&tty, speed) != 0) {
    *failed = SerialStep::kInputSpeed;
    return errno;
  }
  if (cfsetospeed(&tty, speed) != 0) {
    *failed = SerialStep::kOutputSpeed;
    return errno;
  }
  cfmakeraw(&tty);
  // After cfmakeraw this forces 8 data bits, no parity, one stop bit and no RTS/CTS flow control,
  // and CLOCAL ignores the modem lines.
  tty.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tty.c_cflag |= CS8 | CREAD | CLOCAL;
  tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  tty.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Clearing XON/XOFF and the CR/NL translations lets every byte value pass through unchanged.
  tty.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR);
  // Under termios, a read returns once vmin bytes arrive or after vtime tenths of a second of
  // silence.
  tty.c_cc[VMIN] = vmin;
  tty.c_cc[VTIME] = vtime;
  // TCSAFLUSH discards input that was pending before the new settings apply.
  if (tcsetattr(line->fd, TCSAFLUSH, &tty) != 0) {
    *failed = SerialStep::kSetAttributes;
    return errno;
  }
  return 0;
}

int Rs485Ioctl(SerialLine* line, uint32_t delayBeforeSendMs, uint32_t delayAfterSendMs) {
  struct serial_rs485 rs485;
  std::memset(&rs485, 0, sizeof rs485);
  // RTS is driven while sending and released afterwards, with the two delays given in
  // milliseconds.
  rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
  rs485.delay_rts_before_send = delayBeforeSendMs;
  rs485.delay_rts_after_send = delayAfterSendMs;
  if (ioctl(line->fd, TIOCSRS485, &rs485) != 0) return errno;
  return 0;
}

int BreakIoctl(SerialLine* line, bool on) {
  if (ioctl(line->fd, on ? TIOCSBRK : TIOCCBRK) != 0) return errno;
  return 0;
}

// The answers a driver gives to a request it does not know.
bool UnsupportedRequest(int error) {
  return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The board's driver knows both requests: any refusal is a fault.
LineRequest BoardRs485(SerialLine* line, uint32_t before, uint32_t after) {
  return {Rs485Ioctl(line, before, after), false};
}
LineRequest BoardBreak(SerialLine* line, bool on) { return {BreakIoctl(line, on), false}; }

// A pseudo-terminal has no RS-485 mode and may have no break.
LineRequest PtyRs485(SerialLine* line, uint32_t before, uint32_t after) {
  int error = Rs485Ioctl(line, before, after);
  return {error, error != 0 && UnsupportedRequest(error)};
}
LineRequest PtyBreak(SerialLine* line, bool on) {
  int error = BreakIoctl(line, on);
  return {error, error != 0 && UnsupportedRequest(error)};
}

int BytesWaiting(SerialLine* line, int* count) {
  int waiting = 0;
  // *count is written only when the ioctl succeeds.
  if (ioctl(line->fd, FIONREAD, &waiting) != 0) return errno;
  *count = waiting;
  return 0;
}

int WaitForInput(SerialLine* line, uint32_t timeoutMs) {
  struct pollfd entry;
  entry.fd = line->fd;
  entry.events = POLLIN;
  entry.revents = 0;
  for (;;) {
    int ready = poll(&entry, 1, static_cast<int>(timeoutMs));
    // A signal restarts the wait with the full timeout again.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    if (entry.revents & POLLIN) return 1;
    // Hang-up or error without data: nothing will arrive on this wait.
    if (entry.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    return 0;
  }
}

int FlushInput(SerialLine* line) {
  if (tcflush(line->fd, TCIFLUSH) != 0) return errno;
  return 0;
}

ssize_t Write(SerialLine* line, const uint8_t* bytes, size_t length) {
  return write(line->fd, bytes, length);
}

ssize_t Read(SerialLine* line, uint8_t* bytes, size_t room) { return read(line->fd, bytes, room); }

// Both tables differ only in their RS-485 and break entries.
constexpr SerialBackend kBoardTty = {Open,        Close,        ConfigureRaw, BoardRs485,
                                     BoardBreak,  BytesWaiting, WaitForInput, FlushInput,
                                     Write,       Read};
constexpr SerialBackend kPseudoTerminal = {Open,     Close,        ConfigureRaw, PtyRs485,
                                           PtyBreak, BytesWaiting, WaitForInput, FlushInput,
                                           Write,    Read};

}  // namespace

const SerialBackend* BoardTtyBackend() { return &kBoardTty; }
const SerialBackend* PseudoTerminalBackend() { return &kPseudoTerminal; }

}  // namespace platform
