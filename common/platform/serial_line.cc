#include "common/platform/serial_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform/site_root.h"

namespace platform {
namespace {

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

}  // namespace

int OpenSerialDevice(const char* fixedPath, int* fd) {
  *fd = -1;
  char path[512];
  if (!SitePath(fixedPath, path)) return ENAMETOOLONG;
  int opened = open(path, O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

void CloseSerialDevice(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

int ConfigureRawLine(int fd, uint32_t baud, uint8_t vmin, uint8_t vtime, SerialStep* failed) {
  SerialStep ignored;
  if (failed == nullptr) failed = &ignored;
  *failed = SerialStep::kNone;
  struct termios tty;
  std::memset(&tty, 0, sizeof tty);
  if (tcgetattr(fd, &tty) != 0) {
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
  tty.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tty.c_cflag |= CS8 | CREAD | CLOCAL;
  tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  tty.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tty.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR);
  tty.c_cc[VMIN] = vmin;
  tty.c_cc[VTIME] = vtime;
  if (tcsetattr(fd, TCSAFLUSH, &tty) != 0) {
    *failed = SerialStep::kSetAttributes;
    return errno;
  }
  return 0;
}

int RequestRs485(int fd, uint32_t delayBeforeSendMs, uint32_t delayAfterSendMs) {
  struct serial_rs485 rs485;
  std::memset(&rs485, 0, sizeof rs485);
  rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
  rs485.delay_rts_before_send = delayBeforeSendMs;
  rs485.delay_rts_after_send = delayAfterSendMs;
  if (ioctl(fd, TIOCSRS485, &rs485) != 0) return errno;
  return 0;
}

int SetBreak(int fd, bool on) {
  if (ioctl(fd, on ? TIOCSBRK : TIOCCBRK) != 0) return errno;
  return 0;
}

int BytesWaiting(int fd, int* count) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return errno;
  *count = waiting;
  return 0;
}

int WaitForInput(int fd, uint32_t timeoutMs) {
  struct pollfd entry;
  entry.fd = fd;
  entry.events = POLLIN;
  entry.revents = 0;
  for (;;) {
    int ready = poll(&entry, 1, static_cast<int>(timeoutMs));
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

void SleepInKernelMs(uint32_t ms) { poll(nullptr, 0, static_cast<int>(ms)); }

int FlushInput(int fd) {
  if (tcflush(fd, TCIFLUSH) != 0) return errno;
  return 0;
}

bool UnsupportedRequest(int error) {
  return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace platform
