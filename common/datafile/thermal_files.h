// The data files of the thermal-group feature: "thermalink.d" holds the system record
// and its status property, "group%d.d" (groups 1-6) a group record with its five
// properties and, for each probe it has, the probe record and its three properties.
// Same framing, atomic replacement and whole-file checks as the unit files
// (unit_files.h); objects in order as listed in thermal_files.cc.
#pragma once

#include "common/datafile/byte_stream.h"

constexpr uint32_t kThermalObjectVersion = 1;

// 1 when the thermal-group feature is switched on (usThermalinkActivated).
int CheckIfThermalinkActivated();

int WriteThermalinkSystemTo(ByteSink& out);
int ReadThermalinkSystemFrom(ByteSource& in);
int WriteThermalinkSystemFile();
int ReadThermalinkSystemFile();
int DoesThermalinkFileExist();

// Reading creates the group (and its probes) first, so the file's settings land on
// the records the model published. 0 or -1; a missing file is skipped quietly.
int WriteThermalinkGroupTo(ByteSink& out, int group);
int ReadThermalinkGroupFrom(ByteSource& in, int group);
int WriteThermalinkGroupFile(int group);
int ReadThermalinkGroupFile(int group);
int DoesGroupFileExist(int group);
// 1 when the group, a probe or one of their properties asks for a write.
int IsGroupUpdateRequired(int group);

// Start of monitoring: the system file, groups 1-6, then the indexes sorted.
void ReadAllThermalinkFiles();
// Each main pass: the system file and the group files that ask for it or are missing.
// Returns the files written.
int WriteAllThermalinkFiles();
