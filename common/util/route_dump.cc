/*
 * Reads the kernel's netlink answer to a route dump one datagram at a time and carries the result
 * between calls in RouteDumpState. InitRouteDumpState must set that state up with the request's
 * sequence and port id before the first part is read. Each message and each route attribute has
 * its length checked against the bytes left before anything is copied out, and offsets advance in
 * 4-byte aligned steps. BuildRouteDumpRequest writes the request that this code reads the answer
 * to.
 */
#include "common/util/route_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
constexpr size_t Align(size_t length) { return (length + 3u) & ~static_cast<size_t>(3u); }
static_assert(sizeof(nlmsghdr) == 16, "netlink header layout");
static_assert(sizeof(rtmsg) == 12, "route message layout");
static_assert(sizeof(rtattr) == 4, "route attribute layout");

// Headers are copied out of the buffer, never read through a cast: a datagram has no
// alignment promise that the ARM target could rely on.
template <typename T>
T Read(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

struct Route {
  uint32_t destination = 0;
  uint32_t gateway = 0;
  uint32_t source = 0;
  int outInterface = 0;
  uint32_t table = 0;
};

// Reads the attributes that follow a route message; false when one is malformed.
bool ReadRoute(const uint8_t* bytes, size_t length, Route* route) {
  size_t offset = 0;
  while (offset + sizeof(rtattr) <= length) {
    const rtattr attribute = Read<rtattr>(bytes + offset);
    // A length below the header size would stop the offset from advancing, and a length beyond the
    // remaining bytes would reach past the buffer.
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length - offset) return false;
    const uint8_t* payload = bytes + offset + sizeof(rtattr);
    const size_t payloadLength = attribute.rta_len - sizeof(rtattr);
    switch (attribute.rta_type) {
      case RTA_DST:
        // A payload shorter than 4 bytes leaves the field as it was.
        if (payloadLength >= 4) route->destination = Read<uint32_t>(payload);
        break;
      case RTA_GATEWAY:
        if (payloadLength >= 4) route->gateway = Read<uint32_t>(payload);
        break;
      case RTA_PREFSRC:
        if (payloadLength >= 4) route->source = Read<uint32_t>(payload);
        break;
      case RTA_OIF:
        if (payloadLength >= 4) route->outInterface = Read<int32_t>(payload);
        break;
      case RTA_TABLE:
        if (payloadLength >= 4) route->table = Read<uint32_t>(payload);
        break;
      default:
        break;
    }
    offset += Align(attribute.rta_len);
  }
  return true;
}

}  // namespace

void InitRouteDumpState(RouteDumpState* state, uint32_t sequence, uint32_t portId) {
  std::memset(state, 0, sizeof *state);
  state->sequence = sequence;
  state->portId = portId;
}

RouteDumpStatus ParseRouteDumpPart(const uint8_t* bytes, size_t length, RouteDumpState* state) {
  if (bytes == nullptr || state == nullptr) return kRouteDumpError;
  size_t offset = 0;
  bool lastPart = false;
  while (offset + sizeof(nlmsghdr) <= length) {
    const nlmsghdr header = Read<nlmsghdr>(bytes + offset);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length - offset) {
      return kRouteDumpError;
    }
    const uint8_t* body = bytes + offset + sizeof(nlmsghdr);
    const size_t bodyLength = header.nlmsg_len - sizeof(nlmsghdr);
    // The offset moves on before any filter runs, so each `continue` resumes at the next message.
    offset += Align(header.nlmsg_len);

    // Another request's answer on the same socket is not ours to read.
    if (header.nlmsg_seq != state->sequence || header.nlmsg_pid != state->portId) continue;
    // Any error message for this request fails the dump; its error code is not read.
    if (header.nlmsg_type == NLMSG_ERROR) return kRouteDumpError;
    if (header.nlmsg_type == NLMSG_DONE) {
      state->done = true;
      return kRouteDumpDone;
    }
    // A message of ours without NLM_F_MULTI is a complete answer, so the dump ends with this
    // datagram whatever the message's type.
    if ((header.nlmsg_flags & NLM_F_MULTI) == 0) lastPart = true;
    if (header.nlmsg_type != RTM_NEWROUTE) continue;
    if (bodyLength < sizeof(rtmsg)) return kRouteDumpError;

    const rtmsg message = Read<rtmsg>(body);
    Route route;
    // An RTA_TABLE attribute, if present, replaces this byte-wide table id.
    route.table = message.rtm_table;
    // A malformed attribute fails the whole part, even in a route that the family or table check
    // would later skip.
    if (!ReadRoute(body + sizeof(rtmsg), bodyLength - sizeof(rtmsg), &route)) {
      return kRouteDumpError;
    }
    if (message.rtm_family != AF_INET || route.table != RT_TABLE_MAIN) continue;
    // `found` persists across calls, so the first default route, even one from an earlier
    // datagram, is never replaced.
    if (!state->found && route.destination == 0) {
      state->found = true;
      state->gateway = route.gateway;
      state->source = route.source;
      state->outInterface = route.outInterface;
    }
  }
  // This catches leftover bytes too few for a header; for example, a datagram cut to 10 bytes
  // never enters the loop and is rejected here.
  if (offset < length) return kRouteDumpError;  // bytes that form no message
  if (lastPart) {
    state->done = true;
    return kRouteDumpDone;
  }
  // The caller receives the next datagram and passes the same state again.
  return kRouteDumpMore;
}

size_t BuildRouteDumpRequest(uint8_t* bytes, size_t size, uint32_t sequence, uint32_t portId) {
  constexpr size_t kLength = sizeof(nlmsghdr) + sizeof(rtmsg);
  // Nothing is written when the buffer is too small.
  if (bytes == nullptr || size < kLength) return 0;
  nlmsghdr header;
  std::memset(&header, 0, sizeof header);
  header.nlmsg_len = kLength;
  header.nlmsg_type = RTM_GETROUTE;
  header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  header.nlmsg_seq = sequence;
  header.nlmsg_pid = portId;
  rtmsg message;
  std::memset(&message, 0, sizeof message);
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, &message, sizeof message);
  return kLength;
}
