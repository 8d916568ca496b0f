/*
 * Checks the bus pause once per turn: it clears the acknowledgement when no pause is asked, and
 * otherwise reports, acknowledges, counts and ends a pause that lasts too long.
 */
#include "common/daemon/bus_pause.h"

#include <cstdio>

#include "common/platform/board.h"

bool BusFree(const BusPauseRule& rule, uint8_t* blockWord, uint8_t* blockedWord,
             int* pausedTurns) {
  if (*blockWord == 0) {
    *blockedWord = 0;
    *pausedTurns = 0;
    return true;
  }
  // Widened to 64 bits before multiplying, so a large count cannot overflow; 25 turns of 200 ms
  // print 5.
  const int secondsPaused =
      static_cast<int>(static_cast<int64_t>(*pausedTurns) * rule.pausedTurnMs / 1000);
  std::printf(rule.pausedLine, secondsPaused);
  *blockedWord = 1;
  const int maxPausedTurns = static_cast<int>(rule.maxPauseMs / rule.pausedTurnMs);
  // With 10000 ms and 200 ms turns the limit is 50; the 51st paused turn clears the block word, so
  // the next turn finds the bus free.
  if (++*pausedTurns > maxPausedTurns) *blockWord = 0;
  if (rule.pausedTurnWaitMs > 0) platform::SleepMs(rule.pausedTurnWaitMs);
  return false;
}
