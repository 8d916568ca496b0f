#include "auxpoll/remote_handshake.h"

#include "common/records/common_records.h"

namespace {
constexpr uint16_t kStringsInitialized = 0xBBBB;
}

void RemotePollingPass(CommonVolatileMemory* cvm, uint32_t* remLoops) {
  if (cvm->usStringsInitialized != kStringsInitialized) return;
  if (*remLoops > 4) cvm->usRemInitialized = kRemotesInitialized;
  if (*remLoops < 0xFFFFFFFFu) ++*remLoops;
}
