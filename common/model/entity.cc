/*
 * Builds and fills the entity records held in shared segments. CreateEntity adds an entity row and
 * a containment row under the controller entity, then writes container defaults and returns the
 * row. InitEntityObject and InitEntityExtensionAlarms take that row: the first fills maker, model
 * and alias once per record, and the second resets the matching status record and registers two
 * discrete properties that find their values by byte offset into the status table.
 * SiteNameAndLocation reads the site name from entity 1's alias and the location from the agent
 * record.
 */
#include "common/model/entity.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/property/properties.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/status_codes.h"
#include "common/util/text.h"

namespace {

// Gives null when the segment is not attached or the row is past kMaxEntities, so callers never
// index outside the record array.
EntityPhyDefinations* EntityRecord(uint16_t row) {
  if (!SegmentAttached(ptrEntityPhyObjects) || row >= kMaxEntities) return nullptr;
  return &ptrEntityPhyObjects[row];
}

// The entity's OID is a fixed prefix with the status column and the entity index appended as the
// last two arcs.
OID EntityStatusOid(uint16_t column, uint16_t entityIndex) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 2, 1, 1, 1, 1, column, entityIndex});
}

}  // namespace

uint16_t CreateEntity(uint16_t entityIndex, const char* description) {
  const int16_t entity[1] = {static_cast<int16_t>(entityIndex)};
  // Adding an index that is already present gives back its existing row without adding another, so
  // calling this twice for the same entity is harmless.
  const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, entity, active);
  if (row == kNoRow) return kNoRow;
  const int16_t containment[2] = {kControllerEntity, static_cast<int16_t>(entityIndex)};
  // The result is not checked: the record is still filled when the containment row cannot be
  // added.
  EntityAdd(ptrEntPhysicalContainsTableIndex, containment, active);
  EntityPhyDefinations* record = EntityRecord(row);
  if (record == nullptr) return kNoRow;
  // A null or empty description keeps the text already stored, so a later call with "" leaves an
  // earlier description in place.
  if (description != nullptr && description[0] != '\0') {
    CopyText(record->entPhysicalDescr, description);
  }
  // Integer division rounds the index down to its hundred: 234 gives 200, 105 gives 100, and 1
  // gives 0.
  record->entPhysicalContainedIn = static_cast<uint16_t>(entityIndex / 100 * 100);
  record->entPhysicalClass = kEntityClassContainer;
  record->entPhysicalParentRelPos = 1;
  record->entPhysicalIsFRU = 1;
  return row;
}

int InitEntityObject(uint16_t row, uint16_t entityIndex, const char* model, uint16_t entityClass) {
  if (row == kNoRow) return 0;
  EntityPhyDefinations* record = EntityRecord(row);
  // An already initialised record is left untouched, so an alias set later by an operator survives
  // another call.
  if (record == nullptr || record->usEntityPhysicalInitialized == kEntityPhysicalReady) return 0;
  CopyText(record->entPhysicalMfgName, kEntityManufacturer);
  CopyText(record->entPhysicalModelName, model);
  // Zero means keep the index already stored in the record.
  if (entityIndex != 0) record->usEntPhysicalIndex = entityIndex;
  record->entPhysicalClass = entityClass;
  CopyText(record->entPhysicalAlias, model);
  record->usEntPhysicalUpdateRequired = 0;
  record->usEntityPhysicalInitialized = kEntityPhysicalReady;
  return 1;
}

int InitEntityExtensionAlarms(uint16_t entityIndex, uint16_t row, const char* name) {
  // The int return carries kNoRow for a missing row, an out-of-range row or an unattached status
  // segment; no status field is touched in those cases.
  if (row == kNoRow || row >= kMaxEntities || !SegmentAttached(ptrZulEntityStatusTableObjects)) {
    return kNoRow;
  }
  ZulEntityStatusTableDefinations& status = ptrZulEntityStatusTableObjects[row];
  status.zulEntityComStatus = kComNormal;
  status.sequentialErrors = 0;
  status.usZulEntityStatusInitialized = kEntityStatusReady;

  // A null name becomes empty so the snprintf calls below always get a valid string.
  if (name == nullptr) name = "";
  // Offsets inside the entity status table, the object table of refEntStat.
  const int32_t recordOffset = static_cast<int32_t>(row * sizeof(ZulEntityStatusTableDefinations));
  char trapText[64];

  // Output is cut to 63 characters plus the terminator when the name is long.
  snprintf(trapText, sizeof(trapText), "%s Communications", name);
  OID oid = EntityStatusOid(kEntityComStatusColumn, entityIndex);
  // A null property segment is passed when that segment is not attached.
  DiscretePropertyInit(
      &oid, SegmentAttached(ptrZulEntityComStatusDP) ? ptrZulEntityComStatusDP : nullptr,
      kEntityComStatusKey, row,
      recordOffset +
          static_cast<int32_t>(offsetof(ZulEntityStatusTableDefinations, zulEntityComStatus)),
      refEntStat, 3, trapText);

  snprintf(trapText, sizeof(trapText), "%s Composite Alarm", name);
  oid = EntityStatusOid(kEntityCompositeStatusColumn, entityIndex);
  DiscretePropertyInit(
      &oid,
      SegmentAttached(ptrZulEntityCompositeStatusDP) ? ptrZulEntityCompositeStatusDP : nullptr,
      kEntityCompositeStatusKey, row,
      recordOffset +
          static_cast<int32_t>(offsetof(ZulEntityStatusTableDefinations, zulEntityCompositeStatus)),
      refEntStat, 2, trapText);
  return 0;
}

// Both buffers are emptied first so the caller gets "" on every early return; both need room for
// at least one byte.
void SiteNameAndLocation(char* name, size_t nameSize, char* location, size_t locationSize) {
  name[0] = '\0';
  location[0] = '\0';
  if (SegmentAttached(ptrZulBatAgentObjects)) {
    const ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
    // The precision from strnlen stops the read at the end of the field even if the stored text is
    // not terminated.
    std::snprintf(location, locationSize, "%.*s",
                  static_cast<int>(strnlen(agent.cZulBatLocation, sizeof agent.cZulBatLocation)),
                  agent.cZulBatLocation);
  }
  if (!SegmentAttached(ptrEntPhysicalTableIndex) || !SegmentAttached(ptrEntityPhyObjects)) return;
  // The site is the entity whose index is 1; its alias supplies the name.
  const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, 1);
  if (row == kNoRow || row >= kMaxEntities) return;
  const EntityPhyDefinations& entity = ptrEntityPhyObjects[row];
  std::snprintf(name, nameSize, "%.*s",
                static_cast<int>(strnlen(entity.entPhysicalAlias, sizeof entity.entPhysicalAlias)),
                entity.entPhysicalAlias);
}
