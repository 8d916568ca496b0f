// The register decodes of the two makers' battery packs: a checked Modbus answer in an
// MBI reply becomes plain pack values, which the poller then writes into the pack's
// virtual string and cells. Pure functions; every register is read through GetRegister,
// so a short answer yields "not decoded", never a read past the reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/model/battery_packs.h"

// Requests (first register, count) of each step.
constexpr uint16_t kNaradaFirstRegister = 4095;
constexpr uint16_t kNaradaRegisters = 46;
constexpr uint16_t kNaradaDiscoverRegisters = 10;
constexpr uint8_t kNaradaAddressOffset = 38;  // Modbus address = device address + 38
constexpr uint16_t kDeltaInfoFirst = 1, kDeltaInfoCount = 25;
constexpr uint16_t kDeltaDiscoverCount = 10;
constexpr uint16_t kDeltaBlockAFirst = 1, kDeltaBlockACount = 16;
constexpr uint16_t kDeltaBlockBFirst = 51, kDeltaBlockBCount = 16;
constexpr uint16_t kDeltaBlockCFirst = 101, kDeltaBlockCCount = 16;
constexpr uint16_t kDeltaBlockDFirst = 151, kDeltaBlockDCount = 23;

// Each answers false when the answer lacks registers the decode needs.
bool NaradaDecode04(const uint8_t* reply, size_t length, PackValues* out);
bool NaradaDecode11(const uint8_t* reply, size_t length, PackValues* out);
bool DeltaDecode03(const uint8_t* reply, size_t length, PackValues* out);
bool DeltaDecodeA(const uint8_t* reply, size_t length, PackValues* out);
bool DeltaDecodeB(const uint8_t* reply, size_t length, PackValues* out);
bool DeltaDecodeD(const uint8_t* reply, size_t length, PackValues* out);

// The value conversions on their own (the decodes use them; tests name their cases).
int16_t NaradaCurrent(uint16_t raw);           // (raw - 10000) x 100, 16 bits
int16_t NaradaDischargeCurrent(uint16_t raw);  // -(tenths rounded half away)
int16_t NaradaTemperature(uint16_t raw);       // kPackNoValue outside -39..124
int16_t DeltaCurrent(uint16_t raw);            // (raw - 30000) x 10, 32767 when too big
int16_t DeltaDischargeCurrent(uint16_t raw);
int16_t DeltaTemperature(uint16_t raw);  // raw - 50, kPackNoValue from 125
