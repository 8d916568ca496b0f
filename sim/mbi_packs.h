// The Modbus interface units (MBI) the simulator plays on the P-Bus and the lithium
// packs behind them. The unit takes a Modbus RTU request over the P-Bus, hands it to the
// pack on its Modbus line and keeps the answer until the controller fetches it. The
// packs' Modbus side is Debian's libmodbus (request decoding, CRC, replies and
// exceptions), so that a framing or CRC mistake of the controller cannot hide behind the
// same code on both ends. Written from the bus description, not from the controller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

namespace mbi {
constexpr uint8_t kType = 5;  // P-Bus unit type of an MBI
constexpr int kSlots = 4;
constexpr int kDevices = 8;   // Modbus device addresses behind one unit
constexpr int kCells = 16;
constexpr int kTemperatures = 4;
constexpr size_t kMaxAnswer = 256;
enum Command : uint8_t { kProbe = 0, kSend = 1, kFetch = 2, kClear = 3 };
}  // namespace mbi

enum class PackMaker : int32_t { kNarada = 1, kDelta = 2 };
enum class PackFault : int32_t { kNone, kSilent, kException, kBadCrc };

struct SimPack {
  bool installed;
  PackMaker maker;
  double volts;             // pack voltage
  double amps;              // positive charging
  double stateOfCharge;     // %
  double stateOfHealth;     // %
  double capacityAh;        // remaining capacity
  int cells;                // 1..16
  double cellVolts[mbi::kCells];
  double cellCelsius[mbi::kTemperatures];  // sensors at cells 1, 5, 9, 13
  uint16_t alarms;          // pack alarm word (Delta)
  uint16_t dischargeEvents;
  PackFault fault;
  uint32_t requests;        // Modbus requests addressed to it
  uint32_t crcErrors;       // requests libmodbus refused for their CRC
};

struct SimMbi {
  bool installed;
  uint8_t firmware, hardware;
  SimPack packs[mbi::kDevices];
  uint8_t answer[mbi::kMaxAnswer];  // the last Modbus answer, until fetched or cleared
  size_t answerLength;
  uint32_t requests;
};

struct MbiUnits {
  SimMbi units[mbi::kSlots];
};

// Pack defaults: 16 cells of 3.3 V, 25 degC, 80 % charged, a small float charge.
void InitSimPack(SimPack* pack, PackMaker maker);
void InitSimMbi(SimMbi* unit);
SimMbi* FindSimMbi(MbiUnits* units, int slot);          // null outside 1..4
SimPack* FindSimPack(MbiUnits* units, int slot, int device);  // null outside the ranges
bool PackMakerByName(const char* name, PackMaker* maker);  // "narada", "delta"

// Sets one field from text: volts, current, soc, soh, capacity, cells, cellN (1..16,
// volts), tempN (1..4, degC), alarms, events, fault (none|silent|exception|crc),
// maker (narada|delta), installed (0|1). False with a message on a bad field or value.
bool SetSimPackField(SimPack* pack, const char* field, const char* value, char* error,
                     size_t errorSize);

// Answers one whole, checked P-Bus request frame of type 5. `reply` must hold 300 bytes.
// Returns the reply length (0 = silence).
size_t AnswerMbiFrame(MbiUnits* units, const uint8_t* frame, size_t length, uint8_t* reply);

size_t ShowMbiUnits(const MbiUnits& units, char* out, size_t size);

}  // namespace sim
