// The outbox's tests drive it with a transport of their own: each start takes the next
// scripted result, reported on the first poll (or never, for a stalled server).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "mibagent/mail/mail_outbox.h"

struct ScriptedTransport {
  std::deque<int> results;  // outcomes, or kMailRunning (stalls)
  std::vector<uint32_t> startedAt;
  std::vector<std::string> subjects;
  int running = kMailRunning;
  int abandoned = 0;
  int abandonResult = kMailFailed;  // kMailUnknown: the stalled data had gone out
  bool startFails = false;
  uint32_t* now = nullptr;

  static int Start(const EmailMessage& mail, char* why, size_t whySize, void* context) {
    auto* self = static_cast<ScriptedTransport*>(context);
    if (self->startFails) {
      std::snprintf(why, whySize, "fork: no room");
      return -1;
    }
    self->startedAt.push_back(*self->now);
    self->subjects.emplace_back(mail.subject);
    self->running = self->results.empty() ? kMailSent : self->results.front();
    if (!self->results.empty()) self->results.pop_front();
    return static_cast<int>(self->startedAt.size());
  }
  static int Poll(int, char* why, size_t whySize, void* context) {
    auto* self = static_cast<ScriptedTransport*>(context);
    if (self->running == kMailFailed) std::snprintf(why, whySize, "connection refused");
    if (self->running == kMailRefused) std::snprintf(why, whySize, "refused 554 no relay");
    if (self->running == kMailUnknown)
      std::snprintf(why, whySize, "no answer to the end of the data");
    return self->running;
  }
  static int Abandon(int, void* context) {
    auto* self = static_cast<ScriptedTransport*>(context);
    ++self->abandoned;
    return self->abandonResult;
  }
  MailTransport Transport() { return MailTransport{Start, Poll, Abandon, this}; }
};

inline EmailMessage ScriptedMail(const char* subject) {
  EmailMessage m{};
  std::snprintf(m.subject, sizeof(m.subject), "%s", subject);
  std::snprintf(m.serverName, sizeof(m.serverName), "%s", "mail.site.test");
  m.serverPort = 25;
  return m;
}
