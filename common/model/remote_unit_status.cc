/*
 * Brings remote units (RIM, ROM, FCS, UGM) back into service and folds their alarm states. The
 * Enable functions look rows up in any status except notInService. They set the unit's index rows
 * active and turn on the property entries that unit kind owns. SetRimInputMode switches a RIM
 * input between its analog and contact property. CheckUnitAlarms, FoldRemoteUnitAlarms and
 * CheckControllerStatusAlarm turn property states into a level, summary bits or a 0/1 flag.
 */
#include "common/model/remote_unit_status.h"

#include "common/property/alarm_summary.h"
#include "common/property/property_table.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/remote_units.h"
#include "common/records/battery_records.h"
#include "common/records/entity_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"

namespace {

// Bit 30 of the mode turns the controller-status check on. The minor and major bits choose which
// of the two states count.
constexpr uint32_t kModeControllerStatus = 1u << 30;
constexpr uint32_t kModeControllerMinor = 0x20;
constexpr uint32_t kModeControllerMajor = 0x40;
constexpr int kContactValues = 2;  // the contact property's two values: low, high

template <typename T>
T* Element(T* const* array, uint16_t row, int capacity) {
  // Gives null when the segment is detached or the row is at or past `capacity`, kNoRow included.
  // Every caller can then pass the result on without its own check.
  if (!SegmentAttached(*array) || row >= capacity) return nullptr;
  return &(*array)[row];
}

AnalogProperties* Analog(AnalogProperties* const* array, uint16_t row, int capacity) {
  return Element(array, row, capacity);
}
DiscreteProperties* Discrete(DiscreteProperties* const* array, uint16_t row, int capacity) {
  return Element(array, row, capacity);
}

// The row of (first, second) in any status but free: the lookups of the model find
// active rows only, and enabling is about the others.
uint16_t RowOfAnyStatus(const IndexColumn* table, int first, int second = 0) {
  if (!SegmentAttached(table)) return kNoRow;
  // A linear scan over every row, skipping notInService ones, where the first match in row order
  // wins. The default second key 0 serves single-key tables.
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow& row = table->Row(r);
    if (row.eRowStatus != notInService && row.sRowIndex[0] == first && row.sRowIndex[1] == second) {
      return r;
    }
  }
  return kNoRow;
}

// A row left out of service by a file or the operator comes back into the walks.
void MakeActive(IndexColumn* table, uint16_t row) {
  if (!SegmentAttached(table) || row == kNoRow || row >= table->usMaximumNumberOfRows) return;
  IndexRow& r = table->Row(row);
  // Rows already active, and notInService rows, are left as they are. Only rows in some other
  // status are activated, and the table is re-sorted afterwards so the index lookups find them.
  if (r.eRowStatus == active || r.eRowStatus == notInService) return;
  r.eRowStatus = active;
  SortUsingHash(table);
}

bool RowActive(const IndexColumn* table, uint16_t row) {
  return SegmentAttached(table) && row != kNoRow && row < table->usMaximumNumberOfRows &&
         table->Row(row).eRowStatus == active;
}

void Enable(AnalogProperties* p) {
  if (p != nullptr) EnablePropertyEntry(ptrAnalogPropertyTable, p);
}
void Enable(DiscreteProperties* p) {
  if (p != nullptr) EnablePropertyEntry(ptrDiscretePropertyTable, p);
}

// The unit's own measured properties, those its kind has.
void EnableUnitProperties(uint16_t unitRow, bool humidity, bool acVoltage) {
  Enable(Analog(&ptrZulRaUnitTemperatureAP, unitRow, kMaxRemoteUnits));
  if (humidity) Enable(Analog(&ptrZulRaUnitHumidityAP, unitRow, kMaxRemoteUnits));
  if (acVoltage) Enable(Analog(&ptrZulRaUnitAcVoltageAP, unitRow, kMaxRemoteUnits));
}

bool HasHumidity(RemoteUnitKind kind) {
  return kind == remoteUnitRim || kind == remoteUnitRom || kind == remoteUnitUgm;
}
bool HasAcVoltage(RemoteUnitKind kind) { return kind == remoteUnitRim || kind == remoteUnitUgm; }

// Folds alarm states: the summary bits and whether everything seen was nominal.
struct Fold {
  uint32_t bits = 0;
  bool normal = true;
  void Add(const AnalogProperties* p, bool counts) {
    if (p == nullptr) return;
    bits = GetAnalogAlarmStatus(p, bits);
    if (counts && AnalogStateInAlarm(p->enumCurrentAlarmState)) normal = false;
  }
  void Add(const DiscreteProperties* p, bool counts) {
    if (p == nullptr) return;
    bits = GetDiscreteAlarmStatus(p, bits);
    if (counts && DiscreteStateInAlarm(p->enumDiscreteAlarmState)) normal = false;
  }
};

}  // namespace

int EnableRIM(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitRim) return kNoRow;
  const uint16_t entityRow = RowOfAnyStatus(ptrEntPhysicalTableIndex, entity);
  const uint16_t unitRow = RowOfAnyStatus(ptrZulRaUnitIndex, entity);
  if (entityRow >= kMaxEntities || unitRow >= kMaxRemoteUnits) return kNoRow;
  // An entity already active returns 0 at once, so its unit, inputs and properties are not touched
  // again.
  if (RowActive(ptrEntPhysicalTableIndex, entityRow)) return 0;
  MakeActive(ptrEntPhysicalTableIndex, entityRow);
  MakeActive(ptrZulRaUnitIndex, unitRow);
  for (int k = 1; k <= kRimInputs; ++k) {
    const uint16_t inputRow = RowOfAnyStatus(ptrZulRaInputIndex, entity, k);
    if (inputRow >= kMaxRemoteInputs) continue;
    MakeActive(ptrZulRaInputIndex, inputRow);
    // Each input enables only the property of its current mode: the contact property for digital,
    // the analog value otherwise.
    if (ptrZulRaInputTableObjects[inputRow].usZulRaInputMode == kRimInputDigital) {
      Enable(Discrete(&ptrZulRaInputDigitalStateDP, inputRow, kMaxRemoteInputs));
    } else {
      Enable(Analog(&ptrZulRaInputAnalogValueAP, inputRow, kMaxRemoteInputs));
    }
  }
  EnableUnitProperties(unitRow, true, true);
  return 0;
}

int EnableROM(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitRom) return kNoRow;
  const uint16_t unitRow = RowOfAnyStatus(ptrZulRaUnitIndex, entity);
  if (unitRow >= kMaxRemoteUnits) return kNoRow;
  MakeActive(ptrZulRaUnitIndex, unitRow);
  for (int k = 1; k <= kRomOutputs; ++k) {
    // A missing output gives kNoRow, which MakeActive ignores, so absent outputs are skipped.
    MakeActive(ptrZulRaOutputIndex, RowOfAnyStatus(ptrZulRaOutputIndex, entity, k));
  }
  EnableUnitProperties(unitRow, true, false);
  return 0;
}

int EnableFCS(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitFcs) return kNoRow;
  const uint16_t unitRow = RowOfAnyStatus(ptrZulRaUnitIndex, entity);
  const uint16_t fcsRow = RowOfAnyStatus(ptrZulRaFcsIndex, entity);
  if (unitRow >= kMaxRemoteUnits || fcsRow >= kMaxFcs) return kNoRow;
  MakeActive(ptrZulRaUnitIndex, unitRow);
  MakeActive(ptrZulRaFcsIndex, fcsRow);
  // An FCS has temperature only among the unit properties, matching HasHumidity and HasAcVoltage.
  EnableUnitProperties(unitRow, false, false);
  Enable(Discrete(&ptrZulRaFcsFloatSensorStatusDP, fcsRow, kMaxFcs));
  return 0;
}

int EnableUGM(int entity) {
  if (RemoteUnitKindOf(entity) != remoteUnitUgm) return kNoRow;
  const uint16_t unitRow = RowOfAnyStatus(ptrZulRaUnitIndex, entity);
  const uint16_t ugmRow = RowOfAnyStatus(ptrZulRaUgmIndex, entity);
  if (unitRow >= kMaxRemoteUnits || ugmRow >= kMaxUgm) return kNoRow;
  MakeActive(ptrZulRaUnitIndex, unitRow);
  MakeActive(ptrZulRaUgmIndex, ugmRow);
  EnableUnitProperties(unitRow, true, true);
  Enable(Analog(&ptrZulRaUgmDifferentialVoltageAP, ugmRow, kMaxUgm));
  Enable(Analog(&ptrZulRaUgmCommonModeVoltageAP, ugmRow, kMaxUgm));
  Enable(Analog(&ptrZulRaUgmReferenceErrorAP, ugmRow, kMaxUgm));
  Enable(Discrete(&ptrZulRaUgmTroubleAlarmDP, ugmRow, kMaxUgm));
  return 0;
}

int EnableRem(int entity) {
  switch (RemoteUnitKindOf(entity)) {
    case remoteUnitRim: return EnableRIM(entity);
    case remoteUnitRom: return EnableROM(entity);
    case remoteUnitFcs: return EnableFCS(entity);
    case remoteUnitUgm: return EnableUGM(entity);
    // MBI units and unknown entities have no enable path and give kNoRow.
    case remoteUnitMbi:
    case remoteUnitNone: break;
  }
  return kNoRow;
}

int SetRimInputMode(int entity, int input, uint16_t mode) {
  // Unlike the Enable functions, this looks up active input rows only.
  const uint16_t row = RemoteInputRowOf(entity, input);
  if (RemoteUnitKindOf(entity) != remoteUnitRim || row == kNoRow) return kNoRow;
  AnalogProperties* analog = Analog(&ptrZulRaInputAnalogValueAP, row, kMaxRemoteInputs);
  DiscreteProperties* contact = Discrete(&ptrZulRaInputDigitalStateDP, row, kMaxRemoteInputs);
  // Any mode other than kRimInputDigital is treated as analog.
  if (mode == kRimInputDigital) {
    if (analog != nullptr) {
      // The unused property's alarm enable is cleared and its table entry disabled, so only the
      // live property can raise alarms.
      analog->enumAnalogAlarmEnable = disableAnalog;
      DisablePropertyEntry(ptrAnalogPropertyTable, analog);
    }
    Enable(contact);
  } else {
    if (contact != nullptr) {
      // Both values of the contact property lose their alarm enable before its entry is disabled.
      for (int i = 0; i < kContactValues; ++i) {
        contact->dvValues[i].enumDiscreteAlarmEnable = discreteDisable;
      }
      DisablePropertyEntry(ptrDiscretePropertyTable, contact);
    }
    Enable(analog);
  }
  return 0;
}

int CheckUnitAlarms(int entity) {
  const uint16_t unitRow = RemoteUnitRowOf(entity);
  const uint16_t entityRow = EntityRowOf(entity);
  const RemoteUnitKind kind = RemoteUnitKindOf(entity);
  if (unitRow == kNoRow || kind == remoteUnitNone) return 0;
  // Folds the entity's two status properties and the unit's own measured ones, but not inputs or
  // kind-specific properties.
  Fold fold;
  if (entityRow != kNoRow) {
    fold.Add(Discrete(&ptrZulEntityComStatusDP, entityRow, kMaxEntities), true);
    fold.Add(Discrete(&ptrZulEntityCompositeStatusDP, entityRow, kMaxEntities), true);
  }
  fold.Add(Analog(&ptrZulRaUnitTemperatureAP, unitRow, kMaxRemoteUnits), true);
  if (HasHumidity(kind)) fold.Add(Analog(&ptrZulRaUnitHumidityAP, unitRow, kMaxRemoteUnits), true);
  if (HasAcVoltage(kind))
    fold.Add(Analog(&ptrZulRaUnitAcVoltageAP, unitRow, kMaxRemoteUnits), true);
  // Major is checked first, so a unit with both major and minor bits reports 2.
  if (fold.bits & kSummaryMajorBit) return 2;
  if (fold.bits & kSummaryMinorBit) return 1;
  return 0;
}

RemoteUnitAlarms FoldRemoteUnitAlarms(int entity) {
  const RemoteUnitKind kind = RemoteUnitKindOf(entity);
  const uint16_t unitRow = RemoteUnitRowOf(entity);
  // A missing unit reports no bits and normal.
  if (unitRow == kNoRow || kind == remoteUnitNone) return RemoteUnitAlarms{0, true};
  Fold fold;
  fold.Add(Analog(&ptrZulRaUnitTemperatureAP, unitRow, kMaxRemoteUnits), true);
  if (HasHumidity(kind)) fold.Add(Analog(&ptrZulRaUnitHumidityAP, unitRow, kMaxRemoteUnits), true);
  if (HasAcVoltage(kind))
    fold.Add(Analog(&ptrZulRaUnitAcVoltageAP, unitRow, kMaxRemoteUnits), true);
  if (kind == remoteUnitRim) {
    for (int k = 1; k <= kRimInputs; ++k) {
      const uint16_t row = RemoteInputRowOf(entity, k);
      if (row == kNoRow) continue;
      const bool contact = ptrZulRaInputTableObjects[row].usZulRaInputMode == kRimInputDigital;
      // Both properties of each input add their bits. Only the one matching the input's mode can
      // clear `normal`: for a digital input the analog value adds bits but never counts.
      fold.Add(Analog(&ptrZulRaInputAnalogValueAP, row, kMaxRemoteInputs), !contact);
      fold.Add(Discrete(&ptrZulRaInputDigitalStateDP, row, kMaxRemoteInputs), contact);
    }
  } else if (kind == remoteUnitUgm) {
    const uint16_t row = RemoteUgmRowOf(entity);
    if (row != kNoRow) {
      fold.Add(Analog(&ptrZulRaUgmDifferentialVoltageAP, row, kMaxUgm), true);
      fold.Add(Analog(&ptrZulRaUgmCommonModeVoltageAP, row, kMaxUgm), true);
      fold.Add(Analog(&ptrZulRaUgmReferenceErrorAP, row, kMaxUgm), true);
      fold.Add(Discrete(&ptrZulRaUgmTroubleAlarmDP, row, kMaxUgm), true);
    }
  } else if (kind == remoteUnitFcs) {
    const uint16_t row = RemoteFcsRowOf(entity);
    if (row != kNoRow) fold.Add(Discrete(&ptrZulRaFcsFloatSensorStatusDP, row, kMaxFcs), true);
  }
  // The entity's own status states count in the summary, not in its composite.
  const uint16_t entityRow = EntityRowOf(entity);
  if (entityRow != kNoRow) {
    fold.Add(Discrete(&ptrZulEntityComStatusDP, entityRow, kMaxEntities), false);
    fold.Add(Discrete(&ptrZulEntityCompositeStatusDP, entityRow, kMaxEntities), false);
  }
  // Only the low 8 bits of the folded summary are kept.
  return RemoteUnitAlarms{static_cast<uint8_t>(fold.bits), fold.normal};
}

int CheckControllerStatusAlarm(uint32_t mode) {
  if ((mode & kModeControllerStatus) == 0) return 0;
  // The controller status is a single record, row 0 of an array of capacity 1.
  const DiscreteProperties* status = Discrete(&ptrZulBatControllerStatusDP, 0, 1);
  if (status == nullptr) return 0;
  const int32_t state = status->enumDiscreteAlarmState;
  // For example, mode (1 << 30) | 0x40 gives 1 for a major state but 0 for a minor one, because
  // the minor bit is not set.
  if ((mode & kModeControllerMinor) && state == dasDiscreteMinor) return 1;
  if ((mode & kModeControllerMajor) && state == dasDiscreteMajor) return 1;
  return 0;
}
