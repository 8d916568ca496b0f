/*
 * Runs the simulator's I/O. Start maps the PIO page, links two pseudo-terminals, opens the control
 * socket and a wake pipe, then starts ServeBus, ServePbus and ServeLines and waits for them to
 * record their scheduling. Bytes read from each pty master are fed one at a time to a frame
 * assembler. Each completed frame is answered from the plant under lock_, and the reply is written
 * back after any simulated delay, which is waited outside the lock. lock_ guards plant_ and
 * random_ for all threads, for WithPlant callers and for the control socket.
 */
#include "sim/bus.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/pio.h"
#include "common/platform/site_root.h"
#include "sim/control.h"
#include "sim/wire.h"

namespace sim {
namespace {

constexpr uint32_t kSelectA = 1u << 20;   // PC20
constexpr uint32_t kSelectB = 1u << 23;   // PC23
constexpr uint32_t kSelectC = 1u << 25;   // PC25
constexpr uint32_t kPresentLine = 1u << 26;  // low = string present
constexpr uint32_t kFaultLine = 1u << 28;    // low = fault
constexpr int kQuietLineMs = 200;  // a frame left incomplete this long is dropped

// The plant stands in for hardware, which answers within its wire times however busy
// the machine is; a loaded test machine must not turn a prompt sensor into a silent one.
// A serving thread therefore takes a real-time priority where that is allowed (root, as
// in the test namespaces), else a better nice value, else stays as it is. Its work per
// frame is small and it blocks in poll or on a futex between frames.
WirePriority TakeWirePriority() {
  // Tries SCHED_FIFO at level 10 first, then nice -10 on this thread alone (by its kernel thread
  // id), and otherwise changes nothing.
  struct sched_param param = {};
  param.sched_priority = 10;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return WirePriority::kRealTime;
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, thread, -10) == 0) return WirePriority::kRaised;
  return WirePriority::kNormal;
}

// Cuts the path at its last slash; a path without one is copied unchanged, truncated to size-1
// characters.
void ParentOf(const char* path, char* out, size_t size) {
  std::snprintf(out, size, "%s", path);
  char* slash = std::strrchr(out, '/');
  if (slash != nullptr) *slash = '\0';
}

// Retries after EINTR and continues after partial writes; any other error, or a zero-byte write,
// silently abandons the rest.
void WriteAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// A pseudo-terminal linked at `sitePath` below the site root; the slave side stays open
// so the line never hangs up between daemon runs.
bool OpenLinkedPty(const char* sitePath, int* master, int* slave, char* slavePath,
                   size_t slavePathSize, char* linkPath, char* error, size_t errorSize) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // posix_openpt, grantpt, unlockpt and ptsname_r must all succeed, in this order, before the
  // slave path exists.
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0 ||
      ptsname_r(*master, slavePath, slavePathSize) != 0) {
    std::snprintf(error, errorSize, "cannot create a pseudo-terminal: %s", std::strerror(errno));
    return false;
  }
  *slave = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A failed open of the slave is not reported: the link is still made, and slave stays negative
  // so Stop skips it.
  if (*slave >= 0) {
    // Raw from the start, so nothing the simulator writes is echoed back before the
    // daemon configures the line itself.
    struct termios tty;
    if (tcgetattr(*slave, &tty) == 0) {
      cfmakeraw(&tty);
      tcsetattr(*slave, TCSANOW, &tty);
    }
  }
  // linkPath is taken as 512 bytes, the size of the members Start passes in.
  if (!platform::SitePath(sitePath, linkPath, 512)) {
    std::snprintf(error, errorSize, "site root path too long");
    return false;
  }
  char directory[512];
  ParentOf(linkPath, directory, sizeof directory);
  platform::MakeDirectories(directory);
  // Removes a link left by an earlier run so that symlink does not fail on an existing name.
  unlink(linkPath);
  if (symlink(slavePath, linkPath) != 0) {
    std::snprintf(error, errorSize, "cannot link %s: %s", linkPath, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

// Lowers priority_ to got when got is weaker, retrying the compare-exchange if another thread
// changed it meanwhile. Threads reporting real-time, raised and normal leave 0 (normal) in any
// order. The count rises last, so once Start sees three, the priority is final.
void BusServer::NotePriority(WirePriority got) {
  // The weakest of the serving threads' is the one that counts.
  int now = priority_.load();
  while (static_cast<int>(got) < now && !priority_.compare_exchange_weak(now, static_cast<int>(got))) {
  }
  ++threadsStarted_;
}

const char* BusServer::PriorityText() const {
  switch (static_cast<WirePriority>(priority_.load())) {
    case WirePriority::kRealTime: return "real-time priority";
    case WirePriority::kRaised: return "raised priority (nice -10)";
    case WirePriority::kNormal: break;
  }
  return "normal priority (no right to raise it: on a loaded machine replies may miss the bus limits)";
}

// Reads the output latches of PIO controller C. Select B alone gives port 1, A and C without B
// give port 2, and any other combination, including none or all three, gives 0.
int BusServer::SelectedPort() const {
  uint32_t out = platform::PioRead(&pio_, platform::kPioControllerC, platform::kPioODSR);
  const bool a = out & kSelectA, b = out & kSelectB, c = out & kSelectC;
  if (b && !a && !c) return 1;
  if (a && c && !b) return 2;
  return 0;
}

bool BusServer::Start(const Plant& plant, uint32_t seed, bool verbose, char* error,
                      size_t errorSize) {
  // State is reset before any check. Descriptors opened before a later failure stay open until
  // Stop or the destructor closes them.
  plant_ = plant;
  random_.seed(seed);
  verbose_ = verbose;
  stop_ = false;
  threadsStarted_ = 0;
  // Starts from the strongest, so NotePriority's minimum ends at the weakest thread.
  priority_ = static_cast<int>(WirePriority::kRealTime);
  if (platform::SiteRoot()[0] == '\0') {
    std::snprintf(error, errorSize, "SITE_ROOT is not set");
    return false;
  }
  if (platform::OpenPioPage(&pio_) != 0) {
    std::snprintf(error, errorSize, "cannot map the PIO page: %s", std::strerror(errno));
    return false;
  }
  // ttyS2 carries the sensor bus served by ServeBus, and ttyS1 the P-Bus served by ServePbus.
  if (!OpenLinkedPty("/dev/ttyS2", &master_, &slave_, slavePath_, sizeof slavePath_, linkPath_,
                     error, errorSize) ||
      !OpenLinkedPty("/dev/ttyS1", &pbusMaster_, &pbusSlave_, pbusSlavePath_,
                     sizeof pbusSlavePath_, pbusLinkPath_, error, errorSize)) {
    return false;
  }
  char directory[512];
  if (!platform::SitePath(kControlSocket, socketPath_)) {
    std::snprintf(error, errorSize, "site root path too long");
    return false;
  }
  ParentOf(socketPath_, directory, sizeof directory);
  platform::MakeDirectories(directory);
  struct sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (std::strlen(socketPath_) >= sizeof address.sun_path) {
    std::snprintf(error, errorSize, "control socket path too long: %s", socketPath_);
    return false;
  }
  std::strcpy(address.sun_path, socketPath_);
  // A socket file left from a previous run would make bind fail, so it is removed first.
  unlink(socketPath_);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0) {
    std::snprintf(error, errorSize, "control socket %s: %s", socketPath_, std::strerror(errno));
    return false;
  }
  // The read end sits in both pollers' sets; Stop writes one byte into it to end their waits.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::snprintf(error, errorSize, "pipe: %s", std::strerror(errno));
    return false;
  }
  busThread_ = std::thread([this] { ServeBus(); });
  linesThread_ = std::thread([this] { ServeLines(); });
  pbusThread_ = std::thread([this] { ServePbus(); });
  // Each thread notes its scheduling first thing: wait for the three (briefly).
  for (int turn = 0; turn < 1000 && threadsStarted_.load() < 3; ++turn) poll(nullptr, 0, 1);
  // Returns true even if fewer than three threads reported within about a second; PriorityText
  // then reflects only those that did.
  return true;
}

void BusServer::Stop() {
  stop_ = true;
  // ServeLines does not watch the pipe; it ends once its SimWaitForOutputChange wait returns and
  // it sees stop_.
  if (wake_[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
  }
  if (busThread_.joinable()) busThread_.join();
  if (linesThread_.joinable()) linesThread_.join();
  if (pbusThread_.joinable()) pbusThread_.join();
  // Each descriptor is set to -1 after closing, so a second Stop from the destructor closes
  // nothing twice.
  for (int* fd : {&master_, &slave_, &pbusMaster_, &pbusSlave_, &listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (linkPath_[0] != '\0') unlink(linkPath_);
  if (pbusLinkPath_[0] != '\0') unlink(pbusLinkPath_);
  pbusLinkPath_[0] = '\0';
  if (socketPath_[0] != '\0') unlink(socketPath_);
  linkPath_[0] = socketPath_[0] = '\0';
  platform::CloseHardwareMap(&pio_);
}

void BusServer::ServeLines() {
  NotePriority(TakeWirePriority());
  // seen carries the last sequence, so each wait returns on a later output change or at its limit,
  // and the lines are then driven again.
  uint32_t seen = 0;
  while (!stop_) {
    uint32_t sequence = platform::SimWaitForOutputChange(&pio_, seen, 50);
    seen = sequence;
    const int port = SelectedPort();
    bool present = false, shorted = false;
    if (port != 0) {
      std::lock_guard<std::mutex> hold(lock_);
      present = plant_.ports[port - 1].present;
      shorted = plant_.ports[port - 1].shorted;
    }
    // Both lines are active low. Presence pulls kPresentLine low, and a short signals a fault only
    // on a present string. Example: port 1 present and shorted clears both bits, while no selected
    // port leaves both high.
    uint32_t levels = kPresentLine | kFaultLine;  // pulled up: absent, no fault
    if (present) levels &= ~kPresentLine;
    if (present && shorted) levels &= ~kFaultLine;
    // Only the two masked bits are driven, tagged with the sequence just read.
    platform::SimDriveInputs(&pio_, platform::kPioControllerC, kPresentLine | kFaultLine, levels,
                             sequence);
  }
}

// The plant answers and the wire settings are copied under lock_, but the delay and write come
// after it is released, so WithPlant callers and the control socket are not held up by a reply's
// wait.
void BusServer::HandleFrame(const uint8_t* frame, size_t length) {
  const int port = SelectedPort();
  Reply reply;
  bool wireTime;
  uint32_t turnaround;
  {
    std::lock_guard<std::mutex> hold(lock_);
    AnswerFrame(&plant_, port, frame, length, &random_, &reply);
    wireTime = plant_.wireTime;
    turnaround = plant_.turnaroundMs;
  }
  if (verbose_) {
    std::printf("sitesim: port %d cmd 0x%02X addr %u -> %zu bytes\n", port, frame[kAtCommand],
                frame[kAtAddressLow], reply.length);
    std::fflush(stdout);
  }
  // A frame that gets no reply writes nothing and costs no delay.
  if (reply.length == 0) return;
  uint32_t delayMs = reply.delayMs;
  // Wire time adds the turnaround plus (request + reply bytes) × kBitsPerByte × 1000 / kBaud ms,
  // truncated. With 10 bits a byte at 9600 baud, 8 plus 12 bytes give 200000 / 9600 = 20 ms.
  // reply.delayMs applies either way.
  if (wireTime) {
    delayMs += turnaround +
               static_cast<uint32_t>((length + reply.length) * kBitsPerByte * 1000 / kBaud);
  }
  if (delayMs > 0) poll(nullptr, 0, static_cast<int>(delayMs));
  WriteAll(master_, reply.bytes, reply.length);
}

void BusServer::HandleControl(int listener) {
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  // A one-second receive limit keeps a silent client from stalling this thread, which also serves
  // the sensor bus.
  struct timeval limit = {1, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char line[256];
  size_t have = 0;
  // Reads until a newline, end of stream, an error or timeout, or 255 bytes, leaving room for the
  // terminator.
  while (have + 1 < sizeof line) {
    ssize_t n = read(connection, line + have, sizeof line - 1 - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (std::memchr(line, '\n', have) != nullptr) break;
  }
  line[have] = '\0';
  // Static, so it is shared; only ServeBus calls HandleControl, one connection at a time.
  static char answer[16384];
  {
    std::lock_guard<std::mutex> hold(lock_);
    HandleControlLine(&plant_, line, answer, sizeof answer);
  }
  WriteAll(connection, reinterpret_cast<const uint8_t*>(answer), std::strlen(answer));
  close(connection);
  // Present and fault levels may have changed: answer the lines again.
  platform::SimAnnounceOutputChange(&pio_);
}

void BusServer::HandlePbusFrame(const uint8_t* frame, size_t length) {
  PbusReply reply;
  bool wireTime;
  uint32_t turnaround;
  {
    std::lock_guard<std::mutex> hold(lock_);
    AnswerPbusFrame(&plant_.pbus, frame, length, &reply);
    wireTime = plant_.wireTime;
    turnaround = plant_.turnaroundMs;
  }
  if (verbose_) {
    std::printf("sitesim: P-Bus type %u addr %u cmd %u data %u -> %zu bytes\n",
                frame[pbus::kAtType], frame[pbus::kAtAddress], frame[pbus::kAtCommand],
                frame[pbus::kAtData], reply.length);
    std::fflush(stdout);
  }
  if (reply.length == 0) return;
  if (wireTime) {
    // The pty delivers the request at once: both directions' wire time is waited here.
    const uint32_t ms = turnaround + static_cast<uint32_t>((length + reply.length) * kBitsPerByte *
                                                           1000 / pbus::kBaud);
    poll(nullptr, 0, static_cast<int>(ms));
  }
  WriteAll(pbusMaster_, reply.bytes, reply.length);
}

void BusServer::ServePbus() {
  NotePriority(TakeWirePriority());
  uint8_t bytes[256];
  while (!stop_) {
    struct pollfd entries[2] = {{pbusMaster_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // While a frame is partly assembled the wait is 200 ms, and a timeout drops the fragment;
    // otherwise the 1 s wait only lets the loop re-check stop_.
    int ready = poll(entries, 2, pbusAssembler_.Partial() ? kQuietLineMs : 1000);
    // A poll error other than EINTR ends the thread.
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) {
      pbusAssembler_.Reset();
      continue;
    }
    if (entries[0].revents & POLLIN) {
      ssize_t n = read(pbusMaster_, bytes, sizeof bytes);
      for (ssize_t i = 0; i < n; ++i) {
        // Completed frames are answered inline, delay included, so further bytes from the same
        // read are assembled only after that reply is written.
        if (pbusAssembler_.Push(bytes[i])) HandlePbusFrame(pbusAssembler_.frame(), pbusAssembler_.length());
      }
      std::lock_guard<std::mutex> hold(lock_);
      // The assembler's rejected count is copied into the plant under lock_ after every read.
      plant_.pbus.rejected = pbusAssembler_.rejected();
    }
  }
}

void BusServer::ServeBus() {
  NotePriority(TakeWirePriority());
  uint8_t bytes[256];
  while (!stop_) {
    struct pollfd entries[3] = {{master_, POLLIN, 0}, {listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Same timing as the P-Bus loop: a sensor frame left incomplete for 200 ms is dropped.
    int ready = poll(entries, 3, assembler_.Partial() ? kQuietLineMs : 1000);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) {
      assembler_.Reset();
      continue;
    }
    if (entries[0].revents & POLLIN) {
      ssize_t n = read(master_, bytes, sizeof bytes);
      for (ssize_t i = 0; i < n; ++i) {
        if (assembler_.Push(bytes[i])) HandleFrame(assembler_.frame(), assembler_.length());
      }
    }
    // Control requests are served between frames on this thread, so they wait behind any reply
    // delay in progress.
    if (entries[1].revents & POLLIN) HandleControl(listener_);
  }
}

}  // namespace sim
