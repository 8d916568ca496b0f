// The bus pause: another process (main, a tool) sets a daemon's block word to have
// the bus to itself for a while. The daemon that owns the bus then skips its polling,
// says so on each paused turn, acknowledges with its blocked word, and lifts the pause
// itself once it has lasted maxPauseMs: a requester that died must not stop the bus
// for good.
#pragma once

#include <cstdint>

struct BusPauseRule {
  // printf format of the line of each paused turn, with the seconds paused (%d).
  const char* pausedLine;
  // The time one paused turn counts for, in milliseconds: the daemon's turn period,
  // or the wait of a paused turn (pausedTurnWaitMs) when that is what sets it.
  uint32_t pausedTurnMs;
  // The longest pause the daemon keeps, in milliseconds.
  uint32_t maxPauseMs;
  // An extra wait of each paused turn, in milliseconds (platform::SleepMs); 0: none.
  uint32_t pausedTurnWaitMs;
};

// One turn's look at the pause. True: no pause, the bus is the daemon's (the blocked
// word and the count cleared). False: paused; the line printed, the blocked word set,
// *pausedTurns counted, the block word cleared once the pause outlasts maxPauseMs,
// and the extra wait waited.
bool BusFree(const BusPauseRule& rule, uint8_t* blockWord, uint8_t* blockedWord,
             int* pausedTurns);
