// How the data-file readers and writers reach the object tables: find the row of a
// string, jar, virtual string or entity, and create what a file brings that is not
// there yet. main uses the battery and virtual-string models; tests and the fuzz
// target put in simple tables of their own.
#pragma once

#include <cstdint>

struct DataFileModel {
  // Row of string s / jar (s, j) / virtual string E / entity e, or kNoRow.
  uint16_t (*findString)(int stringNumber);
  uint16_t (*findJar)(int stringNumber, int jarNumber);
  uint16_t (*findVirtualString)(int entityId);
  uint16_t (*findEntity)(int entityNumber);
  // Create when missing; the row or kNoRow.
  uint16_t (*createString)(int stringNumber);
  uint16_t (*createJar)(int stringNumber, int jarNumber);
  uint16_t (*createVirtualString)(int entityId);
  // After a virtual-string file is loaded: initialise it from its parent string.
  void (*initVirtualStringFromParent)(uint16_t row, int entityId);
};

// The model in use (the battery and virtual-string models unless replaced).
const DataFileModel& CurrentDataFileModel();
// Replaces the model (null restores the default); returns the previous one.
const DataFileModel* SetDataFileModel(const DataFileModel* model);
// The default, over the shared index tables and the models.
const DataFileModel& DefaultDataFileModel();
