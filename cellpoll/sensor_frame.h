// The battery-sensor wire format: request framing, the 16-bit byte-sum trailer, the
// reply check, the reply-time limits and the command table with its reply decoders.
// Pure functions over a Message; nothing here touches the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/log/bus_exchange.h"

// Exchange results in Message::error.
constexpr int32_t kBsOk = 0;
constexpr int32_t kBsNoReply = 1;        // nothing, or not all of it, within the time allowed
constexpr int32_t kBsBadChecksum = 5;    // trailer does not match the bytes
constexpr int32_t kBsWriteFailed = 23;   // request could not be written whole

constexpr uint8_t kFrameStart = 0x55;
constexpr uint32_t kFrameHeaderLength = 5;  // start, 3 controller-id bytes, length
constexpr uint32_t kChecksumLength = 2;
// Request bytes after the header: string (port), sensor address high and low,
// command, then the command's data.
constexpr uint32_t kRequestStringAt = 5;
constexpr uint32_t kRequestAddressHighAt = 6;
constexpr uint32_t kRequestAddressLowAt = 7;
constexpr uint32_t kRequestCommandAt = 8;
constexpr uint32_t kRequestDataAt = 9;
static_assert(kRequestStringAt == kFrameHeaderLength, "the request follows the header");

constexpr uint8_t kAllSensorsString = 9;         // string byte of the all-sensors reset
constexpr uint8_t kAllSensorsAddressHigh = 0x1D;
constexpr uint8_t kAllSensorsAddress = 255;
constexpr uint8_t kResetAllSensorsData = 0xFF;
constexpr uint8_t kParkedSensorNumber = 41;      // a surplus sensor is parked here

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

// Reply layouts: byte offsets in the reply, 16-bit values big-endian, and the length
// of each reply before its trailer.
// Measurement (0xA0, 0xB0, 0x80).
constexpr uint8_t kMeasurementReplyLength = 12;
constexpr uint32_t kMeasurementFirmwareAt = 1;      // sensor firmware version
constexpr uint32_t kMeasurementJarTypeAt = 4;       // nominal class 1, 2, 3, 4, 6, 12, 16
constexpr uint32_t kMeasurementElectrolyteAt = 5;
constexpr uint32_t kMeasurementTemperatureAt = 6;   // raw, 16 bits
constexpr uint32_t kMeasurementJarVoltageAt = 8;    // raw, 16 bits
constexpr uint32_t kMeasurementStringVoltageAt = 10;  // raw, 16 bits, from the end sensors
// Equalize (0x90, 0x91, 0x92).
constexpr uint8_t kEqualizeReplyLength = 12;
constexpr uint32_t kEqualizeStatusAt = 6;
// Admittance step (0xC0; the fields are those of step 3).
constexpr uint8_t kAdmittanceReplyLength = 12;
constexpr uint32_t kAdmittanceJarTypeAt = 4;
constexpr uint32_t kAdmittanceConstantAt = 6;       // 16 bits
constexpr uint32_t kAdmittanceVoltageCountAt = 8;   // 16 bits
constexpr uint32_t kAdmittanceCountAt = 10;         // 16 bits; above 1024 an error code
// Identify an unaddressed sensor (0xF0).
constexpr uint8_t kIdentifyReplyLength = 10;
constexpr uint32_t kIdentifyHardwareAt = 3;
constexpr uint32_t kIdentifyJarTypeAt = 4;
constexpr uint32_t kIdentifySerialAt = 7;           // 24 bits
// Assign a sensor number (0xF1).
constexpr uint8_t kAssignReplyLength = 11;
// Low-voltage discovery query (0xFD with 0; the assign form has no reply).
constexpr uint8_t kLvQueryReplyLength = 6;
constexpr uint32_t kLvQueryHardwareAt = 2;
constexpr uint32_t kLvQueryJarTypeAt = 3;
constexpr uint32_t kLvQueryPotentialAt = 4;         // 16 bits, signed, 0.1 V
static_assert(kMeasurementStringVoltageAt + 2 <= kMeasurementReplyLength, "measurement layout");
static_assert(kEqualizeStatusAt < kEqualizeReplyLength, "equalize layout");
static_assert(kAdmittanceCountAt + 2 <= kAdmittanceReplyLength, "admittance layout");
static_assert(kIdentifySerialAt + 3 <= kIdentifyReplyLength, "identify layout");
static_assert(kLvQueryPotentialAt + 2 <= kLvQueryReplyLength, "low-voltage query layout");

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
