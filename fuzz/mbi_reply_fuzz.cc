// Arbitrary bytes through the checks of a fetched MBI answer, its register access and
// every pack decode of both makers. The first byte picks the awaited function, address
// and discovery flag; the rest came back from the unit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "auxpoll/bms_decode.h"
#include "auxpoll/mbi_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint8_t kFunctions[] = {kModbusReadHolding, kModbusReadInput, kModbusReportServerId, 0x84};
  const uint8_t function = kFunctions[data[0] & 0x03];
  const uint8_t address = static_cast<uint8_t>((data[0] >> 2) & 0x3F);
  const bool discovery = (data[0] & 0x80) != 0;
  const uint8_t* reply = data + 1;
  const size_t length = size - 1;
  CheckModBusResponseForErrors(reply, length, function, address, discovery);
  for (uint32_t k = 0; k < 140; ++k) {
    uint16_t value = 0;
    // A register is either inside the answer's count and the reply, or refused.
    if (GetRegister(reply, length, k, &value) &&
        (13 + 2 * k + 1 >= length || 2 * k + 1 >= reply[12])) {
      __builtin_trap();
    }
  }
  bool (*const decodes[])(const uint8_t*, size_t, PackValues*) = {
      NaradaDecode04, NaradaDecode11, DeltaDecode03, DeltaDecodeA, DeltaDecodeB, DeltaDecodeD};
  for (auto decode : decodes) {
    PackValues values;
    std::memset(&values, 0, sizeof values);
    decode(reply, length, &values);
    // Texts stay terminated whatever the answer held.
    if (std::memchr(values.software, 0, sizeof values.software) == nullptr ||
        std::memchr(values.hardware, 0, sizeof values.hardware) == nullptr ||
        std::memchr(values.model, 0, sizeof values.model) == nullptr ||
        std::memchr(values.serial, 0, sizeof values.serial) == nullptr) {
      __builtin_trap();
    }
  }
  return 0;
}
