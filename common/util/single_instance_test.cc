#include "common/util/single_instance.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A UDP port that was free a moment ago.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(CheckPort, SecondHolderOfThePortIsTurnedAway) {
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(CheckPort(port), 0);
  EXPECT_EQ(CheckPort(port), 1);  // a second start of the same daemon
}

}  // namespace
