#include "common/log/bus_exchange.h"

#include <cstring>

void InitMessage(Message* message) {
  if (message == nullptr) return;
  // adjustedTxLength is cleared too, so a stale length never leaks into a new request.
  std::memset(message, 0, sizeof *message);
  message->maxRxLength = kMessageBufferSize;
  message->responseExpected = 1;
  message->port = 1;
  message->ucPbusType = 0;
}
