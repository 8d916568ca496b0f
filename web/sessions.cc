/*
 * Keeps the web sessions and the per-address login delay in fixed tables, and compares secrets.
 * Tokens are hex text made from a random source, SystemRandom by default. A session keeps its slot
 * in SessionTable until it is removed, cleared, overwritten by Create or found idle longer than
 * kSessionIdleSeconds. LoginThrottle keeps one entry per failing address and doubles its wait with
 * each failure up to a cap. SameText compares tokens and passwords over a fixed byte count, and
 * the password checks read stored fields that need not be terminated.
 */
#include "web/sessions.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "common/records/common_records.h"

// getrandom may return fewer bytes than asked, so it loops; GRND_NONBLOCK makes it fail instead of
// block, and any error or zero-byte result gives false.
bool SystemRandom(uint8_t* bytes, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = getrandom(bytes + got, count - got, GRND_NONBLOCK);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Two hex digits per byte, so kTokenChars / 2 random bytes fill kTokenChars characters; each
// snprintf's terminator is overwritten by the next pair and the last one ends the text, so out
// needs kTokenChars + 1 bytes.
bool NewToken(RandomSource random, char* out) {
  uint8_t bytes[kTokenChars / 2];
  if (!random(bytes, sizeof bytes)) return false;
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  return true;
}

// Unsigned subtraction stays right across a wrap of the clock: with lastUsed 4294967290 and now 5,
// now - lastUsed is 11.
bool Expired(const Session& s, uint32_t now) { return now - s.lastUsed > kSessionIdleSeconds; }

}  // namespace

const Session* SessionTable::Create(Role role, uint32_t now) {
  Session* slot = nullptr;
  // Takes the first free or expired slot; failing that, the least recently used one, so a full
  // table drops its oldest session.
  for (Session& s : sessions_) {
    if (s.role == Role::kNone || Expired(s, now)) {
      slot = &s;
      break;
    }
    if (slot == nullptr || s.lastUsed < slot->lastUsed) slot = &s;
  }
  Session fresh{};
  // Both tokens are made before the slot is written, so a failing random source leaves the slot's
  // occupant in place.
  if (!NewToken(random_, fresh.token) || !NewToken(random_, fresh.csrf)) return nullptr;
  fresh.role = role;
  fresh.lastUsed = now;
  *slot = fresh;
  return slot;
}

const Session* SessionTable::Find(const char* token, uint32_t now) {
  // A token of the wrong length is refused before any compare.
  if (token == nullptr || std::strlen(token) != kTokenChars) return nullptr;
  for (Session& s : sessions_) {
    if (s.role == Role::kNone || !SameText(s.token, token, kTokenChars)) continue;
    if (Expired(s, now)) {
      // An expired session is wiped when it is met, so its token never matches again.
      s = Session{};
      return nullptr;
    }
    // Each use moves lastUsed, so the idle limit counts from the last request and not from login.
    s.lastUsed = now;
    return &s;
  }
  return nullptr;
}

void SessionTable::Remove(const char* token) {
  for (Session& s : sessions_) {
    if (s.role != Role::kNone && token != nullptr && SameText(s.token, token, kTokenChars))
      s = Session{};
  }
}

void SessionTable::Clear() {
  for (Session& s : sessions_) s = Session{};
}

// Counts unexpired sessions at now without wiping the expired ones; those stay until Find or
// Create meets them.
int SessionTable::Live(uint32_t now) const {
  int live = 0;
  for (const Session& s : sessions_) live += s.role != Role::kNone && !Expired(s, now);
  return live;
}

uint32_t LoginThrottle::WaitLeft(const char* client, uint32_t now) const {
  for (const Entry& e : entries_) {
    if (e.failures > 0 && std::strcmp(e.client, client) == 0) {
      // Once now passes until, until - now wraps to a large unsigned number, which as int32_t is
      // negative, so 0 is returned.
      return static_cast<int32_t>(e.until - now) > 0 ? e.until - now : 0;
    }
  }
  return 0;
}

void LoginThrottle::Failed(const char* client, uint32_t now) {
  Entry* slot = nullptr;
  for (Entry& e : entries_) {
    if (e.failures > 0 && std::strcmp(e.client, client) == 0) {
      slot = &e;
      break;
    }
  }
  if (slot == nullptr) {
    // A new address takes a free entry or the one left alone longest.
    for (Entry& e : entries_) {
      // Keeps the first free entry it meets, else the one with the oldest last failure; the break
      // stops at a free one.
      if (slot == nullptr || e.failures == 0 || e.last < slot->last) slot = &e;
      if (e.failures == 0) break;
    }
    *slot = Entry{};
    std::snprintf(slot->client, sizeof slot->client, "%s", client);
  }
  ++slot->failures;
  uint32_t wait = 1;
  // Doubles once per failure after the first: one failure waits 1 s, two wait 2 s, three wait 4 s,
  // up to the cap; the loop also stops at the cap, so the doubling cannot overflow.
  for (uint32_t n = 1; n < slot->failures && wait < kLongestLoginWaitSeconds; ++n) wait *= 2;
  if (wait > kLongestLoginWaitSeconds) wait = kLongestLoginWaitSeconds;
  slot->until = now + wait;
  slot->last = now;
}

void LoginThrottle::Succeeded(const char* client) {
  for (Entry& e : entries_) {
    if (e.failures > 0 && std::strcmp(e.client, client) == 0) e = Entry{};
  }
}

// Walks all maxBytes positions whatever it finds and compares zeros after a text has ended instead
// of reading on, so the number of steps never depends on where the texts first differ.
bool SameText(const char* a, const char* b, size_t maxBytes) {
  unsigned char differ = 0;
  bool aEnded = false, bEnded = false;
  for (size_t i = 0; i < maxBytes; ++i) {
    const unsigned char ca = aEnded ? 0 : static_cast<unsigned char>(a[i]);
    const unsigned char cb = bEnded ? 0 : static_cast<unsigned char>(b[i]);
    differ |= ca ^ cb;
    aEnded = aEnded || ca == 0;
    bEnded = bEnded || cb == 0;
  }
  // Texts longer than maxBytes never match.
  if (!aEnded && a[maxBytes] != '\0') differ |= 1;
  if (!bEnded && b[maxBytes] != '\0') differ |= 1;
  return differ == 0;
}

namespace {

// A password field need not be terminated: at most its 31 characters count.
void FieldText(const uint8_t* field, char (&out)[33]) {
  // Exactly 31 bytes are copied and the text ends at index 31; out[32] is zeroed as well, so all
  // 33 bytes are set.
  std::memcpy(out, field, 31);
  out[31] = '\0';
  out[32] = '\0';
}

}  // namespace

Role CheckPassword(const char* given, const uint8_t* userField, const uint8_t* adminField) {
  // An empty password and any over 31 bytes are refused before any compare; an empty stored field
  // is never matched either, so a blank field admits no one.
  if (given == nullptr || given[0] == '\0' || std::strlen(given) > 31) return Role::kNone;
  char user[33], admin[33];
  FieldText(userField, user);
  FieldText(adminField, admin);
  // Both fields are compared before the role is chosen, and a password that matches both gives the
  // administrator.
  const bool isAdmin = admin[0] != '\0' && SameText(given, admin, 32);
  const bool isUser = user[0] != '\0' && SameText(given, user, 32);
  if (isAdmin) return Role::kAdministrator;
  return isUser ? Role::kUser : Role::kNone;
}

bool FactoryPasswordInForce(const uint8_t* userField, const uint8_t* adminField) {
  char user[33], admin[33];
  FieldText(userField, user);
  FieldText(adminField, admin);
  // Either field still at its factory value is enough.
  return std::strcmp(user, kFactoryUserPassword) == 0 ||
         std::strcmp(admin, kFactoryAdministratorPassword) == 0;
}
