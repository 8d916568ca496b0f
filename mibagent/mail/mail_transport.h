// The outbox's transport on the controller: each mail goes out through Mail() in a
// short-lived child process, so the agent's loop never waits for the SMTP server.
// The child reports its result and reason through a pipe.
#pragma once

#include "mibagent/mail/mail_outbox.h"

MailTransport ChildProcessMailTransport();
