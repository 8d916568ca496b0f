// Monotonic time for timers and hold times, and sleeps. All timers are differences of
// 32-bit wrapping millisecond values, so compare with (now - start) >= span.
#pragma once

#include <cstdint>

// A replacement millisecond clock (tests); null restores the monotonic clock.
using TickSource = uint32_t (*)();
// Returns the source that was in force.
TickSource SetTickSource(TickSource source);

uint32_t get_ticks();  // milliseconds of the monotonic clock, wrapping
uint32_t get_ms();     // same as get_ticks
uint32_t get_sec();    // monotonic seconds (follows a replaced tick source)
uint64_t get_us();     // microseconds of the raw monotonic clock
uint32_t get_ns();     // nanoseconds of the monotonic clock, wrapping
uint32_t newGet_ns();  // nanosecond part of the raw monotonic clock

// Sleep the whole time, resuming after signals; return 1.
int msSleep(uint32_t ms);
int usSleep(uint32_t us);
// One sleep, not resumed after a signal; returns 0.
int nsSleep(uint32_t ns);
void sdelay(uint32_t ms);
