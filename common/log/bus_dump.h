// Console dumps of bus traffic, printed only inside the console-debug guard.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/log/bus_exchange.h"

// Byte count, time in ms, then the bytes in hex and as characters, 20 a line.
void DisplayRequest(const uint8_t* bytes, uint32_t count);
void DisplayResponse(const uint8_t* bytes, uint32_t count);
// The request as sent (adjustedTxLength) / the reply as read (actualRxLength).
void DisplayRequestMessage(const Message* message);
void DisplayResponseMessage(const Message* message);
// The unguarded formatter behind them.
void WriteBusDump(FILE* out, const char* label, const uint8_t* bytes, uint32_t count,
                  uint32_t timeMs);
