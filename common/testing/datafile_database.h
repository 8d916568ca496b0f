// A database in ordinary memory for the data-file tests, the fuzz target and the
// file checker: every record array and property array the files touch, hung on the
// segment pointers for the object's lifetime, and a model whose rows are simple
// functions of the numbers (string s -> row s-1, jar (s, j) -> row (s-1)*40 + j-1,
// virtual strings in order of creation, entity 1 -> row 0). One at a time.
#pragma once

#include <cstdint>

#include "common/datafile/model_access.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/index_records.h"
#include "common/records/property_records.h"
#include "common/testing/local_segments.h"

namespace site_testing {

class DataFileDatabase {
 public:
  DataFileDatabase();
  ~DataFileDatabase();
  DataFileDatabase(const DataFileDatabase&) = delete;
  DataFileDatabase& operator=(const DataFileDatabase&) = delete;

  // Clears every record and forgets every object.
  void Clear();

  // The model this database answers with (rows as described above).
  static const DataFileModel& Model();

  static uint16_t StringRow(int s) { return static_cast<uint16_t>(s - 1); }
  static uint16_t JarRow(int s, int j) {
    return static_cast<uint16_t>((s - 1) * kMaxJarsPerString + (j - 1));
  }

  // Model state.
  bool stringExists[kMaxStrings] = {};
  bool jarExists[kMaxJars] = {};
  int virtualStrings[kMaxVirtualStrings] = {};  // entity id per row, 0 = free
  bool entityPresent = true;
  int createdVirtualStrings = 0;
  int parentInits = 0;

  CommonVolatileMemory* cvm = nullptr;
  CommonNonvolatileMemory* nvm = nullptr;
  ZulBatAgentDefinations* agent = nullptr;
  EntityPhyDefinations* entities = nullptr;
  ZulEntityStatusTableDefinations* entityStatus = nullptr;
  ZulBatStringDefinations* strings = nullptr;
  ZulBatJarDefinations* jars = nullptr;
  ZulBatJarBirthCertificateDefinations* birthCertificates = nullptr;
  ZulBatVirtualStringDefinations* vstrings = nullptr;

 private:
  LocalSegments segments_;
  const DataFileModel* previousModel_ = nullptr;
};

}  // namespace site_testing
