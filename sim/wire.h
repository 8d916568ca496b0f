// The battery-sensor wire as the simulated sensors hear and answer it: frame bytes,
// command codes and reply lengths. Written from the bus description, independently of
// the controller's own definitions, so that a mistake on one side shows on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint8_t kStartByte = 0x55;
constexpr size_t kHeaderBytes = 5;   // start, 3 controller-id bytes, length
constexpr size_t kTrailerBytes = 2;  // 16-bit byte sum, high byte first
constexpr uint32_t kBaud = 2400;
constexpr uint32_t kBitsPerByte = 10;  // 8N1

// Request bytes after the header.
constexpr size_t kAtString = 5;
constexpr size_t kAtAddressHigh = 6;
constexpr size_t kAtAddressLow = 7;
constexpr size_t kAtCommand = 8;
constexpr size_t kAtData = 9;

// The string byte of a reset heard by every sensor of the port.
constexpr uint8_t kResetEveryString = 9;

enum Command : uint8_t {
  kReadMeasurements = 0xA0,
  kSetLed = 0xB0,
  kAdmittanceStep = 0xC0,
  kCalibrateElectrolyte = 0x80,
  kStartEqualize = 0x90,
  kStopEqualize = 0x91,
  kEqualizeStatus = 0x92,
  kIdentify = 0xF0,
  kAssignNumber = 0xF1,
  kLowVoltageStep = 0xFD,
  kBootloader = 0x70,
  kResetAll = 0xFE,
};

// Reply bodies before the trailer.
constexpr size_t kMeasurementBytes = 12;  // also the equalize and admittance replies
constexpr size_t kIdentifyBytes = 10;
constexpr size_t kAssignBytes = 11;
constexpr size_t kLowVoltageBytes = 6;

}  // namespace sim
