// The whole database under its real System V keys, created before each test and
// removed after it. Only for tests in a private IPC namespace (site_ipc_test): the
// keys are the board's.
#pragma once

#include <gtest/gtest.h>

#include "common/db/shared_memory.h"

namespace site_testing {

class SharedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateAllSharedMemory(), 0);
    ASSERT_TRUE(AllSharedMemoryAttached());
  }
  void TearDown() override { DetachAllSharedMemory(1); }
};

}  // namespace site_testing
