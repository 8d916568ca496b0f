// Arbitrary reply bytes through the sensor-bus reply check and every reply decoder.
// The first input byte picks the awaited reply length, the rest is what came back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cellpoll/sensor_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Message message;
  InitMessage(&message);
  message.expectedRxLength = data[0] % 16;
  message.adjustedRxLength = message.expectedRxLength ? message.expectedRxLength + 2 : 0;
  size_t received = size - 1;
  if (received > sizeof message.rxBuffer) received = sizeof message.rxBuffer;
  std::memcpy(message.rxBuffer, data + 1, received);
  // A count larger than the buffer must not lead anyone past it.
  message.actualRxLength = static_cast<uint32_t>(data[0] & 0x80 ? size * 97 : received);
  CheckReply(&message);
  MeasurementReply measurement;
  EqualizeReply equalize;
  AdmittanceReply admittance;
  IdentifyReply identity;
  LvQueryReply lv;
  DecodeMeasurementReply(message, &measurement);
  DecodeEqualizeReply(message, &equalize);
  DecodeAdmittanceReply(message, &admittance);
  DecodeIdentifyReply(message, &identity);
  DecodeLvQueryReply(message, &lv);
  return 0;
}
