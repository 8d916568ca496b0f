// Arbitrary bytes through the P-Bus reply checks, the byte-fed reply assembler and every
// unit reply decoder. The first byte picks the awaited type and slot, the rest came back.
#include <cstddef>
#include <cstdint>

#include "auxpoll/pbus_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t type = static_cast<uint8_t>(data[0] & 0x07);
  const uint8_t slot = static_cast<uint8_t>(data[0] >> 4);
  const uint8_t* reply = data + 1;
  const size_t length = size - 1;
  CheckPbusReply(reply, length, type, slot);
  CheckPbusMessageReply(reply, length, slot);
  PbusReplyAssembler assembler(kPbusMaxReply);
  size_t taken = 0;
  while (taken < length && assembler.Push(reply[taken]) == PbusReplyAssembler::State::kNeedMore) {
    ++taken;
  }
  // The assembler never claims more than it was given or than the room allows.
  if (assembler.have() > length || assembler.have() > kPbusMaxReply) __builtin_trap();
  RimReply rim;
  RomReply rom;
  FcsReply fcs;
  UgmReply ugm;
  DecodeRimReply(reply, length, &rim);
  DecodeRomReply(reply, length, &rom);
  DecodeFcsReply(reply, length, &fcs);
  DecodeUgmReply(reply, length, &ugm);
  return 0;
}
