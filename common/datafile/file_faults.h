// Faults of data files that last: a directory or a FIFO where a file belongs, a
// file that cannot be replaced, a full partition. main retries on every pass; the
// fault is reported when it appears or changes and, with the number of failed
// attempts, when it ends, not on every retry.
#pragma once

#include <cstdint>

// Notes that `name` failed with `error`. true when this is news (the file was fine
// or failed otherwise before): the caller reports it then.
bool NoteFileFault(const char* name, int error);
// Notes that `name` works. The number of failed attempts of the fault it had (at
// least 1), or 0 when it had none: the caller reports the recovery then.
uint32_t ClearFileFault(const char* name);
// Forgets every fault (tests).
void ResetFileFaults();
