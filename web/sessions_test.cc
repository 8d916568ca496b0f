/*
 * Tests of the session table, the login throttle and the password checks, run with a counting
 * random source and plain integer clocks. The session tests fix the idle boundary: a use exactly
 * kSessionIdleSeconds after the last one still finds the session, and each successful Find
 * restarts the idle time. The throttle test walks the doubling wait up to its cap, and the
 * password tests fix how unterminated 32-byte fields and empty passwords compare.
 */
#include "web/sessions.h"

#include <cstring>

#include "gtest/gtest.h"

namespace {

// Counts up, so every token differs and a test can run out of randomness on demand.
uint32_t g_next = 0;
bool g_randomFails = false;
// Puts the counter's bytes at the front of a zeroed buffer, so each call gives a different token
// and CSRF value. With g_randomFails set it gives no bytes, which lets a test check that Create
// refuses.
bool CountingRandom(uint8_t* bytes, size_t count) {
  if (g_randomFails) return false;
  std::memset(bytes, 0, count);
  std::memcpy(bytes, &++g_next, sizeof g_next < count ? sizeof g_next : count);
  return true;
}

TEST(SessionTable, TokensFindTheirSessionUntilIdleTooLong) {
  SessionTable table(CountingRandom);
  const Session* s = table.Create(Role::kUser, 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::strlen(s->token), kTokenChars);
  EXPECT_STRNE(s->token, s->csrf);
  char token[kTokenChars + 1];
  std::memcpy(token, s->token, sizeof token);
  EXPECT_NE(table.Find(token, 1000 + kSessionIdleSeconds), nullptr) << "used just in time: kept";
  EXPECT_NE(table.Find(token, 1000 + 2 * kSessionIdleSeconds), nullptr)
      << "the use above refreshed it";
  // The last use was at 1000 + 2 * idle, so 3 * idle + 1 is one second past the limit and the
  // session is gone.
  EXPECT_EQ(table.Find(token, 1000 + 3 * kSessionIdleSeconds + 1), nullptr) << "idle too long";
  EXPECT_EQ(table.Find(token, 1000 + 3 * kSessionIdleSeconds + 2), nullptr);
  EXPECT_EQ(table.Find("", 1000), nullptr);
  EXPECT_EQ(table.Find(nullptr, 1000), nullptr);
}

TEST(SessionTable, AFullTableGivesWayWithTheSessionIdleLongest) {
  SessionTable table(CountingRandom);
  char first[kTokenChars + 1];
  std::memcpy(first, table.Create(Role::kUser, 10)->token, sizeof first);
  for (int i = 1; i < kMaxSessions; ++i) ASSERT_NE(table.Create(Role::kUser, 10 + i), nullptr);
  EXPECT_EQ(table.Live(10 + kMaxSessions), kMaxSessions);
  // All 16 slots are full. The first session, last used at 10, has been idle longest, so it is the
  // one replaced and the count stays at kMaxSessions.
  ASSERT_NE(table.Create(Role::kAdministrator, 100), nullptr);
  EXPECT_EQ(table.Find(first, 100), nullptr);
  EXPECT_EQ(table.Live(100), kMaxSessions);
}

TEST(SessionTable, NoRandomBytesNoSession) {
  SessionTable table(CountingRandom);
  g_randomFails = true;
  EXPECT_EQ(table.Create(Role::kAdministrator, 1), nullptr);
  // The flag is global, so it is reset here or later tests would also get no random bytes.
  g_randomFails = false;
}

TEST(LoginThrottle, EachFailureDoublesTheWaitUpToItsCapAndASuccessForgets) {
  LoginThrottle throttle;
  uint32_t now = 100;
  // 2^(n-1) gives 1 to 256 for failures 1 to 9. The tenth would be 512 and is capped at 300.
  const uint32_t expected[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (uint32_t wait : expected) {
    throttle.Failed("10.0.0.9", now);
    EXPECT_EQ(throttle.WaitLeft("10.0.0.9", now), wait);
    EXPECT_EQ(throttle.WaitLeft("10.0.0.8", now), 0u) << "another client is not held up";
    now += wait;
    EXPECT_EQ(throttle.WaitLeft("10.0.0.9", now), 0u);
  }
  throttle.Succeeded("10.0.0.9");
  throttle.Failed("10.0.0.9", now);
  EXPECT_EQ(throttle.WaitLeft("10.0.0.9", now), 1u);
}

TEST(CheckPassword, ComparesWholeFieldsWhetherTerminatedOrNot) {
  uint8_t user[32] = {'k', 'i', 'w', 'i'};
  uint8_t admin[32];
  std::memset(admin, 'a', sizeof admin);  // 32 bytes, no terminator: the first 31 count
  const struct {
    const char* given;
    Role role;
  } cases[] = {
      {"kiwi", Role::kUser},
      {"kiw", Role::kNone},
      {"kiwix", Role::kNone},
      {"", Role::kNone},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", Role::kAdministrator},  // 31
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", Role::kNone},          // 32
  };
  // Only whole matches count, so a prefix or extension of "kiwi" fails. Against the unterminated
  // admin field, 31 'a's match and 32 do not.
  for (const auto& c : cases) EXPECT_EQ(CheckPassword(c.given, user, admin), c.role) << c.given;
  uint8_t empty[32] = {};
  EXPECT_EQ(CheckPassword("", empty, empty), Role::kNone) << "an empty field never lets anyone in";
}

TEST(FactoryPasswordInForce, WhileEitherShippedPasswordStands) {
  uint8_t user[32] = {'k', 'i', 'w', 'i'};
  uint8_t admin[32] = {'o', 't', 't', 'e', 'r'};
  EXPECT_TRUE(FactoryPasswordInForce(user, admin));
  std::memcpy(admin, "s3cret", 7);
  EXPECT_TRUE(FactoryPasswordInForce(user, admin));
  std::memcpy(user, "other", 6);
  EXPECT_FALSE(FactoryPasswordInForce(user, admin));
}

}  // namespace
