/*
 * Builds the whole database in local memory. The constructor runs Attach for each segment pointer
 * listed by SITE_SEGMENT_POINTERS. Attach finds that pointer's name in the catalogue and hangs an
 * owned, zeroed buffer of the catalogued size on it. For index columns it also sets the row
 * capacity, index count and index type. Shared constant memory is set up last, after every segment
 * exists.
 */
#include "common/testing/local_database.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace site_testing {
namespace {

// Index tables with two integer indexes; the property tables are OID-indexed.
uint8_t IndexCount(const std::string& name) {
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
void Attach(LocalSegments& segments, T** pointer, const char* name,
            const CatalogueEntry* catalogue, int entries) {
  for (int i = 0; i < entries; ++i) {
    // A name absent from the catalogue gets no memory and keeps its old pointer.
    if (std::strcmp(catalogue[i].name, name) != 0) continue;
    T* memory = segments.Allocate(pointer, catalogue[i].size);
    if constexpr (std::is_same<T, IndexColumn>::value) {
      const std::string text(name);
      const bool property = text == "ptrAnalogPropertyTable" ||
                            text == "ptrDiscretePropertyTable" ||
                            text == "ptrCurrentAlarmTableIndex";
      // Rows are whatever fits after the column header, so a size of header plus 40 rows gives 40
      // rows.
      const uint16_t rows =
          static_cast<uint16_t>((catalogue[i].size - sizeof(IndexColumn)) / sizeof(IndexRow));
      InitIndexColumn(memory, IndexCount(text), property ? oidIndex : integerIndex, rows);
    }
    return;
  }
}

}  // namespace

LocalDatabase::LocalDatabase() {
  const CatalogueEntry* catalogue = nullptr;
  const int entries = SegmentCatalogue(&catalogue);
#define SITE_LOCAL_SEGMENT(type, name) Attach(segments_, &name, #name, catalogue, entries);
  SITE_SEGMENT_POINTERS(SITE_LOCAL_SEGMENT)
#undef SITE_LOCAL_SEGMENT
  InitSharedConstantMemory();
}

}  // namespace site_testing
