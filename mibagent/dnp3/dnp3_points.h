// From a property's OID to a DNP3 point: the mapping table (OID prefix to group and
// object number), the event's string, virtual string and jar, its object number by
// alarm state and the class the class tables give it. Shared by the producer in the
// alarm path and by the consumer side.
#pragma once

#include <cstdint>

#include "common/records/dnp3_records.h"
#include "common/records/oid.h"

enum ObjectType : int32_t { otNone = 0, otUnit = 1, otString = 2, otVstring = 3, otJar = 4, otVjar = 5, otRem = 6 };

constexpr uint16_t kSpecNoRow = 32766;
constexpr uint16_t kSpecNoObject = 0xFFFF;
constexpr uint8_t kSpecNoGroup = 0xFF;
constexpr int32_t kSpecNoValue = 0x7FFFFFFF;

// The working record of one event.
struct ObjectSpec {
  uint16_t usUnitRow, usStringRow, usVirtualStringRow, usJarRow;  // kSpecNoRow = none
  uint16_t usUnit, usString, usVirtualString, usJar;              // 0 = none
  uint16_t usUnitObjectNum, usStringObjectNum, usJarObjectNum;    // kSpecNoObject = none
  uint32_t uiIndex;  // DNP3 point index (consumer side)
  DNP3Class clObjectClass;
  uint8_t ucGroup;   // kSpecNoGroup = none
  int32_t iValue;    // kSpecNoValue = none
  uint32_t uiEventTime;
  uint16_t usEntityId;
};

struct OIDtoObjectIDentry {
  OID oidEventOID;
  uint16_t usObjectNum;
  ObjectType otType;
  uint8_t ucGroup;
};
constexpr int kDnp3MapRows = 48;
constexpr int kDnp3MapCompared = 14;  // components of the OID prefix a row matches

// The 48 rows in table order.
const OIDtoObjectIDentry* Dnp3PointMap();
// The first row whose first 14 components equal the OID's, or null.
const OIDtoObjectIDentry* FindDnp3Point(const OID* oid);

// 1 when both OIDs have 1..31 components, n <= 32, n exceeds neither length and the
// first n components are equal; else 0.
int CompareOID(const OID* a, const OID* b, int n);
void CopyOID(OID* to, const OID* from);
void InitObjectSpec(ObjectSpec* spec);
void CloneObjectSpec(ObjectSpec* to, const ObjectSpec* from);

enum class Dnp3EventKind { kUnhandled, kString, kVirtualString, kEntity, kJar, kVirtualJar };
// Fills the point record's string, virtual string, jar, entity and object numbers from the OID
// and its mapping row. vsCurrentSensors: the current-sensor numbers of virtual string
// records 0-2; virtualStringMode: ucZulBatEnableVirtualStrings.
Dnp3EventKind ClassifyDnp3Event(const OID* oid, const OIDtoObjectIDentry& row,
                                const uint8_t vsCurrentSensors[3], int virtualStringMode,
                                ObjectSpec* spec);

// The string object number when below 1001, else the jar's; in group 2 an analog event
// (value 0) in state 2-5 adds state - 2 (HIHI +0, HI +1, LO +2, LOLO +3).
uint16_t ConvertObjectNumber(uint8_t group, int32_t value, int32_t state,
                             uint16_t stringObjectNum, uint16_t jarObjectNum);
// The class the tables give the recorded point in its group; class0 when none.
DNP3Class GetObjectClass(const DNP3Classes* classes, const ObjectSpec* spec);
