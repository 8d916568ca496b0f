// Remote P-Bus units: input monitors (RIM), output modules (ROM), float-current
// sensors (FCS), ground monitors (UGM) and Modbus interfaces (MBI). Each unit is an
// entity, a row of the common unit table and a row (or rows) of its type table, all
// keyed by its entity number (RIM 111-114, ROM 121-124, FCS 131-136, UGM 141-142,
// MBI 151-154; unit number n = entity - base).
//
// How the pollers use it: main creates the units it has files for, a poller creates a
// unit the moment it finds it in a slot (CreateRem is idempotent and keeps every text,
// mode and limit the operator set). Each poll looks the records up by entity number
// (RemoteUnitOf, RemoteInputOf, ...; null while the unit does not exist), writes its
// readings and communication counters straight into them (ScaleReading for analog
// values) and raises usZulRaUnitUpdateRequired only for settings that must survive a
// restart. Communication loss and return are the entity's com status
// (SetRemoteUnitComStatus), which the alarm check turns into events and traps.
#pragma once

#include <cstdint>

#include "common/records/catalogue.h"
#include "common/records/layout.h"
#include "common/records/oid.h"
#include "common/records/remote_unit_records.h"
#include "common/model/model_rows.h"

enum RemoteUnitKind : int {
  remoteUnitNone = 0,
  remoteUnitRim = 1,
  remoteUnitRom = 2,
  remoteUnitFcs = 3,
  remoteUnitUgm = 4,
  remoteUnitMbi = 5,
};

// Input modes of a RIM input.
constexpr uint16_t kRimInputDigital = 1;
constexpr uint16_t kRimInputAnalog = 2;

// Segment keys of the unit property arrays.
constexpr SegmentKey kRemoteUnitIndexKey = 911151;
constexpr SegmentKey kRemoteUnitTemperatureKey = 111513;
constexpr SegmentKey kRemoteUnitHumidityKey = 111514;
constexpr SegmentKey kRemoteUnitAcVoltageKey = 1234;
constexpr SegmentKey kRemoteInputDigitalStateKey = 111524;
constexpr SegmentKey kRemoteInputAnalogValueKey = 111529;
constexpr SegmentKey kUgmDifferentialVoltageKey = 111541;
constexpr SegmentKey kUgmCommonModeVoltageKey = 111542;
constexpr SegmentKey kUgmReferenceErrorKey = 111543;
constexpr SegmentKey kUgmTroubleAlarmKey = 111547;
constexpr SegmentKey kFcsFloatSensorStatusKey = 111551;
constexpr SegmentKey kMbiDeviceComStatusKey = 1516117;

// 1.3.6.1.4.1.61937.1.1.1.5.1.table.1.1.column.entity[.member]; member 0: none.
OID RemoteUnitPropertyOid(uint16_t table, uint16_t column, uint16_t entity, uint16_t member = 0);

// Kind of the unit with this entity number, remoteUnitNone outside every range.
RemoteUnitKind RemoteUnitKindOf(int entity);
// Unit number (entity - base) and the entity number of unit n of a kind; 0 when invalid.
int RemoteUnitNumber(int entity);
int RemoteUnitEntity(RemoteUnitKind kind, int unitNumber);

// Creates the unit, or refreshes it when it exists. Returns its unit-table row, 0 for
// an entity number outside every range, 32766 when refused (table full, bad number).
uint16_t CreateRem(int entity);
uint16_t CreateRIM(int entity, int inputs, const char* description);
uint16_t CreateROM(int entity, int outputs, const char* description);
uint16_t CreateFCS(int entity);
uint16_t CreateUGM(int entity);
uint16_t CreateMBI(int entity);
// Removes the unit with its entity, members and properties. Returns 0, or kNoRow when
// the entity number is outside every range.
int DeleteRem(int entity);
int DeleteRIM(int entity);
int DeleteROM(int entity);
int DeleteFCS(int entity);
int DeleteUGM(int entity);
int DeleteMBI(int entity);

// Run-time defaults of a unit record.
void InitUnit(ZulRaUnitTableDefinations* unit);
// The texts every unit entity shares (maker, class, container).
void InitEntityCommon(uint16_t entityRow);

// Communication status of the unit's entity (kComNormal / kComFault); the alarm check
// turns a change into its event, trap and alarm-log entry. Returns the previous
// status, or kNoRow when the unit has no entity row.
uint16_t SetRemoteUnitComStatus(int entity, uint16_t status);
