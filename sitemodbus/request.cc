/*
 * Checks Modbus TCP traffic before it is answered. CutFrame uses the MBAP length field to find
 * where the first whole ADU ends in a connection's bytes. CheckRequest then validates that ADU's
 * unit id, function, PDU length, count and mapped addresses, and for writes every value. Both are
 * pure functions over the bytes and consult the register map only through InMap, FindRegister and
 * CheckWrite.
 */
#include "sitemodbus/request.h"

#include "sitemodbus/register_map.h"

namespace {

constexpr uint8_t kReadDiscreteInputs = 0x02;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
// The protocol's own limits (Modbus application protocol, 6.2 to 6.12).
constexpr uint16_t kMaxReadBits = 2000;
constexpr uint16_t kMaxReadRegisters = 125;
constexpr uint16_t kMaxWriteRegisters = 123;

// Reads big-endian, as Modbus sends every 16-bit field: the bytes 0x01, 0xF4 give 500.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Every address of [address, address + count) lies in the map of `table` (a register
// or a reserved item).
bool AllMapped(ModbusTable table, uint16_t address, uint16_t count) {
  // The sum is taken in 32 bits so a range cannot wrap past 0xFFFF: address 0xFFFF with count 2
  // gives 0x10001 and is refused.
  if (static_cast<uint32_t>(address) + count > 0x10000) return false;
  for (uint32_t a = address; a < static_cast<uint32_t>(address) + count; ++a) {
    if (!InMap(table, static_cast<uint16_t>(a))) return false;
  }
  return true;
}

uint8_t CheckWriteAt(uint16_t address, uint16_t value) {
  MapLocation at;
  const RegisterDef* def = FindRegister(ModbusTable::kHoldingRegisters, address, &at);
  // An address with no register definition, whether reserved or unmapped, is refused as an illegal
  // address before any range check.
  return def == nullptr ? kExceptionIllegalAddress : CheckWrite(*def, at, value);
}

}  // namespace

FrameStatus CutFrame(const uint8_t* bytes, size_t length, size_t* aduLength, const char** why) {
  // Six bytes reach through the length field; fewer cannot say how long the frame is.
  if (length < 6) return FrameStatus::kIncomplete;
  if (Word(bytes + 2) != 0) {
    *why = "protocol id not 0";
    return FrameStatus::kBad;
  }
  const uint16_t field = Word(bytes + 4);
  if (field < 2 || field > kMaxLengthField) {
    *why = "length field outside 2..254";
    return FrameStatus::kBad;
  }
  // The length field counts the unit id and the PDU after the first six bytes, so a field of 6
  // means a 12-byte ADU. Bytes beyond it belong to the next frame and are left to the caller.
  if (length < 6u + field) return FrameStatus::kIncomplete;
  *aduLength = 6u + field;
  return FrameStatus::kComplete;
}

RequestCheck CheckRequest(const uint8_t* adu, size_t length, uint8_t unitId) {
  RequestCheck c = {0, 0, 0, 0, false};
  // At least one byte past the header is needed so that pdu[0], the function code, exists.
  if (length <= kMbapHeaderBytes) {
    c.exception = kExceptionIllegalValue;
    return c;
  }
  const uint8_t unit = adu[6];
  const uint8_t* pdu = adu + kMbapHeaderBytes;
  const size_t pduLength = length - kMbapHeaderBytes;
  // The function is kept even when the unit id is refused, so the exception answer can name it.
  c.function = pdu[0];
  if (unit != unitId && unit != kUnitIdAny && unit != kUnitIdDirect) {
    c.exception = kExceptionGatewayTargetFailed;
    return c;
  }
  switch (c.function) {
    case kReadDiscreteInputs:
    case kReadHoldingRegisters:
    case kReadInputRegisters: {
      // Function, address and count make exactly five bytes; any other length is an illegal value.
      if (pduLength != 5) {
        c.exception = kExceptionIllegalValue;
        return c;
      }
      c.address = Word(pdu + 1);
      c.count = Word(pdu + 3);
      const uint16_t max = c.function == kReadDiscreteInputs ? kMaxReadBits : kMaxReadRegisters;
      const ModbusTable table = c.function == kReadDiscreteInputs ? ModbusTable::kDiscreteInputs
                                : c.function == kReadInputRegisters
                                    ? ModbusTable::kInputRegisters
                                    : ModbusTable::kHoldingRegisters;
      // The count is checked before the addresses, so a count of 0 gives illegal value, not
      // illegal address.
      if (c.count < 1 || c.count > max) {
        c.exception = kExceptionIllegalValue;
      } else if (!AllMapped(table, c.address, c.count)) {
        c.exception = kExceptionIllegalAddress;
      }
      return c;
    }
    case kWriteSingleRegister: {
      c.write = true;
      if (pduLength != 5) {
        c.exception = kExceptionIllegalValue;
        return c;
      }
      c.address = Word(pdu + 1);
      c.count = 1;
      c.exception = CheckWriteAt(c.address, Word(pdu + 3));
      return c;
    }
    case kWriteMultipleRegisters: {
      c.write = true;
      if (pduLength < 6) {
        c.exception = kExceptionIllegalValue;
        return c;
      }
      c.address = Word(pdu + 1);
      c.count = Word(pdu + 3);
      // The byte count must be twice the register count and must match the bytes actually present:
      // count 2 needs 4 data bytes and a PDU of 10.
      const uint8_t bytes = pdu[5];
      if (c.count < 1 || c.count > kMaxWriteRegisters || bytes != 2 * c.count ||
          pduLength != 6u + bytes) {
        c.exception = kExceptionIllegalValue;
        return c;
      }
      if (!AllMapped(ModbusTable::kHoldingRegisters, c.address, c.count)) {
        c.exception = kExceptionIllegalAddress;
        return c;
      }
      // All or nothing: every value is checked before any is stored.
      for (uint16_t i = 0; i < c.count && c.exception == 0; ++i) {
        // The loop ends at the first refused value, and that value's exception is the one
        // returned.
        c.exception = CheckWriteAt(static_cast<uint16_t>(c.address + i), Word(pdu + 6 + 2 * i));
      }
      return c;
    }
    // Any code other than the five above is an illegal function.
    default: c.exception = kExceptionIllegalFunction; return c;
  }
}
