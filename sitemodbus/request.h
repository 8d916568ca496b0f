// Modbus TCP framing and the checks of a request against the register map, before
// libmodbus answers it. Pure functions over bytes: the server, its tests and the fuzz
// target use the same ones.
#pragma once

#include <cstddef>
#include <cstdint>

// MBAP header: transaction id (2), protocol id (2, always 0), length (2: the unit id and
// the PDU that follow), unit id (1).
constexpr size_t kMbapHeaderBytes = 7;
// The largest PDU is 253 bytes, so the largest ADU 7 + 252 after the unit id: 260.
constexpr size_t kMaxAduBytes = 260;
constexpr uint16_t kMaxLengthField = 254;  // unit id + 253 PDU bytes
// The unit ids every Modbus TCP server answers besides its own: 0 and 255 address "the
// server behind this connection" when no gateway is in between.
constexpr uint8_t kUnitIdDirect = 255;
constexpr uint8_t kUnitIdAny = 0;

enum class FrameStatus : uint8_t {
  kIncomplete,  // a part of a frame: wait for more bytes
  kComplete,    // a whole ADU of *aduLength bytes at the start of the bytes
  kBad,         // not Modbus TCP: the connection is to be closed
};

// Looks at the bytes received so far on a connection. kBad (with why) when the protocol
// id is not 0 or the length field is below 2 or above 254.
FrameStatus CutFrame(const uint8_t* bytes, size_t length, size_t* aduLength, const char** why);

// The outcome of the checks of one whole ADU.
struct RequestCheck {
  uint8_t exception;  // 0: libmodbus may answer it; else the exception code to answer
  uint8_t function;
  uint16_t address;
  uint16_t count;  // registers or bits read or written
  bool write;
};

// Checks a whole ADU (CutFrame's kComplete) addressed to `unitId`: the unit id, the
// function, the PDU's own length, the count, every address against the map, and for
// a write every value against its range.
RequestCheck CheckRequest(const uint8_t* adu, size_t length, uint8_t unitId);
