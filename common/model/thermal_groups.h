// Thermal groups: one per battery string (group g watches string g), each with an
// ambient sensor and up to five temperature probes read through RIM inputs, and an
// optional breaker relay on a ROM output. This file creates and deletes the group and
// probe records with their defaults and published properties, and configures the RIM
// inputs that carry the sensors; cellpoll evaluates the groups (thermal_processing).
#pragma once

#include <cstdint>

#include "common/model/model_rows.h"
#include "common/records/oid.h"
#include "common/records/thermal_records.h"

constexpr int kThermalGroupFirst = 1;
constexpr int kThermalGroupLast = 6;
constexpr int kThermalProbes = 5;

// Condition statuses of a group (critical event, runaway, aging) and its high-temperature status.
constexpr uint16_t kThermalConditionNormal = 1;
constexpr uint16_t kThermalConditionActive = 2;
// Sensor statuses of the ambient sensor and the probes.
constexpr uint16_t kThermalSensorGood = 1;
constexpr uint16_t kThermalSensorFailed = 2;
constexpr uint16_t kThermalSensorNotConfigured = 3;
// Group and system statuses.
constexpr uint16_t kThermalStatusNormal = 1;
constexpr uint16_t kThermalStatusMajor = 2;
constexpr uint16_t kThermalStatusMinor = 3;
constexpr uint16_t kThermalStatusFault = 4;
constexpr uint16_t kThermalStatusWarning = 5;
constexpr uint16_t kThermalStatusOff = 6;
// usZulThermalinkSystemControl.
constexpr uint16_t kThermalMonitoringOn = 1;
constexpr uint16_t kThermalMonitoringOff = 2;

// Segment keys of the published properties.
constexpr SegmentKey kThermalSystemStatusKey = 13211;
constexpr SegmentKey kThermalAmbientTemperatureKey = 1321314;
constexpr SegmentKey kThermalAmbientSensorStatusKey = 1321315;
constexpr SegmentKey kThermalCriticalEventKey = 1321319;
constexpr SegmentKey kThermalRunawayKey = 13213113;
constexpr SegmentKey kThermalBatteryAgingKey = 13213117;
constexpr SegmentKey kThermalTemperatureKey = 1321416;
constexpr SegmentKey kThermalTemperatureSensorStatusKey = 1321417;
constexpr SegmentKey kThermalTemperatureDeltaKey = 1321418;

// 1.3.6.1.4.1.61937.1.3.2.1.3.1.column.g and ...4.1.column.g.m.
OID ThermalGroupPropertyOid(uint16_t column, uint16_t group);
OID ThermalTemperaturePropertyOid(uint16_t column, uint16_t group, uint16_t measurement);

// Creates or refreshes group g with its ambient sensor on (rim, input). Returns the
// group row, or kNoValue when refused.
uint16_t CreateThermalinkGroup(int group, int rim, int input);
// Removes group g with its properties and probes. The index delete's result, or kNoValue.
uint16_t DeleteGroup(int group);
// Creates or refreshes probe m of group g on (rim, input). The probe row, or kNoValue.
uint16_t CreateTemp(int group, int measurement, int rim, int input);
uint16_t DeleteTemp(int group, int measurement);

// Gives the RIM input under the group's ambient sensor or the probe its temperature
// configuration (when that RIM and input exist).
void SetupAmbientTemperatureSensor(uint16_t groupRow);
void SetupTemperatureSensor(uint16_t temperatureRow);
// Writes the temperature configuration into the input unless it already has it.
void SetupRimInputForTemperatureSensor(uint16_t inputRow);

// Rows and records; kNoRow / null while absent.
uint16_t ThermalGroupRowOf(int group);
uint16_t ThermalTemperatureRowOf(int group, int measurement);
ZulThermalinkGroupDefinations* ThermalGroupOf(int group);
ZulThermalinkTemperatureDefinations* ThermalTemperatureOf(int group, int measurement);
// The system record, or null while its segment is absent.
ZulThermalinkSystemDefinations* ThermalSystem();
// Publishes the system-status property of the system record.
void PublishThermalSystemStatus();
