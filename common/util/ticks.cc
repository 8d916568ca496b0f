/*
 * Provides monotonic readings in milliseconds, seconds and finer units, plus sleeps. A replaceable
 * tick source held in g_source feeds get_ticks, get_ms and get_sec, so tests can drive timers. The
 * microsecond and nanosecond readings always use the real clocks.
 */
#include "common/util/ticks.h"

#include <cerrno>
#include <ctime>

namespace {

TickSource g_source = nullptr;

timespec Now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

uint32_t MonotonicMs() {
  const timespec now = Now(CLOCK_MONOTONIC);
  // The 64-bit result is cut to 32 bits, so the value wraps about every 49.7 days; timers must
  // subtract.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void SleepFully(uint64_t ns) {
  timespec request{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace

TickSource SetTickSource(TickSource source) {
  const TickSource previous = g_source;
  g_source = source;
  return previous;
}

uint32_t get_ticks() { return g_source != nullptr ? g_source() : MonotonicMs(); }
uint32_t get_ms() { return get_ticks(); }

uint32_t get_sec() {
  // Dividing the replaced milliseconds keeps seconds in step with get_ticks; for example, 6500
  // gives 6.
  if (g_source != nullptr) return g_source() / 1000u;
  return static_cast<uint32_t>(Now(CLOCK_MONOTONIC).tv_sec);
}

uint64_t get_us() {
  const timespec now = Now(CLOCK_MONOTONIC_RAW);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint32_t get_ns() {
  const timespec now = Now(CLOCK_MONOTONIC);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                               static_cast<uint64_t>(now.tv_nsec));
}

uint32_t newGet_ns() { return static_cast<uint32_t>(Now(CLOCK_MONOTONIC_RAW).tv_nsec); }

int msSleep(uint32_t ms) {
  SleepFully(static_cast<uint64_t>(ms) * 1000000u);
  return 1;
}

int usSleep(uint32_t us) {
  SleepFully(static_cast<uint64_t>(us) * 1000u);
  return 1;
}

int nsSleep(uint32_t ns) {
  timespec request{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  nanosleep(&request, nullptr);
  return 0;
}

void sdelay(uint32_t ms) { msSleep(ms); }
