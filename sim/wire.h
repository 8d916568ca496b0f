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

// The P-Bus wire as the simulated remote units hear and answer it: a request starts
// with 0xAA, its second byte counts the bytes after the first two, a 16-bit byte sum sits
// before the last byte and counts everything but itself. A reply starts with 0x55 and is
// built the same way. Written from the bus description, not from the controller's code.
namespace sim::pbus {

constexpr uint8_t kRequestStart = 0xAA;
constexpr uint8_t kRequestEnd = 0x55;
constexpr uint8_t kReplyStart = 0x55;
constexpr uint8_t kReplyEnd = 0xAA;  // any value; counted in the sum
constexpr uint32_t kBaud = 9600;
constexpr size_t kMaxFrame = 64;

constexpr size_t kAtLength = 1;
constexpr size_t kAtType = 2;
constexpr size_t kAtAddress = 3;
constexpr size_t kAtCommand = 4;
constexpr size_t kAtData = 5;

enum UnitType : uint8_t { kInputUnit = 1, kOutputUnit = 2, kCurrentUnit = 3, kGroundUnit = 4 };
constexpr int kTypes = 4;
constexpr int kMaxSlots = 6;
constexpr int kSlotsOf[kTypes + 1] = {0, 4, 4, 6, 2};

constexpr uint8_t kDriveRelays = 128;  // output unit data byte: energise the command's bits
// Current-unit commands that start a ripple measurement.
constexpr uint8_t kRippleCommands[] = {16, 32, 48};

// Reply bodies (bytes before the sum pair and last byte).
constexpr size_t kInputUnitBody = 25;    // revisions, temperature, humidity, 6 inputs, AC
constexpr size_t kOutputUnitBody = 11;   // revisions, relays, temperature, humidity
constexpr size_t kCurrentUnitBody = 19;  // revisions, status, currents, ripple, bus voltage
constexpr size_t kGroundUnitBody = 19;   // revisions, temperature, humidity, V3, N, P, AC

// Current-unit status bits.
constexpr uint8_t kSensorGood = 0x01;
constexpr uint8_t kDischarging = 0x04;
constexpr uint8_t kNoCurrent = 0x08;

}  // namespace sim::pbus
