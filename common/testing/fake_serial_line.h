// A serial line in memory for tests: while a FakeSerialLine lives, the platform's serial
// backend is this byte queue. The test queues what the far end sends, reads back what
// was written, and puts named faults on the line (a failed write, a wait that fails, a
// driver without break, ...). No device, no pseudo-terminal, no waiting: a reply that
// is not queued is a time-out at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/platform/platform.h"
#include "common/platform/serial_line.h"

namespace site_testing {

// Each fault stays on the line until cleared.
enum LineFault : uint32_t {
  kOpenFails = 1u << 0,          // open: ENOENT
  kConfigureFails = 1u << 1,     // the attributes cannot be set: EIO
  kRs485Refused = 1u << 2,       // the driver refuses RS-485 mode: EINVAL, a fault
  kRs485Unsupported = 1u << 3,   // a stand-in line without RS-485 mode: ENOTTY
  kBreakRefused = 1u << 4,       // the driver refuses the break: EIO, a fault
  kBreakUnsupported = 1u << 5,   // a stand-in line without break: ENOTTY
  kFlushFails = 1u << 6,         // EIO
  kWriteFails = 1u << 7,         // EIO
  kShortWrite = 1u << 8,         // the last byte is not taken
  kWaitFails = 1u << 9,          // the wait for input fails: EIO
  kBytesWaitingFails = 1u << 10, // EIO
  kReadFails = 1u << 11,         // EIO
};

class FakeSerialLine {
 public:
  // Installs the current platform with this line as its serial backend, until the fake
  // goes (fakes nest: the one before comes back).
  FakeSerialLine()
      : previous_(&platform::CurrentPlatform()), previousLine_(Instance()), platform_(*previous_) {
    platform_.serial = &kBackend;
    Instance() = this;
    platform::UsePlatformForTest(&platform_);
  }
  ~FakeSerialLine() {
    platform::UsePlatformForTest(previous_);
    Instance() = previousLine_;
  }
  FakeSerialLine(const FakeSerialLine&) = delete;
  FakeSerialLine& operator=(const FakeSerialLine&) = delete;

  // The platform in use while the fake lives (a test may change its settings).
  platform::Platform& Platform() { return platform_; }

  void Inject(uint32_t faults) { faults_ |= faults; }
  void Clear(uint32_t faults) { faults_ &= ~faults; }

  // Bytes the far end has already sent (still unread on the line).
  void Feed(const std::vector<uint8_t>& bytes) {
    received_.insert(received_.end(), bytes.begin(), bytes.end());
  }
  // The far end's answer to each write from now on (empty: it stays silent). It arrives
  // `piece` bytes at each look at the line (a wait or a count of waiting bytes); 0 = all
  // at the first look.
  void AnswerEachWrite(const std::vector<uint8_t>& bytes, size_t piece = 0) {
    reply_ = bytes;
    replyAt_ = bytes.size();
    piece_ = piece;
  }

  bool IsOpen() const { return open_; }
  const char* OpenedPath() const { return path_; }
  uint32_t Baud() const { return baud_; }
  uint8_t Vmin() const { return vmin_; }
  uint8_t Vtime() const { return vtime_; }
  bool Rs485Requested() const { return rs485_; }
  uint32_t Rs485DelayBefore() const { return rs485Before_; }
  uint32_t Rs485DelayAfter() const { return rs485After_; }
  bool BreakOn() const { return breakOn_; }
  int BreakChanges() const { return breakChanges_; }
  // Everything written since the line was opened, in order.
  const std::vector<uint8_t>& Written() const { return written_; }
  int Writes() const { return writes_; }
  int Waits() const { return waits_; }
  uint32_t LastWaitMs() const { return lastWaitMs_; }

 private:
  static FakeSerialLine*& Instance() {
    static FakeSerialLine* instance = nullptr;
    return instance;
  }
  static FakeSerialLine& Of(platform::SerialLine* line) {
    return *static_cast<FakeSerialLine*>(line->state);
  }
  bool Has(uint32_t fault) const { return (faults_ & fault) != 0; }

  // One more piece of the pending reply reaches the line.
  void Arrive();

  // The backend's functions.
  static int Open(platform::SerialLine* line, const char* path);
  static void Close(platform::SerialLine* line);
  static int ConfigureRaw(platform::SerialLine* line, uint32_t baud, uint8_t vmin, uint8_t vtime,
                          platform::SerialStep* failed);
  static platform::LineRequest RequestRs485(platform::SerialLine* line, uint32_t before,
                                            uint32_t after);
  static platform::LineRequest SetBreak(platform::SerialLine* line, bool on);
  static int BytesWaiting(platform::SerialLine* line, int* count);
  static int WaitForInput(platform::SerialLine* line, uint32_t timeoutMs);
  static int FlushInput(platform::SerialLine* line);
  static ssize_t Write(platform::SerialLine* line, const uint8_t* bytes, size_t length);
  static ssize_t Read(platform::SerialLine* line, uint8_t* bytes, size_t room);
  static const platform::SerialBackend kBackend;

  const platform::Platform* previous_;
  FakeSerialLine* previousLine_;
  platform::Platform platform_;
  uint32_t faults_ = 0;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> reply_;
  size_t replyAt_ = 0;  // bytes of the answer on the line so far
  size_t piece_ = 0;
  std::vector<uint8_t> written_;
  bool open_ = false;
  char path_[128] = "";
  uint32_t baud_ = 0;
  uint8_t vmin_ = 0;
  uint8_t vtime_ = 0;
  bool rs485_ = false;
  uint32_t rs485Before_ = 0;
  uint32_t rs485After_ = 0;
  bool breakOn_ = false;
  int breakChanges_ = 0;
  int writes_ = 0;
  int waits_ = 0;
  uint32_t lastWaitMs_ = 0;
};

}  // namespace site_testing
