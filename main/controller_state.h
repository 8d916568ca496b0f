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

// A setup file applied whose data files cannot be written: restarting would bring the
// former configuration back from the files, so the restart is held while main keeps
// running on the new one and retries the writes.
enum class SetupStore : uint8_t { kIdle, kHolding };
enum class SetupStoreStep : uint8_t {
  kNothing,
  kHold,             // withdraw the restart, say why once
  kStored,           // the files are written at last: restart now
  kRestartOnFormer,  // a restart asked for while held: it goes ahead, on the files as they are
};

// One pass. atRestart: the reboot countdown has just ended.
SetupStoreStep NextSetupStoreStep(SetupStore* state, bool setupApplied, bool filesUnwritten,
                                  bool atRestart);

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
