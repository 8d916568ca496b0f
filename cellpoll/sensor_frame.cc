/*
 * Builds and checks battery-sensor frames inside a Message and never touches the device. A caller
 * fills bytes 5 onward with PutSensorRequest, sets txLength and expectedRxLength from the
 * command's row, and then calls FrameRequest. FrameRequest writes the header, appends the
 * big-endian byte-sum trailer and derives adjustedTxLength, adjustedRxLength and a default
 * maxRxLength. After the exchange, CheckReply judges the bytes received and ComputeReplyTiming
 * gives the wait limits. The Decode functions read fields at fixed offsets and refuse replies
 * shorter than their layout.
 */
#include "cellpoll/sensor_frame.h"

#include <cstring>


// Request lengths count the five header bytes plus the string, address and command bytes, so 9
// means no data byte, 10 means one and 14 means five. The two rows with replyAwaited 0 also have
// no reply length to check.
const SensorCommandRow kSensorCommands[kSensorCommandCount] = {
    {kCmdReadMeasurements, 10, kMeasurementReplyLength, 1, "read measurements"},
    {kCmdSetSensorLed, 10, kMeasurementReplyLength, 1, "set sensor LED"},
    {kCmdAdmittanceStep, 10, kAdmittanceReplyLength, 1, "admittance step"},
    {kCmdElectrolyteCalibrate, 10, kMeasurementReplyLength, 1, "electrolyte calibrate"},
    {kCmdStartEqualize, 14, kEqualizeReplyLength, 1, "start equalize"},
    {kCmdStopEqualize, 9, kEqualizeReplyLength, 1, "stop equalize"},
    {kCmdEqualizeStatus, 9, kEqualizeReplyLength, 1, "equalize status query"},
    {kCmdIdentifyUnaddressed, 10, kIdentifyReplyLength, 1, "identify unaddressed sensor"},
    {kCmdAssignSensorNumber, 10, kAssignReplyLength, 1, "assign sensor number"},
    {kCmdLvDiscoveryStep, 10, kLvQueryReplyLength, 1, "low-voltage discovery step"},
    {kCmdResetIntoBootloader, 9, 0, 0, "reset into boot loader"},
    {kCmdResetAllSensors, 10, 0, 0, "reset all sensors"},
};

// A linear search that returns the first match. The twelve codes are distinct, and an unknown code
// such as 0x12 gives null.
const SensorCommandRow* FindSensorCommand(uint8_t code) {
  for (const SensorCommandRow& row : kSensorCommands) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Summing into 32 bits and then masking keeps the low 16 bits of the true sum. For example, 300
// bytes of 0xFF sum to 76500, which is kept as 10964.
uint16_t FrameChecksum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// The trailer goes high byte first, directly after the txLength bytes. A 10-byte request gets
// bytes 10 and 11 and returns 12.
uint32_t AddChecksum(Message* message) {
  const uint32_t length = message->txLength;
  if (length + kChecksumLength > sizeof message->txBuffer) return 0;
  const uint16_t sum = FrameChecksum(message->txBuffer, length);
  message->txBuffer[length] = static_cast<uint8_t>(sum >> 8);
  message->txBuffer[length + 1] = static_cast<uint8_t>(sum & 0xFF);
  return length + kChecksumLength;
}

// Only bytes 0 to 4 and the trailer are written, so PutSensorRequest may run before this call, but
// txLength must already be set. Accepted lengths run from 6 (the header plus one byte) up to what
// leaves room for the trailer.
bool FrameRequest(Message* message, const uint8_t controllerId[3]) {
  // The length byte counts the bytes after it, trailer included: txLength - 3.
  if (message->txLength < kFrameHeaderLength + 1 ||
      message->txLength + kChecksumLength > sizeof message->txBuffer) {
    return false;
  }
  message->txBuffer[0] = kFrameStart;
  message->txBuffer[1] = controllerId[0];
  message->txBuffer[2] = controllerId[1];
  message->txBuffer[3] = controllerId[2];
  // For example, txLength 10 gives a length byte of 7: five request bytes plus the two trailer
  // bytes.
  message->txBuffer[4] = static_cast<uint8_t>(message->txLength - 3);
  message->adjustedTxLength = AddChecksum(message);
  // The awaited reply includes its trailer, so expectedRxLength 12 gives 14, clamped to rxBuffer.
  // A value of 0 stays 0.
  message->adjustedRxLength =
      message->expectedRxLength > 0 ? message->expectedRxLength + kChecksumLength : 0;
  if (message->adjustedRxLength > sizeof message->rxBuffer) {
    message->adjustedRxLength = sizeof message->rxBuffer;
  }
  // A maxRxLength of 0, or one beyond the buffer, becomes the whole rxBuffer, so the later read
  // always has a bounded room that is not zero.
  if (message->maxRxLength == 0 || message->maxRxLength > sizeof message->rxBuffer) {
    message->maxRxLength = sizeof message->rxBuffer;
  }
  return true;
}

// txLength is not set here. Data is cut to what fits before the trailer, and null data or a zero
// length writes only bytes 5 to 8.
void PutSensorRequest(Message* message, uint8_t string, uint8_t addressHigh, uint8_t addressLow,
                      uint8_t command, const uint8_t* data, size_t dataLength) {
  message->txBuffer[kRequestStringAt] = string;
  message->txBuffer[kRequestAddressHighAt] = addressHigh;
  message->txBuffer[kRequestAddressLowAt] = addressLow;
  message->txBuffer[kRequestCommandAt] = command;
  const size_t room = sizeof message->txBuffer - kChecksumLength - kRequestDataAt;
  if (dataLength > room) dataLength = room;
  if (data != nullptr && dataLength > 0) {
    std::memcpy(&message->txBuffer[kRequestDataAt], data, dataLength);
  }
}

// Returns at once when no reply length is awaited or the exchange already failed, so an earlier
// kBsNoReply or kBsWriteFailed survives.
void CheckReply(Message* message) {
  if (message->expectedRxLength == 0 || message->error != kBsOk) return;
  uint32_t received = message->actualRxLength;
  if (received > sizeof message->rxBuffer) received = sizeof message->rxBuffer;
  // With fewer than three bytes there is nothing besides a trailer to sum, so the error is left as
  // it was.
  if (received < 3) return;
  const uint16_t sum = FrameChecksum(message->rxBuffer, received - kChecksumLength);
  const uint16_t trailer = static_cast<uint16_t>((message->rxBuffer[received - 2] << 8) |
                                                 message->rxBuffer[received - 1]);
  if (sum != trailer) {
    message->error = kBsBadChecksum;
    return;
  }
  // A longer read whose last two bytes happen to match their sum (a second frame or
  // trailing noise) is not the reply asked for.
  if (received != message->adjustedRxLength) message->error = kBsBadChecksum;
}

// Example: a 12-byte request and a 14-byte reply give 5*12+50 = 110 ms for the first byte and
// 1000*(70+110)+10040 = 190040 us in all. The 64-bit arithmetic keeps the microsecond product from
// wrapping.
ReplyTiming ComputeReplyTiming(uint32_t adjustedTxLength, uint32_t adjustedRxLength) {
  ReplyTiming timing;
  timing.firstByteMs = 5 * adjustedTxLength + 50;
  timing.wholeReplyUs =
      1000ull * (5ull * adjustedRxLength + timing.firstByteMs) + 10040ull;
  return timing;
}

namespace {

// Bytes of the reply that are there to decode.
bool Holds(const Message& message, uint32_t bytes) {
  uint32_t received = message.actualRxLength;
  if (received > sizeof message.rxBuffer) received = sizeof message.rxBuffer;
  return received >= bytes;
}

uint16_t Big16(const Message& message, uint32_t offset) {
  return static_cast<uint16_t>((message.rxBuffer[offset] << 8) | message.rxBuffer[offset + 1]);
}

}  // namespace

// *out is written only after the length check passes.
bool DecodeMeasurementReply(const Message& message, MeasurementReply* out) {
  if (!Holds(message, kMeasurementReplyLength)) return false;
  out->firmwareVersion = message.rxBuffer[kMeasurementFirmwareAt];
  out->jarType = message.rxBuffer[kMeasurementJarTypeAt];
  out->electrolyte = message.rxBuffer[kMeasurementElectrolyteAt];
  out->rawTemperature = Big16(message, kMeasurementTemperatureAt);
  out->rawJarVoltage = Big16(message, kMeasurementJarVoltageAt);
  out->rawStringVoltage = Big16(message, kMeasurementStringVoltageAt);
  return true;
}

bool DecodeEqualizeReply(const Message& message, EqualizeReply* out) {
  if (!Holds(message, kEqualizeReplyLength)) return false;
  out->equalizationStatus = message.rxBuffer[kEqualizeStatusAt];
  return true;
}

bool DecodeAdmittanceReply(const Message& message, AdmittanceReply* out) {
  if (!Holds(message, kAdmittanceReplyLength)) return false;
  out->jarType = message.rxBuffer[kAdmittanceJarTypeAt];
  out->measurementConstant = Big16(message, kAdmittanceConstantAt);
  out->batteryVoltageCount = Big16(message, kAdmittanceVoltageCountAt);
  out->admittanceCount = Big16(message, kAdmittanceCountAt);
  return true;
}

bool DecodeIdentifyReply(const Message& message, IdentifyReply* out) {
  if (!Holds(message, kIdentifyReplyLength)) return false;
  out->hardwareVersion = message.rxBuffer[kIdentifyHardwareAt];
  out->jarType = message.rxBuffer[kIdentifyJarTypeAt];
  // Three big-endian bytes form the 24-bit serial: 0x4A, 0x10, 0x01 give 0x4A1001.
  out->serial = (static_cast<uint32_t>(message.rxBuffer[kIdentifySerialAt]) << 16) |
                (static_cast<uint32_t>(message.rxBuffer[kIdentifySerialAt + 1]) << 8) |
                message.rxBuffer[kIdentifySerialAt + 2];
  return true;
}

bool DecodeLvQueryReply(const Message& message, LvQueryReply* out) {
  if (!Holds(message, kLvQueryReplyLength)) return false;
  out->hardwareVersion = message.rxBuffer[kLvQueryHardwareAt];
  out->jarType = message.rxBuffer[kLvQueryJarTypeAt];
  // The cast makes the value signed: 0xFFFE reads as -2, which is -0.2 V.
  out->potential = static_cast<int16_t>(Big16(message, kLvQueryPotentialAt));
  return true;
}
