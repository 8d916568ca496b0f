// The battery-sensor wire format: request framing, the 16-bit byte-sum trailer, the
// reply check, the reply-time limits and the command table with its reply decoders.
// Pure functions over a Message; nothing here touches the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/log/message.h"

// Exchange results in Message::error.
constexpr int32_t kBsOk = 0;
constexpr int32_t kBsNoReply = 1;        // nothing, or not all of it, within the time allowed
constexpr int32_t kBsBadChecksum = 5;    // trailer does not match the bytes
constexpr int32_t kBsWriteFailed = 23;   // request could not be written whole

constexpr uint8_t kFrameStart = 0x55;
constexpr uint32_t kFrameHeaderLength = 5;  // start, 3 controller-id bytes, length
constexpr uint32_t kChecksumLength = 2;
constexpr uint8_t kAllSensorsString = 9;    // string byte of the all-sensors reset
constexpr uint8_t kAllSensorsAddress = 255;
constexpr uint8_t kParkedSensorNumber = 41; // a surplus sensor is parked here
constexpr uint8_t kMaxSensorNumber = 40;

enum SensorCommandCode : uint8_t {
  kCmdReadMeasurements = 0xA0,
  kCmdSetSensorLed = 0xB0,
  kCmdAdmittanceStep = 0xC0,
  kCmdElectrolyteCalibrate = 0x80,
  kCmdStartEqualize = 0x90,
  kCmdStopEqualize = 0x91,
  kCmdEqualizeStatus = 0x92,
  kCmdIdentifyUnaddressed = 0xF0,
  kCmdAssignSensorNumber = 0xF1,
  kCmdLvDiscoveryStep = 0xFD,
  kCmdResetIntoBootloader = 0x70,
  kCmdResetAllSensors = 0xFE,
};

// One row per command: request length (without trailer), reply length (without
// trailer; 0 = nothing checked) and whether a reply is awaited at all.
struct SensorCommandRow {
  uint8_t code;
  uint8_t txLength;
  uint8_t replyLength;
  uint8_t replyAwaited;
  const char* name;
};
constexpr int kSensorCommandCount = 12;
extern const SensorCommandRow kSensorCommands[kSensorCommandCount];
// The row of `code`, or null.
const SensorCommandRow* FindSensorCommand(uint8_t code);
// Reply length of the low-voltage discovery query (the assign form has none).
constexpr uint8_t kLvQueryReplyLength = 6;

// Sum of the bytes as unsigned values, kept to 16 bits.
uint16_t FrameChecksum(const uint8_t* bytes, size_t count);
// Appends the trailer after txLength bytes; returns the new length (txLength + 2), or
// 0 when the frame would not fit the buffer.
uint32_t AddChecksum(Message* message);
// Writes bytes 0..4 (start, controller id, length), the trailer and the adjusted
// lengths. False when txLength cannot form a frame (too short or too long).
bool FrameRequest(Message* message, const uint8_t controllerId[3]);
// Fills bytes 5.. of a request: string, address high/low, command, data.
void PutSensorRequest(Message* message, uint8_t string, uint8_t addressHigh, uint8_t addressLow,
                      uint8_t command, const uint8_t* data, size_t dataLength);

// Checks a received reply and sets error 5 when its trailer does not match the byte sum
// or when its length is not the one awaited. Leaves other errors as they are.
void CheckReply(Message* message);

// Reply-time limits of one exchange.
struct ReplyTiming {
  uint32_t firstByteMs;   // 5 * adjustedTxLength + 50
  uint64_t wholeReplyUs;  // 1000 * (5 * adjustedRxLength + firstByteMs) + 10040
};
ReplyTiming ComputeReplyTiming(uint32_t adjustedTxLength, uint32_t adjustedRxLength);

// Reply decoders. Each answers false (and leaves *out alone) when the message holds
// fewer bytes than the layout needs; they never read past actualRxLength.
struct MeasurementReply {   // 0xA0, 0xB0, 0x80
  uint8_t firmwareVersion;
  uint8_t jarType;
  uint8_t electrolyte;
  uint16_t rawTemperature;
  uint16_t rawJarVoltage;
  uint16_t rawStringVoltage;
};
struct EqualizeReply {      // 0x90, 0x91, 0x92
  uint8_t equalizationStatus;
};
struct AdmittanceReply {    // 0xC0 with data 3
  uint8_t jarType;
  uint16_t measurementConstant;
  uint16_t batteryVoltageCount;
  uint16_t admittanceCount;  // above 1024: an error code of the sensor
};
struct IdentifyReply {      // 0xF0
  uint8_t hardwareVersion;
  uint8_t jarType;
  uint32_t serial;           // 24 bits
};
struct LvQueryReply {       // 0xFD query
  uint8_t hardwareVersion;
  uint8_t jarType;
  int16_t potential;         // 0.1 V within the string
};
bool DecodeMeasurementReply(const Message& message, MeasurementReply* out);
bool DecodeEqualizeReply(const Message& message, EqualizeReply* out);
bool DecodeAdmittanceReply(const Message& message, AdmittanceReply* out);
bool DecodeIdentifyReply(const Message& message, IdentifyReply* out);
bool DecodeLvQueryReply(const Message& message, LvQueryReply* out);
