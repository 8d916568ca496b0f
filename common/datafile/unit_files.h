// The data files of the remote units, the banks and the controller's I/O, for the
// callers that handle all three (main's pass, the tools); a bank is created in the model.
#pragma once

#include "common/datafile/bank_files.h"
#include "common/datafile/controller_io_files.h"
#include "common/datafile/remote_unit_files.h"
#include "common/model/banks.h"
