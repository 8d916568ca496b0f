// The netlink route-dump reader on arbitrary datagrams: it must never read past one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/util/route_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the datagram's size at an odd address: no alignment to lean on.
  std::vector<uint8_t> datagram(size + 1);
  uint8_t* bytes = datagram.data() + 1;
  for (size_t i = 0; i < size; ++i) bytes[i] = data[i];

  RouteDumpState state;
  InitRouteDumpState(&state, 0, 0);
  const RouteDumpStatus status = ParseRouteDumpPart(bytes, size, &state);
  if (status == kRouteDumpDone && !state.done) std::abort();
  return 0;
}
