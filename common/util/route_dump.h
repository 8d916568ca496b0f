// Reader of the kernel's answer to a netlink route dump (RTM_GETROUTE), kept apart
// from the socket so that it can be tested and fuzzed on plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct RouteDumpState {
  uint32_t sequence;   // of our request
  uint32_t portId;     // our netlink port id
  bool done;           // end of dump (or the last part) seen
  bool found;          // a default route was seen
  uint32_t gateway;    // its gateway, network byte order
  uint32_t source;     // its preferred source, network byte order
  int outInterface;    // its output interface index
};

enum RouteDumpStatus : int {
  kRouteDumpMore = 0,    // the part was read; more parts follow
  kRouteDumpDone = 1,    // the dump is complete
  kRouteDumpError = -1,  // malformed part or an error message from the kernel
};

void InitRouteDumpState(RouteDumpState* state, uint32_t sequence, uint32_t portId);
// Reads one received datagram. The first IPv4 main-table route whose destination is
// 0.0.0.0 gives the gateway. Never reads past length; messages of another request
// are skipped.
RouteDumpStatus ParseRouteDumpPart(const uint8_t* bytes, size_t length, RouteDumpState* state);

// The request datagram: header and route message, dump of all families' routes.
// Writes at most size bytes; returns the length, or 0 when size is too small.
size_t BuildRouteDumpRequest(uint8_t* bytes, size_t size, uint32_t sequence, uint32_t portId);
