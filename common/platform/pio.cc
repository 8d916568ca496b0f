/*
 * Gives PIO register access: writes go through the current platform's hook, while reads take the
 * word straight from the mapped page. On a simulated page a handshake uses two words at the top of
 * the page. The daemon increments the output sequence after changes and wakes waiters. The
 * simulator waits for a new sequence, writes input levels into PDSR and stores the sequence it
 * answered. Before sampling, the daemon waits until the answer equals the sequence, or for
 * kSimAnswerWaitMs. An answer word of 0 means no simulator ever answered.
 */
#include "common/platform/pio.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "common/platform/platform.h"

namespace platform {
namespace {

// Drops const and volatile so the word can be passed to the atomic builtins and the futex call.
uint32_t* Word(const Hardware_Map* map, uint32_t byteOffset) {
  return const_cast<uint32_t*>(HardwareRegister(map, byteOffset));
}

// The page is shared between processes, so the futex must not be process-private.
void FutexWake(uint32_t* word) {
  // 0x7FFFFFFF wakes every waiter on the word.
  syscall(SYS_futex, word, FUTEX_WAKE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

// FUTEX_WAIT returns at once if the word no longer equals `expected`, so a change between the
// caller's load and the wait is not missed. The timeout is relative.
void FutexWait(uint32_t* word, uint32_t expected, uint32_t timeoutMs) {
  struct timespec wait;
  wait.tv_sec = timeoutMs / 1000;
  wait.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
  syscall(SYS_futex, word, FUTEX_WAIT, expected, &wait, nullptr, 0);
}

uint64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds on the monotonic clock, so deadlines are not moved by wall clock changes.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

int OpenPioPage(Hardware_Map* map) { return OpenHardwareMap(map, kPioPagePhysical); }

void PioWrite(const Hardware_Map* map, uint32_t controller, uint32_t reg, uint32_t mask) {
  if (!HardwareMapOpen(map)) return;
  CurrentPlatform().pioWrite(map, controller, reg, mask);
}

uint32_t PioRead(const Hardware_Map* map, uint32_t controller, uint32_t reg) {
  if (!HardwareMapOpen(map)) return 0;
  // The offset is controller plus register: controller C's PDSR is 0x800 + 0x3C = 0x83C, which is
  // word 0x20F.
  return *HardwareRegister(map, controller + reg);
}

void PioOutputsChanged(const Hardware_Map* map) {
  if (!HardwareMapOpen(map)) return;
  CurrentPlatform().pioOutputsChanged(map);
}

uint32_t PioReadPulledUpInputs(const Hardware_Map* map, uint32_t controller, uint32_t mask) {
  // On a closed map every pulled-up input reads high.
  if (!HardwareMapOpen(map)) return mask;
  // When the platform reports its inputs undriven, the pull-ups decide and every masked bit reads
  // high.
  if (!CurrentPlatform().pioInputsDriven(map)) return mask;
  return PioRead(map, controller, kPioPDSR) & mask;
}

void SimAnnounceOutputChange(const Hardware_Map* map) {
  if (!HardwareMapOpen(map)) return;
  uint32_t* sequence = Word(map, kSimOutputSequence);
  // Atomic, because the daemon and the simulator may both announce on the same shared word.
  uint32_t next = __atomic_add_fetch(sequence, 1, __ATOMIC_SEQ_CST);
  // 0 means "never answered" to the reader: skip it on wrap-around.
  if (next == 0) __atomic_add_fetch(sequence, 1, __ATOMIC_SEQ_CST);
  FutexWake(sequence);
}

bool SimAwaitInputAnswer(const Hardware_Map* map) {
  if (!HardwareMapOpen(map)) return false;
  uint32_t* answer = Word(map, kSimInputAnswer);
  uint32_t* sequence = Word(map, kSimOutputSequence);
  // If nothing was ever answered there is no one to wait for, so this returns without delay.
  if (__atomic_load_n(answer, __ATOMIC_SEQ_CST) == 0) return false;  // no simulator
  const uint64_t deadline = NowMs() + kSimAnswerWaitMs;
  for (;;) {
    uint32_t seen = __atomic_load_n(answer, __ATOMIC_SEQ_CST);
    // The change is answered once the stored answer equals the current sequence.
    if (seen == __atomic_load_n(sequence, __ATOMIC_SEQ_CST)) break;
    uint64_t now = NowMs();
    if (now >= deadline) break;  // simulator gone or slow: read what is there
    // Sleeps on the answer word until it moves from `seen`, a wake arrives, or the remaining time
    // runs out.
    FutexWait(answer, seen, static_cast<uint32_t>(deadline - now));
  }
  return true;
}

uint32_t SimWaitForOutputChange(const Hardware_Map* map, uint32_t seen, uint32_t timeoutMs) {
  if (!HardwareMapOpen(map)) return seen;
  uint32_t* sequence = Word(map, kSimOutputSequence);
  uint32_t now = __atomic_load_n(sequence, __ATOMIC_SEQ_CST);
  // A change made since `seen` is returned without waiting.
  if (now != seen) return now;
  FutexWait(sequence, seen, timeoutMs);
  return __atomic_load_n(sequence, __ATOMIC_SEQ_CST);
}

void SimDriveInputs(const Hardware_Map* map, uint32_t controller, uint32_t mask, uint32_t levels,
                    uint32_t sequence) {
  if (!HardwareMapOpen(map)) return;
  uint32_t* pins = Word(map, controller + kPioPDSR);
  uint32_t old = __atomic_load_n(pins, __ATOMIC_SEQ_CST);
  uint32_t wanted;
  // Compare-and-swap replaces only the masked bits without losing concurrent updates to other
  // pins. With old 1010, mask 0011 and levels 0001, the result is 1001.
  do {
    wanted = (old & ~mask) | (levels & mask);
  } while (!__atomic_compare_exchange_n(pins, &old, wanted, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  uint32_t* answer = Word(map, kSimInputAnswer);
  // Never publish 0: it means "no simulator".
  __atomic_store_n(answer, sequence == 0 ? 1u : sequence, __ATOMIC_SEQ_CST);
  FutexWake(answer);
}

}  // namespace platform
