// Text views of the battery model: a table of strings, jars and substrings with their
// readings, statuses and alarm states. The console dump prints inside the debug guard;
// the table writer also serves the sitestat tool. Both only read the database.
#pragma once

#include <cstdio>

#include "common/records/property_records.h"

// Short text of a property's alarm state: "ok", "HIHI", "HI", "LO", "LOLO", "MAJ",
// "MIN", or "--" for a property not set up. A trailing '*' marks a property that is
// set up but holds no table row (the property table was full).
const char* AnalogStateText(const AnalogProperties* record, char* text, int size);
const char* DiscreteStateText(const DiscreteProperties* record, char* text, int size);

// Writes the whole model (strings in walk order, each with its jars, then the
// substrings) to `out`. Returns the number of lines written.
int WriteBatteryModelTable(FILE* out);

// Writes the alarm settings of every string, jar and substring: one line per analog
// property (enable mask, HIHI, HI, LO, LOLO, deadband, in the value's units) and one
// per object for the alarm enables of its discrete properties (1 disabled, 2 major,
// 3 minor, by value). Returns the number of lines written.
int WriteAlarmSettingsTable(FILE* out);
// The same table on the console, only while the console-debug guard is free.
void DisplayBatteryModel();
