/*
 * Reads the default IPv4 gateway from the kernel routing table over a NETLINK_ROUTE socket.
 * get_gatewayip binds the socket and reads back its port id, sends a dump request built by
 * BuildRouteDumpRequest, then feeds each received chunk to ParseRouteDumpPart until the shared
 * RouteDumpState reports done. A found gateway is written to the caller's buffer as dotted text
 * and, when the common segment is attached, stored in binary in ipv4GW. NetlinkSocket closes the
 * descriptor on every return path.
 */
#include "common/system/gateway.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/util/route_dump.h"

namespace {

constexpr size_t kReceiveBuffer = 8192;
// The same sequence number goes into the request and into the parse state, so answers can be
// matched to this request.
constexpr uint32_t kSequence = 0;

// Closes the socket on every way out.
class NetlinkSocket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of any program the process later runs; a failed socket()
  // leaves fd_ negative, which the destructor skips and the caller checks.
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The kernel answers at once; the time-out only keeps a broken stack from stalling a
// daemon's loop.
void SetReceiveTimeout(int fd) {
  timeval timeout{1, 0};
  // The result is ignored, so a failed setsockopt leaves recv blocking with no time-out.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

int get_gatewayip(char* text, size_t size) {
  if (text == nullptr || size == 0) return -1;
  text[0] = '\0';
  NetlinkSocket sock;
  if (sock.fd() < 0) {
    std::printf("Socket Creation: %s\n", std::strerror(errno));
    return -1;
  }
  SetReceiveTimeout(sock.fd());

  // The kernel addresses its answer to the socket's port id, which is the process id
  // only for the first netlink socket of a process: bind, then ask which we got.
  sockaddr_nl local;
  std::memset(&local, 0, sizeof local);
  local.nl_family = AF_NETLINK;
  socklen_t localLength = sizeof local;
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    std::printf("Socket Creation: %s\n", std::strerror(errno));
    return -1;
  }
  // Kept for InitRouteDumpState, which receives this bound id rather than the process id that goes
  // into the request.
  const uint32_t portId = local.nl_pid;

  uint8_t request[64];
  const size_t requestLength =
      BuildRouteDumpRequest(request, sizeof request, kSequence, static_cast<uint32_t>(getpid()));
  if (send(sock.fd(), request, requestLength, 0) < 0) {
    std::printf("Write To Socket Failed...\n");
    return -1;
  }

  RouteDumpState state;
  InitRouteDumpState(&state, kSequence, portId);
  uint8_t buffer[kReceiveBuffer];
  // A dump can arrive over several datagrams, so this reads until the parser marks the last part;
  // a time-out makes recv fail and ends the call with -1.
  while (!state.done) {
    const ssize_t got = recv(sock.fd(), buffer, sizeof buffer, 0);
    if (got < 0) {
      std::printf("SOCK READ: %s\n", std::strerror(errno));
      std::printf("Read From Socket Failed...\n");
      return -1;
    }
    // A zero-length read counts as a malformed answer, the same as a parse error.
    if (got == 0 || ParseRouteDumpPart(buffer, static_cast<size_t>(got), &state) ==
                        kRouteDumpError) {
      std::printf("Error in recieved packet\n");
      return -1;
    }
  }
  // No default route: text stays empty and shared memory is not touched.
  if (!state.found) return 0;

  in_addr gateway;
  gateway.s_addr = state.gateway;
  char dotted[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &gateway, dotted, sizeof dotted) == nullptr) return -1;
  std::snprintf(text, size, "%s", dotted);
  in_addr parsed;
  // The dotted text is parsed back to get the network-order value stored in the segment.
  if (inet_pton(AF_INET, dotted, &parsed) != 1) {
    HandleError(errno, "inet_pton()", "Invalid IPv4 GW String", "get_gatewayip()");
    return -1;
  }
  // The segment pointer is compared with both nullptr and kSegmentFailed, so the value is written
  // only when the segment is attached.
  if (ptrCommonVolatileMemory != nullptr &&
      static_cast<void*>(ptrCommonVolatileMemory) != kSegmentFailed) {
    ptrCommonVolatileMemory->ipv4GW = parsed.s_addr;
  }
  return 1;
}
