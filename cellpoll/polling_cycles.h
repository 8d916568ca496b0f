// How many polling cycles cellpoll has completed since start: the per-jar work
// (admittance, virtual strings) waits for the first few.
#pragma once

#include <cstdint>

// Completed cycles since start (saturating).
uint32_t PollingCycles();
// One more completed cycle; back to none at the start of polling.
void CountPollingCycle();
void ResetPollingCycles();
// Tests of the per-jar work that waits for the first cycles start past them.
void SetPollingCyclesForTest(uint32_t cycles);
