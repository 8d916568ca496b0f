// The start-up handshake word auxpoll owns: remote units count as initialised after
// five polling passes, which start once cellpoll has initialised the strings.
#pragma once

#include <cstdint>

struct CommonVolatileMemory;

// One polling pass (no remote units are configured yet): counts it once the strings
// are initialised and sets usRemInitialized after the fifth.
void RemotePollingPass(CommonVolatileMemory* cvm, uint32_t* remLoops);
