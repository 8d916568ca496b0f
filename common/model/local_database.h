// The whole shared database in ordinary process memory, for tests and benchmarks of
// the model code: every segment of the catalogue gets a zeroed, 8-byte aligned buffer
// hung on its pointer global, and the index tables are set up as the daemons do. The
// previous pointers come back when the object goes away. Not for daemons.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"

namespace model_test {

class LocalDatabase {
 public:
  LocalDatabase() {
    const CatalogueEntry* catalogue = nullptr;
    const int entries = SegmentCatalogue(&catalogue);
#define SITE_LOCAL_SEGMENT(type, name) Attach(&name, #name, catalogue, entries);
    SITE_SEGMENT_POINTERS(SITE_LOCAL_SEGMENT)
#undef SITE_LOCAL_SEGMENT
    InitSharedConstantMemory();
  }
  ~LocalDatabase() {
    for (Saved& saved : saved_) *saved.slot = saved.previous;
  }
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

 private:
  struct Saved {
    void** slot;
    void* previous;
  };

  // Index tables with two integer indexes; the property tables are OID-indexed.
  static uint8_t IndexCount(const std::string& name) {
    static const char* const kTwo[] = {
        "ptrEntPhysicalContainsTableIndex", "ptrZulBatBatteryIndex",
        "ptrZulBatVirtualBatteryIndex",     "ptrZulRaInputIndex",
        "ptrZulRaOutputIndex",              "ptrZulRaDeviceIndex",
        "ptrZulThermalinkTemperatureIndex", "ptrZulDranelJarIndex"};
    for (const char* two : kTwo) {
      if (name == two) return 2;
    }
    if (name == "ptrAnalogPropertyTable") return 0;
    if (name == "ptrDiscretePropertyTable" || name == "ptrCurrentAlarmTableIndex") return 3;
    return 1;
  }

  template <typename T>
  void Attach(T** pointer, const char* name, const CatalogueEntry* catalogue, int entries) {
    for (int i = 0; i < entries; ++i) {
      if (std::strcmp(catalogue[i].name, name) != 0) continue;
      buffers_.emplace_back(catalogue[i].size / sizeof(uint64_t) + 1, 0);
      saved_.push_back({reinterpret_cast<void**>(pointer), *pointer});
      *pointer = reinterpret_cast<T*>(buffers_.back().data());
      if constexpr (std::is_same<T, IndexColumn>::value) {
        const std::string text(name);
        const bool property = text == "ptrAnalogPropertyTable" ||
                              text == "ptrDiscretePropertyTable" ||
                              text == "ptrCurrentAlarmTableIndex";
        const uint16_t rows = static_cast<uint16_t>(
            (catalogue[i].size - sizeof(IndexColumn)) / sizeof(IndexRow));
        InitIndexColumn(*pointer, IndexCount(text), property ? oidIndex : integerIndex, rows);
      }
      return;
    }
  }

  std::vector<std::vector<uint64_t>> buffers_;
  std::vector<Saved> saved_;
};

}  // namespace model_test
