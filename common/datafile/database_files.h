// The controller's database files under /home/admin/data: "miscData.d" (controller
// settings, site record and the controller entity), "string%d.d" (one battery string
// with its jars and their properties) and "vstring%c.d" / "vstring%d.d" (combined and
// split virtual strings). A file is a 160-byte header followed by objects; see
// common/records/data_file_records.h for the framing.
//
// Files are replaced whole through a temporary file and a rename, so a crash or a
// power cut during a write leaves the previous complete file in place. A reader
// checks a whole file (every header code and, when the file carries it, the check
// over the object payloads: file_codec.h) before it loads any of it, and keeps
// values outside the ranges an SNMP SET accepts out of the records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/datafile/byte_stream.h"

// Stored versions of the objects (the analog property layout is version 1).
constexpr uint32_t kNonvolatileObjectVersion = 1;
constexpr uint32_t kSiteObjectVersion = 1;
constexpr uint32_t kEntityDataObjectVersion = 1;
constexpr uint32_t kEntityStatusObjectVersion = 2;
constexpr uint32_t kStringObjectVersion = 1;
constexpr uint32_t kJarObjectVersion = 2;
constexpr uint32_t kVirtualStringObjectVersion = 1;
constexpr uint32_t kAnalogObjectVersion = 1;
constexpr uint32_t kDiscreteObjectVersion = 2;
// Virtual string data objects carry this id whatever the entity.
constexpr uint32_t kVirtualStringObjectId = 15;
// Version and type of the miscData file's first segment.
constexpr uint32_t kMiscDataSegmentVersion = 2;

// File names ("string3.d", "vstringB.d", "vstring403.d"). false for a number outside
// the families (strings 1..18; combined 1..3 or 65..67; split above 99).
bool StringFileName(int stringNumber, char* name, size_t size);
bool VirtualStringFileName(int entityId, char* name, size_t size);

// Whole files. 0 or -1.
int WriteMiscDataFile();
int ReadMiscDataFile();
int WriteStringDataFile(int stringNumber);
int ReadStringDataFile(int stringNumber);
int WriteVirtualStringFile(int entityId);
int ReadVirtualStringFile(int entityId);

// The same as main loads them at start: a file that fails its checks is kept as
// "backup/<base>.bad1" (the last kKeptCorruptCopies of them) and the newest numbered
// backup that passes is loaded instead; -1 (keep the defaults) when none does. Every
// step is logged with the file's name.
int LoadMiscDataFile();
int LoadStringDataFile(int stringNumber);
int LoadVirtualStringFile(int entityId);

// The same from and to any byte stream (tests, the fuzz target, tools).
int WriteMiscDataTo(ByteSink& out);
int ReadMiscDataFrom(ByteSource& in);
int WriteStringDataTo(ByteSink& out, int stringNumber);
int ReadStringDataFrom(ByteSource& in, int stringNumber);
int WriteVirtualStringTo(ByteSink& out, int entityId);
int ReadVirtualStringFrom(ByteSource& in, int entityId);

// 1 when the file exists; 1 without looking while a controller reset is pending, so
// that nothing is rewritten during a reboot.
int DoesMiscDataFileExist();
int DoesStringFileExist(int stringNumber);
int DoesCombinedStringFileExist(int entityId);
int DoesSplitStringFileExist(int entityId);

// Deletion keeps the old file as a numbered backup (see file_ops.h).
int DeleteStringFile(int stringNumber);
int DeleteCombinedStringFile(int entityId);
int DeleteSplitStringFile(int entityId);
void DeleteAllCombinedStringFiles();
void DeleteAllSplitStringFiles();
