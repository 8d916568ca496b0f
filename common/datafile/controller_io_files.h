// The data file of the controller's own inputs, outputs and measurements ("dranel.d"),
// with the alarm settings of its eight jar voltages; built like every data file
// (file_objects.h).
#pragma once

#include <cstdint>

#include "common/datafile/byte_stream.h"

constexpr uint32_t kDranelObjectVersion = 1;

int IsDranelUpdateRequired();
int DoesDranelFileExist();
int WriteDranelFile();
int ReadDranelFile();
int LoadDranelFile();
int WriteDranelTo(ByteSink& out);
int ReadDranelFrom(ByteSource& in);
