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

#include "common/records/oid.h"

// Pack entity IDs: 1900 + 10 x MBI slot + device address (1911..1948). Above every
// split-string ID (at most 1806), so no parent-string rule ever applies to a pack.
constexpr int kPackEntityBase = 1900;
constexpr int kPackSlotFactor = 10;
constexpr int kMaxPackCells = 16;

enum PackMaker : uint8_t { kPackUnknown = 0, kPackNarada = 1, kPackDelta = 2 };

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
