/*
 * Builds, checks and decodes P-Bus frames as plain byte work over caller buffers and a Message. A
 * request is laid out field by field and closed with a checksum that PbusFrameSum takes over every
 * byte except the checksum pair, and replies are checked with the same sum. A reply can be
 * gathered a byte at a time by PbusReplyAssembler, then validated by CheckPbusReply or
 * CheckPbusMessageReply. Only after that should a unit decoder run; each decoder first confirms
 * the length covers its layout, then reads big-endian fields at fixed offsets.
 */
#include "auxpoll/pbus_frame.h"
#include "common/util/byte_pack.h"

#include <cstring>

namespace {

PbusRevision Revision(const uint8_t* reply) {
  return PbusRevision{reply[kPbusAtFirmware], reply[kPbusAtHardware]};
}

// A reply holding `payloadEnd` bytes of header and payload, then checksum and last byte.
bool Holds(size_t length, uint32_t payloadEnd) { return length >= payloadEnd + 3; }

}  // namespace

// Entry 0 covers every type outside 1..kPbusUnitTypes, including 0.
const char* PbusUnitName(uint8_t type) {
  static const char* const kNames[] = {"?", "RIM", "ROM", "FCS", "UGM", "MBI"};
  return type >= 1 && type <= kPbusUnitTypes ? kNames[type] : kNames[0];
}

// The cast keeps the sum mod 65536: 300 bytes of 0xFF sum to 76500, which becomes 10964.
uint16_t PbusChecksum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

// Frames under 3 bytes have no checksum pair and are summed whole. Otherwise bytes 0..length-4 are
// summed, plus the last byte: for the 9-byte request that is bytes 0..5 and the end byte.
uint16_t PbusFrameSum(const uint8_t* frame, size_t length) {
  if (length < 3) return PbusChecksum(frame, length);
  return static_cast<uint16_t>(PbusChecksum(frame, length - 3) + frame[length - 1]);
}

void BuildPbusRequest(Message* message, uint8_t type, uint8_t address, uint8_t command,
                      uint8_t data) {
  uint8_t* b = message->txBuffer;
  b[0] = kPbusRequestStart;
  // The length byte counts the frame minus start and length: 7 for the request.
  b[kPbusAtLength] = static_cast<uint8_t>(kPbusRequestLength - 2);
  b[kPbusAtType] = type;
  b[kPbusAtAddress] = address;
  b[kPbusAtCommand] = command;
  b[kPbusAtData] = data;
  b[kPbusAtEnd] = kPbusRequestEnd;
  // The checksum is taken after the end byte is written, because the end byte is counted; the
  // unwritten checksum places are skipped by PbusFrameSum.
  const uint16_t sum = PbusFrameSum(b, kPbusRequestLength);
  b[kPbusAtChecksum] = static_cast<uint8_t>(sum >> 8);
  b[kPbusAtChecksum + 1] = static_cast<uint8_t>(sum & 0xFF);
  message->txLength = kPbusRequestLength;
  message->adjustedTxLength = kPbusRequestLength;
  message->ucPbusType = type;
}

int32_t CheckPbusReply(const uint8_t* reply, size_t length, uint8_t type, uint8_t address) {
  // Length is checked before any field is read, so the address and type are read only within
  // `length` bytes.
  if (length == 0 || reply[0] != kPbusReplyStart) return kPbusBadStart;
  if (length < 2) return kPbusTooShort;
  const size_t announced = static_cast<size_t>(reply[1]) + 2;
  if (length < announced) return kPbusTooShort;
  if (length > announced) return kPbusTooLong;
  // Announced lengths of 0 or 1 cannot carry the address; they fail as too short.
  if (length <= kPbusAtAddress) return kPbusTooShort;
  if (reply[kPbusAtAddress] != address) return kPbusWrongAddress;
  if (reply[kPbusAtType] != type) return kPbusWrongType;
  if (length < 4 + 3) return kPbusTooShort;  // no room for the checksum pair and last byte
  // The received checksum is read from the third- and second-last bytes, high byte first.
  if (PbusFrameSum(reply, length) != CharsToInt(&reply[length - 3])) return kPbusBadChecksum;
  return kPbusOk;
}

int32_t CheckPbusMessageReply(const uint8_t* reply, size_t length, uint8_t requestAddress) {
  if (length == 0 || reply[0] != kPbusReplyStart) return kPbusBadStart;
  // Unlike CheckPbusReply, no length byte or type is checked; the checksum is tested before the
  // address.
  if (length < kPbusMinCheckedReply) return kPbusTooShort;
  if (PbusFrameSum(reply, length) != CharsToInt(&reply[length - 3])) return kPbusBadChecksum;
  if (reply[kPbusAtAddress] != requestAddress) return kPbusWrongAddress;
  return kPbusOk;
}

PbusReplyAssembler::State PbusReplyAssembler::Push(uint8_t byte) {
  // Once complete or rejected, bytes are ignored until Reset.
  if (state_ != State::kNeedMore) return state_;
  if (have_ == 0 && byte != kPbusReplyStart) {
    ++skipped_;
    return state_;
  }
  ++have_;
  if (have_ == 2) {
    // The second byte is the length byte: L = 20 means a 22-byte frame, complete on the 22nd byte
    // pushed. A value below 7 or past `room` is rejected at once.
    expected_ = static_cast<size_t>(byte) + 2;
    if (expected_ < kPbusReplyOverhead || expected_ > room_) {
      state_ = State::kRejected;
      return state_;
    }
  }
  // expected_ is only nonzero after the length byte, so the start byte alone never completes a
  // frame.
  if (expected_ != 0 && have_ >= expected_) state_ = State::kComplete;
  return state_;
}

size_t PbusReplyAssembler::Needed() const {
  if (state_ != State::kNeedMore) return 0;
  // Before the length byte: 2 at the start, 1 after the start byte.
  if (expected_ == 0) return 2 - have_;
  return expected_ - have_;
}

// Each decoder builds into a local copy and writes *out only after the length check passes. A RIM
// reply needs 28 bytes: payload end 25 plus checksum pair and last byte.
bool DecodeRimReply(const uint8_t* reply, size_t length, RimReply* out) {
  if (!Holds(length, kRimPayloadEnd)) return false;
  RimReply r;
  r.revision = Revision(reply);
  r.temperature = CharsToInt(&reply[kRimAtTemperature]);
  r.humidity = CharsToInt(&reply[kRimAtHumidity]);
  for (uint32_t i = 0; i < kRimReplyInputs; ++i)
    r.inputs[i] = CharsToInt(&reply[kRimAtInputs + 2 * i]);
  r.ac = CharsToInt(&reply[kRimAtAc]);
  *out = r;
  return true;
}

bool DecodeRomReply(const uint8_t* reply, size_t length, RomReply* out) {
  // Needs 14 bytes; the relay bits are one byte at offset 6.
  if (!Holds(length, kRomPayloadEnd)) return false;
  RomReply r;
  r.revision = Revision(reply);
  r.relays = reply[kRomAtRelays];
  r.temperature = CharsToInt(&reply[kRomAtTemperature]);
  r.humidity = CharsToInt(&reply[kRomAtHumidity]);
  *out = r;
  return true;
}

bool DecodeFcsReply(const uint8_t* reply, size_t length, FcsReply* out) {
  // Needs 22 bytes: payload ends at 19, plus three.
  if (!Holds(length, kFcsPayloadEnd)) return false;
  FcsReply r;
  r.revision = Revision(reply);
  r.status = reply[kFcsAtStatus];
  r.currentA = CharsToInt(&reply[kFcsAtCurrentA]);
  r.currentB = CharsToInt(&reply[kFcsAtCurrentB]);
  r.ripple = CharsToInt(&reply[kFcsAtRipple]);
  r.busVoltage = CharsToInt(&reply[kFcsAtBusVoltage]);
  *out = r;
  return true;
}

bool DecodeUgmReply(const uint8_t* reply, size_t length, UgmReply* out) {
  // Needs 22 bytes, like the FCS reply.
  if (!Holds(length, kUgmPayloadEnd)) return false;
  UgmReply r;
  r.revision = Revision(reply);
  r.temperature = CharsToInt(&reply[kUgmAtTemperature]);
  r.humidity = CharsToInt(&reply[kUgmAtHumidity]);
  r.v3 = CharsToInt(&reply[kUgmAtV3]);
  r.negative = CharsToInt(&reply[kUgmAtNegative]);
  r.positive = CharsToInt(&reply[kUgmAtPositive]);
  r.ac = CharsToInt(&reply[kUgmAtAc]);
  *out = r;
  return true;
}
