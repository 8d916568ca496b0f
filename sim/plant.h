// The battery plant the simulator plays: two sensor ports behind the multiplexer, one
// string of jar sensors on each, and the faults it can be told to inject. Everything
// here is plain data and pure functions of a request frame, so tests can drive it
// without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "sim/pbus_units.h"

namespace sim {

constexpr int kPorts = 2;
constexpr int kMaxSensorsPerPort = 48;  // room for surplus sensors beyond 40 jars
constexpr int kMaxFrame = 64;

enum class Family : int32_t { kHighVoltage = 2, kLowVoltage = 1 };

struct Sensor {
  bool installed;
  bool silent;            // never answers anything
  uint32_t serial;        // 24 bits (high-voltage family)
  uint8_t number;         // assigned sensor number, 0 = not yet addressed
  uint8_t hardwareVersion;
  uint8_t firmwareVersion;
  uint8_t jarType;        // nominal class: 1, 2, 3, 4, 6, 12, 16
  double volts;
  double celsius;
  double siemens;         // jar admittance
  uint8_t electrolyte;
  uint8_t led;
  uint8_t equalizeStatus;
  // What the controller asked of this sensor, for `show`.
  uint8_t equalizeCurrent;        // current code of the last start
  uint16_t equalizeValue;         // reference value of the last start
  uint32_t equalizeStarts;        // 0x90 frames answered
  uint32_t equalizeStops;         // 0x91 frames answered
  uint32_t admittanceStarts;      // 0xC0 with data 1 or 2
  uint32_t admittanceFetches;     // 0xC0 with data 3
  uint32_t electrolyteCalibrations;  // 0x80
};

struct Port {
  bool present;
  bool shorted;
  Family family;
  int sensorCount;        // physical positions 1..sensorCount (1 = positive end)
  Sensor sensors[kMaxSensorsPerPort];
};

enum class FaultKind : int32_t { kNone, kNoReply, kBadChecksum, kPartial, kLate, kGarbage, kLong };
enum class IdentifyOrder : int32_t { kOrdered, kRandom, kCollide };

struct PortFaults {
  FaultKind kind;
  int32_t remaining;      // replies still affected; -1 = until cleared
  uint32_t lateMs;
};

struct Plant {
  Port ports[kPorts];
  PortFaults faults[kPorts];
  IdentifyOrder identifyOrder;
  bool wireTime;          // replies take their time on the wire at 2400 baud
  uint32_t turnaroundMs;
  uint32_t requests;      // frames answered or refused, for `show`
  PbusUnits pbus;         // the remote units on the second bus
};

// Sensor defaults for a jar type (hardware/firmware versions the converter knows).
void InitSensor(Sensor* sensor, uint8_t jarType, double volts, uint32_t serial);
// Port 1: high-voltage UPS string of 40 jars of 12 V with serials; port 2: 48 V string
// of 24 cells of 2 V; float voltage, room temperature. On the P-Bus two input units,
// one output unit, a float-current unit per string and one ground-fault unit.
void DefaultPlant(Plant* plant);

// Reads a plant description (see sim/README.md). On error returns false with a message
// naming the line.
bool ParsePlantDescription(const char* text, size_t length, Plant* plant, char* error,
                           size_t errorSize);
bool LoadPlantFile(const char* path, Plant* plant, char* error, size_t errorSize);

// What the bus does with one request frame.
struct Reply {
  uint8_t bytes[kMaxFrame * 2];
  size_t length;          // bytes to write (0 = silence)
  uint32_t delayMs;       // extra wait before writing (late reply)
};
// Answers one whole request frame heard while `selectedPort` (1..2, 0 = none) is on
// the multiplexer, applying the port's faults.
void AnswerFrame(Plant* plant, int selectedPort, const uint8_t* frame, size_t length,
                 std::mt19937* random, Reply* reply);

// The sensor a user means by (port, jar): the one holding that number, else the one at
// that physical position. Null when none.
Sensor* FindSensor(Plant* plant, int port, int jar);

// Byte-fed request assembler: finds 0x55 frames in a stream, drops garbage, rejects
// oversize lengths and frames with a bad trailer.
class FrameAssembler {
 public:
  // Feeds one byte; true when a whole, checked frame is ready in frame()/length().
  bool Push(uint8_t byte);
  // Drops a frame left incomplete (the line went quiet).
  void Reset() { have_ = 0; }
  bool Partial() const { return have_ > 0; }
  const uint8_t* frame() const { return buffer_; }
  size_t length() const { return length_; }
  uint32_t rejected() const { return rejected_; }

 private:
  uint8_t buffer_[kMaxFrame];
  size_t have_ = 0;
  size_t length_ = 0;
  uint32_t rejected_ = 0;
};

uint16_t ByteSum(const uint8_t* bytes, size_t count);

}  // namespace sim
