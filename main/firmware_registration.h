// main's announcement to the firmware server: every so many calls (a random wait, so
// that many controllers do not announce themselves together) one datagram to the
// address and port of fwserv.conf, from a UDP socket bound to that port.
#pragma once

#include "config/firmware_server.h"

struct CommonVolatileMemory;

class FirmwareServerRegistration {
 public:
  FirmwareServerRegistration() = default;
  ~FirmwareServerRegistration();
  FirmwareServerRegistration(const FirmwareServerRegistration&) = delete;
  FirmwareServerRegistration& operator=(const FirmwareServerRegistration&) = delete;

  // One call every sixth pass; reads fwserv.conf each time. 1 when a datagram went
  // out, 0 when none was due, -1 when it could not be sent.
  int Register(const CommonVolatileMemory& cvm);

  bool SocketOpen() const { return socket_ >= 0; }

 private:
  bool OpenSocket(uint16_t port);
  void Report(const FirmwareServerProblems& problems);

  int count_ = 0;
  int wait_ = 2;  // the first announcement comes soon after the start
  int socket_ = -1;
  FirmwareServerSettings settings_;
  char lastProblem_[kFirmwareServerProblemLength + 1] = {};
};
