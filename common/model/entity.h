// The entity table: one entPhysical-style record per physical thing, found through
// ptrEntPhysicalTableIndex (index: entity number), every entity listed as contained in
// entity 1 in ptrEntPhysicalContainsTableIndex, and two status properties per entity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/entity_records.h"
#include "common/records/index_records.h"

constexpr const char* kEntityManufacturer = "Arvane Instruments";

// Adds entity `entityIndex` and its containment row; fills the container fields and
// the description (when not empty). Returns the entity row, or kNoRow.
uint16_t CreateEntity(uint16_t entityIndex, const char* description);
// Fills a record not yet initialised: maker, model, alias, class and index (when not
// 0). Returns 1 when filled, 0 when the row is kNoRow or the record was already filled.
int InitEntityObject(uint16_t row, uint16_t entityIndex, const char* model, uint16_t entityClass);
// Resets the entity's communication status and creates its communication and
// composite-alarm properties, named after `name`. Returns 0, or kNoRow for no row.
int InitEntityExtensionAlarms(uint16_t entityIndex, uint16_t row, const char* name);

// The site's name (entity 1's alias: what traps, mails and the web page call the site)
// and its location (the battery agent's), "" when absent.
void SiteNameAndLocation(char* name, size_t nameSize, char* location, size_t locationSize);

// OIDs of the two status properties of an entity.
constexpr uint16_t kEntityComStatusColumn = 1;
constexpr uint16_t kEntityCompositeStatusColumn = 3;
constexpr SegmentKey kEntityComStatusKey = 1211111;
constexpr SegmentKey kEntityCompositeStatusKey = 1211113;
