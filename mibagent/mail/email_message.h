// One e-mail as the agent sends it: the settings of mail.conf and the text built for
// one alarm or for the test mail. A plain record, copied whole into the outbox.
#pragma once

#include <cstdint>

constexpr int kMailFieldChars = 80;
constexpr int kMailRecipients = 5;
constexpr int kMailCcChars = 400;
constexpr int kMailBodyChars = 512;

struct EmailMessage {
  char emailEnable;                 // 1: e-mail alarms on
  char serverName[kMailFieldChars]; // SMTP server host
  char serverIp[kMailFieldChars];   // not used
  uint16_t serverPort;
  char subject[kMailFieldChars];
  char toHeader[kMailFieldChars];   // text of the "To" header
  char ccHeader[kMailCcChars];      // the recipients, each as "%s;" (kept, not sent)
  char authEnable;
  char tlsEnable;
  char userName[kMailFieldChars];
  char password[kMailFieldChars];
  char fromAddress[kMailFieldChars];  // envelope sender and "From" header
  char to[kMailRecipients][kMailFieldChars];
  int32_t maxBodyLen;               // kMailBodyChars
  char body[kMailBodyChars];
};

// True when the recipient text holds anything but blanks.
bool MailRecipientSet(const char* recipient);
