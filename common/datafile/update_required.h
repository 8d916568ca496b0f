// Whether a database file needs rewriting: the update-request words any daemon raises
// on the records and properties a file holds.
#pragma once

#include <cstdint>

// 0, or the first reason found: 1 an admittance measurement more than 1800 s old
// (its time is cleared), 10 string, 20 voltage, 30 current, 40 jar-voltage delta,
// 50 discharge current, 60 ripple current, 70 discharge status, 80 sensor
// communication; per jar 100 jar, 300 temperature, 400 voltage, 500 cell condition
// change, 600 electrolyte level. Always 0 while the database is being deleted, a
// discovery runs, the controller is not initialised, or the string is missing or
// being deleted.
int IsStringUpdateRequired(int stringNumber);
// The same while a discovery runs: main lets a discovery hold a write for one pass
// only, and writes everything pending when it ends.
int IsStringUpdatePending(int stringNumber);
// 1 when the virtual string at `row` or one of its seven properties asks for a write.
int IsVirtualStringUpdateRequired(uint16_t row);
int IsVirtualStringUpdatePending(uint16_t row);
// (writeNonvolatileDataFile set) + (usZulBatUpdateRequired set).
int IsMiscDataUpdateRequired();
