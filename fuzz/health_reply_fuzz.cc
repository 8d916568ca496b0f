// Arbitrary admittance fetch replies and corrections through the conversion, and
// arbitrary electrolyte readings through the debounce. A stored admittance always fits
// its 16-bit field and is never zero; a level is always one of the five.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cellpoll/admittance.h"
#include "cellpoll/equalize.h"
#include "cellpoll/sensor_frame.h"

namespace {

int16_t Signed16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Corrections first (10 bytes), then the reply bytes as they came off the bus.
  if (size < 10) return 0;
  AdmitCorrections corrections{Signed16(data), Signed16(data + 2), Signed16(data + 4),
                               Signed16(data + 6), static_cast<uint16_t>(data[8] << 8 | data[9])};
  Message message;
  InitMessage(&message);
  message.expectedRxLength = kAdmittanceReplyLength;
  size_t received = size - 10;
  if (received > sizeof message.rxBuffer) received = sizeof message.rxBuffer;
  std::memcpy(message.rxBuffer, data + 10, received);
  message.actualRxLength = static_cast<uint32_t>(received);
  AdmittanceReply reply;
  if (DecodeAdmittanceReply(message, &reply)) {
    const AdmitConversion result = ConvertAdmittanceReply(reply, corrections);
    if (result.outcome == AdmitOutcome::kStored && (result.cell <= 0 || result.cell > 32767))
      std::abort();
    if (result.outcome == AdmitOutcome::kStored) {
      const int16_t change = AdmittancePercentChange(static_cast<uint16_t>(result.cell),
                                                     corrections.baseline, result.errorCode);
      (void)change;
    }
    int32_t spurious = 0;
    SpuriousResistanceFor(reply, corrections.contact, reply.jarType / 2,
                          corrections.spuriousResistance, &spurious);
  }
  // The same bytes as a run of electrolyte readings from a probe-carrying sensor.
  ElectrolyteState state{static_cast<uint16_t>(1 + data[0] % 5), data[1]};
  for (size_t i = 10; i < size; ++i) {
    state = NextElectrolyteState(state, 96 + (data[2] & 0x1F), data[i]);
    if (state.level < 1 || state.level > 5) std::abort();
  }
  return 0;
}
