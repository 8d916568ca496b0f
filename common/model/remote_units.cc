/*
 * Creates, identifies and deletes remote units (RIM, ROM, FCS, UGM and Modbus interface) in the
 * shared tables. The kKinds table maps entity ranges to a kind, its unit numbering and its default
 * texts, and InfoOf serves every lookup and dispatch below. Each Create* runs CreateUnitCommon
 * (entity row, unit row, unit defaults), publishes the unit's analog properties, adds its member
 * rows and properties, and ends with FinishUnit; member records are set to defaults only when not
 * yet marked kRemoteRecordReady, so creating an existing unit again republishes it without losing
 * its settings. Each Delete* removes index rows and property entries and then zeroes the records.
 */
#include "common/model/remote_units.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/property/property_table.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/log/log_queues.h"
#include "common/model/entity.h"
#include "common/model/property_publishing.h"
#include "common/model/sort_batch.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/util/text.h"

namespace {

// Entity class and parent position written into every unit's entity record by InitEntityCommon.
constexpr uint16_t kUnitEntityClass = 9;
constexpr uint16_t kUnitParentRelPos = 2;
// Table numbers placed in RemoteUnitPropertyOid to pick the unit, input, UGM, FCS and Modbus
// device tables.
constexpr uint16_t kUnitTable = 1;
constexpr uint16_t kInputTable = 2;
constexpr uint16_t kUgmTable = 4;
constexpr uint16_t kFcsTable = 5;
constexpr uint16_t kDeviceTable = 6;
// Each discrete property published here has two values.
constexpr int kDiscreteTwoValues = 2;
// Substring number 1 of a string; its id is the string number times kSubstringIdFactor plus this.
constexpr uint16_t kFirstSubstring = 1;

// One kind's entity range, first to first + count - 1, with the texts of its entity record:
// description and model are copied as they stand, nameFormat takes the unit number, and
// propertyName is passed to InitEntityExtensionAlarms.
struct KindInfo {
  RemoteUnitKind kind;
  int first;
  int count;
  const char* description;
  const char* model;
  const char* nameFormat;
  const char* propertyName;
};
// InfoOf searches these entries in order and the first range holding the entity wins.
const KindInfo kKinds[] = {
    {remoteUnitRim, kRimEntityFirst, kRimUnits, "Remote Input Monitor", "ZUL-RIM-1", "RIM %d",
     "RIM"},
    {remoteUnitRom, kRomEntityFirst, kRomUnits, "Remote Output Monitor", "ZUL-ROM-1", "ROM %d",
     "ROM"},
    {remoteUnitFcs, kFcsEntityFirst, kFcsUnits, "Float Current Sensor", "ZUL-FCS-1", "FCS %d",
     "FCS"},
    {remoteUnitUgm, kUgmEntityFirst, kUgmUnits, "Unintentional Ground Monitor", "ZUL-UGM-1",
     "UGM %d", "UGM"},
    {remoteUnitMbi, kMbiEntityFirst, kMbiUnits, "ModBus Interface", "ZUL-MBI-1", "MBI %d", "MBI"},
};

// Returns nullptr for an entity in no range; callers take that as no kind, unit number 0 or a
// refused creation.
const KindInfo* InfoOf(int entity) {
  for (const KindInfo& info : kKinds) {
    if (entity >= info.first && entity < info.first + info.count) return &info;
  }
  return nullptr;
}

// Byte offsets of each value field within its record type, as the property descriptors below need
// them.
#define UNIT_FIELD(f) offsetof(ZulRaUnitTableDefinations, f)
#define INPUT_FIELD(f) offsetof(ZulRaInputTableDefinations, f)
#define UGM_FIELD(f) offsetof(ZulRaUgmTableDefinations, f)
#define FCS_FIELD(f) offsetof(ZulRaFcsTableDefinations, f)
#define DEVICE_FIELD(f) offsetof(ZulRaDeviceTableDefinations, f)

// Column 3 of the unit table; like every analog property here it starts with its alarms disabled.
const AnalogPropertyDesc kUnitTemperature = {3,
                                             "Temperature",
                                             kRemoteUnitTemperatureKey,
                                             &ptrZulRaUnitTemperatureAP,
                                             UNIT_FIELD(sZulRaUnitTemperature),
                                             disableAnalog,
                                             10,
                                             15,
                                             40,
                                             50,
                                             2};
// Column 4 of the unit table; PublishUnitProperties publishes it only for the kinds that ask for
// humidity.
const AnalogPropertyDesc kUnitHumidity = {4,
                                          "Humidity",
                                          kRemoteUnitHumidityKey,
                                          &ptrZulRaUnitHumidityAP,
                                          UNIT_FIELD(usZulRaUnitHumidity),
                                          disableAnalog,
                                          10,
                                          20,
                                          70,
                                          80,
                                          2};
// Column 5 of the unit table, published only for the kinds that ask for AC voltage.
const AnalogPropertyDesc kUnitAcVoltage = {5,
                                           "AC Voltage",
                                           kRemoteUnitAcVoltageKey,
                                           &ptrZulRaUnitAcVoltageAP,
                                           UNIT_FIELD(usZulRaUnitAcVoltage),
                                           disableAnalog,
                                           90,
                                           100,
                                           130,
                                           140,
                                           5};
// Trap text of both input properties: the input's own text, set when published.
const DiscretePropertyDesc kInputDigital = {4,
                                            "",
                                            kRemoteInputDigitalStateKey,
                                            &ptrZulRaInputDigitalStateDP,
                                            INPUT_FIELD(usZulRaInputDigitalState),
                                            kDiscreteTwoValues};
// Column 9 of the input table; its trap text is left empty here and filled in per input by
// PublishInputProperties.
const AnalogPropertyDesc kInputAnalog = {9,
                                         "",
                                         kRemoteInputAnalogValueKey,
                                         &ptrZulRaInputAnalogValueAP,
                                         INPUT_FIELD(zulRaInputAnalogValue),
                                         disableAnalog,
                                         -1200,
                                         -800,
                                         800,
                                         1200,
                                         10};
// CreateUGM publishes and DeleteUGM removes every entry of this array in a loop, so a UGM analog
// property added here is handled by both.
const AnalogPropertyDesc kUgmAnalog[] = {
    {1, "Differential Voltage", kUgmDifferentialVoltageKey, &ptrZulRaUgmDifferentialVoltageAP,
     UGM_FIELD(sZulRaUgmDifferentialVoltage), disableAnalog, -50, -20, 20, 50, 2},
    {2, "Common Mode Voltage", kUgmCommonModeVoltageKey, &ptrZulRaUgmCommonModeVoltageAP,
     UGM_FIELD(sZulRaUgmCommonModeVoltage), disableAnalog, -50, -20, 20, 50, 2},
    {3, "Reference Error", kUgmReferenceErrorKey, &ptrZulRaUgmReferenceErrorAP,
     UGM_FIELD(sZulRaUgmReferenceError), disableAnalog, -50, -20, 20, 50, 2},
};
// Column 4 of the UGM table.
const DiscretePropertyDesc kUgmTrouble = {4,
                                          "Trouble",
                                          kUgmTroubleAlarmKey,
                                          &ptrZulRaUgmTroubleAlarmDP,
                                          UGM_FIELD(usZulRaUgmTroubleAlarm),
                                          kDiscreteTwoValues};
// Column 1 of the FCS table.
const DiscretePropertyDesc kFcsSensor = {1,
                                         "Current Sensor",
                                         kFcsFloatSensorStatusKey,
                                         &ptrZulRaFcsFloatSensorStatusDP,
                                         FCS_FIELD(usZulRaFcsFloatSensorStatus),
                                         kDiscreteTwoValues};
// Column 7 of the Modbus device table, one entry per device.
const DiscretePropertyDesc kDeviceComStatus = {7,
                                               "Device Com Status",
                                               kMbiDeviceComStatusKey,
                                               &ptrZulRaMbiDeviceComStatusDP,
                                               DEVICE_FIELD(usZulRaMbiDeviceComStatus),
                                               kDiscreteTwoValues};
#undef UNIT_FIELD
#undef INPUT_FIELD
#undef UGM_FIELD
#undef FCS_FIELD
#undef DEVICE_FIELD

// A null record is ignored, so RecordAt results can be passed straight in.
template <typename T>
void ClearRecord(T* record) {
  if (record != nullptr) std::memset(static_cast<void*>(record), 0, sizeof(*record));
}

// The index is two 16-bit parts; single-index tables pass 0 as the second part, and values are
// truncated to int16_t.
uint16_t FindToChange(IndexColumn* table, int first, int second = 0) {
  const int16_t index[2] = {static_cast<int16_t>(first), static_cast<int16_t>(second)};
  return EntityFind(table, index);
}

// Same index layout as FindToChange, but adds the row already active.
uint16_t Add(IndexColumn* table, int first, int second = 0) {
  const int16_t index[2] = {static_cast<int16_t>(first), static_cast<int16_t>(second)};
  return EntityAdd(table, index, active);
}

EntityPhyDefinations* EntityRecord(uint16_t row) {
  return RecordAt(ptrEntityPhyObjects, row, kMaxEntities);
}

// "Default Name, Port x - Addr x": the port letter A and the unit digit.
void TemplateAlias(char (&alias)[kEntityTextBytes], const char* prefix, int unitNumber) {
  // Only the last digit of the unit number is shown: unit 12 gives "Default Name, Port A - Addr
  // 2".
  std::snprintf(alias, sizeof(alias), "%s, Port A - Addr %c", prefix,
                static_cast<char>('0' + unitNumber % 10));
}

// Steps shared by every creation: entity, unit row, unit defaults. Returns the unit
// row (kNoRow when refused) and tells whether this is the unit's first creation.
uint16_t CreateUnitCommon(int entity, const char* description, bool alwaysInitUnit,
                          bool* firstCreation, uint16_t* entityRowOut) {
  // Refused when the entity lies in no kind's range or the unit table has no free row, before any
  // entity row is made.
  const KindInfo* info = InfoOf(entity);
  if (info == nullptr || CheckMaximumRows(ptrZulRaUnitIndex) == kNoRow) return kNoRow;
  const uint16_t entityRow = CreateEntity(static_cast<uint16_t>(entity), description);
  if (entityRow == kNoRow) return kNoRow;
  InitEntityCommon(entityRow);
  EntityPhyDefinations* e = EntityRecord(entityRow);
  // 1-based unit number within the kind: the kind's first entity is unit 1.
  const int n = entity - info->first + 1;
  if (e != nullptr) {
    CopyText(e->entPhysicalDescr, info->description);
    CopyText(e->entPhysicalModelName, info->model);
    std::snprintf(e->entPhysicalName, sizeof(e->entPhysicalName), info->nameFormat, n);
    e->usEntPhysicalIndex = static_cast<uint16_t>(entity);
  }
  const uint16_t row = Add(ptrZulRaUnitIndex, entity);
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  if (unit == nullptr) return kNoRow;
  *firstCreation = unit->usZulRaUnitInitialized != kRemoteRecordReady;
  if (*firstCreation || alwaysInitUnit) InitUnit(unit);
  *entityRowOut = entityRow;
  return row;
}

// Temperature is published for every kind; RIM and UGM also ask for humidity and AC voltage, ROM
// for humidity only, FCS and MBI for neither.
void PublishUnitProperties(int entity, uint16_t row, bool humidity, bool acVoltage) {
  const size_t size = sizeof(ZulRaUnitTableDefinations);
  const uint16_t e = static_cast<uint16_t>(entity);
  InitAnalog(kUnitTemperature, RemoteUnitPropertyOid(kUnitTable, kUnitTemperature.column, e), row,
             size, refRemUnit);
  if (humidity) {
    InitAnalog(kUnitHumidity, RemoteUnitPropertyOid(kUnitTable, kUnitHumidity.column, e), row, size,
               refRemUnit);
  }
  if (acVoltage) {
    InitAnalog(kUnitAcVoltage, RemoteUnitPropertyOid(kUnitTable, kUnitAcVoltage.column, e), row,
               size, refRemUnit);
  }
}

// The last steps of every creation: the entity's status properties and, the first
// time, the unit's identity.
void FinishUnit(int entity, uint16_t row, uint16_t entityRow, bool firstCreation,
                const char* alias) {
  // The status alarms and a control value of at least 1 are set on every call; the identity texts
  // and the ready mark only on a first creation.
  const KindInfo* info = InfoOf(entity);
  InitEntityExtensionAlarms(static_cast<uint16_t>(entity), entityRow, info->propertyName);
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  if (unit->usZulRaUnitControl == 0) unit->usZulRaUnitControl = 1;
  if (!firstCreation) return;
  unit->usZulRaUnitControl = 1;
  unit->usZulRaUnitInitialized = kRemoteRecordReady;
  // The update-required counters are incremented, never reset, here.
  ++unit->usZulRaUnitUpdateRequired;
  EntityPhyDefinations* e = EntityRecord(entityRow);
  if (e == nullptr) return;
  CopyText(e->entPhysicalAlias, alias);
  CopyText(e->entPhysicalAssetID, " ");
  CopyText(e->entPhysicalSerialNumber, " ");
  e->usEntityPhysicalInitialized = kEntityPhysicalReady;
  ++e->usEntPhysicalUpdateRequired;
}

// Publishing re-activates both input properties; the one the mode does not use is
// passed over by walks and alarm checks.
void DisableUnusedInputProperty(uint16_t row) {
  // Contact mode hides the analog value; every other mode hides the contact state. This must run
  // after both properties are published, since publishing activates both.
  if (ptrZulRaInputTableObjects[row].usZulRaInputMode == kRimInputDigital) {
    if (SegmentAttached(ptrZulRaInputAnalogValueAP)) {
      DisablePropertyEntry(ptrAnalogPropertyTable, &ptrZulRaInputAnalogValueAP[row]);
    }
  } else if (SegmentAttached(ptrZulRaInputDigitalStateDP)) {
    DisablePropertyEntry(ptrDiscretePropertyTable, &ptrZulRaInputDigitalStateDP[row]);
  }
}

void PublishInputProperties(int entity, int input, uint16_t row) {
  const size_t size = sizeof(ZulRaInputTableDefinations);
  const ZulRaInputTableDefinations& record = ptrZulRaInputTableObjects[row];
  const uint16_t e = static_cast<uint16_t>(entity);
  const uint16_t k = static_cast<uint16_t>(input);
  DiscretePropertyDesc digital = kInputDigital;
  // The descriptor is copied so each input's properties take that input's own text.
  digital.trapText = record.cZulRaInputText;
  InitDiscrete(digital, RemoteUnitPropertyOid(kInputTable, digital.column, e, k), row, size,
               refRemInput);
  if (SegmentAttached(ptrZulRaInputDigitalStateDP)) {
    // Value 1 is named by the low text, value 2 by the high text.
    DiscreteProperties& p = ptrZulRaInputDigitalStateDP[row];
    // Trap text offsets count from the start of the input table: for row 3 the low text sits at 3
    // * size plus its offset within the record; the product is computed in size_t and narrowed to
    // int32_t.
    const int32_t base = static_cast<int32_t>(row * size);
    p.dvValues[0].eTrapTextKey = refRemInput;
    p.dvValues[0].iTrapTextOffset =
        base + static_cast<int32_t>(offsetof(ZulRaInputTableDefinations, cZulRaInputLowText));
    p.dvValues[1].eTrapTextKey = refRemInput;
    p.dvValues[1].iTrapTextOffset =
        base + static_cast<int32_t>(offsetof(ZulRaInputTableDefinations, cZulRaInputHighText));
  }
  AnalogPropertyDesc analog = kInputAnalog;
  analog.trapText = record.cZulRaInputText;
  InitAnalog(analog, RemoteUnitPropertyOid(kInputTable, analog.column, e, k), row, size,
             refRemInput);
  // Last, so the property the mode does not use ends up disabled.
  DisableUnusedInputProperty(row);
}

// Unit and member numbers are single digits in the default texts.
unsigned Digit(int number) { return static_cast<unsigned>(number % 10); }

// Defaults of a new input: no readings, contact mode, threshold 100, a 1/1 slope and 0/1 offset
// (value unchanged), two decimals, VDC, then marked ready.
void InitInput(ZulRaInputTableDefinations* in, int unit, int member) {
  const unsigned n = Digit(unit);
  const unsigned k = Digit(member);
  in->usZulRaInputDigitalState = kNoReading;
  in->zulRaInputAnalogRawValue = static_cast<int16_t>(kNoReading);
  in->zulRaInputAnalogValue = static_cast<int16_t>(kNoReading);
  std::snprintf(in->cZulRaInputText, sizeof(in->cZulRaInputText), "RIM %u, Input %u text ", n, k);
  std::snprintf(in->cZulRaInputLowText, sizeof(in->cZulRaInputLowText),
                "RIM %u, Input %u, low text", n, k);
  std::snprintf(in->cZulRaInputHighText, sizeof(in->cZulRaInputHighText),
                "RIM %u, Input %u, high text", n, k);
  in->usZulRaInputMode = kRimInputDigital;
  in->sZulRaInputDigitalThreshold = 100;
  in->sZulRaInputAnalogSlopeNumerator = 1;
  in->sZulRaInputAnalogSlopeDenominator = 1;
  in->sZulRaInputAnalogOffsetNumerator = 0;
  in->sZulRaInputAnalogOffsetDenominator = 1;
  in->sZulRaInputAnalogDecimalPlaces = 2;
  CopyText(in->cZulRaInputAnalogUnits, "VDC");
  in->usZulRaInputInitialized = kRemoteRecordReady;
  ++in->usZulRaInputUpdateRequired;
}

// Defaults of a new output: type 1, mode 0, requested state 1, then marked ready; outputs publish
// no properties.
void InitOutput(ZulRaOutputTableDefinations* out, int unit, int member) {
  const unsigned n = Digit(unit);
  const unsigned k = Digit(member);
  std::snprintf(out->cZulRaOutputText, sizeof(out->cZulRaOutputText), "ROM %u, Output %u text", n,
                k);
  std::snprintf(out->cZulRaOutputState1Text, sizeof(out->cZulRaOutputState1Text),
                "ROM %u, Output %u, State 1 text", n, k);
  std::snprintf(out->cZulRaOutputState2Text, sizeof(out->cZulRaOutputState2Text),
                "ROM %u, Output %u, State 2 text", n, k);
  out->usZulRaOutputType = 1;
  out->uiZulRaOutputMode = 0;
  out->usZulRaOutputRequestedState = 1;
  out->usZulRaOutputInitialized = kRemoteRecordReady;
  ++out->usZulRaOutputUpdateRequired;
}

// Removes the entity and unit rows with their properties (steps 1 and 2 of a delete).
void DeleteEntityAndUnit(int entity, uint16_t* entityRowOut, uint16_t* unitRowOut) {
  // The entity row is removed together with its containment row under the controller and both of
  // its status properties, and only when the row found is below kMaxEntities.
  const uint16_t entityRow = FindToChange(ptrEntPhysicalTableIndex, entity);
  if (entityRow != kNoRow && entityRow < kMaxEntities) {
    IndexRowDelete(ptrEntPhysicalTableIndex, entityRow);
    const uint16_t containment =
        FindToChange(ptrEntPhysicalContainsTableIndex, kControllerEntity, entity);
    if (containment != kNoRow) IndexRowDelete(ptrEntPhysicalContainsTableIndex, containment);
    RemoveDiscrete(&ptrZulEntityComStatusDP, entityRow);
    RemoveDiscrete(&ptrZulEntityCompositeStatusDP, entityRow);
    ClearRecord(EntityRecord(entityRow));
    ClearRecord(RecordAt(ptrZulEntityStatusTableObjects, entityRow, kMaxEntities));
  }
  // The unit row is removed with all three unit analog properties, whichever of them the kind
  // published.
  const uint16_t unitRow = FindToChange(ptrZulRaUnitIndex, entity);
  if (unitRow != kNoRow && unitRow < kMaxRemoteUnits) {
    IndexRowDelete(ptrZulRaUnitIndex, unitRow);
    RemoveAnalog(&ptrZulRaUnitTemperatureAP, unitRow);
    RemoveAnalog(&ptrZulRaUnitHumidityAP, unitRow);
    RemoveAnalog(&ptrZulRaUnitAcVoltageAP, unitRow);
    ClearRecord(RecordAt(ptrZulRaUnitTableObjects, unitRow, kMaxRemoteUnits));
  }
  // The rows are reported as FindToChange found them, kNoRow when absent, for the callers' logs.
  if (entityRowOut != nullptr) *entityRowOut = entityRow;
  if (unitRowOut != nullptr) *unitRowOut = unitRow;
}

ZulBatVirtualStringDefinations* FirstSubstringOf(int stringNumber, uint16_t* rowOut) {
  // Example: string 2 has the substring id 2 * kSubstringIdFactor + 1.
  const int id = stringNumber * kSubstringIdFactor + kFirstSubstring;
  const uint16_t row = FindIndexedRow(ptrZulBatVirtualStringIndex, id);
  *rowOut = row;
  return RecordAt(ptrZulBatVirtualStringObjects, row, kMaxVirtualStrings);
}

// Split mode counts only while the agent segment is attached.
bool SplitMode() {
  return SegmentAttached(ptrZulBatAgentObjects) &&
         ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings == virtualStringsSplit;
}

}  // namespace

OID RemoteUnitPropertyOid(uint16_t table, uint16_t column, uint16_t entity, uint16_t member) {
  // A fixed prefix followed by table, column and entity; the member number is appended only when
  // nonzero, so unit-level properties have one arc fewer than input or device properties.
  OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 5, 1, table, 1, 1, column, entity});
  if (member != 0) oid.usOIDValue[oid.usOIDLength++] = member;
  return oid;
}

RemoteUnitKind RemoteUnitKindOf(int entity) {
  const KindInfo* info = InfoOf(entity);
  return info == nullptr ? remoteUnitNone : info->kind;
}

int RemoteUnitNumber(int entity) {
  const KindInfo* info = InfoOf(entity);
  // Example: the kind's first entity plus 2 is unit 3; 0 for an entity in no range.
  return info == nullptr ? 0 : entity - info->first + 1;
}

// The inverse of RemoteUnitNumber; returns 0 for an unknown kind or a unit number outside 1 to
// count.
int RemoteUnitEntity(RemoteUnitKind kind, int unitNumber) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind && unitNumber >= 1 && unitNumber <= info.count) {
      return info.first + unitNumber - 1;
    }
  }
  return 0;
}

// Readings go to kNoReading, counters and the summary alarm byte to zero and the discovery fields
// to their defaults; control is only raised from 0 to 1, so an existing control value is kept.
void InitUnit(ZulRaUnitTableDefinations* unit) {
  if (unit == nullptr) return;
  unit->usZulRaUnitStatus = 1;
  unit->usZulRaUnitAcVoltage = kNoReading;
  unit->usZulRaUnitBusVoltage = kNoReading;
  unit->sZulRaUnitTemperature = static_cast<int16_t>(kNoReading);
  unit->usZulRaUnitHumidity = kNoReading;
  unit->uiZulRaUnitPollTimeMs = 0;
  unit->uiZulRaUnitPolls = 0;
  unit->uiZulRaUnitErrors = 0;
  unit->ucZulRaSummaryAlarmStatus = 0;
  unit->usZulRaUnitUpdateRequired = 0;
  unit->usZulRaUnitDeleteRequired = 0;
  unit->ucZulRaUnitDeviceAddress = 1;
  unit->ucZulRaUnitDeviceDiscoveryAddress = 1;
  unit->ucZulRaUnitDeviceDiscovery = 1;
  unit->ucZulRaUnitDeviceDiscoveryAddressFlag = 0;
  unit->ucZulRaUnitDeviceDiscoveryType = 1;
  if (unit->usZulRaUnitControl == 0) unit->usZulRaUnitControl = 1;
}

// Fields common to every unit's entity record, each unit contained in the controller entity.
void InitEntityCommon(uint16_t entityRow) {
  EntityPhyDefinations* e = EntityRecord(entityRow);
  if (e == nullptr) return;
  CopyText(e->entPhysicalMfgName, kEntityManufacturer);
  CopyText(e->entPhysicalSoftwareRev, " ");
  e->entPhysicalClass = kUnitEntityClass;
  e->entPhysicalParentRelPos = kUnitParentRelPos;
  e->entPhysicalContainedIn = kControllerEntity;
}

// Creates with the full member counts and empty descriptions.
uint16_t CreateRem(int entity) {
  switch (RemoteUnitKindOf(entity)) {
    case remoteUnitRim: return CreateRIM(entity, kRimInputs, "");
    case remoteUnitRom: return CreateROM(entity, kRomOutputs, "");
    case remoteUnitFcs: return CreateFCS(entity);
    case remoteUnitUgm: return CreateUGM(entity);
    case remoteUnitMbi: return CreateMBI(entity);
    case remoteUnitNone: break;
  }
  return 0;
}

uint16_t CreateRIM(int entity, int inputs, const char* description) {
  if (RemoteUnitKindOf(entity) != remoteUnitRim) return kNoRow;
  // A count below 0 or above kRimInputs falls back to the full count.
  if (inputs < 0 || inputs > kRimInputs) inputs = kRimInputs;
  bool first = false;
  uint16_t entityRow = kNoRow;
  const uint16_t row = CreateUnitCommon(entity, description, false, &first, &entityRow);
  if (row == kNoRow) return kNoRow;
  const int n = RemoteUnitNumber(entity);
  PublishUnitProperties(entity, row, true, true);
  const int16_t index[2] = {static_cast<int16_t>(entity), 0};
  // Member rows are indexed by entity and input number, created only when there is at least one
  // input.
  if (inputs > 0) CreateRows(ptrZulRaInputIndex, index, inputs);
  for (int k = 1; k <= inputs; ++k) {
    const uint16_t inputRow = FindIndexedRow(ptrZulRaInputIndex, entity, k);
    ZulRaInputTableDefinations* in =
        RecordAt(ptrZulRaInputTableObjects, inputRow, kMaxRemoteInputs);
    if (in == nullptr) continue;
    // An input record is reset on the unit's first creation or when it is not yet ready; its
    // properties are published every time and then reduced to its mode.
    if (first || in->usZulRaInputInitialized != kRemoteRecordReady) InitInput(in, n, k);
    PublishInputProperties(entity, k, inputRow);
  }
  char alias[kEntityTextBytes];
  TemplateAlias(alias, "Default Name", n);
  FinishUnit(entity, row, entityRow, first, alias);
  return row;
}

uint16_t CreateROM(int entity, int outputs, const char* description) {
  if (RemoteUnitKindOf(entity) != remoteUnitRom) return kNoRow;
  // Same clamping as for inputs: an out-of-range count means all outputs.
  if (outputs < 0 || outputs > kRomOutputs) outputs = kRomOutputs;
  bool first = false;
  uint16_t entityRow = kNoRow;
  const uint16_t row = CreateUnitCommon(entity, description, false, &first, &entityRow);
  if (row == kNoRow) return kNoRow;
  const int n = RemoteUnitNumber(entity);
  PublishUnitProperties(entity, row, true, false);
  const int16_t index[2] = {static_cast<int16_t>(entity), 0};
  if (outputs > 0) CreateRows(ptrZulRaOutputIndex, index, outputs);
  for (int k = 1; k <= outputs; ++k) {
    const uint16_t outputRow = FindIndexedRow(ptrZulRaOutputIndex, entity, k);
    ZulRaOutputTableDefinations* out =
        RecordAt(ptrZulRaOutputTableObjects, outputRow, kMaxRemoteOutputs);
    if (out == nullptr) continue;
    // Existing, ready output records keep their settings when the unit is created again.
    if (first || out->usZulRaOutputInitialized != kRemoteRecordReady) InitOutput(out, n, k);
  }
  char alias[kEntityTextBytes];
  TemplateAlias(alias, "Default Name", n);
  FinishUnit(entity, row, entityRow, first, alias);
  return row;
}

uint16_t CreateFCS(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitFcs) return kNoRow;
  // The batch is held for the whole creation, across every property change below.
  PropertySortBatch batch;
  bool first = false;
  uint16_t entityRow = kNoRow;
  // alwaysInitUnit: the FCS unit record gets its defaults on every creation.
  const uint16_t row = CreateUnitCommon(entity, "", true, &first, &entityRow);
  if (row == kNoRow) return kNoRow;
  const int n = RemoteUnitNumber(entity);
  PublishUnitProperties(entity, row, false, false);
  const uint16_t fcsRow = Add(ptrZulRaFcsIndex, entity);
  ZulRaFcsTableDefinations* fcs = RecordAt(ptrZulRaFcsTableObjects, fcsRow, kMaxFcs);
  if (fcs != nullptr) {
    // The sampling state and sensor status are reset on every creation; the polarities only while
    // the record is not yet ready.
    fcs->ucZulRaFcsRippleMeasurementControl = 0;
    fcs->uiZulRaFcsSampleCount = 0;
    fcs->iZulRaFcsSampleTotal = 0;
    fcs->sZulRaFcsAverage = 0;
    fcs->usZulRaFcsSamples = 10;
    fcs->usZulRaFcsDischargeStatusCount = 0;
    fcs->usZulRaFcsFloatSensorStatus = 1;
    fcs->ucZulRaFcsFloatSensorStatusCount = 0;
    if (fcs->usZulRaFcsInitialized != kRemoteRecordReady) {
      fcs->ucZulRaFcsFloatCurrentPolarity = 1;
      fcs->ucZulRaFcsDischargeCurrentPolarity = 1;
      fcs->usZulRaFcsInitialized = kRemoteRecordReady;
      ++fcs->usZulRaFcsUpdateRequired;
    }
    InitDiscrete(kFcsSensor,
                 RemoteUnitPropertyOid(kFcsTable, kFcsSensor.column, static_cast<uint16_t>(entity)),
                 fcsRow, sizeof(ZulRaFcsTableDefinations), refRemFcs);
  }
  // The first substring of a split string reports this sensor's currents.
  const ZulBatStringDefinations* string =
      RecordAt(ptrZulBatStringObjects, StringRowOf(n), kMaxStrings);
  if (SplitMode() && string != nullptr && string->ucZulBatStringJarsPerSubString != 0) {
    uint16_t vRow = kNoRow;
    ZulBatVirtualStringDefinations* v = FirstSubstringOf(n, &vRow);
    if (v != nullptr) {
      v->ucZulBatVirtualStringCurrentSensor = static_cast<uint8_t>(n);
      InitVirtualStringFcsAlarms(vRow, n * kSubstringIdFactor + kFirstSubstring);
    }
  }
  char alias[kEntityTextBytes];
  TemplateAlias(alias, "Default Name", n);
  // On a first creation, the only time FinishUnit writes the alias, an FCS gets its own default
  // name.
  if (first) CopyText(alias, "Default FCS Name");
  FinishUnit(entity, row, entityRow, first, alias);
  return row;
}

uint16_t CreateUGM(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitUgm) return kNoRow;
  bool first = false;
  uint16_t entityRow = kNoRow;
  const uint16_t row = CreateUnitCommon(entity, "", false, &first, &entityRow);
  if (row == kNoRow) return kNoRow;
  const int n = RemoteUnitNumber(entity);
  PublishUnitProperties(entity, row, true, true);
  const uint16_t ugmRow = Add(ptrZulRaUgmIndex, entity);
  ZulRaUgmTableDefinations* ugm = RecordAt(ptrZulRaUgmTableObjects, ugmRow, kMaxUgm);
  if (ugm != nullptr) {
    // A new or not-ready UGM record starts with no voltage readings, trouble value 1 and no
    // virtual string.
    if (first || ugm->usZulRaUgmInitialized != kRemoteRecordReady) {
      ugm->sZulRaUgmNegativeBatteryVoltage = static_cast<int16_t>(kNoReading);
      ugm->sZulRaUgmPositiveBatteryVoltage = static_cast<int16_t>(kNoReading);
      ugm->sZulRaUgmV3Voltage = static_cast<int16_t>(kNoReading);
      ugm->sZulRaUgmCommonModeVoltage = static_cast<int16_t>(kNoReading);
      ugm->sZulRaUgmDifferentialVoltage = static_cast<int16_t>(kNoReading);
      ugm->sZulRaUgmReferenceError = static_cast<int16_t>(kNoReading);
      ugm->usZulRaUgmTroubleAlarm = 1;
      ugm->usZulRaUgmTroubleHints = 0;
      ugm->cZulRaUgmVirtualString = 0;
      ugm->sZulRaUgmVirtualStringVoltage = 0;
      ugm->usZulRaUgmInitialized = kRemoteRecordReady;
      ++ugm->usZulRaUgmUpdateRequired;
    }
    const uint16_t e = static_cast<uint16_t>(entity);
    for (const AnalogPropertyDesc& desc : kUgmAnalog) {
      InitAnalog(desc, RemoteUnitPropertyOid(kUgmTable, desc.column, e), ugmRow,
                 sizeof(ZulRaUgmTableDefinations), refRemUgm);
    }
    InitDiscrete(kUgmTrouble, RemoteUnitPropertyOid(kUgmTable, kUgmTrouble.column, e), ugmRow,
                 sizeof(ZulRaUgmTableDefinations), refRemUgm);
  }
  char alias[kEntityTextBytes];
  // A UGM's default alias starts with "UGM" instead of "Default Name".
  TemplateAlias(alias, "UGM", n);
  FinishUnit(entity, row, entityRow, first, alias);
  return row;
}

uint16_t CreateMBI(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitMbi) return kNoRow;
  // The batch is held across all device properties below.
  PropertySortBatch batch;
  bool first = false;
  uint16_t entityRow = kNoRow;
  const uint16_t row = CreateUnitCommon(entity, "", true, &first, &entityRow);
  if (row == kNoRow) return kNoRow;
  PublishUnitProperties(entity, row, false, false);
  // Device rows 1 to kMbiDevices are indexed by entity and device number; each starts in kComFault
  // with zero counters, while its name and type are set only when not yet ready.
  for (int d = 1; d <= kMbiDevices; ++d) {
    const uint16_t deviceRow = Add(ptrZulRaDeviceIndex, entity, d);
    ZulRaDeviceTableDefinations* device =
        RecordAt(ptrZulRaDeviceTableObjects, deviceRow, kMaxModbusDevices);
    if (device == nullptr) continue;
    device->usZulRaMbiDeviceComStatus = kComFault;
    device->uiZulRaMbiDevicePolls = 0;
    device->uiZulRaMbiDeviceErrors = 0;
    device->usZulRaMbiDeviceSequentialErrors = 0;
    device->ucZulRaMbiDeviceVstringsCreated = 0;
    device->ucZulRaMbiDeviceState = 1;
    device->ucZulRaMbiDeviceDiscoveryState = 1;
    device->ucZulRaMbiDeviceNumber = static_cast<uint8_t>(d);
    // The com status property is published every time, before the ready check, keyed by entity and
    // device number.
    InitDiscrete(kDeviceComStatus,
                 RemoteUnitPropertyOid(kDeviceTable, kDeviceComStatus.column,
                                       static_cast<uint16_t>(entity), static_cast<uint16_t>(d)),
                 deviceRow, sizeof(ZulRaDeviceTableDefinations), rk_remDev);
    if (device->usZulRaDeviceInitialized != kRemoteRecordReady) {
      CopyText(device->cZulRaDeviceName, "Default Device Name");
      device->ucZulRaMbiDeviceType = 0;
      ++device->usZulRaDeviceUpdateRequired;
      device->usZulRaDeviceInitialized = kRemoteRecordReady;
    }
  }
  ZulRaUnitTableDefinations* unit = RecordAt(ptrZulRaUnitTableObjects, row, kMaxRemoteUnits);
  // Address and discovery are set again after InitUnit, on every creation.
  unit->ucZulRaUnitDeviceAddress = 1;
  unit->ucZulRaUnitDeviceDiscoveryAddress = 1;
  unit->ucZulRaUnitDeviceDiscovery = 1;
  FinishUnit(entity, row, entityRow, first, "Default MBI Name");
  return row;
}

// kNoRow for an entity in no kind's range; every kind's delete otherwise returns 0.
int DeleteRem(int entity) {
  switch (RemoteUnitKindOf(entity)) {
    case remoteUnitRim: return DeleteRIM(entity);
    case remoteUnitRom: return DeleteROM(entity);
    case remoteUnitFcs: return DeleteFCS(entity);
    case remoteUnitUgm: return DeleteUGM(entity);
    case remoteUnitMbi: return DeleteMBI(entity);
    case remoteUnitNone: break;
  }
  return kNoRow;
}

int DeleteRIM(int entity) {
  std::printf("DeleteRIM() START Entity %d \n\r", entity);
  // Entity and unit first, then every possible input number, skipping rows not found or out of
  // range.
  DeleteEntityAndUnit(entity, nullptr, nullptr);
  for (int k = 1; k <= kRimInputs; ++k) {
    const uint16_t row = FindToChange(ptrZulRaInputIndex, entity, k);
    if (row == kNoRow || row >= kMaxRemoteInputs) continue;
    IndexRowDelete(ptrZulRaInputIndex, row);
    // Both input properties are removed whatever the input's mode.
    RemoveAnalog(&ptrZulRaInputAnalogValueAP, row);
    RemoveDiscrete(&ptrZulRaInputDigitalStateDP, row);
    ClearRecord(RecordAt(ptrZulRaInputTableObjects, row, kMaxRemoteInputs));
  }
  return 0;
}

int DeleteROM(int entity) {
  DeleteEntityAndUnit(entity, nullptr, nullptr);
  // Outputs have no properties, so only their index rows and records go.
  for (int k = 1; k <= kRomOutputs; ++k) {
    const uint16_t row = FindToChange(ptrZulRaOutputIndex, entity, k);
    if (row == kNoRow || row >= kMaxRemoteOutputs) continue;
    IndexRowDelete(ptrZulRaOutputIndex, row);
    ClearRecord(RecordAt(ptrZulRaOutputTableObjects, row, kMaxRemoteOutputs));
  }
  return 0;
}

int DeleteFCS(int entity) {
  if (ConsoleDebugEnabled()) std::printf("DeleteFCS() START, Entity %d \n\r", entity);
  // The batch is held across all property removals below.
  PropertySortBatch batch;
  uint16_t entityRow = kNoRow;
  uint16_t unitRow = kNoRow;
  DeleteEntityAndUnit(entity, &entityRow, &unitRow);
  const uint16_t fcsRow = FindToChange(ptrZulRaFcsIndex, entity);
  if (fcsRow != kNoRow && fcsRow < kMaxFcs) {
    IndexRowDelete(ptrZulRaFcsIndex, fcsRow);
    RemoveDiscrete(&ptrZulRaFcsFloatSensorStatusDP, fcsRow);
    ClearRecord(RecordAt(ptrZulRaFcsTableObjects, fcsRow, kMaxFcs));
  }
  // The string number comes from the entity and kFcsEntityOffset; that string's current readings
  // go back to kNoReading and its current properties are removed.
  const int s = entity - kFcsEntityOffset;
  const uint16_t stringRow = StringRowOf(s);
  ZulBatStringDefinations* string = RecordAt(ptrZulBatStringObjects, stringRow, kMaxStrings);
  if (string != nullptr) {
    string->sZulBatStringFloatCurrent = static_cast<int16_t>(kNoReading);
    string->usZulBatStringRippleCurrent = kNoReading;
    string->sZulBatStringDischargeCurrent = static_cast<int16_t>(kNoReading);
    string->ucZulBatStringCurrentSensorDischarge = 1;
    RemoveAnalog(&ptrZulBatStringCurrentAP, stringRow);
    RemoveAnalog(&ptrZulBatStringDischargeCurrentAP, stringRow);
    RemoveAnalog(&ptrZulBatStringRippleCurrentAP, stringRow);
    ++string->usZulBatStringUpdateRequired;
    uint16_t vRow = kNoRow;
    ZulBatVirtualStringDefinations* v = FirstSubstringOf(s, &vRow);
    // In split mode the first substring is released from this sensor and loses its current
    // properties.
    if (SplitMode() && v != nullptr) {
      std::printf("DeleteFCS() Virtual String %d\n\r", s * kSubstringIdFactor + kFirstSubstring);
      v->ucZulBatVirtualStringCurrentSensor = 0;
      RemoveAnalog(&ptrZulBatVirtualStringCurrentAP, vRow);
      RemoveAnalog(&ptrZulBatVirtualStringRippleCurrentAP, vRow);
    }
  }
  if (ConsoleDebugEnabled()) {
    std::printf("DeleteFCS() END unitRow %d, stringRow %d, entityRow %d, Entity %d\n\r", unitRow,
                stringRow, entityRow, entity);
  }
  return 0;
}

int DeleteUGM(int entity) {
  std::printf("DeleteUGM() START, Entity %d \n\r", entity);
  uint16_t entityRow = kNoRow;
  uint16_t unitRow = kNoRow;
  DeleteEntityAndUnit(entity, &entityRow, &unitRow);
  const uint16_t ugmRow = FindToChange(ptrZulRaUgmIndex, entity);
  if (ugmRow != kNoRow && ugmRow < kMaxUgm) {
    IndexRowDelete(ptrZulRaUgmIndex, ugmRow);
    for (const AnalogPropertyDesc& desc : kUgmAnalog) RemoveAnalog(desc.array, ugmRow);
    RemoveDiscrete(kUgmTrouble.array, ugmRow);
    ClearRecord(RecordAt(ptrZulRaUgmTableObjects, ugmRow, kMaxUgm));
  }
  std::printf("DeleteUGM() END, entityRow %d, unitRow %d, ugmRow %d\n\r", entityRow, unitRow,
              ugmRow);
  return 0;
}

int DeleteMBI(int entity) {
  std::printf("DeleteMBI() START, Entity %d \n\r", entity);
  PropertySortBatch batch;
  uint16_t entityRow = kNoRow;
  uint16_t unitRow = kNoRow;
  DeleteEntityAndUnit(entity, &entityRow, &unitRow);
  // Every device number is tried; devices whose record is not found are skipped.
  for (int d = 1; d <= kMbiDevices; ++d) {
    const uint16_t row = FindToChange(ptrZulRaDeviceIndex, entity, d);
    ZulRaDeviceTableDefinations* device =
        RecordAt(ptrZulRaDeviceTableObjects, row, kMaxModbusDevices);
    if (device == nullptr) continue;
    // Read before ClearRecord wipes the record, so the device's virtual string can still be found.
    const int vstring = device->usZulRaDeviceVirtualStringEntityID;
    IndexRowDelete(ptrZulRaDeviceIndex, row);
    ClearRecord(device);
    RemoveDiscrete(&ptrZulRaMbiDeviceComStatusDP, row);
    const uint16_t vRow =
        vstring > 0 ? FindIndexedRow(ptrZulBatVirtualStringIndex, vstring) : kNoRow;
    ZulBatVirtualStringDefinations* v =
        RecordAt(ptrZulBatVirtualStringObjects, vRow, kMaxVirtualStrings);
    // The virtual string is not removed here; only its delete-required counter is incremented.
    if (v != nullptr) ++v->usZulBatVirtualStringDeleteRequired;
    char text[kLogTextMax];
    std::snprintf(text, sizeof(text),
                  "DeleteMBI(), Delete Device %d row %d, and associated virtual string %d row %d",
                  d, row, vstring, vRow);
    LogDebug(text);
    std::printf("%s\n\r", text);
  }
  std::printf("DeleteMBI() END unitRow %d, stringRow %d, entityRow %d, entity %d\n\r", unitRow,
              kNoRow, entityRow, entity);
  return 0;
}

uint16_t SetRemoteUnitComStatus(int entity, uint16_t status) {
  // The status record shares the entity row; kNoRow when no such record exists.
  const uint16_t row = FindIndexedRow(ptrEntPhysicalTableIndex, entity);
  ZulEntityStatusTableDefinations* record =
      RecordAt(ptrZulEntityStatusTableObjects, row, kMaxEntities);
  if (record == nullptr) return kNoRow;
  const uint16_t previous = record->zulEntityComStatus;
  record->zulEntityComStatus = status;
  // Returns the previous status so the caller can tell whether it changed.
  return previous;
}
