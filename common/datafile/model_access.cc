/*
 * Supplies the default DataFileModel, whose function pointers go to the shared index tables and
 * the battery and virtual-string creators, and keeps a pointer to the model in use that
 * SetDataFileModel swaps. Virtual-string ids 65..67 are turned into rows 1..3 for lookup and
 * start-up, and substring ids above 99 take their jar count from the parent string.
 */
#include "common/datafile/model_access.h"

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/model/virtual_strings.h"

namespace {

// Combined virtual strings are kept under 1..3; their files and start-up use 65..67.
int VirtualStringIndex(int entityId) {
  // Only 65, 66 and 67 are shifted: 66 gives 2, while 5 stays 5 and 100 stays 100.
  return (entityId >= 65 && entityId <= 67) ? entityId - 64 : entityId;
}

uint16_t FindVirtualString(int e) {
  return FindIndexedRow(ptrZulBatVirtualStringIndex, VirtualStringIndex(e));
}
uint16_t FindEntity(int e) { return FindIndexedRow(ptrEntPhysicalTableIndex, e); }
uint16_t CreateStringRow(int s) { return CreateString(s); }
uint16_t CreateJarRow(int s, int j) { return CreateBattery(s, j, 0); }
uint16_t CreateVirtualStringRow(int e) { return CreateVirtualString(e); }

void InitFromParent(uint16_t row, int entityId) {
  // Ids above 99 are split into parent string and substring number; jarsPerSubstring stays 0 when
  // the parent has no row or the string segment is not attached.
  if (entityId > 99) {
    const int parent = entityId / kSubstringIdFactor;
    const int substring = entityId % kSubstringIdFactor;
    const uint16_t parentRow = StringRowOf(parent);
    int jarsPerSubstring = 0;
    if (parentRow != kNoRow && SegmentAttached(ptrZulBatStringObjects)) {
      jarsPerSubstring = ptrZulBatStringObjects[parentRow].ucZulBatStringJarsPerSubString;
    }
    InitializeVirtualString(row, entityId, 1, parent, substring, jarsPerSubstring);
  } else {
    // Plain virtual strings pass the shifted index with no parent, substring or jar count.
    InitializeVirtualString(row, VirtualStringIndex(entityId), 0, 0, 0, 0);
  }
}

const DataFileModel kDefaultModel = {StringRowOf,     JarRowOf,     FindVirtualString,
                                     FindEntity,      CreateStringRow, CreateJarRow,
                                     CreateVirtualStringRow, InitFromParent};
const DataFileModel* g_model = &kDefaultModel;

}  // namespace

const DataFileModel& DefaultDataFileModel() { return kDefaultModel; }
const DataFileModel& CurrentDataFileModel() { return *g_model; }

const DataFileModel* SetDataFileModel(const DataFileModel* model) {
  const DataFileModel* previous = g_model;
  // A null argument puts back kDefaultModel, so g_model is never null and CurrentDataFileModel can
  // dereference it without a check.
  g_model = model != nullptr ? model : &kDefaultModel;
  return previous;
}
