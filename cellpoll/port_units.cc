// The remote units a port's string depends on: its float-current unit (entity port +
// 130), its ground-fault unit (port + 140) and the input unit that may measure its
// discharge current. The readings come from auxpoll through the shared records.
#include <cstdint>

#include "common/property/alarm_summary.h"
#include "cellpoll/port_units.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/remote_units.h"
#include "common/model/thermal_groups.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/model/model_rows.h"

namespace {

// Entity number of a port's ground-fault unit is the port plus this, so port 2's unit is entity
// 142.
constexpr int kUgmEntityOffset = 140;
// Entity number of a discharge-current input unit is its configured unit number plus this, so unit
// 2 is entity 112.
constexpr int kRimEntityOffset = 110;
// Configured input unit numbers run from 1 to this value; 0 or anything above it means no input
// unit is configured.
constexpr int kMaxDischargeCurrentUnit = 8;
// Polarity code that makes the discharge current negative; any other value leaves it positive.
constexpr uint8_t kNegativePolarity = 2;
// Controller summary bit of the port's ground-fault unit.
constexpr uint32_t kSumGroundFaultUnit = 0x80000;
// Controller summary bits of the port's thermal group conditions.
constexpr uint32_t kSumThermalGroupAging = 0x100000;
// The three thermal-group conditions each have their own controller summary bit.
constexpr uint32_t kSumThermalGroupRunaway = 0x200000;
constexpr uint32_t kSumThermalGroupCriticalEvent = 0x400000;

// True only when the entity has an index row, the status segment is attached, and the entity's
// communication status is normal; an entity with no row counts as silent.
bool Communicating(int entity) {
  const uint16_t row = EntityRowOf(entity);
  return row != kNoRow && SegmentAttached(ptrZulEntityStatusTableObjects) &&
         ptrZulEntityStatusTableObjects[row].zulEntityComStatus == kComNormal;
}

// The port's thermal group, while monitoring is on and the group is enabled: its status
// into the string summary bits, its three conditions into the controller summary.
void FoldThermalGroup(int port, WorkingAlarmStatus* summary, uint8_t* stringSummary) {
  // The group contributes nothing unless a thermal system exists, monitoring is on, the port has a
  // group row, and that group's enable flag is exactly 1.
  const ZulThermalinkSystemDefinations* system = ThermalSystem();
  const uint16_t row = ThermalGroupRowOf(port);
  if (system == nullptr || system->usZulThermalinkSystemControl != kThermalMonitoringOn ||
      row == kNoRow || ptrZulThermalinkGroupObjects[row].ucZulThermalinkGroupEnable != 1) {
    return;
  }
  const uint16_t status = ptrZulThermalinkGroupObjects[row].usZulThermalinkGroupStatus;
  // The string summary byte is optional; a null pointer skips it, but the controller summary bits
  // are still folded.
  if (stringSummary != nullptr) {
    if (status == kThermalStatusMajor) *stringSummary |= kSummaryMajorBit;
    if (status == kThermalStatusMinor) *stringSummary |= kSummaryMinorBit;
    // Fault and warning both count as sensor trouble. Major and minor are tested separately, so
    // each status value sets at most one string summary bit.
    if (status == kThermalStatusFault || status == kThermalStatusWarning) {
      *stringSummary |= kSummarySensorTroubleBit;
    }
  }
  // The three conditions share the group's row and go into the same summary, each under its own
  // bit.
  ProcessSummaryAlarmStatusDiscrete(
      DiscreteState(&ptrZulThermalinkGroupThermalRunawayStatusDP, row), kSumThermalGroupRunaway,
      summary);
  ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulThermalinkGroupCriticalEventStatusDP, row),
                                    kSumThermalGroupCriticalEvent, summary);
  ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulThermalinkGroupBatteryAgingStatusDP, row),
                                    kSumThermalGroupAging, summary);
}

}  // namespace

// Folds the thermal group first, then the float-current unit, then the ground-fault unit. Each
// source is skipped when its row is missing, so a port with no units leaves the summary untouched.
// For example, port 2 reads entities 132 and 142.
void FoldPortUnitsIntoSummary(int port, WorkingAlarmStatus* summary, uint8_t* stringSummary) {
  FoldThermalGroup(port, summary, stringSummary);
  const int fcs = port + kFcsEntityOffset;
  const uint16_t fcsRow = RemoteFcsRowOf(fcs);
  const uint16_t fcsEntityRow = EntityRowOf(fcs);
  // Both the unit's float-current row and its entity row are needed, because the sensor alarm and
  // the communication alarm live in different tables.
  if (fcsRow != kNoRow && fcsEntityRow != kNoRow) {
    ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulRaFcsFloatSensorStatusDP, fcsRow),
                                      kSumFcsSensor, summary);
    ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulEntityComStatusDP, fcsEntityRow),
                                      kSumFcsCommunication, summary);
  }
  const uint16_t ugmRow = RemoteUgmRowOf(port + kUgmEntityOffset);
  // The trouble alarm and all three analog readings share one summary bit. A high-high
  // differential voltage therefore shows up as bit 0x80000, the same bit as a trouble alarm.
  if (ugmRow != kNoRow) {
    ProcessSummaryAlarmStatusDiscrete(DiscreteState(&ptrZulRaUgmTroubleAlarmDP, ugmRow),
                                      kSumGroundFaultUnit, summary);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulRaUgmCommonModeVoltageAP, ugmRow),
                                    kSumGroundFaultUnit, summary);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulRaUgmDifferentialVoltageAP, ugmRow),
                                    kSumGroundFaultUnit, summary);
    ProcessSummaryAlarmStatusAnalog(AnalogState(&ptrZulRaUgmReferenceErrorAP, ugmRow),
                                    kSumGroundFaultUnit, summary);
  }
}

// Ready requires a float-sensor status of exactly 1 (2 counts as a fault) and a normal
// communication status. For example, port 1 checks entity 131.
bool FloatCurrentUnitReady(int port) {
  const ZulRaFcsTableDefinations* fcs = RemoteFcsOf(port + kFcsEntityOffset);
  return fcs != nullptr && fcs->usZulRaFcsFloatSensorStatus == 1 &&
         Communicating(port + kFcsEntityOffset);
}

// Writes the string's discharge current from its configured input unit. Paths that return without
// writing keep the previous value.
void GetStringDischargeCurrentFromRim(int port, uint16_t stringRow) {
  // The function does nothing until remote units are initialized and the string segment is
  // attached, and it ignores rows outside the string table.
  if (!SegmentAttached(ptrCommonVolatileMemory) ||
      ptrCommonVolatileMemory->usRemInitialized != kRemInitDone ||
      !SegmentAttached(ptrZulBatStringObjects) || stringRow >= kMaxStrings) {
    return;
  }
  ZulBatStringDefinations& string = ptrZulBatStringObjects[stringRow];
  const int unit = string.ucZulBatStringDischargeCurrentRim;
  if (unit < 1 || unit > kMaxDischargeCurrentUnit) {
    // Without an input unit the current is the float-current unit's, when there is one.
    if (RemoteUnitRowOf(port + kFcsEntityOffset) == kNoRow) {
      string.sZulBatStringDischargeCurrent = static_cast<int16_t>(kNoReading);
    }
    return;
  }
  // For example, configured unit 2 becomes entity 112, and its configured input number selects one
  // of that unit's inputs.
  const int entity = unit + kRimEntityOffset;
  const ZulRaInputTableDefinations* input =
      RemoteInputOf(entity, string.ucZulBatStringDischargeCurrentInput);
  // A missing input, an unknown or silent unit, or an input not set to analog mode leaves the last
  // value in place rather than clearing it.
  if (input == nullptr || RemoteUnitRowOf(entity) == kNoRow || !Communicating(entity) ||
      input->usZulRaInputMode != kRimInputAnalog) {
    return;
  }
  // A no-reading from the input is passed on as no-reading, so it is not divided or negated into a
  // false number.
  if (input->zulRaInputAnalogValue == static_cast<int16_t>(kNoReading)) {
    string.sZulBatStringDischargeCurrent = static_cast<int16_t>(kNoReading);
    return;
  }
  // The input value is in tenths, and integer division truncates toward zero: 1234 becomes 123,
  // and with negative polarity that becomes -123.
  int value = input->zulRaInputAnalogValue / 10;
  if (string.ucZulBatStringDischargeCurrentPolarity == kNegativePolarity) value = -value;
  string.sZulBatStringDischargeCurrent = static_cast<int16_t>(value);
}
