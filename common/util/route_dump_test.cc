/*
 * Tests the route dump reader on datagrams built in memory: a table of single-datagram cases, a
 * default route that arrives in a second datagram, every truncation of a valid dump, two corrupted
 * lengths and the layout of the request. The Dump builder appends messages laid out and padded the
 * way the kernel sends them, so the parser sees the same bytes a socket would deliver.
 */
#include "common/util/route_dump.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every built message carries these values by default, matching the state each test initializes,
// so the messages count as answers to our request.
constexpr uint32_t kSeq = 0;
constexpr uint32_t kPort = 4242;

// Builds netlink datagrams the way the kernel lays them out.
class Dump {
 public:
  // A null destination omits RTA_DST, which the reader takes as a default route. Every route also
  // gets an RTA_OIF of 2, so a message is 44 bytes with one address and 52 with two.
  Dump& Route(uint8_t family, uint8_t table, const char* destination, const char* gateway,
              uint16_t flags = NLM_F_MULTI, uint32_t seq = kSeq, uint32_t port = kPort) {
    std::vector<uint8_t> body(sizeof(rtmsg), 0);
    rtmsg message{};
    message.rtm_family = family;
    message.rtm_table = table;
    std::memcpy(body.data(), &message, sizeof message);
    if (destination != nullptr) Attribute(&body, RTA_DST, destination);
    if (gateway != nullptr) Attribute(&body, RTA_GATEWAY, gateway);
    Attribute32(&body, RTA_OIF, 2);
    return Message(RTM_NEWROUTE, flags, body, seq, port);
  }
  // The done message has a 4-byte body. The error message has a 20-byte body, room for an error
  // code and a copied header.
  Dump& Done() { return Message(NLMSG_DONE, NLM_F_MULTI, std::vector<uint8_t>(4, 0), kSeq, kPort); }
  Dump& Error() { return Message(NLMSG_ERROR, 0, std::vector<uint8_t>(20, 0), kSeq, kPort); }
  Dump& Message(uint16_t type, uint16_t flags, const std::vector<uint8_t>& body, uint32_t seq,
                uint32_t port) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(sizeof header + body.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = seq;
    header.nlmsg_pid = port;
    Append(&header, sizeof header);
    Append(body.data(), body.size());
    // Padding each message to 4 bytes matches the aligned step the reader takes between messages.
    bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0);
    return *this;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Append(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + length);
  }
  static void Attribute(std::vector<uint8_t>* body, uint16_t type, const char* dotted) {
    in_addr address{};
    // inet_pton gives network byte order, which is also the order state.gateway holds.
    inet_pton(AF_INET, dotted, &address);
    Attribute32(body, type, address.s_addr);
  }
  static void Attribute32(std::vector<uint8_t>* body, uint16_t type, uint32_t value) {
    rtattr attribute{};
    attribute.rta_len = sizeof attribute + 4;
    attribute.rta_type = type;
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&attribute);
    body->insert(body->end(), a, a + sizeof attribute);
    // The value is copied in host byte order, the same order in which the reader copies it back.
    const uint8_t* v = reinterpret_cast<const uint8_t*>(&value);
    body->insert(body->end(), v, v + 4);
  }
  std::vector<uint8_t> bytes_;
};

// Turns a network-order address back into dotted text for comparison.
std::string Dotted(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

struct DumpCase {
  const char* name;
  Dump dump;
  RouteDumpStatus status;
  bool found;
  const char* gateway;
};

TEST(RouteDump, PicksTheFirstMainTableIpv4DefaultRoute) {
  // The second case picks .1 because the first default route wins. The fourth skips a route sent
  // with sequence 9 and port 1. The fifth has NLM_F_MULTI and no done message, so "more" is
  // expected. The sixth is done after its single message because the flag is absent.
  DumpCase cases[] = {
      {"default route", Dump().Route(AF_INET, RT_TABLE_MAIN, nullptr, "192.0.2.1").Done(),
       kRouteDumpDone, true, "192.0.2.1"},
      {"explicit 0.0.0.0 after a subnet route",
       Dump()
           .Route(AF_INET, RT_TABLE_MAIN, "198.51.100.0", nullptr)
           .Route(AF_INET, RT_TABLE_MAIN, "0.0.0.0", "198.51.100.1")
           .Route(AF_INET, RT_TABLE_MAIN, "0.0.0.0", "198.51.100.2")
           .Done(),
       kRouteDumpDone, true, "198.51.100.1"},
      {"local table and IPv6 ignored",
       Dump()
           .Route(AF_INET, RT_TABLE_LOCAL, nullptr, "203.0.113.9")
           .Route(AF_INET6, RT_TABLE_MAIN, nullptr, nullptr)
           .Done(),
       kRouteDumpDone, false, nullptr},
      {"other request's answer skipped",
       Dump()
           .Route(AF_INET, RT_TABLE_MAIN, nullptr, "203.0.113.7", NLM_F_MULTI, 9, 1)
           .Route(AF_INET, RT_TABLE_MAIN, nullptr, "192.0.2.254")
           .Done(),
       kRouteDumpDone, true, "192.0.2.254"},
      {"more parts to come", Dump().Route(AF_INET, RT_TABLE_MAIN, "198.51.100.0", nullptr),
       kRouteDumpMore, false, nullptr},
      {"single part without multi flag", Dump().Route(AF_INET, RT_TABLE_MAIN, nullptr, "192.0.2.3", 0),
       kRouteDumpDone, true, "192.0.2.3"},
      {"kernel error", Dump().Error(), kRouteDumpError, false, nullptr},
  };
  for (DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is reinitialized for each case, so no found route carries over between cases.
    RouteDumpState state;
    InitRouteDumpState(&state, kSeq, kPort);
    EXPECT_EQ(ParseRouteDumpPart(c.dump.bytes().data(), c.dump.bytes().size(), &state), c.status);
    EXPECT_EQ(state.found, c.found);
    if (c.found) {
      EXPECT_EQ(Dotted(state.gateway), c.gateway);
    }
  }
}

// The first datagram holds only a subnet route and returns "more". The default route in the second
// datagram still sets the gateway, because the state carries over between calls.
TEST(RouteDump, DefaultRouteInALaterPartIsStillFound) {
  RouteDumpState state;
  InitRouteDumpState(&state, kSeq, kPort);
  Dump first;
  first.Route(AF_INET, RT_TABLE_MAIN, "198.51.100.0", nullptr);
  Dump second;
  second.Route(AF_INET, RT_TABLE_MAIN, nullptr, "192.0.2.77").Done();
  EXPECT_EQ(ParseRouteDumpPart(first.bytes().data(), first.bytes().size(), &state), kRouteDumpMore);
  EXPECT_EQ(ParseRouteDumpPart(second.bytes().data(), second.bytes().size(), &state),
            kRouteDumpDone);
  EXPECT_EQ(Dotted(state.gateway), "192.0.2.77");
}

TEST(RouteDump, MalformedPartsAreRejectedWithoutReadingPastThem) {
  Dump good;
  good.Route(AF_INET, RT_TABLE_MAIN, nullptr, "192.0.2.1").Done();
  const std::vector<uint8_t> bytes = good.bytes();

  // Every truncation of a valid dump: rejected or read as incomplete, never past its end
  // (the sanitizer build checks the reads on a buffer of exactly that size).
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    // A cut below 16 bytes leaves leftover bytes and is rejected. A cut inside a message makes
    // that message's length exceed the datagram. A cut exactly after the route message returns
    // "more", since that message has NLM_F_MULTI. Only the complete dump may return "done".
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    RouteDumpState state;
    InitRouteDumpState(&state, kSeq, kPort);
    const RouteDumpStatus status = ParseRouteDumpPart(part.data(), part.size(), &state);
    EXPECT_NE(status, kRouteDumpDone) << cut;
  }

  std::vector<uint8_t> oversized = bytes;
  // On a little-endian host this makes the first message 255 bytes long, more than the 64-byte
  // datagram.
  oversized[0] = 0xFF;  // message length beyond the datagram
  RouteDumpState state;
  InitRouteDumpState(&state, kSeq, kPort);
  EXPECT_EQ(ParseRouteDumpPart(oversized.data(), oversized.size(), &state), kRouteDumpError);

  std::vector<uint8_t> badAttribute = bytes;
  // Offset 28 is the low byte of the first attribute's rta_len on a little-endian host, and 2 is
  // below the 4-byte attribute header.
  badAttribute[sizeof(nlmsghdr) + sizeof(rtmsg)] = 2;  // rta_len below the header
  InitRouteDumpState(&state, kSeq, kPort);
  EXPECT_EQ(ParseRouteDumpPart(badAttribute.data(), badAttribute.size(), &state), kRouteDumpError);
}

TEST(RouteDump, RequestAsksForADumpOfRoutes) {
  uint8_t request[64];
  // 8 bytes is less than the 28 that the header and route message need, so nothing is written.
  EXPECT_EQ(BuildRouteDumpRequest(request, 8, 0, 1), 0u);
  const size_t length = BuildRouteDumpRequest(request, sizeof request, 0, 77);
  ASSERT_EQ(length, sizeof(nlmsghdr) + sizeof(rtmsg));
  nlmsghdr header;
  std::memcpy(&header, request, sizeof header);
  EXPECT_EQ(header.nlmsg_type, RTM_GETROUTE);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(header.nlmsg_pid, 77u);
}

}  // namespace
