// The data files of the remote P-Bus units ("rim%d.d", "rom%d.d", "ccs%d.d", "ugm%d.d",
// "mbi%d.d": one per unit), of the battery banks ("bank%d.d") and of the controller's
// own inputs and outputs ("dranel.d"). They share the framing, property objects,
// atomic replacement, whole-file checks, payload check and recovery at start of the
// database files (database_files.h); the object tables of each kind are listed where
// unit_files.cc writes them. Unlike the battery files they work on the shared
// index tables and the remote-unit model directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/datafile/byte_stream.h"

// Object versions of these files.
constexpr uint32_t kRemoteUnitObjectVersion = 1;
constexpr uint32_t kBankObjectVersion = 1;
constexpr uint32_t kDranelObjectVersion = 1;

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

// Banks 1..16.
int CreateBank(int bank);
int IsBankUpdateRequired(int bank);
int DoesBankFileExist(int bank);
int WriteBankFile(int bank);
int ReadBankFile(int bank);
int LoadBankFile(int bank);
int WriteBankTo(ByteSink& out, int bank);
int ReadBankFrom(ByteSource& in, int bank);
void ReadAllBankFiles();
int WriteAllBankFiles();

// The controller's inputs, outputs and measurements, with the alarm settings of its
// eight jar voltages.
int IsDranelUpdateRequired();
int DoesDranelFileExist();
int WriteDranelFile();
int ReadDranelFile();
int LoadDranelFile();
int WriteDranelTo(ByteSink& out);
int ReadDranelFrom(ByteSource& in);
