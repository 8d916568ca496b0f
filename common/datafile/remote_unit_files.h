// The data files of the remote P-Bus units ("rim%d.d", "rom%d.d", "ccs%d.d", "ugm%d.d",
// "mbi%d.d": one per unit). Framing, property objects, atomic replacement, whole-file
// checks, payload check and recovery at start are those of every data file
// (file_objects.h); the objects of each kind are listed where remote_unit_files.cc
// writes them. Unlike the battery files they work on the shared index tables and the
// remote-unit model directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/datafile/byte_stream.h"

constexpr uint32_t kRemoteUnitObjectVersion = 1;

// "rim1.d" ... "mbi4.d"; "unknown%d.d" for a number outside every unit range. false
// only when the name does not fit.
bool RemoteUnitFileName(int entity, char* name, size_t size);

// One unit's file. Reading creates the unit (and its members) first, so the file's
// settings land on the unit's records; a missing file is skipped quietly. 0 or -1.
// Load* are the reads main makes at start: a file that fails its checks is kept
// aside and the newest good backup loaded instead (database_files.h: LoadStringDataFile).
int WriteRemFile(int entity);
int ReadRemFile(int entity);
int LoadRemFile(int entity);
int WriteRemTo(ByteSink& out, int entity);
int ReadRemFrom(ByteSource& in, int entity);
int DoesRemFileExist(int entity);
// 1 when the unit or any member or property its file holds asks for a write.
int IsRemUpdateRequired(int entity);
// Start: every unit number's file (LoadRemFile), then the unit indexes sorted once.
void ReadAllRemFiles();
// Each main pass: the file of every unit that asks for it or has none yet. Returns
// the files written.
int WriteAllRemFiles();
// Each main pass: units marked for deletion are removed with their files (backed up).
int DeleteRequiredRemFiles();
