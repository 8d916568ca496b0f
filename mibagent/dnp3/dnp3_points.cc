/*
 * Builds, on first use, a 48-row table that maps OID prefixes to a DNP3 group, object number and
 * object type, and looks an OID up by its first 14 components, taking the first row that matches.
 * The prefixes are battery-agent table columns plus the entity-status column. ClassifyDnp3Event
 * reads the components after that prefix (table, string, jar, entity) into an ObjectSpec.
 * ConvertObjectNumber picks the object number and shifts it by alarm state, and GetObjectClass
 * reads the point's class from per-group tables. Every OID sits in rows of both groups 2 and 30,
 * so row order decides which group a lookup returns.
 */
#include "mibagent/dnp3/dnp3_points.h"

#include <cstring>

namespace {

// Each string table contributes these seven columns and each jar table these four; the object
// arrays below follow the same column order, so kStringObjectsGroup2[i] is the object number of
// column kStringTableColumns[i].
constexpr int kStringColumns = 7;
constexpr int kJarColumns = 4;
const uint16_t kStringTableColumns[kStringColumns] = {6, 7, 10, 11, 12, 13, 14};
const uint16_t kJarTableColumns[kJarColumns] = {7, 8, 13, 15};
const uint16_t kStringObjectsGroup2[kStringColumns] = {10, 14, 29, 25, 24, 18, 22};
const uint16_t kStringObjectsGroup30[kStringColumns] = {6, 10, 8, 12, 18, 14, 16};
const uint16_t kJarObjectsGroup2[kJarColumns] = {6, 10, 14, 18};
const uint16_t kJarObjectsGroup30[kJarColumns] = {7, 9, 12, 15};
constexpr uint16_t kEntityObjectGroup2 = 23;
constexpr uint16_t kEntityObjectGroup30 = 20;

// 1.3.6.1.4.1.61937.1.1.1.4 (battery agent) and the entity-status column prefix.
const uint16_t kBatteryAgent[] = {1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4};
// It is exactly kDnp3MapCompared components long, so component 15 of a matching OID is the entity
// id. Component 9 is 2 here and 1 in the battery agent, which ClassifyDnp3Event uses to tell the
// two apart.
const uint16_t kEntityStatus[] = {1, 3, 6, 1, 4, 1, 61937, 1, 2, 1, 1, 1, 1, 1};
static_assert(sizeof(kEntityStatus) / sizeof(kEntityStatus[0]) == kDnp3MapCompared, "a full prefix");

// Builds the 14-component prefix agent.table.1.column, for example the 11 agent components
// followed by 3, 1, 6. The string and jar indices of a real event OID are left out, so one row
// matches every instance of the column.
OID BatteryOid(uint16_t table, uint16_t column) {
  OID oid{};
  for (uint16_t c : kBatteryAgent) oid.usOIDValue[oid.usOIDLength++] = c;
  oid.usOIDValue[oid.usOIDLength++] = table;
  oid.usOIDValue[oid.usOIDLength++] = 1;
  oid.usOIDValue[oid.usOIDLength++] = column;
  return oid;
}

OID EntityOid() {
  OID oid{};
  for (uint16_t c : kEntityStatus) oid.usOIDValue[oid.usOIDLength++] = c;
  return oid;
}

// Four string tables of 7 columns plus one entity row each, and four jar tables of 4 columns, give
// 4*8 + 4*4 = 48 = kDnp3MapRows, so count never passes the end of rows.
struct PointMap {
  OIDtoObjectIDentry rows[kDnp3MapRows];
  int count = 0;
  void Add(const OID& oid, uint16_t object, ObjectType type, uint8_t group) {
    rows[count++] = OIDtoObjectIDentry{oid, object, type, group};
  }
  void Strings(uint16_t table, const uint16_t* objects, ObjectType type, uint8_t group,
               uint16_t entityObject, ObjectType entityType) {
    for (int i = 0; i < kStringColumns; ++i) Add(BatteryOid(table, kStringTableColumns[i]), objects[i], type, group);
    Add(EntityOid(), entityObject, entityType, group);
  }
  void Jars(uint16_t table, const uint16_t* objects, ObjectType type, uint8_t group) {
    for (int i = 0; i < kJarColumns; ++i) Add(BatteryOid(table, kJarTableColumns[i]), objects[i], type, group);
  }
  // Group by group, as the lookup's first match depends on it.
  PointMap() {
    // Group 2 rows come before the group 30 rows with the same OIDs, so FindDnp3Point always
    // returns the group 2 row, for the entity the otRem one; group 30 rows are reached only by
    // walking Dnp3PointMap.
    Strings(3, kStringObjectsGroup2, otString, 2, kEntityObjectGroup2, otRem);
    Strings(6, kStringObjectsGroup2, otVstring, 2, kEntityObjectGroup2, otRem);
    Strings(3, kStringObjectsGroup30, otString, 30, kEntityObjectGroup30, otString);
    Strings(6, kStringObjectsGroup30, otVstring, 30, kEntityObjectGroup30, otVstring);
    Jars(4, kJarObjectsGroup2, otJar, 2);
    Jars(4, kJarObjectsGroup30, otJar, 30);
    Jars(7, kJarObjectsGroup2, otVjar, 2);
    Jars(7, kJarObjectsGroup30, otVjar, 30);
  }
};

const PointMap& Map() {
  // Function-local static: built on the first call, with initialisation guarded by C++11, and
  // shared by every later lookup.
  static const PointMap map;
  return map;
}

// Component n counted from 1; the caller must already know the OID has at least n components.
uint16_t C(const OID* oid, int n) { return oid->usOIDValue[n - 1]; }

// A virtual string is recorded as 65 plus its record number 0-2; kVirtualStringsCombined is the
// virtualStringMode value that folds strings 1-3 into the first.
constexpr uint16_t kVirtualStringLetterA = 65;
constexpr int kVirtualStringsCombined = 2;
constexpr uint16_t kFirstCurrentSensorEntity = 130;
constexpr uint16_t kJarsPerCombinedString = 40;

}  // namespace

const OIDtoObjectIDentry* Dnp3PointMap() { return Map().rows; }

const OIDtoObjectIDentry* FindDnp3Point(const OID* oid) {
  // Linear scan of all 48 rows; an OID shorter than 14 components fails CompareOID and matches
  // nothing.
  for (const OIDtoObjectIDentry& row : Map().rows) {
    if (CompareOID(oid, &row.oidEventOID, kDnp3MapCompared) == 1) return &row;
  }
  return nullptr;
}

int CompareOID(const OID* a, const OID* b, int n) {
  if (a == nullptr || b == nullptr) return 0;
  // Lengths outside 1..31 count as no match, and n may not exceed either length, so memcmp reads
  // only filled components; n == 0 compares nothing and gives 1.
  if (a->usOIDLength < 1 || a->usOIDLength > 31 || b->usOIDLength < 1 || b->usOIDLength > 31) return 0;
  if (n < 0 || n > 32 || n > a->usOIDLength || n > b->usOIDLength) return 0;
  return std::memcmp(a->usOIDValue, b->usOIDValue, static_cast<size_t>(n) * sizeof(uint16_t)) == 0 ? 1 : 0;
}

void CopyOID(OID* to, const OID* from) { copyOIDfar(to, from); }

void InitObjectSpec(ObjectSpec* spec) {
  // The 'none' marker differs by field kind; kSpecNoObject lies above the bounds in
  // ConvertObjectNumber and GetObjectClass, which lets unset object numbers fall through there.
  spec->usUnitRow = spec->usStringRow = spec->usVirtualStringRow = spec->usJarRow = kSpecNoRow;
  spec->usUnit = spec->usString = spec->usVirtualString = spec->usJar = 0;
  spec->usUnitObjectNum = spec->usStringObjectNum = spec->usJarObjectNum = kSpecNoObject;
  spec->uiIndex = 0;
  spec->clObjectClass = class0;
  spec->ucGroup = kSpecNoGroup;
  spec->iValue = kSpecNoValue;
  spec->uiEventTime = 0;
  spec->usEntityId = 0;
}

void CloneObjectSpec(ObjectSpec* to, const ObjectSpec* from) { *to = *from; }

Dnp3EventKind ClassifyDnp3Event(const OID* oid, const OIDtoObjectIDentry& row,
                                const uint8_t vsCurrentSensors[3], int virtualStringMode,
                                ObjectSpec* spec) {
  const int length = oid->usOIDLength;
  spec->ucGroup = row.ucGroup;
  // The first test that matches wins: tables 3 and 6 (component 12) and the entity-status OID are
  // 15 long, with the index at 15; jar tables 4 and 7 are 16 long, with the string at 15 and the
  // jar at 16.
  if (length == 15 && C(oid, 12) == 3) {
    spec->usString = C(oid, 15);
    spec->usStringObjectNum = row.usObjectNum;
    return Dnp3EventKind::kString;
  }
  if (length == 15 && C(oid, 12) == 6) {
    spec->usVirtualString = C(oid, 15);
    spec->usStringObjectNum = row.usObjectNum;
    return Dnp3EventKind::kVirtualString;
  }
  if (length == 15 && C(oid, 9) == 2) {
    const uint16_t entity = C(oid, 15);
    spec->usEntityId = entity;
    spec->usStringObjectNum = row.usObjectNum;
    // Example: vsCurrentSensors {2, 5, 0} and entity 135 give 135 - 130 = 5, which matches record
    // 1, so usVirtualString is 66. An entity below 130 or matching no record leaves the field as
    // it was.
    for (int vs = 0; vs < 3; ++vs) {
      if (entity >= kFirstCurrentSensorEntity && entity - kFirstCurrentSensorEntity == vsCurrentSensors[vs]) {
        spec->usVirtualString = static_cast<uint16_t>(kVirtualStringLetterA + vs);
        break;
      }
    }
    return Dnp3EventKind::kEntity;
  }
  if (length == 16 && C(oid, 12) == 4) {
    spec->usJarObjectNum = row.usObjectNum;
    const uint16_t string = C(oid, 15);
    if (virtualStringMode == kVirtualStringsCombined) {
      // Strings 1-3 combined into virtual string A, their jars numbered on.
      spec->usVirtualString = string < 64 ? kVirtualStringLetterA : string;
      // String 2, jar 7 gives offset 40 and usJar 47. String 5 keeps jar 7 but still goes to
      // virtual string A, since it is below 64.
      const uint16_t offset = string >= 1 && string <= 3 ? (string - 1) * kJarsPerCombinedString : 0;
      spec->usJar = static_cast<uint16_t>(C(oid, 16) + offset);
      return Dnp3EventKind::kVirtualJar;
    }
    spec->usString = string;
    spec->usJar = C(oid, 16);
    return Dnp3EventKind::kJar;
  }
  if (length == 16 && C(oid, 12) == 7) {
    spec->usJarObjectNum = row.usObjectNum;
    spec->usVirtualString = C(oid, 15);
    spec->usJar = C(oid, 16);
    return Dnp3EventKind::kVirtualJar;
  }
  return Dnp3EventKind::kUnhandled;
}

uint16_t ConvertObjectNumber(uint8_t group, int32_t value, int32_t state, uint16_t stringObjectNum,
                             uint16_t jarObjectNum) {
  // kSpecNoObject is above 1001, so an event without a string object takes the jar's. Example:
  // group 2, value 0, state 4 and string object 10 give 10 + 2 = 12.
  uint16_t number = stringObjectNum < 1001 ? stringObjectNum : jarObjectNum;
  if (group == 2 && value == 0 && state >= 2 && state <= 5) number = static_cast<uint16_t>(number + state - 2);
  return number;
}

DNP3Class GetObjectClass(const DNP3Classes* t, const ObjectSpec* s) {
  // A set jar object inside its table wins, then a string object, then a unit; unset fields fail
  // every bound and fall through. Groups 1 and 2 share the group 1 tables.
  const uint16_t jar = s->usJarObjectNum, string = s->usStringObjectNum, unit = s->usUnitObjectNum;
  switch (s->ucGroup) {
    case 1:
    case 2:
      if (jar != kSpecNoObject && jar < 50) return t->clJarGroup1[jar].objectClass;
      if (string < 80) return t->clStringGroup1[string].objectClass;
      if (unit < 10) return t->clSiteGroup1[unit].objectClass;
      return class0;
    case 30:
      if (jar != kSpecNoObject && jar < 50) return t->clJarGroup30[jar].objectClass;
      if (string < 100) return t->clStringGroup30[string].objectClass;
      if (unit < 10) return t->clSiteGroup30[unit].objectClass;
      return class0;
    case 20:
      if (jar != kSpecNoObject && jar < 10) return t->clJarGroup20[jar].objectClass;
      if (string < 10) return t->clStringGroup20[string].objectClass;
      if (unit < 10) return t->clSiteGroup20[unit].objectClass;
      return class0;
    case 110:
      if (jar != kSpecNoObject && jar < 10) return t->clJarGroup110[jar].objectClass;
      if (string < 10) return t->clStringGroup110[string].objectClass;
      if (unit < 10) return t->clSiteGroup110[unit].objectClass;
      return class0;
    default:
      return class0;
  }
}
