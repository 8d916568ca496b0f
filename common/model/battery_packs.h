// Lithium battery packs behind a Modbus interface unit (MBI): each pack is published
// as a virtual string of its own, its cells as that string's virtual jars, so that
// alarm checks, SNMP, traps and DNP3 treat a pack like any string.
//
// A pack has no physical string. Its cells still need jar records (the virtual-jar
// index shares row numbers with the jar records), so each cell reserves a row of the
// jar index keyed (pack entity ID, cell) with status notReady: taken for allocation,
// never seen as a physical jar by the walks that look for active rows.
#pragma once

#include <cstdint>

#include "common/records/battery_records.h"
#include "common/records/oid.h"

// Pack entity IDs: 1900 + 10 x MBI slot + device address (1911..1948). Above every
// split-string ID (at most 1806), so no parent-string rule ever applies to a pack.
constexpr int kPackEntityBase = 1900;
constexpr int kPackSlotFactor = 10;
constexpr int kMaxPackCells = 16;

enum PackMaker : uint8_t { kPackUnknown = 0, kPackNarada = 1, kPackDelta = 2 };
// The maker in words as events, names and pages give it: "Narada", "Delta", "unknown".
const char* PackMakerName(uint8_t maker);

// 0 when slot is outside 1..4 or device outside 1..8.
int PackEntityId(int slot, int device);
bool IsPackEntityId(int entityId);

// 1.3.6.1.4.1.61937.1.1.1.4.7.1.column.entityId.cell (the virtual jar table).
OID PackCellPropertyOid(uint16_t column, uint16_t entityId, uint16_t cell);

// Creates the pack's virtual string with `cells` cells (1..16) named after the maker,
// or answers the row of the one that exists: a pack is never published twice. Returns
// the virtual-string row, or kNoRow (refused, table full; reported).
uint16_t CreatePackString(int slot, int device, PackMaker maker, int cells);
// The pack's virtual-string row, or kNoRow.
uint16_t PackStringRow(int slot, int device);
// Jar row of cell `cell` of the pack, or kNoRow.
uint16_t PackCellRow(int entityId, int cell);
// Removes the pack's cells (records, properties, reserved rows) and its virtual string.
// Returns 0, or kNoRow when the pack had none.
int DeletePackString(int slot, int device);

// The pack's virtual string and the record of its cell `cell`; null while absent.
ZulBatVirtualStringDefinations* PackStringOf(int slot, int device);
ZulBatJarDefinations* PackCellOf(int slot, int device, int cell);

// A reading the pack did not give (its stored "no value").
constexpr uint16_t kPackNoValue = 32100;
constexpr uint8_t kPackNoHealth = 250;

// What one answer says about a pack; each group is valid when its flag is set.
struct PackValues {
  bool hasPack;      // voltage, currents, capacity, state of charge
  uint16_t voltage;  // 0.1 V / 10 (as stored)
  int16_t current;
  int16_t dischargeCurrent;
  uint16_t capacity;
  uint16_t stateOfCharge;
  uint8_t stateOfHealth;
  bool hasStatus;
  bool deviceStatusBit;  // bit 0 of the virtual string's device status
  bool hasAlarms;
  uint16_t alarms;
  bool hasDischargeEvents;
  uint16_t dischargeEvents;
  uint16_t cellCount;  // 0 = not in this answer
  // Cells 1..16 (index 0..15).
  bool hasCellVoltages;
  uint16_t cellVoltage[kMaxPackCells];
  uint16_t cellVoltageHiRes[kMaxPackCells];
  bool cellTemperatureSet[kMaxPackCells];
  int16_t cellTemperature[kMaxPackCells];
  // Identity.
  bool hasIdentity;
  char software[24];
  char hardware[24];
  char model[33];
  char serial[24];
  bool hasManufactureDate;
  uint32_t manufactureDate;  // local seconds
};

// The pack's values written into its virtual string and cells.
void ApplyPackValues(uint8_t slot, uint8_t device, const PackValues& values);
// The readings of a pack that no longer answers: no value instead of stale ones.
void MarkPackNoValue(uint8_t slot, uint8_t device);
