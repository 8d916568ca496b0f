/*
 * Turns the descriptor of a model object's property into calls that publish or unpublish its
 * record. Each call passes the record array only when its segment is attached. InitAnalog and
 * InitDiscrete locate the value by a byte offset from the start of the object segment.
 * RemoveAnalog and RemoveDiscrete unpublish a record and then reset it to a blank state.
 */
#include "common/model/property_publishing.h"

#include <cstring>

#include "common/property/properties.h"
#include "common/records/index_records.h"

namespace {

template <typename T>
T* Segment(T* const* array) {
  // A detached segment gives null, so the init calls receive no array and the remove calls stop
  // early.
  return SegmentAttached(*array) ? *array : nullptr;
}

}  // namespace

void InitAnalog(const AnalogPropertyDesc& desc, const OID& oid, uint16_t row, size_t recordSize,
                refKey ref) {
  // The offset is row * recordSize + desc.field. With 64-byte records, row 3 and a field at byte
  // 10 give 202.
  AnalogPropertyInit(&oid, Segment(desc.array), desc.key, row,
                     static_cast<int32_t>(row * recordSize + desc.field), ref, desc.enableBits,
                     desc.lolo, desc.lo, desc.hi, desc.hihi, desc.deadband, desc.trapText);
}

void InitDiscrete(const DiscretePropertyDesc& desc, const OID& oid, uint16_t row, size_t recordSize,
                  refKey ref) {
  DiscretePropertyInit(&oid, Segment(desc.array), desc.key, row,
                       static_cast<int32_t>(row * recordSize + desc.field), ref, desc.values,
                       desc.trapText);
}

void RemoveAnalog(AnalogProperties* const* array, uint16_t row) {
  AnalogProperties* records = Segment(array);
  if (records == nullptr) return;
  // The record is unpublished while it still holds its contents, and only then zeroed.
  AnalogPropertyRemove(&records[row]);
  std::memset(static_cast<void*>(&records[row]), 0, sizeof(records[row]));
  // After the memset the index row would read 0, a real table row, so it is set to kNoRow to mark
  // the record as holding none.
  records[row].usAnalogIndexRow = kNoRow;
}

void RemoveDiscrete(DiscreteProperties* const* array, uint16_t row) {
  DiscreteProperties* records = Segment(array);
  if (records == nullptr) return;
  DiscretePropertyRemove(&records[row]);
  std::memset(static_cast<void*>(&records[row]), 0, sizeof(records[row]));
  records[row].usDiscreteIndexRow = kNoRow;
}
