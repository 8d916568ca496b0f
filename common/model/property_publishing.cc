#include "common/model/property_publishing.h"

#include <cstring>

#include "alarm/properties.h"
#include "common/db/index_records.h"

namespace {

template <typename T>
T* Segment(T* const* array) {
  return SegmentAttached(*array) ? *array : nullptr;
}

}  // namespace

void InitAnalog(const AnalogSpec& spec, const OID& oid, uint16_t row, size_t recordSize,
                refKey ref) {
  AnalogPropertyInit(&oid, Segment(spec.array), spec.key, row,
                     static_cast<int32_t>(row * recordSize + spec.field), ref, spec.enableBits,
                     spec.lolo, spec.lo, spec.hi, spec.hihi, spec.deadband, spec.trapText);
}

void InitDiscrete(const DiscreteSpec& spec, const OID& oid, uint16_t row, size_t recordSize,
                  refKey ref) {
  DiscretePropertyInit(&oid, Segment(spec.array), spec.key, row,
                       static_cast<int32_t>(row * recordSize + spec.field), ref, spec.values,
                       spec.trapText);
}

void RemoveAnalog(AnalogProperties* const* array, uint16_t row) {
  AnalogProperties* records = Segment(array);
  if (records == nullptr) return;
  AnalogPropertyRemove(&records[row]);
  std::memset(static_cast<void*>(&records[row]), 0, sizeof(records[row]));
  records[row].usAnalogIndexRow = kNoRow;
}

void RemoveDiscrete(DiscreteProperties* const* array, uint16_t row) {
  DiscreteProperties* records = Segment(array);
  if (records == nullptr) return;
  DiscretePropertyRemove(&records[row]);
  std::memset(static_cast<void*>(&records[row]), 0, sizeof(records[row]));
  records[row].usDiscreteIndexRow = kNoRow;
}
