/*
 * Holds a single-instance lock by binding a close-on-exec UDP socket to a port on all addresses;
 * the open descriptor is the lock.
 */
#include "common/util/single_instance.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

int HoldPort(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;  // the descriptor stays open: it is the lock
}

// The descriptor is dropped, not closed, so the port stays held until the process exits.
int CheckPort(uint16_t port) { return HoldPort(port) >= 0 ? 0 : 1; }
