// The remote units the simulator plays on the P-Bus: input units (RIM), output units
// (ROM), float-current units (FCS) and ground-fault units (UGM), their readings in
// engineering units and the faults they can be told to show. Plain data and pure
// functions of a request frame, like the sensor plant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/mbi_packs.h"
#include "sim/wire.h"

namespace sim {

enum class UnitFault : int32_t { kNone, kSilent, kBadChecksum, kShort, kLong, kWrongSlot };

struct PbusUnit {
  bool installed;        // plugged into the bus
  uint8_t firmware;      // revision x 10
  uint8_t hardware;
  double celsius;
  double humidity;       // %RH; below 0: no sensor
  double acVolts;        // below 0: no AC input
  double inputs[6];      // input unit: volts at each input
  uint8_t relays;        // output unit: relays as the unit drives them (bit n-1 = relay n)
  uint32_t relayPulses[4];  // output unit: times each relay was switched on
  double amps;           // current unit: string current, positive charging
  double rippleAmps;     // ripple current present on the string
  double measuredRipple; // the last ripple measurement (0 until the first one)
  double busVolts;
  bool currentMissing;   // status bit 3
  bool sensorFailed;     // status bit 0 clear
  double negativeVolts;  // ground unit: poles against ground, and the reference
  double positiveVolts;
  double v3Volts;
  UnitFault fault;
  int32_t faultRemaining;  // replies still affected; -1 = until cleared
  uint32_t requests;       // frames addressed to it
  uint32_t rippleRequests;
};

struct PbusUnits {
  PbusUnit units[pbus::kTypes][pbus::kMaxSlots];
  MbiUnits mbi;       // Modbus interface units and the packs behind them
  uint32_t frames;    // whole frames heard
  uint32_t rejected;  // bytes or frames thrown away
};

// Type names as the plant file and simctl write them ("rim", "rom", "fcs", "ugm").
const char* PbusTypeName(int type);
int PbusTypeByName(const char* name);  // 0 when unknown
// The unit at (type, slot), or null outside the ranges.
PbusUnit* FindPbusUnit(PbusUnits* bus, int type, int slot);

// Defaults of a unit of `type`, plugged in.
void InitPbusUnit(PbusUnit* unit, int type);
// The default plant's units: input units 1 and 2, output unit 1, a float-current unit
// for each of `strings` strings, ground-fault unit 1.
void DefaultPbusUnits(PbusUnits* bus, int strings);

// Sets one field from text ("temp", "humidity", "ac", "in1".."in6", "relays", "current",
// "ripple", "bus", "negative", "positive", "v3", "fw", "hw", "nocurrent", "failed",
// "silent"); false with a message on a bad field or value.
bool SetPbusUnitField(PbusUnit* unit, int type, const char* field, const char* value,
                      char* error, size_t errorSize);

struct PbusReply {
  uint8_t bytes[300];  // a Modbus interface unit's fetched answer is the longest
  size_t length;  // 0 = silence
};
// Answers one whole, checked request frame.
void AnswerPbusFrame(PbusUnits* bus, const uint8_t* frame, size_t length, PbusReply* reply);

// Byte-fed request assembler: finds 0xAA frames, drops noise and frames whose length or
// byte sum is wrong.
class PbusRequestAssembler {
 public:
  bool Push(uint8_t byte);  // true when a whole, checked frame is in frame()/length()
  void Reset() { have_ = 0; }
  bool Partial() const { return have_ > 0; }
  const uint8_t* frame() const { return buffer_; }
  size_t length() const { return length_; }
  uint32_t rejected() const { return rejected_; }

 private:
  uint8_t buffer_[pbus::kMaxFrame];
  size_t have_ = 0;
  size_t length_ = 0;
  uint32_t rejected_ = 0;
};

// Writes one line per installed unit (and one per unplugged unit that was ever set up).
size_t ShowPbusUnits(const PbusUnits& bus, char* out, size_t size);

}  // namespace sim
