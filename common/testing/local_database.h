// The whole shared database in ordinary process memory, for tests and benchmarks of
// the model code: every segment of the catalogue gets a zeroed, 8-byte aligned buffer
// hung on its pointer, and the index tables are set up as the daemons do. The previous
// pointers come back when the object goes away.
#pragma once

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "common/testing/local_segments.h"

namespace site_testing {

class LocalDatabase {
 public:
  LocalDatabase();
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

 private:
  LocalSegments segments_;
};

}  // namespace site_testing
