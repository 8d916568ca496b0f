// One SMTP session through libesmtp: STARTTLS when enabled, AUTH PLAIN when enabled,
// the "To", "From" and "Subject" headers and the body as built. Blocks for up to the
// sum of its time-outs, so the agent runs it in a child process (mail_transport.h).
#pragma once

#include <cstddef>

#include "mibagent/mail/email_message.h"

// 0 sent (the server accepted the message), -1 failed with the reason in `why`. Once
// per process: libesmtp's TLS state does not survive a second session in one process.
int Mail(const EmailMessage& message, char* why, size_t whySize);
