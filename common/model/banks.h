// Battery banks 1..16: a bank comes into being when a string names it.
#pragma once

// Creates bank `bank` (1..16), or refreshes it when it exists: first-time defaults,
// its remaining-runtime property published. Returns the bank row, or kNoRow.
int CreateBank(int bank);
