// The Modbus interface unit (MBI) exchange on the P-Bus: the three requests the
// controller sends (hand over a Modbus RTU request, fetch the answer, clear it), the
// Modbus RTU CRC, and the checks and register access over a fetched answer. Pure
// functions over bytes and a Message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/log/bus_exchange.h"

// MBI commands (request byte 4).
constexpr uint8_t kMbiProbe = 0;
constexpr uint8_t kMbiSendRequest = 1;
constexpr uint8_t kMbiGetResponse = 2;
constexpr uint8_t kMbiClearResponse = 3;

// Line option (request byte 5): the Modbus line settings of each maker's packs.
constexpr uint8_t kMbiLineNarada = 0;
constexpr uint8_t kMbiLineDelta = 1;

// Send request: 0xAA, length - 2, type, slot, command, option, Modbus length, the 8-byte
// Modbus request (address, function, first register, count, CRC), sum, 0x55.
constexpr uint32_t kMbiSendLength = 18;
constexpr uint32_t kMbiAtOption = 5;
constexpr uint32_t kMbiAtModbusLength = 6;
constexpr uint32_t kMbiAtModbusRequest = 7;
constexpr uint32_t kModbusRequestLength = 8;
static_assert(kMbiAtModbusRequest + kModbusRequestLength + 3 == kMbiSendLength,
              "the Modbus request ends before the sum and the end byte");
// Fetch and clear: 0xAA, 8, type, slot, command, option, sum, 0x55.
constexpr uint32_t kMbiShortLength = 10;
// Replies the controller waits for.
constexpr uint32_t kMbiAckReply = 12;      // send and clear
constexpr uint32_t kMbiFetchReply = 200;   // most a fetched answer may take

// A fetched reply: the P-Bus header, six bytes of the unit (command, option, answer
// status, Modbus length, firmware, hardware), then the Modbus answer as the pack sent it.
constexpr uint32_t kMbiReplyAtStatus = 6;
constexpr uint32_t kMbiReplyAtModbusLength = 7;
constexpr uint32_t kMbiReplyAtAddress = 10;
constexpr uint32_t kMbiReplyAtFunction = 11;
constexpr uint32_t kMbiReplyAtByteCount = 12;
constexpr uint32_t kMbiReplyAtData = 13;
constexpr uint8_t kMbiAnswerReady = 0;     // status: the pack answered
constexpr uint8_t kMbiMaxByteCount = 128;  // above: not an answer
constexpr uint32_t kMbiReplyTrailer = 3;   // P-Bus sum and last byte

// Modbus functions used.
constexpr uint8_t kModbusReadHolding = 0x03;
constexpr uint8_t kModbusReadInput = 0x04;
constexpr uint8_t kModbusReportServerId = 0x11;

// Modbus RTU CRC (polynomial 0xA001, start 0xFFFF), table-driven; sent low byte first.
uint16_t CRC16(const uint8_t* bytes, size_t length);
// The same CRC computed bit by bit (the Delta packs' reference form).
uint16_t GetDeltaCRC(const uint8_t* bytes, size_t length);

// Builds the requests whole in message->txBuffer (txLength = the frame's length) with
// the reply length the exchange waits for.
void BuildMbiSendRequest(Message* message, uint8_t slot, uint8_t modbusAddress, uint8_t function,
                         uint16_t firstRegister, uint16_t count, uint8_t option);
void BuildMbiFetch(Message* message, uint8_t slot, uint8_t option);
void BuildMbiClear(Message* message, uint8_t slot, uint8_t option);

// Why a fetched answer was refused (0 = usable).
enum MbiAnswerError : int32_t {
  kMbiAnswerOk = 0,
  kMbiNoAnswer = 1,      // the unit holds no answer of the pack (silent pack)
  kMbiShortAnswer = 2,   // fewer bytes than the answer's own count
  kMbiException = 3,     // function with bit 7 set, or a byte count above 128
  kMbiWrongFunction = 4,
  kMbiWrongAddress = 5,
  kMbiBadCrc = 6,
};
// The checks of a fetched reply of `length` bytes: the unit's status, the byte count,
// the function, the device address (any address above 8 accepted while discovering)
// and the Modbus CRC of the answer.
MbiAnswerError CheckModBusResponseForErrors(const uint8_t* reply, size_t length, uint8_t function,
                                            uint8_t modbusAddress, bool discovery);
// Register k (0-based) of a checked answer; false when the answer holds fewer.
bool GetRegister(const uint8_t* reply, size_t length, uint32_t k, uint16_t* value);
// Data byte k of a checked answer (report server ID); false past the byte count.
bool GetAnswerByte(const uint8_t* reply, size_t length, uint32_t k, uint8_t* value);
