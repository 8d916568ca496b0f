// Faults of data files that last: a directory or a FIFO where a file belongs, a
// file that cannot be replaced. main retries on every pass; the fault is reported
// when it appears or changes and when it ends, not on every retry.
#pragma once

// Notes that `name` failed with `error`. true when this is news (the file was fine
// or failed otherwise before): the caller reports it then.
bool NoteFileFault(const char* name, int error);
// Notes that `name` works. true when it had a fault before: the caller reports the
// recovery then.
bool ClearFileFault(const char* name);
// Forgets every fault (tests).
void ResetFileFaults();
