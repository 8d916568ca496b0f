// The data files of the battery banks ("bank%d.d", banks 1..16), built like every data
// file (file_objects.h). The bank itself is the model's (common/model/banks.h).
#pragma once

#include <cstdint>

#include "common/datafile/byte_stream.h"

constexpr uint32_t kBankObjectVersion = 1;

// 1 when the bank or its remaining-runtime property asks for a write; a bank not yet
// initialised is created first.
int IsBankUpdateRequired(int bank);
int DoesBankFileExist(int bank);
int WriteBankFile(int bank);
int ReadBankFile(int bank);
int LoadBankFile(int bank);
int WriteBankTo(ByteSink& out, int bank);
int ReadBankFrom(ByteSource& in, int bank);
void ReadAllBankFiles();
int WriteAllBankFiles();
