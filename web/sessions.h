// Who may do what: the two passwords of the controller settings (webPassword1 for the
// user, who reads; webPassword2 for the administrator, who also changes settings),
// sessions with random tokens that expire when idle, a CSRF token per session, and a
// growing wait after failed logins from one address. Fixed tables, no heap.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Role : uint8_t { kNone, kUser, kAdministrator };

constexpr int kMaxSessions = 16;
constexpr size_t kTokenChars = 32;                 // hex digits of 16 random bytes
constexpr uint32_t kSessionIdleSeconds = 15 * 60;  // an idle session ends
constexpr int kMaxThrottledClients = 16;
constexpr uint32_t kLongestLoginWaitSeconds = 300;

// 16 random bytes as 32 hex digits plus the terminator; false when the system has no
// random bytes to give (the login is then refused, never done with a weak token).
using RandomSource = bool (*)(uint8_t* bytes, size_t count);
bool SystemRandom(uint8_t* bytes, size_t count);

struct Session {
  char token[kTokenChars + 1];
  char csrf[kTokenChars + 1];
  Role role;
  uint32_t lastUsed;  // monotonic seconds
};

class SessionTable {
 public:
  explicit SessionTable(RandomSource random = SystemRandom) : random_(random) {}
  // A new session; when the table is full the one idle longest gives way. Null when
  // no random bytes could be had.
  const Session* Create(Role role, uint32_t now);
  // The live session of `token` (refreshed), or null: unknown, or idle too long.
  const Session* Find(const char* token, uint32_t now);
  void Remove(const char* token);
  // Ends every session (the passwords changed).
  void Clear();
  int Live(uint32_t now) const;

 private:
  RandomSource random_;
  Session sessions_[kMaxSessions] = {};
};

// The failed logins of each client address: after the n-th failure in a row the next
// attempt waits 2^(n-1) s, at most kLongestLoginWaitSeconds. A success forgets them.
class LoginThrottle {
 public:
  // Seconds the client must still wait (0: it may try now).
  uint32_t WaitLeft(const char* client, uint32_t now) const;
  void Failed(const char* client, uint32_t now);
  void Succeeded(const char* client);

 private:
  struct Entry {
    char client[48];
    uint32_t failures;
    uint32_t until;
    uint32_t last;
  };
  Entry entries_[kMaxThrottledClients] = {};
};

// The role a password gives (compared in constant time with both 32-byte fields), or
// kNone. An empty password never matches.
Role CheckPassword(const char* given, const uint8_t* userField, const uint8_t* adminField);
// True while either password is still the one the controller was shipped with.
bool FactoryPasswordInForce(const uint8_t* userField, const uint8_t* adminField);
// Compares two texts in time that does not depend on where they differ.
bool SameText(const char* a, const char* b, size_t maxBytes);
