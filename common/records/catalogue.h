// The database's catalogue facts every record and process shares: the reference keys
// that name an object table, the segment-failure marker and the fixed capacities.
#pragma once

#include <cstddef>
#include <cstdint>

enum refKey : int32_t {
  rk_none = 0,
  refString = 1,
  refJar = 2,
  refEntStat = 3,
  refRemUnit = 4,
  refRemInput = 5,
  refRemUgm = 6,
  refRemFcs = 7,
  rk_vstring = 8,
  rK_comConst = 9,
  rk_tkSys = 10,
  rk_tkGroup = 11,
  rk_tkTemp = 12,
  rk_ctlr = 13,
  rk_jarBirth = 14,
  rk_comVol = 15,
  rk_dranel = 16,
  rk_bank = 17,
  rk_dnp3Grp1 = 18,
  rk_dnp3Grp20 = 19,
  rk_dnp3Grp30 = 20,
  rk_dnp3Grp110 = 21,
  rk_psEntExt = 22,
  rk_dranelIn = 23,
  rk_dranelOut = 24,
  rk_remMbi = 25,  // has no table: resolving it reports an unknown key
  rk_remDev = 26,
};

// Failure marker of an attach (all bits set), never used as an address.
inline void* const kSegmentFailed = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

// True when a segment pointer holds an attachment (neither absent nor the marker).
inline bool SegmentAttached(const void* segment) {
  return segment != nullptr && segment != kSegmentFailed;
}

// Record `row` of an attached array of `capacity` records; null when the array is not
// attached or the row lies outside it (kNoRow included).
template <typename Record>
Record* RecordAt(Record* records, uint16_t row, int capacity) {
  return SegmentAttached(records) && row < capacity ? &records[row] : nullptr;
}

// Capacities of the object families.
constexpr int kMaxStrings = 18;
constexpr int kMaxJarsPerString = 40;
constexpr int kMaxJars = 720;
constexpr int kMaxVirtualStrings = 32;
constexpr int kMaxEntities = 40;
constexpr int kMaxRemoteUnits = 30;
constexpr int kMaxRemoteInputs = 24;
constexpr int kMaxRemoteOutputs = 16;
constexpr int kMaxFcs = 6;
constexpr int kMaxUgm = 2;
constexpr int kMaxModbusDevices = 32;
constexpr int kMaxThermalGroups = 6;
constexpr int kMaxThermalTemperatures = 24;
constexpr int kMaxDranelJars = 8;
constexpr int kMaxBanks = 16;
constexpr int kAnalogPropertyRows = 1700;
constexpr int kDiscretePropertyRows = 700;
constexpr int kCurrentAlarmRows = 100;

// Pointer globals, one per segment (this process's attachment).
