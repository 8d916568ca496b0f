#include "common/system/gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// Asks this machine's kernel; whether a default route exists depends on the machine.
TEST(Gateway, RealRouteDumpAnswers) {
  char text[INET_ADDRSTRLEN];
  const int result = get_gatewayip(text, sizeof text);
  EXPECT_TRUE(result == 0 || result == 1) << result;
  in_addr parsed{};
  if (result == 1) {
    EXPECT_EQ(inet_pton(AF_INET, text, &parsed), 1) << text;
  }
}

}  // namespace
