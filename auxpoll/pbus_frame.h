// The P-Bus wire format: unit types and slots, the 9-byte request frame, the 16-bit
// byte-sum checksum, the reply checks with their error numbers, a byte-fed reply
// assembler and the reply decoders of the unit types. Pure functions over bytes and a
// Message; nothing here touches the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/log/bus_exchange.h"

// Exchange results in Message::error. The numbers are the ones the unit pollers and the
// console lines have always used; keep them.
constexpr int32_t kPbusOk = 0;
constexpr int32_t kPbusNoReply = 1;       // nothing within the wait, or the read failed
constexpr int32_t kPbusBadStart = 2;      // reply byte 0 is not the reply start byte
constexpr int32_t kPbusTooLong = 3;       // more bytes than the length byte announces
constexpr int32_t kPbusBadChecksum = 5;
constexpr int32_t kPbusWrongAddress = 8;  // another slot answered
constexpr int32_t kPbusTooShort = 15;     // fewer bytes than the length byte announces
constexpr int32_t kPbusWrongPort = 22;    // the P-Bus is port 1; nothing was sent
constexpr int32_t kPbusWrongType = 24;    // a unit of another type answered
constexpr int32_t kPbusWriteFailed = 23;  // the request could not be written whole

constexpr uint16_t kPbusPort = 1;

enum PbusUnitType : uint8_t {
  kPbusRim = 1,  // relay-input unit, six inputs
  kPbusRom = 2,  // relay-output unit, four relays
  kPbusFcs = 3,  // float-current unit, one per string
  kPbusUgm = 4,  // ground-fault unit
  kPbusMbi = 5,  // Modbus interface
};
constexpr int kPbusUnitTypes = 5;
// Slots polled per type (addresses 1..n).
constexpr uint8_t kPbusSlots[kPbusUnitTypes + 1] = {0, 4, 4, 6, 2, 4};
constexpr uint8_t kPbusMaxSlots = 6;
const char* PbusUnitName(uint8_t type);  // "RIM", ... ; "?" outside 1..5

// Request frame of TxToAndRxFromRemote.
constexpr uint8_t kPbusRequestStart = 0xAA;
constexpr uint8_t kPbusRequestEnd = 0x55;
constexpr uint32_t kPbusRequestLength = 9;
constexpr uint32_t kPbusAtLength = 1;    // total - 2
constexpr uint32_t kPbusAtType = 2;
constexpr uint32_t kPbusAtAddress = 3;
constexpr uint32_t kPbusAtCommand = 4;
constexpr uint32_t kPbusAtData = 5;
constexpr uint32_t kPbusAtChecksum = 6;  // high byte first
constexpr uint32_t kPbusAtEnd = 8;
static_assert(kPbusAtEnd + 1 == kPbusRequestLength, "the end byte closes the request");
static_assert(kPbusAtChecksum + 2 == kPbusAtEnd, "the checksum sits before the end byte");

// Reply frame: start, length L (the frame is L + 2 bytes), type, address, payload, the
// checksum in the third- and second-last bytes and a last byte counted in the checksum.
constexpr uint8_t kPbusReplyStart = 0x55;
constexpr uint32_t kPbusReplyOverhead = 7;  // start, length, type, address, checksum, last
constexpr uint32_t kPbusMaxReply = 50;      // maxRxLength of a short exchange
constexpr uint32_t kPbusExpectedRx = 30;    // what one read of a short exchange asks for
constexpr uint32_t kPbusMinCheckedReply = 11;  // a caller-built exchange checks the sum from here

// Waits of the link (ms).
constexpr uint32_t kPbusTurnaroundMs = 100;   // before every exchange
constexpr uint32_t kPbusReplyWaitMs = 500;    // replies below 101 bytes
constexpr uint32_t kPbusLongReplyWaitMs = 1100;
constexpr uint32_t kPbusLongReplyFrom = 101;
constexpr uint32_t kPbusRestWaitMs = 50;      // more bytes announced than there
constexpr uint32_t kPbusBaud = 9600;

// Unit commands (the command byte of the request).
constexpr uint8_t kPbusProbe = 0;              // RIM/ROM presence probe, FCS/UGM plain poll
constexpr uint8_t kPbusRomDriveData = 128;     // ROM data byte: drive the relays as given
constexpr uint8_t kPbusFcsRipple = 16;         // FCS: measure the ripple current
constexpr uint8_t kPbusFcsRippleLong = 32;
constexpr uint8_t kPbusFcsRippleAlt = 48;
constexpr uint8_t kPbusFcsReversedData = 1;    // FCS data byte for reversed wiring

// 16-bit sum of the bytes.
uint16_t PbusChecksum(const uint8_t* bytes, size_t count);
// Sum of a whole frame of `length` bytes as the rule counts it: every byte but the
// checksum pair in the third- and second-last places.
uint16_t PbusFrameSum(const uint8_t* frame, size_t length);

// Builds the 9-byte request in message->txBuffer and sets txLength and adjustedTxLength.
void BuildPbusRequest(Message* message, uint8_t type, uint8_t address, uint8_t command,
                      uint8_t data);

// The reply checks of a short exchange over the bytes received, in the fixed order (start,
// too short, too long, address, type, checksum); the first failure's number, else 0.
int32_t CheckPbusReply(const uint8_t* reply, size_t length, uint8_t type, uint8_t address);
// The checks of a caller-built exchange (TxAndRxMessage): start, checksum from 11 bytes,
// too short below, then the address against the request's.
int32_t CheckPbusMessageReply(const uint8_t* reply, size_t length, uint8_t requestAddress);

// Byte-fed reply assembler: skips noise before the start byte, learns the frame length
// from the length byte and says how many bytes it still needs. A length that cannot be
// a reply (too small, or past `room`) ends the frame at once as kPbusTooLong.
class PbusReplyAssembler {
 public:
  enum class State { kNeedMore, kComplete, kRejected };
  explicit PbusReplyAssembler(size_t room = kPbusMaxReply) : room_(room) {}
  void Reset() { have_ = 0, expected_ = 0, state_ = State::kNeedMore; }
  State Push(uint8_t byte);
  State state() const { return state_; }
  // Bytes still missing for the frame the length byte announced (2 before it is known).
  size_t Needed() const;
  size_t have() const { return have_; }
  size_t skipped() const { return skipped_; }

 private:
  size_t room_;
  size_t have_ = 0;
  size_t expected_ = 0;  // L + 2 once the length byte is in
  size_t skipped_ = 0;   // noise bytes before a start byte
  State state_ = State::kNeedMore;
};

// Reply layouts (byte offsets in the reply, 16-bit values high byte first).
constexpr uint32_t kPbusAtFirmware = 4;   // revision x 10
constexpr uint32_t kPbusAtHardware = 5;
constexpr uint32_t kRimReplyInputs = 6;
constexpr uint32_t kRomReplyRelays = 4;
constexpr uint32_t kRimAtTemperature = 7, kRimAtHumidity = 9, kRimAtInputs = 11, kRimAtAc = 23;
constexpr uint32_t kRomAtRelays = 6, kRomAtTemperature = 7, kRomAtHumidity = 9;
constexpr uint32_t kFcsAtStatus = 6, kFcsAtCurrentA = 7, kFcsAtCurrentB = 9, kFcsAtRipple = 13,
                   kFcsAtBusVoltage = 17;
constexpr uint32_t kUgmAtTemperature = 7, kUgmAtHumidity = 9, kUgmAtV3 = 11, kUgmAtNegative = 13,
                   kUgmAtPositive = 15, kUgmAtAc = 17;
// The payload each decoder needs: the last field's end.
constexpr uint32_t kRimPayloadEnd = kRimAtAc + 2;
constexpr uint32_t kRomPayloadEnd = kRomAtHumidity + 2;
constexpr uint32_t kFcsPayloadEnd = kFcsAtBusVoltage + 2;
constexpr uint32_t kUgmPayloadEnd = kUgmAtAc + 2;
static_assert(kRimAtInputs + 2 * kRimReplyInputs == kRimAtAc, "RIM inputs end where AC begins");
static_assert(kRimPayloadEnd + 3 <= kPbusExpectedRx, "a RIM reply fits one read");

// FCS status byte.
constexpr uint8_t kFcsSensorGood = 0x01;
constexpr uint8_t kFcsDischargeSeen = 0x04;
constexpr uint8_t kFcsCurrentMissing = 0x08;

struct PbusRevision {
  uint8_t firmware;  // x 10
  uint8_t hardware;
};
struct RimReply {
  PbusRevision revision;
  uint16_t temperature, humidity;
  uint16_t inputs[kRimReplyInputs];
  uint16_t ac;
};
struct RomReply {
  PbusRevision revision;
  uint8_t relays;  // bit n-1 = relay n energised
  uint16_t temperature, humidity;
};
struct FcsReply {
  PbusRevision revision;
  uint8_t status;
  uint16_t currentA, currentB, ripple, busVoltage;
};
struct UgmReply {
  PbusRevision revision;
  uint16_t temperature, humidity, v3, negative, positive, ac;
};
// Each answers false (and leaves *out alone) when the reply is shorter than its layout
// plus the checksum and last byte; they never read past `length`.
bool DecodeRimReply(const uint8_t* reply, size_t length, RimReply* out);
bool DecodeRomReply(const uint8_t* reply, size_t length, RomReply* out);
bool DecodeFcsReply(const uint8_t* reply, size_t length, FcsReply* out);
bool DecodeUgmReply(const uint8_t* reply, size_t length, UgmReply* out);
