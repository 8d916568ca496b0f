// One SMTP session through libesmtp: STARTTLS when enabled (and then required: no
// AUTH and no mail in clear), AUTH PLAIN when enabled, the "To", "From" and "Subject"
// headers and the body as built, its lines ended by CR LF. Blocks for up to the sum of
// its time-outs, so the agent runs it in a child process (mail_transport.h).
#pragma once

#include <cstddef>

#include "mibagent/mail/email_message.h"

// Replies are awaited this long, far above what a working server needs, and every
// limit is below the outbox's limit on the whole attempt (kMailAttemptLimitMs).
constexpr long kSmtpGreetingMs = 60 * 1000;    // the 220 greeting
constexpr long kSmtpReplyMs = 60 * 1000;       // EHLO, STARTTLS, AUTH, MAIL, RCPT, DATA
constexpr long kSmtpTransferMs = 60 * 1000;    // each block of the message written
constexpr long kSmtpEndOfDataMs = 180 * 1000;  // the reply to the end of the data

// Outcome of one session.
enum SmtpOutcome : int {
  kSmtpSent = 0,      // the server accepted the message (2xx at the end of the data)
  kSmtpFailed = -1,   // not sent; worth a retry (no server, 4xx, no STARTTLS, time-out)
  kSmtpRefused = -2,  // refused for good (5xx): a retry would be refused again
  kSmtpUnknown = -3,  // the data went out but no answer came: it may have arrived
};

// Runs the session; the reason of any outcome but kSmtpSent in `why`. `dataSent`, if
// given, is called once when the message's data starts to go out. Once per process:
// libesmtp's TLS state does not survive a second session in one process.
int Mail(const EmailMessage& message, char* why, size_t whySize, void (*dataSent)() = nullptr);
