/*
 * Builds the three MBI request frames and checks fetched replies. Each builder writes the header
 * through Header and adds its payload. Seal then sets the length and end bytes, writes the P-Bus
 * sum and records the reply length to wait for; it must come last, since the sum is computed over
 * the finished buffer. A fetched reply should pass CheckModBusResponseForErrors before GetRegister
 * or GetAnswerByte read it; both bound each read by the byte count and the reply length.
 */
#include "auxpoll/mbi_frame.h"

#include <array>

#include "auxpoll/pbus_frame.h"
#include "common/util/byte_pack.h"

namespace {

constexpr uint16_t kCrcPolynomial = 0xA001;

// Entry n is the CRC register after n is shifted through eight steps, so CRC16 handles a byte per
// lookup and matches GetDeltaCRC bit by bit.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint16_t crc = static_cast<uint16_t>(n);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kCrcPolynomial)
                      : static_cast<uint16_t>(crc >> 1);
    }
    table[n] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

void Seal(Message* m, uint32_t length, uint32_t expectedReply) {
  // Total length minus 2: 18 gives 16, and 10 gives 8.
  m->txBuffer[kPbusAtLength] = static_cast<uint8_t>(length - 2);
  m->txBuffer[length - 1] = kPbusRequestEnd;
  // The sum goes high byte first into the two bytes before the end byte, computed after the length
  // and end bytes are set.
  IntegerToCharsHL(PbusFrameSum(m->txBuffer, length), &m->txBuffer[length - 3]);
  m->txLength = length;
  m->adjustedTxLength = length;
  m->expectedRxLength = expectedReply;
  m->maxRxLength = expectedReply;
  m->responseExpected = 1;
  m->port = kPbusPort;
  m->ucPbusType = kPbusMbi;
}

void Header(Message* m, uint8_t slot, uint8_t command, uint8_t option) {
  InitMessage(m);
  m->txBuffer[0] = kPbusRequestStart;
  m->txBuffer[kPbusAtType] = kPbusMbi;
  m->txBuffer[kPbusAtAddress] = slot;
  m->txBuffer[kPbusAtCommand] = command;
  m->txBuffer[kMbiAtOption] = option;
}

// Bytes of the Modbus answer: address, function, count, data, CRC.
size_t AnswerBytes(const uint8_t* reply) { return 3u + reply[kMbiReplyAtByteCount] + 2u; }

}  // namespace

uint16_t CRC16(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

uint16_t GetDeltaCRC(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kCrcPolynomial)
                      : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

void BuildMbiSendRequest(Message* m, uint8_t slot, uint8_t modbusAddress, uint8_t function,
                         uint16_t firstRegister, uint16_t count, uint8_t option) {
  Header(m, slot, kMbiSendRequest, option);
  m->txBuffer[kMbiAtModbusLength] = kModbusRequestLength;
  uint8_t* modbus = &m->txBuffer[kMbiAtModbusRequest];
  modbus[0] = modbusAddress;
  modbus[1] = function;
  IntegerToCharsHL(firstRegister, &modbus[2]);
  IntegerToCharsHL(count, &modbus[4]);
  // The CRC covers the six request bytes and is stored low byte first, as Modbus RTU sends it.
  const uint16_t crc = CRC16(modbus, 6);
  modbus[6] = static_cast<uint8_t>(crc & 0xFF);
  modbus[7] = static_cast<uint8_t>(crc >> 8);
  Seal(m, kMbiSendLength, kMbiAckReply);
}

void BuildMbiFetch(Message* m, uint8_t slot, uint8_t option) {
  Header(m, slot, kMbiGetResponse, option);
  Seal(m, kMbiShortLength, kMbiFetchReply);
}

void BuildMbiClear(Message* m, uint8_t slot, uint8_t option) {
  Header(m, slot, kMbiClearResponse, option);
  Seal(m, kMbiShortLength, kMbiAckReply);
}

MbiAnswerError CheckModBusResponseForErrors(const uint8_t* reply, size_t length, uint8_t function,
                                            uint8_t modbusAddress, bool discovery) {
  // Checks run in order and stop at the first failure, so byte count and function are read only
  // after the status and minimum length pass.
  if (length <= kMbiReplyAtStatus || reply[kMbiReplyAtStatus] != kMbiAnswerReady) {
    return kMbiNoAnswer;
  }
  // 13 + 3 = 16 bytes are needed before the byte count and function at 11 and 12 are read.
  if (length < kMbiReplyAtData + kMbiReplyTrailer) return kMbiShortAnswer;
  if (reply[kMbiReplyAtByteCount] > kMbiMaxByteCount || (reply[kMbiReplyAtFunction] & 0x80)) {
    return kMbiException;
  }
  if (reply[kMbiReplyAtFunction] != function) return kMbiWrongFunction;
  const uint8_t address = reply[kMbiReplyAtAddress];
  if (address != modbusAddress && !(discovery && address > 8)) return kMbiWrongAddress;
  const size_t answer = AnswerBytes(reply);
  // With a byte count of 92 the answer is 97 bytes, so the reply needs 10 + 97 + 3 = 110 bytes.
  if (kMbiReplyAtAddress + answer + kMbiReplyTrailer > length) return kMbiShortAnswer;
  const uint8_t* frame = &reply[kMbiReplyAtAddress];
  const uint16_t crc = CRC16(frame, answer - 2);
  // The CRC covers address through data and is compared low byte first.
  if (frame[answer - 2] != (crc & 0xFF) || frame[answer - 1] != (crc >> 8)) return kMbiBadCrc;
  return kMbiAnswerOk;
}

bool GetAnswerByte(const uint8_t* reply, size_t length, uint32_t k, uint8_t* value) {
  if (length < kMbiReplyAtData + kMbiReplyTrailer) return false;
  const uint32_t count = reply[kMbiReplyAtByteCount];
  // With length 110 and count 92, k = 91 reads byte 104, and 104 + 3 = 107 stays below 110.
  if (k >= count || kMbiReplyAtData + k + kMbiReplyTrailer >= length + 0u) return false;
  *value = reply[kMbiReplyAtData + k];
  return true;
}

bool GetRegister(const uint8_t* reply, size_t length, uint32_t k, uint16_t* value) {
  uint8_t high = 0, low = 0;
  // Register k is data bytes 2k (high) and 2k + 1 (low).
  if (!GetAnswerByte(reply, length, 2 * k, &high) ||
      !GetAnswerByte(reply, length, 2 * k + 1, &low)) {
    return false;
  }
  *value = static_cast<uint16_t>(high << 8 | low);
  return true;
}
