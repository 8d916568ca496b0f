/*
 * Stands in for the serial port through platform::SerialBackend: the functions in kBackend reach
 * the fake through Instance() at Open and through Of(line) after that. Flags tested with Has make
 * chosen steps fail. Write records what was sent and rewinds the scripted reply. BytesWaiting and
 * WaitForInput let the reply arrive in pieces into received_, and Read drains it.
 */
#include "common/testing/fake_serial_line.h"

#include <cerrno>
#include <cstdio>

namespace site_testing {
namespace {

// Serves the calls that report failure as -1 with errno, unlike those that return the error code.
int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

const platform::SerialBackend FakeSerialLine::kBackend = {
    Open, Close, ConfigureRaw, RequestRs485, SetBreak, BytesWaiting,
    WaitForInput, FlushInput, Write, Read};

void FakeSerialLine::Arrive() {
  if (replyAt_ >= reply_.size()) return;
  // A piece_ of 0 delivers the rest at once; otherwise each call moves at most piece_ bytes, so a
  // 10-byte reply with piece_ 4 arrives as 4, 4 and 2.
  size_t count = piece_ == 0 ? reply_.size() - replyAt_ : piece_;
  if (count > reply_.size() - replyAt_) count = reply_.size() - replyAt_;
  received_.insert(received_.end(), reply_.begin() + static_cast<long>(replyAt_),
                   reply_.begin() + static_cast<long>(replyAt_ + count));
  replyAt_ += count;
}

int FakeSerialLine::Open(platform::SerialLine* line, const char* path) {
  FakeSerialLine* fake = Instance();
  if (fake == nullptr) return ENODEV;
  if (fake->Has(kOpenFails)) return ENOENT;
  line->state = fake;
  fake->open_ = true;
  std::snprintf(fake->path_, sizeof fake->path_, "%s", path);
  // Each open starts a fresh record of written bytes.
  fake->written_.clear();
  return 0;
}

void FakeSerialLine::Close(platform::SerialLine* line) {
  Of(line).open_ = false;
  line->state = nullptr;
}

int FakeSerialLine::ConfigureRaw(platform::SerialLine* line, uint32_t baud, uint8_t vmin,
                                 uint8_t vtime, platform::SerialStep* failed) {
  FakeSerialLine& fake = Of(line);
  if (fake.Has(kConfigureFails)) {
    *failed = platform::SerialStep::kSetAttributes;
    return EIO;
  }
  fake.baud_ = baud;
  fake.vmin_ = vmin;
  fake.vtime_ = vtime;
  fake.received_.clear();
  return 0;
}

platform::LineRequest FakeSerialLine::RequestRs485(platform::SerialLine* line, uint32_t before,
                                                   uint32_t after) {
  FakeSerialLine& fake = Of(line);
  if (fake.Has(kRs485Refused)) return {EINVAL, false};
  // The second member marks the request as unsupported by the line, which keeps it apart from a
  // refusal.
  if (fake.Has(kRs485Unsupported)) return {ENOTTY, true};
  fake.rs485_ = true;
  fake.rs485Before_ = before;
  fake.rs485After_ = after;
  return {0, false};
}

platform::LineRequest FakeSerialLine::SetBreak(platform::SerialLine* line, bool on) {
  FakeSerialLine& fake = Of(line);
  if (fake.Has(kBreakRefused)) return {EIO, false};
  if (fake.Has(kBreakUnsupported)) return {ENOTTY, true};
  // breakChanges_ counts only real transitions, not repeated requests for the same state.
  if (fake.breakOn_ != on) ++fake.breakChanges_;
  fake.breakOn_ = on;
  return {0, false};
}

int FakeSerialLine::BytesWaiting(platform::SerialLine* line, int* count) {
  FakeSerialLine& fake = Of(line);
  if (fake.Has(kBytesWaitingFails)) return EIO;
  fake.Arrive();
  *count = static_cast<int>(fake.received_.size());
  return 0;
}

int FakeSerialLine::WaitForInput(platform::SerialLine* line, uint32_t timeoutMs) {
  FakeSerialLine& fake = Of(line);
  // The wait is counted and its timeout noted before the failure check, so failed waits are
  // counted too.
  ++fake.waits_;
  fake.lastWaitMs_ = timeoutMs;
  if (fake.Has(kWaitFails)) return Fail(EIO);
  fake.Arrive();
  return fake.received_.empty() ? 0 : 1;
}

int FakeSerialLine::FlushInput(platform::SerialLine* line) {
  FakeSerialLine& fake = Of(line);
  if (fake.Has(kFlushFails)) return EIO;
  fake.received_.clear();
  return 0;
}

ssize_t FakeSerialLine::Write(platform::SerialLine* line, const uint8_t* bytes, size_t length) {
  FakeSerialLine& fake = Of(line);
  ++fake.writes_;
  if (fake.Has(kWriteFails)) return Fail(EIO);
  // A short write keeps all but the last byte and reports the smaller count.
  if (fake.Has(kShortWrite) && length > 0) --length;
  fake.written_.insert(fake.written_.end(), bytes, bytes + length);
  // The far end answers what it was sent.
  fake.replyAt_ = 0;
  return static_cast<ssize_t>(length);
}

ssize_t FakeSerialLine::Read(platform::SerialLine* line, uint8_t* bytes, size_t room) {
  FakeSerialLine& fake = Of(line);
  if (fake.Has(kReadFails)) return Fail(EIO);
  // Copies at most room bytes in arrival order and removes them, leaving the rest for the next
  // read.
  size_t count = fake.received_.size() < room ? fake.received_.size() : room;
  for (size_t i = 0; i < count; ++i) bytes[i] = fake.received_[i];
  fake.received_.erase(fake.received_.begin(),
                       fake.received_.begin() + static_cast<long>(count));
  return static_cast<ssize_t>(count);
}

}  // namespace site_testing
