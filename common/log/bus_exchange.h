// One request/reply exchange on either RS-485 bus (battery sensors or P-Bus). Callers
// keep one per exchange, usually on their stack, and start each from InitMessage.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMessageBufferSize = 256;

struct Message {
  uint8_t txBuffer[kMessageBufferSize];  // request frame being built and sent
  uint32_t txLength;                     // request length without its 2-byte checksum
  uint32_t adjustedTxLength;             // bytes actually written (txLength + 2)
  uint8_t rxBuffer[kMessageBufferSize];  // reply bytes as read
  uint32_t maxRxLength;                  // most bytes one read may take
  uint32_t expectedRxLength;             // reply length without checksum; 0 = no reply check
  uint32_t adjustedRxLength;             // bytes to wait for (expectedRxLength + 2)
  uint32_t actualRxLength;               // bytes read
  int32_t error;                         // result of the exchange (bus-specific codes)
  int32_t errorCount;                    // failed exchanges on this message
  int32_t txTime;                        // ms time stamps (upload primitives only)
  int32_t rxTime;
  uint32_t uiExtraRxTimeUs;              // extra receive allowance
  uint8_t responseExpected;              // 0 = send only
  uint8_t ucPbusType;                    // unit type (P-Bus only)
  int16_t spare2;
  uint16_t port;                         // bus port
};
static_assert(offsetof(Message, rxBuffer) == 264, "Message keeps its field order");
static_assert(offsetof(Message, port) == 560, "Message keeps its field order");

// Clears both buffers and every counter; maxRxLength = 256, responseExpected = 1,
// port = 1, ucPbusType = 0.
void InitMessage(Message* message);
