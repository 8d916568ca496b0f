// The Modbus register map of the controller: one table of every register (table,
// block, item, what it reads, its unit) from which the server answers and the
// operators' register list (doc/modbus-registers.md, printed by `modbusmap`) is made.
//
// Addresses are arithmetic: each block is a base plus a stride per object number plus
// an item number k, so string s, jar j of string s, remote unit u and pack p each have
// one formula. Input registers hold readings, states and counts; discrete inputs hold
// alarm states; holding registers hold the alarm limits and enables of strings and
// jars, the only things a client may write. A reading that has no value reads as
// kModbusNoReading, and so does every register of an object that does not exist and
// every reserved item of a block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/property_records.h"

// Changed whenever an address or a meaning changes; read from input register 0.
constexpr uint16_t kRegisterMapVersion = 1;
// "No reading": a reading without a value, an absent object.
constexpr uint16_t kModbusNoReading = 32100;

// The Modbus exception codes the server answers with.
constexpr uint8_t kExceptionIllegalFunction = 0x01;
constexpr uint8_t kExceptionIllegalAddress = 0x02;
constexpr uint8_t kExceptionIllegalValue = 0x03;
constexpr uint8_t kExceptionDeviceFailure = 0x04;
constexpr uint8_t kExceptionGatewayTargetFailed = 0x0B;

enum class ModbusTable : uint8_t { kDiscreteInputs, kInputRegisters, kHoldingRegisters };

enum class MapBlock : uint8_t {
  kController,
  kString,
  kJar,
  kInputValue,
  kInputState,
  kRelay,
  kPack
};

// Where an address falls: the block, its object numbers (string and jar, unit and
// input, or pack; 0 where the block has none) and the item k.
struct MapLocation {
  MapBlock block;
  uint16_t first;
  uint16_t second;
  uint16_t item;
};

// The address arithmetic of one block: base + firstStride·first + secondStride·second + k.
struct BlockLayout {
  MapBlock block;
  const char* objects;  // "string s", for the register list
  uint16_t base;
  uint16_t firstLow, firstHigh, firstStride;     // firstStride 0: no object number
  uint16_t secondLow, secondHigh, secondStride;  // secondStride 0: no second number
  uint16_t items;                                // k < items
};

// How a register turns the database's value into its 16 bits.
enum class RegisterValue : uint8_t {
  kState,    // a status, count or number as stored
  kReading,  // a measurement: the database's no-value marks become kModbusNoReading
  kSigned,   // a signed measurement (two's complement), the same marks apply
  kBit,      // a discrete input: 1 or 0
};

struct RegisterDef {
  ModbusTable table;
  MapBlock block;
  uint16_t item;
  const char* what;
  const char* unit;  // "0.01 V", "1 normal, 2 fault", ...
  RegisterValue value;
  // The value of the register at `at`; nullopt-like: false when the object is absent.
  bool (*read)(const RegisterDef& def, const MapLocation& at, int32_t* value);
  // Holding registers: the alarm property array and the field of kAnalogPropertyColumns.
  AnalogProperties* const* property;
  uint8_t field;
};

// Every block and every register, in address order within each table.
const BlockLayout* MapBlocks(size_t* count);
const RegisterDef* MapRegisters(size_t* count);
const BlockLayout& LayoutOf(MapBlock block);

// The register at `address` of `table`, with its location; null when the address is
// not in the map or is a reserved item of a block.
const RegisterDef* FindRegister(ModbusTable table, uint16_t address, MapLocation* at);
// The address lies in a block that has registers of `table`: either a register or a
// reserved item, which reads as kModbusNoReading (a discrete input as 0), so that a
// client reads whole objects in one request.
bool InMap(ModbusTable table, uint16_t address);

// Inside one request: the rows of strings and jars found for one register serve the
// next ones of the same object (the database's rows do not move within a request).
class MapReadScope {
 public:
  MapReadScope();
  ~MapReadScope();
  MapReadScope(const MapReadScope&) = delete;
  MapReadScope& operator=(const MapReadScope&) = delete;
};

// The 16 bits of a register as the database holds it now.
uint16_t ReadRegister(const RegisterDef& def, const MapLocation& at);

// A write of `value` to a holding register: 0 when it may be stored, else the
// exception code (kExceptionIllegalValue outside the range an SNMP SET takes,
// kExceptionIllegalAddress when the object or its property is absent).
uint8_t CheckWrite(const RegisterDef& def, const MapLocation& at, uint16_t value);
// Stores a checked write and raises the property's update word, so that main writes
// the data file, as for an SNMP SET.
void ApplyWrite(const RegisterDef& def, const MapLocation& at, uint16_t value);

// The register list as a Markdown document (doc/modbus-registers.md): the blocks with
// their formulas, then one table per Modbus table. Returns the bytes it needed
// (written up to `capacity`, zero-terminated when it fits).
size_t FormatRegisterList(char* out, size_t capacity);
