// A daemon that takes its single-instance port, attaches the database, marks its
// loop as running and waits for the shutdown code. cellpoll, auxpoll and mibagent
// run this until their own loops are in place.
#pragma once

#include <cstdint>

struct CommonVolatileMemory;

struct IdleDaemonSettings {
  const char* name;      // "cellpoll", printed in the already-running line
  const char* tag;       // console tag, e.g. "cellpoll()"
  const char* version;   // stored in the daemon's version field
  const char* startRecord;  // debug record queued at start, "%s" takes the version
  uint16_t port;         // single-instance port
  // Fields of the daemon in the volatile record (null when it has none).
  uint32_t CommonVolatileMemory::*processStarted;
  uint32_t CommonVolatileMemory::*initComplete;
  uint32_t CommonVolatileMemory::*loops;
  char (CommonVolatileMemory::*versionField)[12];
  // Called on every loop turn (null: nothing), for the handshake words the daemon owns.
  void (*turn)(CommonVolatileMemory* cvm) = nullptr;
};

int RunIdleDaemon(const IdleDaemonSettings& settings);
