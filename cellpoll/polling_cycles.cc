/*
 * Holds the count of completed polling cycles in one file-local counter, which stops at the 32-bit
 * maximum instead of wrapping.
 */
#include "cellpoll/polling_cycles.h"

namespace {

uint32_t g_cycles = 0;

}  // namespace

uint32_t PollingCycles() { return g_cycles; }

void CountPollingCycle() {
  if (g_cycles < 0xFFFFFFFFu) ++g_cycles;
}

void ResetPollingCycles() { g_cycles = 0; }

void SetPollingCyclesForTest(uint32_t cycles) { g_cycles = cycles; }
