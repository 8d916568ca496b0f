/*
 * Counts polling passes only once the strings are initialised; the count is tested before it
 * grows, so the flag is set on the sixth counted pass.
 */
#include "auxpoll/remote_handshake.h"

#include "common/records/common_records.h"

void RemotePollingPass(CommonVolatileMemory* cvm, uint32_t* remLoops) {
  if (cvm->usStringsInitialized != kStringsInitDone) return;
  if (*remLoops > 4) cvm->usRemInitialized = kRemInitDone;
  if (*remLoops < 0xFFFFFFFFu) ++*remLoops;
}
