/*
 * Twenty passes before the strings are initialised neither set the flag nor raise the count, so
 * five counted passes leave the flag clear and the sixth sets it.
 */
#include "auxpoll/remote_handshake.h"

#include <gtest/gtest.h>

#include "common/records/common_records.h"

TEST(RemoteHandshake, WaitsForTheStringsThenFivePasses) {
  CommonVolatileMemory cvm{};
  uint32_t loops = 0;
  for (int i = 0; i < 20; ++i) RemotePollingPass(&cvm, &loops);
  EXPECT_EQ(cvm.usRemInitialized, 0) << "nothing before the strings are initialised";
  cvm.usStringsInitialized = 0xBBBB;
  for (int pass = 1; pass <= 5; ++pass) {
    RemotePollingPass(&cvm, &loops);
    EXPECT_EQ(cvm.usRemInitialized, 0) << "pass " << pass;
  }
  RemotePollingPass(&cvm, &loops);
  EXPECT_EQ(cvm.usRemInitialized, kRemInitDone);
}
