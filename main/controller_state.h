// Decisions of the controller loop that depend only on the shared words, kept apart
// from the loop so they can be checked without running it.
#pragma once

#include <cstdint>

struct CommonVolatileMemory;
struct CommonNonvolatileMemory;

constexpr int kRebootCountdownStart = 3;

// One pass of the reboot countdown. Returns the new countdown; sets *stopNow when
// this pass must tell every daemon to stop and write the files for the reboot.
int RebootCountdownStep(int countdown, bool resetRequested, bool* stopNow);

// The loop runs while no shutdown is requested, and one pass more while the reboot
// countdown stands at 1 (so the files are written twice with the others stopped).
bool ControllerLoopContinues(uint32_t shutdownRequest, int countdown);

// Sets usSiteControllerInitComplete once cellpoll, auxpoll and (when enabled) the
// thermal system have signalled. Returns true when it is set.
bool UpdateInitializationHandshake(CommonVolatileMemory* cvm, const CommonNonvolatileMemory* nvm);

// Controller status: 1 discharging, 2 major alarm, 3 minor alarm, 6 normal.
uint16_t ComputeControllerStatus(const CommonVolatileMemory* cvm);

// Reset accounting at start: counts a watchdog reset when the last run did not end
// in an orderly way, else marks this run as running.
void AccountForReset(CommonNonvolatileMemory* nvm, CommonVolatileMemory* cvm);
