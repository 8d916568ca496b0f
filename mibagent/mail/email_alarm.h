// The alarm and test mails of mibagent: settings from mail.conf, texts built from the
// alarm log and the site's records, handed to the outbox that sends them in the
// background and retries them.
#pragma once

#include <cstdint>

#include "mibagent/mail/mail_outbox.h"

// uiTestEmailState: 1 asks for a test mail, 2 once the server accepted it, 3 when it
// could not be sent (e-mail off, settings unreadable, or the server refused).
constexpr uint32_t kTestEmailRequested = 1;
constexpr uint32_t kTestEmailSent = 2;
constexpr uint32_t kTestEmailFailed = 3;

// Sets up the outbox with the child-process transport.
void MailInit();
// Ends a running transfer (daemon stop).
void MailStop();
// Looks at the running transfer and starts the next due mail; never waits.
void MailTurn();
// Serves uiTestEmailState: a request (1) queues the test mail once; the word turns 2
// or 3 when the mail's fate is known.
void ServeTestEmailRequest();

// Queues the mail of one alarm-log entry (ring row and index). 0 queued, -1 when
// e-mail is off or the settings cannot be read.
int EmailAlarm(uint16_t logRow, uint16_t logIndex, const char* sentence, int32_t state,
               int stringNumber);
// Queues the test mail. 0 queued, -1 when e-mail is off or the settings cannot be read.
int TestEmail();

const MailCounters& MailCountersNow();
// Tests: an empty outbox sending through `transport` (wait scale 1).
void UseMailTransportForTest(const MailTransport& transport);
